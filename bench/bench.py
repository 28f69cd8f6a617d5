#!/usr/bin/env python3
"""Pelko against the tools a user would otherwise use, measured side by side
in one run against the bench's own dovecot (see bench/run.sh).

    bench.py BUILD_DIR DOVECOT_DIR WORK_DIR

Each figure is the median of BENCH_RUNS runs (default 5): CPU time (user +
system) of the client process alone, taken from wait4(), and wall time.
Prints a table and writes bench/RESULTS.md."""
import datetime
import json
import os
import platform
import re
import shutil
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
RUNS = int(os.environ.get("BENCH_RUNS", "5"))
SMALL_MESSAGES = int(os.environ.get("BENCH_MESSAGES", "100000"))
LARGE_MB = int(os.environ.get("BENCH_LARGE_MB", "20"))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from accounts_ini import scramble  # noqa: E402


class BenchError(Exception):
    pass


# ---------------------------------------------------------------- helpers

def write_accounts(path: str, accounts) -> None:
    data = b""
    for n, (name, host, user, password) in enumerate(accounts, 1):
        data += (f"\r\n[Account{n}]\r\nacc_name = {name}\r\nhost_name = {host}\r\nuser_name = {user}\r\n"
                 "password = ").encode() + scramble(password.encode()) + b"\r\ninactive = 0\r\n"
    with open(path, "wb") as f:
        f.write(data)


def measure(name, cmd, validate, env=None, runs=RUNS):
    """Median CPU and wall time of `runs` runs of cmd. validate(stdout bytes)
    raises BenchError when the tool did not do the work."""
    cpus, walls = [], []
    for _ in range(runs):
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # Read both pipes to the end without deadlock, then reap with wait4 so
        # the CPU time is this child's alone.
        out, err = _drain(proc)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        code = os.waitstatus_to_exitcode(status)
        proc.returncode = code
        try:
            validate(code, out)
        except BenchError as e:
            raise BenchError(f"{name}: {e}\n  command: {' '.join(cmd)}\n  stderr: {err[-600:]!r}") from None
        cpus.append(usage.ru_utime + usage.ru_stime)
        walls.append(wall)
    return {"name": name, "cpu": statistics.median(cpus), "wall": statistics.median(walls),
            "cpus": cpus, "walls": walls}


def _drain(proc):
    import selectors
    sel = selectors.DefaultSelector()
    chunks = {proc.stdout: [], proc.stderr: []}
    for f in chunks:
        sel.register(f, selectors.EVENT_READ)
    while sel.get_map():
        for key, _ in sel.select():
            data = os.read(key.fd, 1 << 20)
            if not data:
                sel.unregister(key.fileobj)
            else:
                chunks[key.fileobj].append(data)
    return b"".join(chunks[proc.stdout]), b"".join(chunks[proc.stderr])


def expect_exit(code_ok=(0,)):
    def check(code, out):
        if code not in code_ok:
            raise BenchError(f"exit status {code}")
    return check


# ---------------------------------------------------------------- mailboxes

def maildir_of(dovecot_dir, user):
    return os.path.join(dovecot_dir, "mail", user, "Maildir")


def small_message(i: int) -> bytes:
    return (f"From: Sender {i % 97} <sender{i % 97}@example.org>\r\n"
            f"To: user1@example.org\r\n"
            f"Subject: Bench message {i}\r\n"
            f"Date: Mon, 7 Dec 2026 08:{i // 60 % 60:02d}:{i % 60:02d} +0000\r\n"
            f"Message-ID: <{i}.bench@example.org>\r\n"
            "\r\n"
            f"Small message number {i}.\r\n").encode()


def fill_small(dovecot_dir, user, count):
    cur = os.path.join(maildir_of(dovecot_dir, user), "cur")
    base = 1765000000
    for i in range(1, count + 1):
        data = small_message(i)
        with open(os.path.join(cur, f"{base + i}.M{i}P4242.pelkobench,S={len(data)}:2,S"), "wb") as f:
            f.write(data)


def large_message(megabytes: int):
    """A message of about `megabytes` MB: a short text part and a Base64
    attachment in 76-character lines. Returns (message bytes, payload lines, raw size)."""
    import base64
    raw_size = megabytes * 1024 * 1024 * 3 // 4
    block = bytes((i * 131 + i // 251) & 0xFF for i in range(1 << 16))
    raw = (block * (raw_size // len(block) + 1))[:raw_size]
    b64 = base64.encodebytes(raw).replace(b"\n", b"\r\n")  # 76-character lines
    head = ("From: Archive <archive@example.org>\r\nTo: user2@example.org\r\n"
            "Subject: The big one\r\nDate: Mon, 7 Dec 2026 09:00:00 +0000\r\n"
            "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"bench-b\"\r\n\r\n"
            "--bench-b\r\nContent-Type: text/plain\r\n\r\nThe data you asked for.\r\n"
            "--bench-b\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment; filename=\"data.bin\"\r\n\r\n").encode()
    return head + b64 + b"--bench-b--\r\n", b64, raw_size


def put_message(dovecot_dir, user, data, n=1):
    cur = os.path.join(maildir_of(dovecot_dir, user), "cur")
    with open(os.path.join(cur, f"{1766000000 + n}.M{n}P4243.pelkobench,S={len(data)}:2,S"), "wb") as f:
        f.write(data)


def chown_mail(dovecot_dir):
    subprocess.run(["chown", "-R", "65534:65534", os.path.join(dovecot_dir, "mail")], check=True)


# ---------------------------------------------------------------- sections

def count_section(tools, port, work):
    """Counting the big mailbox: pelko-check, curl UIDL, fetchmail --check."""
    n = SMALL_MESSAGES

    def pelko_ok(code, out):
        if code != 0 or out.strip() != f"big: {n}".encode():
            raise BenchError(f"exit {code}, output {out[:200]!r}")

    def curl_ok(code, out):
        lines = out.count(b"\n")
        if code != 0 or lines != n:
            raise BenchError(f"exit {code}, {lines} lines")

    def fetchmail_ok(code, out):
        if code != 0 or f"{n} messages".encode() not in out:
            raise BenchError(f"exit {code}, output {out[:300]!r}")

    home = os.path.join(work, "fetchmail-home")
    os.makedirs(home, mode=0o700, exist_ok=True)
    rc = os.path.join(home, "fetchmailrc")
    with open(rc, "w") as f:
        f.write("set no syslog\n"
                f"poll 127.0.0.1 service {port} protocol pop3 auth password\n"
                "  user \"user1\" password \"pass1\" sslproto ''\n")
    os.chmod(rc, 0o600)
    fenv = dict(os.environ, HOME=home, FETCHMAILHOME=home)

    rows = [measure("pelko-check", [tools["pelko-check"], "--dir", work, "--account", "big"], pelko_ok)]
    rows.append(measure("curl -X UIDL", ["curl", "-s", "-X", "UIDL",
                                          f"pop3://user1:pass1@127.0.0.1:{port}/"], curl_ok))
    if shutil.which("fetchmail"):
        rows.append(measure("fetchmail --check", ["fetchmail", "--check", "-f", rc], fetchmail_ok, env=fenv))
    return rows


def saved_attachment_check(save, raw_size):
    """A run counts when pelko-check saved the whole attachment; the file is
    removed for the next run."""
    def check(code, out):
        path = os.path.join(save, "data.bin")
        if code != 0 or not os.path.exists(path) or os.path.getsize(path) != raw_size:
            raise BenchError(f"exit {code}, saved {os.path.getsize(path) if os.path.exists(path) else 'nothing'}")
        os.unlink(path)
    return check


def fetch_section(tools, port, work, message_file, raw_size):
    """Fetching and decoding the large message."""
    save = os.path.join(work, "save-dump")
    got = os.path.join(work, "curl-fetched.eml")

    pelko_ok = saved_attachment_check(save, raw_size)

    def curl_ok(code, out):
        if code != 0 or os.path.getsize(got) < raw_size:
            raise BenchError(f"exit {code}")

    def python_ok(code, out):
        if code != 0 or out.strip() != str(raw_size).encode():
            raise BenchError(f"exit {code}, output {out[:200]!r}")

    os.makedirs(save, exist_ok=True)
    py = ("import email,sys\n"
          "m=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
          "print(sum(len(p.get_payload(decode=True) or b'') for p in m.walk()"
          " if p.get_filename()))\n")
    rows = [measure("pelko-check --dump", [tools["pelko-check"], "--dir", work, "--account", "large",
                                           "--dump", "1", "--save-dir", save], pelko_ok)]
    rows.append(measure("curl (fetch only)", ["curl", "-s", "-o", got, f"pop3://user2:pass2@127.0.0.1:{port}/1"],
                        curl_ok))
    rows.append(measure("python3 email (decode only)", [sys.executable, "-c", py, message_file], python_ok))
    return rows


def decode_section(tools, work, message_file, payload_file, raw_size):
    """Decoding alone: pelko-check --parse against base64 -d of the payload."""
    save = os.path.join(work, "save-parse")
    os.makedirs(save, exist_ok=True)
    out_b64 = os.path.join(work, "base64-out.bin")

    pelko_ok = saved_attachment_check(save, raw_size)

    def b64_ok(code, out):
        if code != 0 or os.path.getsize(out_b64) != raw_size:
            raise BenchError(f"exit {code}")

    rows = [measure("pelko-check --parse", [tools["pelko-check"], "--parse", message_file, "--save-dir", save],
                    pelko_ok)]
    # base64 writes its output to a file as pelko-check does.
    rows.append(measure("base64 -d", ["sh", "-c", f"exec base64 -d '{payload_file}' > '{out_b64}'"], b64_ok))
    return rows


def micro_section(tools):
    """Window outline and repaint figures from pelko-bench (Google Benchmark)."""
    exe = tools.get("pelko-bench")
    if not exe:
        return None, "pelko-bench not built (configure with -DPELKO_BENCH=ON)"
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", PELKO_SOURCE_DIR=ROOT)
    proc = subprocess.run([exe, "--benchmark_filter=Region|QtMask|Repaint|Paint",
                           f"--benchmark_repetitions={RUNS}", "--benchmark_report_aggregates_only=true",
                           "--benchmark_format=json"], env=env, capture_output=True)
    if proc.returncode != 0:
        return None, f"pelko-bench failed: {proc.stderr.decode(errors='replace')[-400:]}"
    data = json.loads(proc.stdout)
    rows = []
    for b in data["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b.get("time_unit", "ns")]
        rows.append({"name": b["run_name"], "cpu": b["cpu_time"] * scale, "wall": b["real_time"] * scale,
                     "counters": {k: v for k, v in b.items() if k in ("rects", "runs")}})
    return rows, ""


def startup_section(tools, port, dovecot_dir, work):
    """Pelko under Xvfb: time to its first painted window, resident memory after the first check."""
    exe = tools.get("Pelko")
    if not exe:
        return None, "Pelko not built"
    if not shutil.which("Xvfb"):
        return None, "Xvfb not installed"
    home = os.path.join(work, "pelko-dir")
    os.makedirs(home, exist_ok=True)
    rd, wr = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(wr), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=(wr,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(wr)
    display = b""
    while not display.endswith(b"\n"):
        chunk = os.read(rd, 16)
        if not chunk:
            break
        display += chunk
    os.close(rd)
    if not display.strip():
        xvfb.kill()
        return None, "Xvfb did not start"
    env = dict(os.environ, DISPLAY=":" + display.decode().strip(), QT_QPA_PLATFORM="xcb", PELKO_DIR=home,
               PELKO_REPORT_FIRST_PAINT="1", XDG_RUNTIME_DIR=os.path.join(work, "xdg"))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    log = os.path.join(dovecot_dir, "dovecot.log")
    note = ""
    times, rss = [], []
    kinds = set()
    try:
        for _ in range(RUNS):
            with open(os.path.join(home, "Pelko.ini"), "wb") as f:
                f.write((f"current_skin = {ROOT}/skins/default/\r\nautocheck =0\r\nautoconnect =1\r\n"
                         "header_only =0\r\nontop =0\r\nminutes = 5\r\nposX = 10\r\nposY = 10\r\n"
                         "playsnd =0\r\nwavsnd = none\r\nicon_tray =0\r\nrun_my_client =0\r\n"
                         "my_mail_client = none\r\nnotify =0\r\n").encode())
            write_accounts(os.path.join(home, "Accounts.ini"), [("few", f"127.0.0.1:{port}", "user3", "pass3")])
            logins_before = _count_logins(log, "user3")
            start = time.perf_counter()
            proc = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            painted = _wait_first_paint(proc, env, deadline=start + 30)
            if painted is None:
                proc.kill()
                proc.wait()
                return None, "Pelko showed no window within 30 s"
            kind, t = painted
            kinds.add(kind)
            if kind != "paint":
                note = ("Pelko does not report its first paint (PELKO_REPORT_FIRST_PAINT): "
                        "the time is to the window being mapped")
            times.append(t - start)
            # The first check has logged in and counted once the login shows in
            # dovecot's log; give it a moment to read the listing.
            deadline = time.perf_counter() + 20
            while _count_logins(log, "user3") <= logins_before and time.perf_counter() < deadline:
                time.sleep(0.05)
            time.sleep(1.0)
            rss.append(_rss_kib(proc.pid))
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
    finally:
        xvfb.terminate()
        xvfb.wait()
    return {"start": statistics.median(times), "starts": times, "rss_kib": statistics.median(rss),
            "rsss": rss, "event": "painted" if kinds == {"paint"} else "mapped"}, note


def _count_logins(log, user):
    try:
        with open(log, errors="replace") as f:
            return sum(1 for line in f if "Login: user=<" + user + ">" in line)
    except OSError:
        return 0


def _rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def _wait_first_paint(proc, env, deadline):
    """('paint', time) when Pelko reports its first paint on stderr, or
    ('mapped', time) when its window is mapped, whichever comes first."""
    import selectors
    os.set_blocking(proc.stderr.fileno(), False)
    sel = selectors.DefaultSelector()
    sel.register(proc.stderr, selectors.EVENT_READ)
    buf = b""
    next_poll = 0.0
    while time.perf_counter() < deadline:
        for key, _ in sel.select(timeout=0.01):
            try:
                data = os.read(key.fd, 65536)
            except BlockingIOError:
                data = b""
            if data:
                buf += data
                if b"first paint" in buf.lower():
                    return "paint", time.perf_counter()
        if proc.poll() is not None:
            return None
        now = time.perf_counter()
        if now >= next_poll and shutil.which("xwininfo"):
            next_poll = now + 0.02
            tree = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True).stdout
            if b'"Pelko"' in tree and _mapped(env, tree):
                # Keep reading stderr a little: the paint line may be just behind.
                t = time.perf_counter()
                for key, _ in sel.select(timeout=0.2):
                    try:
                        buf += os.read(key.fd, 65536)
                    except BlockingIOError:
                        pass
                if b"first paint" in buf.lower():
                    return "paint", t
                return "mapped", t
    return None


def _mapped(env, tree):
    for line in tree.decode(errors="replace").splitlines():
        if '"Pelko"' in line:
            wid = line.split()[0]
            info = subprocess.run(["xwininfo", "-id", wid], env=env, capture_output=True).stdout
            if b"IsViewable" in info:
                return True
    return False


# ---------------------------------------------------------------- report

def machine():
    cpu = "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
        with open("/proc/meminfo") as f:
            mem_kib = int(f.readline().split()[1])
    except OSError:
        mem_kib = 0
    return {"nproc": os.cpu_count(), "cpu": cpu, "ram_gib": mem_kib / 1024 / 1024,
            "kernel": platform.release(), "date": datetime.datetime.now().astimezone().isoformat(timespec="seconds")}


def build_type(build):
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith("CMAKE_BUILD_TYPE:"):
                    return line.split("=", 1)[1].strip() or "default"
    except OSError:
        pass
    return "unknown"


def fmt_s(seconds):
    if seconds >= 1:
        return f"{seconds:.2f} s"
    if seconds >= 1e-3:
        return f"{seconds * 1e3:.1f} ms"
    return f"{seconds * 1e6:.0f} µs"


def group_table(title, rows, base="pelko"):
    """Markdown rows; ratios are the peer's time over Pelko's (above 1: Pelko uses less)."""
    ref = rows[0]
    lines = [f"### {title}", "", "| client | CPU user+sys | wall | CPU ratio (x / Pelko) | wall ratio |",
             "|---|---:|---:|---:|---:|"]
    for r in rows:
        cpu_ratio = r["cpu"] / ref["cpu"] if ref["cpu"] > 0 else float("inf")
        wall_ratio = r["wall"] / ref["wall"] if ref["wall"] > 0 else float("inf")
        lines.append(f"| {r['name']} | {fmt_s(r['cpu'])} | {fmt_s(r['wall'])} | "
                     f"{'—' if r is ref else f'{cpu_ratio:.2f}'} | {'—' if r is ref else f'{wall_ratio:.2f}'} |")
    return lines


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    build, dovecot_dir, work = (os.path.abspath(a) for a in sys.argv[1:])
    os.makedirs(work, exist_ok=True)
    tools = {}
    for name in ("pelko-check", "Pelko", "pelko-bench"):
        path = os.path.join(build, "bin", name)
        if os.access(path, os.X_OK):
            tools[name] = path
    if "pelko-check" not in tools:
        print(f"no {build}/bin/pelko-check: build first", file=sys.stderr)
        return 2
    with open(os.path.join(dovecot_dir, "port")) as f:
        port = int(f.read())

    print(f"filling the mailboxes: {SMALL_MESSAGES} small messages, one of {LARGE_MB} MB ...", flush=True)
    t0 = time.perf_counter()
    fill_small(dovecot_dir, "user1", SMALL_MESSAGES)
    message, payload, raw_size = large_message(LARGE_MB)
    put_message(dovecot_dir, "user2", message)
    for i in range(1, 6):
        put_message(dovecot_dir, "user3", small_message(i), i)
    chown_mail(dovecot_dir)
    message_file = os.path.join(work, "large.eml")
    with open(message_file, "wb") as f:
        f.write(message)
    payload_file = os.path.join(work, "payload.b64")
    with open(payload_file, "wb") as f:
        f.write(payload.replace(b"\r\n", b"\n"))
    write_accounts(os.path.join(work, "Accounts.ini"),
                   [("big", f"127.0.0.1:{port}", "user1", "pass1"),
                    ("large", f"127.0.0.1:{port}", "user2", "pass2")])
    # Dovecot indexes a mailbox on first use; keep that out of the figures.
    for user in ("user1", "user2", "user3"):
        subprocess.run(["curl", "-s", "-o", "/dev/null", "-X", "UIDL",
                        f"pop3://{user}:pass{user[4:]}@127.0.0.1:{port}/"], check=True, timeout=600)
    print(f"  ready in {time.perf_counter() - t0:.1f} s", flush=True)

    results = {"machine": machine(), "runs": RUNS, "build_type": build_type(build)}
    notes = []
    print("counting ...", flush=True)
    results["count"] = count_section(tools, port, work)
    print("fetching ...", flush=True)
    results["fetch"] = fetch_section(tools, port, work, message_file, raw_size)
    print("decoding ...", flush=True)
    results["decode"] = decode_section(tools, work, message_file, payload_file, raw_size)
    print("window outline and repaint ...", flush=True)
    micro, why = micro_section(tools)
    if why:
        notes.append(why)
    print("start-up ...", flush=True)
    startup, why = startup_section(tools, port, dovecot_dir, work)
    if why:
        notes.append(why)

    # Targets.
    count_rows = results["count"]
    beats_count = all(count_rows[0]["cpu"] < r["cpu"] for r in count_rows[1:])
    fetch_rows = results["fetch"]
    beats_fetch = all(fetch_rows[0]["cpu"] < r["cpu"] for r in fetch_rows[1:])
    dec = results["decode"]
    decode_ratio = dec[1]["cpu"] / dec[0]["cpu"] if dec[0]["cpu"] > 0 else float("inf")
    decode_wall_ratio = dec[1]["wall"] / dec[0]["wall"] if dec[0]["wall"] > 0 else float("inf")

    m = results["machine"]
    md = ["# Benchmark results", "",
          "Produced by `./pelko.sh bench` (bench/run.sh); re-run it to refresh this file.", "",
          f"- Date: {m['date']}",
          f"- Machine: {m['nproc']} CPUs ({m['cpu']}), {m['ram_gib']:.1f} GiB RAM, Linux {m['kernel']}",
          f"- Each figure: median of {RUNS} run{'s' if RUNS != 1 else ''}. CPU = user + system time of the client process alone"
          " (wait4); wall = elapsed time. Ratios: the other tool's time divided by Pelko's"
          " (above 1 means Pelko needs less).",
          f"- Pelko built as {results['build_type']}; the server is the bench's own dovecot on 127.0.0.1"
          " (no TLS for any client).", ""]
    md += group_table(f"Counting a mailbox of {SMALL_MESSAGES:,} messages", count_rows)
    md += ["", f"Target (less client CPU than every peer): **{'met' if beats_count else 'missed'}**.", ""]
    md += group_table(f"Fetching and decoding a {LARGE_MB} MB message with a Base64 attachment "
                      f"({raw_size:,} bytes decoded)", fetch_rows)
    md += ["", "curl only fetches (no decoding); Python's email module only decodes (no network).",
           f"Target (less client CPU than every peer): **{'met' if beats_fetch else 'missed'}**.", ""]
    md += group_table("Decoding the same message from a file", dec)
    md += ["", f"pelko-check --parse reads and parses the whole message, decodes the attachment into its "
           f"temporary file and copies that into the save directory; base64 -d only decodes the payload "
           f"into a file. Decoding speed relative to base64 -d: {decode_ratio:.2f} by CPU time, "
           f"{decode_wall_ratio:.2f} by wall time. Target (at least 0.5): "
           f"**{'met' if decode_ratio >= 0.5 else 'missed'}**.", ""]
    if micro:
        md += ["### Window outline and one repaint of the main window (pelko-bench, median)", "",
               "| benchmark | CPU | wall | rectangles |", "|---|---:|---:|---:|"]
        for r in micro:
            cnt = r["counters"].get("rects", r["counters"].get("runs", ""))
            md.append(f"| {r['name']} | {fmt_s(r['cpu'])} | {fmt_s(r['wall'])} | {cnt if cnt == '' else int(cnt)} |")
        ours = next((r for r in micro if r["name"] == "BM_RegionFromImage"), None)
        qt = next((r for r in micro if r["name"] == "BM_QtMaskRoute"), None)
        if ours and qt and ours["cpu"] > 0:
            md.append("")
            md.append(f"Picture to window region: RegionFromBitmap (with its hand-over to Qt) takes "
                      f"{ours['cpu'] / qt['cpu']:.2f} of the time of Qt's own mask route "
                      f"(QImage::createMaskFromColor, QBitmap, QRegion).")
        if not any("Repaint" in r["name"] or "Paint" in r["name"] for r in micro):
            md.append("")
            md.append("No repaint benchmark of the main window in pelko-bench yet.")
        md.append("")
    if startup:
        md += ["### Pelko start-up under Xvfb", "",
               f"- To the first {startup['event']} window: {fmt_s(startup['start'])} (median; runs: "
               + ", ".join(fmt_s(t) for t in startup["starts"]) + ")",
               f"- Resident memory after the first check: {startup['rss_kib'] / 1024:.1f} MiB (median)", ""]
    if notes:
        md += ["### Not measured / notes", ""] + [f"- {n}" for n in notes] + [""]

    with open(os.path.join(HERE, "RESULTS.md"), "w") as f:
        f.write("\n".join(md))
    print("\n".join(md))
    with open(os.path.join(work, "results.json"), "w") as f:
        json.dump({**results, "micro": micro, "startup": startup, "notes": notes}, f, indent=1, default=str)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BenchError as e:
        print(f"bench failed: {e}", file=sys.stderr)
        sys.exit(1)
