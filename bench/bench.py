#!/usr/bin/env python3
"""Pelko against the tools a user would otherwise use, measured side by side
in one run against the bench's own dovecot (see bench/run.sh).

    bench.py BUILD_DIR DOVECOT_DIR WORK_DIR [--write]

The tools of a table run in interleaved rounds, the order rotated each round,
so that a slow moment of the machine falls on every tool alike. Each figure
is the median of BENCH_RUNS rounds (default 5): CPU time (user + system) of
the client process and what it waited for (wait4), and wall time. Beside
them, the instructions the client executed in user space (callgrind; one
run, stable from run to run). The start-up rows time each window program
the same way, from the start of its process to the X server mapping its
first window, and read its memory after its first check. Prints the tables;
--write also puts them into bench/RESULTS.md. BENCH_ONLY (a comma list of
count, fetch, decode, micro, startup) runs those tables alone, for a look
at one figure on a shared machine; RESULTS.md is then never written."""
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
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
RUNS = int(os.environ.get("BENCH_RUNS", "5"))
SMALL_MESSAGES = int(os.environ.get("BENCH_MESSAGES", "100000"))
LARGE_MB = int(os.environ.get("BENCH_LARGE_MB", "20"))
SECTIONS = ("count", "fetch", "decode", "micro", "startup")
ONLY = [s for s in os.environ.get("BENCH_ONLY", "").replace(" ", "").split(",") if s]
# The peers written in Python run on Debian's own interpreter.
PYTHON = "/usr/bin/python3"
sys.path.insert(0, os.path.join(ROOT, "tools"))
from accounts_ini import scramble  # noqa: E402


class BenchError(Exception):
    pass


# ---------------------------------------------------------------- running tools

class Tool:
    """One client of a table. cmd runs it; check(code, stdout) raises
    BenchError when it did not do the work; stdout_file, when given, takes
    its standard output (as a shell redirection would); instr counts its
    instructions under callgrind."""

    def __init__(self, name, cmd, check, env=None, stdout_file=None, instr=False, before=None):
        self.name, self.cmd, self.check, self.env = name, cmd, check, env
        self.stdout_file, self.instr, self.before = stdout_file, instr, before


def write_accounts(path: str, accounts) -> None:
    data = b""
    for n, (name, host, user, password) in enumerate(accounts, 1):
        data += (f"\r\n[Account{n}]\r\nacc_name = {name}\r\nhost_name = {host}\r\nuser_name = {user}\r\n"
                 "password = ").encode() + scramble(password.encode()) + b"\r\ninactive = 0\r\n"
    with open(path, "wb") as f:
        f.write(data)


def run_once(tool, prefix=()):
    """(cpu seconds, wall seconds, stdout bytes, stderr bytes) of one run."""
    if tool.before:
        tool.before()
    out_f = open(tool.stdout_file, "wb") if tool.stdout_file else None
    try:
        start = time.perf_counter()
        proc = subprocess.Popen(list(prefix) + tool.cmd, env=tool.env,
                                stdout=out_f if out_f else subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = _drain(proc)
        # Reaped with wait4: the CPU time of this child and of what it waited for.
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
    finally:
        if out_f:
            out_f.close()
    code = os.waitstatus_to_exitcode(status)
    proc.returncode = code
    if not prefix:
        try:
            tool.check(code, out)
        except BenchError as e:
            raise BenchError(f"{tool.name}: {e}\n  command: {' '.join(tool.cmd)}\n  stderr: {err[-600:]!r}") from None
    return usage.ru_utime + usage.ru_stime, wall, out, err


def interleaved(tools, runs=RUNS):
    """Every tool once per round, the order rotated from round to round."""
    cpus = {t.name: [] for t in tools}
    walls = {t.name: [] for t in tools}
    for r in range(runs):
        k = r % len(tools)
        for t in tools[k:] + tools[:k]:
            cpu, wall, _, _ = run_once(t)
            cpus[t.name].append(cpu)
            walls[t.name].append(wall)
    rows = []
    for t in tools:
        rows.append({"name": t.name, "cpu": statistics.median(cpus[t.name]),
                     "wall": statistics.median(walls[t.name]), "cpus": cpus[t.name], "walls": walls[t.name],
                     "instr": instructions(t) if t.instr else None})
    return rows


def instructions(tool):
    """User-space instructions of one run under callgrind (None without valgrind)."""
    if not shutil.which("valgrind"):
        return None
    _, _, out, err = run_once(tool, prefix=("valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"))
    m = re.search(rb"Collected\s*:\s*(\d+)", err) or re.search(rb"I\s+refs:\s+([\d,]+)", err)
    if not m:
        raise BenchError(f"{tool.name}: no instruction count from callgrind: {err[-400:]!r}")
    tool.check(0, out)  # the run under callgrind did the work as well
    return int(m.group(1).replace(b",", b""))


def _drain(proc):
    import selectors
    sel = selectors.DefaultSelector()
    pipes = [f for f in (proc.stdout, proc.stderr) if f]
    chunks = {f: [] for f in pipes}
    for f in pipes:
        sel.register(f, selectors.EVENT_READ)
    while sel.get_map():
        for key, _ in sel.select():
            data = os.read(key.fd, 1 << 20)
            if not data:
                sel.unregister(key.fileobj)
            else:
                chunks[key.fileobj].append(data)
    out = b"".join(chunks[proc.stdout]) if proc.stdout else b""
    return out, b"".join(chunks[proc.stderr])


def peak_kib(cmd):
    """Peak resident memory (KiB) of one run, from GNU time (a small parent:
    the figure is the client's own)."""
    with tempfile.NamedTemporaryFile("r") as f:
        subprocess.run(["/usr/bin/time", "-o", f.name, "-f", "%M"] + cmd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        return int(f.read().split()[-1])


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


def fill_small(dovecot_dir, user, count, seen=True):
    """count small messages in cur/, read (flag S) or, with seen=False, unseen."""
    cur = os.path.join(maildir_of(dovecot_dir, user), "cur")
    base = 1765000000
    flags = "S" if seen else ""
    for i in range(1, count + 1):
        data = small_message(i)
        with open(os.path.join(cur, f"{base + i}.M{i}P4242.pelkobench,S={len(data)}:2,{flags}"), "wb") as f:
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

# The IMAP peer written in Python: what pelko-check asks over IMAP, with
# imaplib (the mailbox opened read-only, as pelko-check's EXAMINE does).
IMAPLIB_PY = ("import imaplib,sys\n"
              "c=imaplib.IMAP4('127.0.0.1',int(sys.argv[1]))\n"
              "c.login('user1','pass1')\n"
              "c.select('INBOX',readonly=True)\n"
              "c.status('INBOX','(MESSAGES UNSEEN UIDNEXT UIDVALIDITY)')\n"
              "t,d=c.uid('SEARCH','UNSEEN')\n"
              "print(len(d[0].split()))\n"
              "c.logout()\n")
IMAP_STATUS = "STATUS INBOX (MESSAGES UNSEEN UIDNEXT UIDVALIDITY)"


def count_section(tools, port, imap_port, work):
    """Counting the big mailbox (its messages all unseen), in one interleaved
    run: over POP3 pelko-check, curl UIDL, fetchmail --check; over IMAP
    pelko-check, curl STATUS, curl STATUS then UID SEARCH (the requests
    pelko-check makes) and Python's imaplib. Returns (POP3 rows, IMAP rows;
    None without an IMAP port)."""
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

    rows = [Tool("pelko-check", [tools["pelko-check"], "--dir", work, "--account", "big"], pelko_ok, instr=True),
            Tool("curl -X UIDL", ["curl", "-s", "-X", "UIDL", f"pop3://user1:pass1@127.0.0.1:{port}/"], curl_ok,
                 instr=True)]
    if shutil.which("fetchmail"):
        rows.append(Tool("fetchmail --check", ["fetchmail", "--check", "-f", rc], fetchmail_ok, env=fenv))
    pop3 = len(rows)
    if imap_port:
        def pelko_imap_ok(code, out):
            if code != 0 or out.strip() != f"bigimap: {n}".encode():
                raise BenchError(f"exit {code}, output {out[:200]!r}")

        def status_ok(code, out):
            if code != 0 or f"UNSEEN {n})".encode() not in out:
                raise BenchError(f"exit {code}, output {out[:300]!r}")

        def search_ok(code, out):
            if code != 0 or f"UNSEEN {n})".encode() not in out or f"UID ALL 1:{n}\r".encode() not in out:
                raise BenchError(f"exit {code}, output {out[:300]!r}")

        def imaplib_ok(code, out):
            if code != 0 or out.strip() != str(n).encode():
                raise BenchError(f"exit {code}, output {out[:200]!r}")

        url = f"imap://user1:pass1@127.0.0.1:{imap_port}/INBOX"
        rows += [Tool("pelko-check (IMAP)", [tools["pelko-check"], "--dir", work, "--account", "bigimap"],
                      pelko_imap_ok, instr=True),
                 Tool("curl -X STATUS", ["curl", "-s", url, "-X", IMAP_STATUS], status_ok, instr=True),
                 # One connection (--next reuses it): login, SELECT, STATUS, UID SEARCH.
                 Tool("curl -X STATUS --next -X 'UID SEARCH'",
                      ["curl", "-s", url, "-X", IMAP_STATUS, "--next", "-s", url,
                       "-X", "UID SEARCH RETURN (ALL) UNSEEN"], search_ok, instr=True),
                 Tool("python3 imaplib", [PYTHON, "-c", IMAPLIB_PY, str(imap_port)], imaplib_ok)]
    got = interleaved(rows)
    return got[:pop3], (got[pop3:] if imap_port else None)


def fresh_dir(path):
    """A before-hook: the directory emptied, so every run writes new files."""
    def clear():
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
    return clear


def saved_file_check(path, raw_size, what="saved"):
    def check(code, out):
        if code != 0 or not os.path.exists(path) or os.path.getsize(path) != raw_size:
            raise BenchError(f"exit {code}, {what} {os.path.getsize(path) if os.path.exists(path) else 'nothing'}")
    return check


# The whole job of the fetch row for the peer: the message from curl, decoded
# with Python's email module, each attachment saved under its own name.
SAVE_PY = ("import email,os,sys\n"
           "m=email.message_from_binary_file(sys.stdin.buffer)\n"
           "for p in m.walk():\n"
           "  n=p.get_filename()\n"
           "  if n:\n"
           "    with open(os.path.join(sys.argv[1],os.path.basename(n)),'wb') as f: f.write(p.get_payload(decode=True))\n")


def fetch_section(tools, port, work, raw_size):
    """Fetching, decoding and saving the large message."""
    save_pelko = os.path.join(work, "save-dump")
    save_py = os.path.join(work, "save-python")
    got = os.path.join(work, "curl-fetched.eml")
    url = f"pop3://user2:pass2@127.0.0.1:{port}/1"

    def curl_ok(code, out):
        if code != 0 or os.path.getsize(got) < raw_size:
            raise BenchError(f"exit {code}")

    rows = [Tool("pelko-check --dump --save-dir", [tools["pelko-check"], "--dir", work, "--account", "large",
                                                   "--dump", "1", "--save-dir", save_pelko],
                 saved_file_check(os.path.join(save_pelko, "data.bin"), raw_size), instr=True,
                 before=fresh_dir(save_pelko)),
            Tool("curl | python3 email (decode, save)",
                 ["sh", "-c", f"curl -s '{url}' | {PYTHON} -c \"$0\" '{save_py}'", SAVE_PY],
                 saved_file_check(os.path.join(save_py, "data.bin"), raw_size), before=fresh_dir(save_py)),
            Tool("curl (fetch only)", ["curl", "-s", "-o", got, url], curl_ok, instr=True)]
    return interleaved(rows)


def decode_section(tools, work, message_file, payload_file, raw_size):
    """Decoding alone, both writing a file: pelko-check --parse --save-dir
    against base64 -d of the bare payload."""
    save = os.path.join(work, "save-parse")
    out_b64 = os.path.join(work, "base64-out.bin")

    def gone():
        if os.path.exists(out_b64):
            os.unlink(out_b64)

    rows = [Tool("pelko-check --parse --save-dir", [tools["pelko-check"], "--parse", message_file, "--save-dir", save],
                 saved_file_check(os.path.join(save, "data.bin"), raw_size), instr=True, before=fresh_dir(save)),
            Tool("base64 -d > file", ["base64", "-d", payload_file],
                 saved_file_check(out_b64, raw_size, "wrote"), stdout_file=out_b64, instr=True, before=gone)]
    return interleaved(rows)


def parse_memory(tools, work, message_file, big_file):
    """Peak resident memory of pelko-check --parse on the message and on one
    eight times as large."""
    out = []
    for path in (message_file, big_file):
        save = os.path.join(work, "save-memory")
        fresh_dir(save)()
        out.append({"bytes": os.path.getsize(path),
                    "kib": peak_kib([tools["pelko-check"], "--parse", path, "--save-dir", save])})
    shutil.rmtree(os.path.join(work, "save-memory"), ignore_errors=True)
    return out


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


# ---------------------------------------------------------------- window programs

GNUBIFF_RC = """<?xml version="1.0"?>
<configuration-file>
  <mailbox>
    <parameter name="address" value="127.0.0.1"/>
    <parameter name="authentication" value="user_pass"/>
    <parameter name="name" value="bench"/>
    <parameter name="other_port" value="{port}"/>
    <parameter name="use_other_port" value="true"/>
    <parameter name="password" value="{password}"/>
    <parameter name="protocol" value="pop3"/>
    <parameter name="username" value="{user}"/>
  </mailbox>
  <general>
    <parameter name="startup_preferences" value="false"/>
    <parameter name="use_newmail_command" value="false"/>
    <parameter name="use_double_command" value="false"/>
  </general>
  <popup>
    <parameter name="use_popup" value="false"/>
  </popup>
  <information>
    <parameter name="version" value="{version}"/>
  </information>
</configuration-file>
"""


def gnubiff_version():
    """gnubiff reads a settings file without its own version number as one of
    a very old release, and the password in it differently."""
    out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "gnubiff"], capture_output=True, text=True).stdout
    m = re.search(r"(\d+\.\d+\.\d+)", out)
    return m.group(1) if m else "2.2.17"


def start_xvfb():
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
        xvfb.wait()
        return None, None
    return xvfb, ":" + display.decode().strip()


class WindowApp:
    """A window program of the start-up table. user: the mailbox it checks
    (None: a plain window, timed only); setup() writes its settings afresh."""

    def __init__(self, name, cmd, env, user=None, setup=None):
        self.name, self.cmd, self.env, self.user, self.setup = name, cmd, env, user, setup


def _count_logins(log, user):
    try:
        with open(log, errors="replace") as f:
            return sum(1 for line in f if "Login: user=<" + user + ">" in line)
    except OSError:
        return 0


def memory_of(pid):
    """Resident and unique KiB, and the shared libraries mapped. Unique: the
    memory only this process can hold, its written pages (heap, stacks,
    relocated data) and its anonymous memory. Clean pages of a file (a
    library's code) are left out even where no other process maps that file
    at the moment: any other program that maps it shares them."""
    rss = unique = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    libs = set()
    path = ""
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            head = line.split(None, 1)[0]
            if "-" in head and not head.endswith(":"):
                parts = line.split(None, 5)
                path = parts[5].strip() if len(parts) == 6 else ""
                if re.search(r"\.so(\.[0-9.]+)?$", path):
                    libs.add(path)
            elif head == "Private_Dirty:" or (head == "Private_Clean:" and (not path or path.startswith("["))):
                unique += int(line.split()[1])
    return rss, unique, len(libs)


def run_window_app(app, mapwait, log):
    """Mapped time (s), and (rss, uss, libs) after the first check or None."""
    if app.setup:
        app.setup()
    logins_before = _count_logins(log, app.user) if app.user else 0
    proc = subprocess.Popen([mapwait] + app.cmd, env=app.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        import selectors
        sel = selectors.DefaultSelector()
        sel.register(proc.stdout, selectors.EVENT_READ)
        if not sel.select(timeout=30):
            raise BenchError(f"{app.name}: no window within 30 s")
        words = proc.stdout.readline().split()
        if len(words) != 3 or words[0] != b"mapped":
            raise BenchError(f"{app.name}: ended without a window ({b' '.join(words)!r})")
        mapped, pid = float(words[1]), int(words[2])
        memory = None
        if app.user:
            # Its first check has logged in once the login shows in dovecot's
            # log; a moment more lets it read the answer.
            deadline = time.perf_counter() + 30
            while _count_logins(log, app.user) <= logins_before:
                if time.perf_counter() > deadline or proc.poll() is not None:
                    raise BenchError(f"{app.name}: no login to the bench server within 30 s")
                time.sleep(0.05)
            time.sleep(1.0)
            memory = memory_of(pid)
        os.kill(pid, signal.SIGTERM)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.kill(pid, signal.SIGKILL)
            proc.wait()
        return mapped, memory
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def pelko_first_paint_instructions(exe, env, work):
    """Instructions from the start of Pelko to its first paint (callgrind
    dumps its counts on entering the paint report), or None."""
    if not shutil.which("valgrind"):
        return None
    out = os.path.join(work, "callgrind-start")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    penv = dict(env, PELKO_REPORT_FIRST_PAINT="1")
    proc = subprocess.Popen(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}/cg.%p",
                             "--dump-before=*reportFirstPaint*", exe], env=penv,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    total = None
    deadline = time.perf_counter() + 120
    try:
        while time.perf_counter() < deadline and proc.poll() is None and total is None:
            time.sleep(0.2)
            for name in os.listdir(out):
                if name.endswith(".1"):
                    with open(os.path.join(out, name)) as f:
                        for line in f:
                            if line.startswith("totals:"):
                                total = int(line.split()[1])
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    return total


def startup_section(tools, port, dovecot_dir, work):
    """Pelko, wmbiff and gnubiff (and xmessage as the plain window) under Xvfb."""
    exe, mapwait = tools.get("Pelko"), tools.get("pelko-mapwait")
    if not exe or not mapwait:
        return None, "Pelko or pelko-mapwait not built (configure with -DPELKO_BENCH=ON)"
    if not shutil.which("Xvfb"):
        return None, "Xvfb not installed"
    xvfb, display = start_xvfb()
    if not xvfb:
        return None, "Xvfb did not start"
    log = os.path.join(dovecot_dir, "dovecot.log")
    base = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=os.path.join(work, "xdg"))
    os.makedirs(base["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    notes = []
    try:
        pelko_dir = os.path.join(work, "pelko-dir")
        os.makedirs(pelko_dir, exist_ok=True)

        def pelko_setup():
            with open(os.path.join(pelko_dir, "Pelko.ini"), "wb") as f:
                f.write((f"current_skin = {ROOT}/skins/default/\r\nautocheck =0\r\nautoconnect =1\r\n"
                         "header_only =0\r\nontop =0\r\nminutes = 5\r\nposX = 10\r\nposY = 10\r\n"
                         "playsnd =0\r\nwavsnd = none\r\nicon_tray =0\r\nrun_my_client =0\r\n"
                         "my_mail_client = none\r\nnotify =0\r\n").encode())
            write_accounts(os.path.join(pelko_dir, "Accounts.ini"), [("few", f"127.0.0.1:{port}", "user3", "pass3")])
            seen = os.path.join(pelko_dir, "Pelko.seen")
            if os.path.exists(seen):
                os.unlink(seen)

        pelko_env = dict(base, QT_QPA_PLATFORM="xcb", PELKO_DIR=pelko_dir)
        apps = [WindowApp("Pelko", [exe], pelko_env, "user3", pelko_setup)]
        if shutil.which("wmbiff"):
            home = os.path.join(work, "wmbiff-home")
            os.makedirs(home, exist_ok=True)

            def wmbiff_setup(home=home):
                rc = os.path.join(home, ".wmbiffrc")
                with open(rc, "w") as f:
                    f.write(f"interval=300\nlabel.0=bench\npath.0=pop3:user4:pass4@127.0.0.1:{port}\n")
                os.chmod(rc, 0o600)
            apps.append(WindowApp("wmbiff", ["wmbiff"], dict(base, HOME=home), "user4", wmbiff_setup))
        else:
            notes.append("wmbiff not installed")
        if shutil.which("gnubiff"):
            home = os.path.join(work, "gnubiff-home")
            os.makedirs(home, exist_ok=True)

            def gnubiff_setup(home=home):
                rc = os.path.join(home, ".gnubiffrc")
                with open(rc, "w") as f:
                    f.write(GNUBIFF_RC.format(port=port, user="user5", password="pass5",
                                                version=gnubiff_version()))
                os.chmod(rc, 0o600)
            apps.append(WindowApp("gnubiff", ["gnubiff", "-n"], dict(base, HOME=home), "user5", gnubiff_setup))
        else:
            notes.append("gnubiff not installed")
        if shutil.which("xmessage"):
            apps.append(WindowApp("xmessage", ["xmessage", "Pelko bench"], base))
        else:
            notes.append("xmessage not installed (x11-apps): no plain window to compare the start-up with")

        mapped = {a.name: [] for a in apps}
        memory = {a.name: [] for a in apps}
        for r in range(RUNS):
            k = r % len(apps)
            for app in apps[k:] + apps[:k]:
                t, mem = run_window_app(app, mapwait, log)
                mapped[app.name].append(t)
                if mem:
                    memory[app.name].append(mem)
        rows = []
        for a in apps:
            row = {"name": a.name, "mapped": statistics.median(mapped[a.name]), "runs": mapped[a.name]}
            if memory[a.name]:
                row["rss_kib"] = statistics.median(m[0] for m in memory[a.name])
                row["uss_kib"] = statistics.median(m[1] for m in memory[a.name])
                row["libs"] = statistics.median(m[2] for m in memory[a.name])
            rows.append(row)
        pelko_setup()
        instr = pelko_first_paint_instructions(exe, pelko_env, work)
    finally:
        xvfb.terminate()
        xvfb.wait()
    return {"rows": rows, "first_paint_instr": instr, "notes": notes}, ""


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
            "kernel": platform.release(), "date": datetime.datetime.now().astimezone().isoformat(timespec="seconds"),
            "load": os.getloadavg()}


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


def fmt_n(n):
    if n is None:
        return "—"
    return f"{n / 1e6:.1f} M"


def ratio(a, b):
    return a / b if b and b > 0 else float("inf")


def group_table(title, rows):
    """Markdown rows; ratios are the peer's figure over Pelko's (above 1: Pelko uses less)."""
    ref = rows[0]
    lines = [f"### {title}", "",
             "| client | CPU user+sys | wall | instructions | CPU ratio (x / Pelko) | wall ratio | instruction ratio |",
             "|---|---:|---:|---:|---:|---:|---:|"]
    for r in rows:
        same = r is ref
        ir = "—" if same or r["instr"] is None or ref["instr"] is None else f"{ratio(r['instr'], ref['instr']):.2f}"
        cpu_r = "—" if same else f"{ratio(r['cpu'], ref['cpu']):.2f}"
        wall_r = "—" if same else f"{ratio(r['wall'], ref['wall']):.2f}"
        lines.append(f"| {r['name']} | {fmt_s(r['cpu'])} | {fmt_s(r['wall'])} | {fmt_n(r['instr'])} | "
                     f"{cpu_r} | {wall_r} | {ir} |")
    return lines


def verdict(ok):
    return "**met**" if ok else "**missed**"


def wanted(section):
    return not ONLY or section in ONLY


def print_part(results, micro, startup, notes):
    """The tables of a BENCH_ONLY run, without targets."""
    m = results["machine"]
    md = [f"Part of the bench ({', '.join(ONLY)}), {m['date']}, load average at the start {m['load'][0]:.2f}, "
          f"median of {RUNS} interleaved rounds, Pelko built as {results['build_type']}.", ""]
    titles = {"count": f"Counting a mailbox of {SMALL_MESSAGES:,} messages",
              "count_imap": f"Counting the same {SMALL_MESSAGES:,} messages, all unseen, over IMAP",
              "fetch": f"Fetching, decoding and saving a {LARGE_MB} MB message",
              "decode": "Decoding the same attachment from a file"}
    for key, title in titles.items():
        if key in results:
            md += group_table(title, results[key]) + [""]
    for r in micro or []:
        md.append(f"{r['name']}: CPU {fmt_s(r['cpu'])}, wall {fmt_s(r['wall'])}")
    for r in (startup or {}).get("rows", []):
        md.append(f"{r['name']}: window mapped in {fmt_s(r['mapped'])}")
    md += [f"- {n}" for n in notes]
    print("\n".join(md))
    return 0


def main():
    args = [a for a in sys.argv[1:] if a != "--write"]
    write = "--write" in sys.argv[1:]
    if len(args) != 3:
        print(__doc__)
        return 2
    unknown = [s for s in ONLY if s not in SECTIONS]
    if unknown:
        print(f"BENCH_ONLY: no table {', '.join(unknown)} (tables: {', '.join(SECTIONS)})", file=sys.stderr)
        return 2
    if ONLY and write:
        print("BENCH_ONLY runs part of the bench: RESULTS.md is written from a whole run only", file=sys.stderr)
        return 2
    build, dovecot_dir, work = (os.path.abspath(a) for a in args)
    os.makedirs(work, exist_ok=True)
    tools = {}
    for name in ("pelko-check", "Pelko", "pelko-bench", "pelko-mapwait"):
        path = os.path.join(build, "bin", name)
        if os.access(path, os.X_OK):
            tools[name] = path
    if "pelko-check" not in tools:
        print(f"no {build}/bin/pelko-check: build first", file=sys.stderr)
        return 2
    with open(os.path.join(dovecot_dir, "port")) as f:
        port = int(f.read())
    # dovecot.sh writes it when dovecot's imapd is installed.
    imap_port = None
    if os.path.exists(os.path.join(dovecot_dir, "port_imap")):
        with open(os.path.join(dovecot_dir, "port_imap")) as f:
            imap_port = int(f.read())

    print(f"filling the mailboxes: {SMALL_MESSAGES} small messages, one of {LARGE_MB} MB ...", flush=True)
    t0 = time.perf_counter()
    # Unseen: the count of an IMAP account is its unseen messages.
    fill_small(dovecot_dir, "user1", SMALL_MESSAGES, seen=False)
    message, payload, raw_size = large_message(LARGE_MB)
    put_message(dovecot_dir, "user2", message)
    for user in ("user3", "user4", "user5"):
        for i in range(1, 6):
            put_message(dovecot_dir, user, small_message(i), i)
    chown_mail(dovecot_dir)
    message_file = os.path.join(work, "large.eml")
    big_file = os.path.join(work, "larger.eml")
    payload_file = os.path.join(work, "payload.b64")
    if wanted("decode"):
        with open(message_file, "wb") as f:
            f.write(message)
        with open(big_file, "wb") as f:
            f.write(large_message(LARGE_MB * 8)[0])
        with open(payload_file, "wb") as f:
            f.write(payload.replace(b"\r\n", b"\n"))
    del message, payload
    write_accounts(os.path.join(work, "Accounts.ini"),
                   [("big", f"127.0.0.1:{port}", "user1", "pass1"),
                    ("large", f"127.0.0.1:{port}", "user2", "pass2")]
                   + ([("bigimap", f"imap://127.0.0.1:{imap_port}", "user1", "pass1")] if imap_port else []))
    # Dovecot indexes a mailbox on first use; keep that out of the figures.
    for user in ("user1", "user2", "user3", "user4", "user5"):
        subprocess.run(["curl", "-s", "-o", "/dev/null", "-X", "UIDL",
                        f"pop3://{user}:pass{user[4:]}@127.0.0.1:{port}/"], check=True, timeout=600)
    if imap_port and wanted("count"):
        subprocess.run(["curl", "-s", "-o", "/dev/null", f"imap://user1:pass1@127.0.0.1:{imap_port}/INBOX",
                        "-X", "UID SEARCH RETURN (ALL) UNSEEN"], check=True, timeout=600)
    print(f"  ready in {time.perf_counter() - t0:.1f} s", flush=True)

    results = {"machine": machine(), "runs": RUNS, "build_type": build_type(build)}
    notes = []
    micro = startup = None
    if wanted("count"):
        print("counting ...", flush=True)
        results["count"], imap_rows = count_section(tools, port, imap_port, work)
        if imap_rows:
            results["count_imap"] = imap_rows
        else:
            notes.append("no IMAP listener (dovecot's imapd not installed): no IMAP counting rows")
    if wanted("fetch"):
        print("fetching ...", flush=True)
        results["fetch"] = fetch_section(tools, port, work, raw_size)
    if wanted("decode"):
        print("decoding ...", flush=True)
        results["decode"] = decode_section(tools, work, message_file, payload_file, raw_size)
        results["parse_memory"] = parse_memory(tools, work, message_file, big_file)
    if wanted("micro"):
        print("window outline and repaint ...", flush=True)
        micro, why = micro_section(tools)
        if why:
            notes.append(why)
    if wanted("startup"):
        print("start-up ...", flush=True)
        startup, why = startup_section(tools, port, dovecot_dir, work)
        if why:
            notes.append(why)
        elif startup["notes"]:
            notes += startup["notes"]
    if ONLY:
        with open(os.path.join(work, "results.json"), "w") as f:
            json.dump({**results, "micro": micro, "startup": startup, "notes": notes}, f, indent=1, default=str)
        return print_part(results, micro, startup, notes)

    m = results["machine"]
    md = ["# Benchmark results", "",
          "Produced by `./pelko.sh bench --write` (bench/run.sh); without `--write` the bench only prints.", "",
          f"- Date: {m['date']}",
          f"- Machine: {m['nproc']} CPUs ({m['cpu']}), {m['ram_gib']:.1f} GiB RAM, Linux {m['kernel']}; "
          f"load average at the start {m['load'][0]:.2f}",
          f"- Each time: median of {RUNS} interleaved round{'s' if RUNS != 1 else ''} (every tool once per round, "
          "the order rotated each round). CPU = user + system time of the client and what it waited for "
          "(wait4); wall = elapsed time. Instructions: user-space instructions of one run under callgrind. "
          "Ratios: the other tool's figure divided by Pelko's (above 1 means Pelko needs less).",
          f"- Pelko built as {results['build_type']}; the server is the bench's own dovecot on 127.0.0.1"
          " (no TLS for any client).", ""]

    count_rows = results["count"]
    beats_count = all(count_rows[0]["cpu"] < r["cpu"] for r in count_rows[1:])
    md += group_table(f"Counting a mailbox of {SMALL_MESSAGES:,} messages", count_rows)
    md += ["", f"Target (less client CPU than every peer): {verdict(beats_count)}.", ""]
    imap_rows = results.get("count_imap")
    if imap_rows:
        less = all(imap_rows[0]["cpu"] < r["cpu"] for r in imap_rows[1:])
        md += group_table(f"Counting the same {SMALL_MESSAGES:,} messages, all unseen, over IMAP", imap_rows)
        md += ["", "Measured in the same interleaved rounds as the POP3 rows. pelko-check logs in, EXAMINEs "
               "INBOX, asks STATUS and UID SEARCH RETURN (ALL) UNSEEN; curl -X STATUS logs in, SELECTs INBOX "
               "and asks STATUS; curl with --next makes pelko-check's requests on one connection (SELECT "
               "for EXAMINE); imaplib (Debian's Python) logs in, EXAMINEs, asks STATUS and UID SEARCH UNSEEN "
               "(every UID listed) and logs out.",
               f"pelko-check takes {'less' if less else 'not less'} client CPU than every IMAP peer.", ""]

    fetch_rows = results["fetch"]
    whole = fetch_rows[1]
    beats_fetch = fetch_rows[0]["cpu"] < whole["cpu"]
    md += group_table(f"Fetching, decoding and saving a {LARGE_MB} MB message with a Base64 attachment "
                      f"({raw_size:,} bytes decoded)", fetch_rows)
    md += ["", "pelko-check fetches, decodes, saves the attachment and prints the message's text; curl piped "
           f"into Debian's Python ({PYTHON}, `email` module) does the same whole job; curl alone only fetches.",
           f"Target (less client CPU than the whole-job peer): {verdict(beats_fetch)}.", ""]

    dec = results["decode"]
    dec_cpu, dec_wall = ratio(dec[1]["cpu"], dec[0]["cpu"]), ratio(dec[1]["wall"], dec[0]["wall"])
    md += group_table("Decoding the same attachment from a file, both writing a file", dec)
    mem = results["parse_memory"]
    flat = all(p["kib"] < 16 * 1024 for p in mem)
    md += ["", "pelko-check --parse reads the message a block at a time, parses it and decodes the attachment "
           "straight into its file in the save directory; base64 -d decodes the bare payload into a file. "
           f"Speed relative to base64 -d: {dec_cpu:.2f} by CPU time, {dec_wall:.2f} by wall time. "
           f"Target (at least 1.5 by CPU time): {verdict(dec_cpu >= 1.5)}.", "",
           "Peak resident memory of pelko-check --parse --save-dir: " +
           ", ".join(f"{p['kib'] / 1024:.1f} MiB for a {p['bytes'] / 1e6:.0f} MB message" for p in mem) +
           f". Target (under 16 MiB whatever the size): {verdict(flat)}.", ""]

    if micro:
        md += ["### Window outline and one repaint of the main window (pelko-bench, median)", "",
               "| benchmark | CPU | wall | rectangles |", "|---|---:|---:|---:|"]
        for r in micro:
            cnt = r["counters"].get("rects", r["counters"].get("runs", ""))
            md.append(f"| {r['name']} | {fmt_s(r['cpu'])} | {fmt_s(r['wall'])} | {cnt if cnt == '' else int(cnt)} |")
        ours = next((r for r in micro if r["name"] == "BM_RegionFromImage"), None)
        qt = next((r for r in micro if r["name"] == "BM_QtMaskRoute"), None)
        if ours and qt and ours["cpu"] > 0:
            md += ["", f"Picture to window region: RegionFromBitmap (with its hand-over to Qt) takes "
                       f"{ours['cpu'] / qt['cpu']:.2f} of the time of Qt's own mask route "
                       f"(QImage::createMaskFromColor, QBitmap, QRegion)."]
        md.append("")

    targets = [beats_count, beats_fetch, dec_cpu >= 1.5, flat]
    if startup:
        rows = startup["rows"]
        md += ["### Start-up and memory of the window programs (Xvfb, no window manager)", "",
               "| program | window mapped (median) | runs | resident after the first check | unique | "
               "shared libraries |", "|---|---:|---|---:|---:|---:|"]
        for r in rows:
            md.append(f"| {r['name']} | {fmt_s(r['mapped'])} | {', '.join(fmt_s(t) for t in r['runs'])} | "
                      + (f"{r['rss_kib'] / 1024:.1f} MiB | {r['uss_kib'] / 1024:.1f} MiB | {r['libs']:.0f} |"
                         if "rss_kib" in r else "— | — | — |"))
        pelko = rows[0]
        plain = next((r for r in rows if r["name"] == "xmessage"), None)
        md += ["", "Mapped: from the start of the process to the X server's MapNotify for its first top-level "
               "window (pelko-mapwait). Memory: once the program's first check has logged in to the bench "
               "server and a second has passed, VmRSS, and as unique the pages only it can hold (written "
               "pages and anonymous memory; clean pages of library files, which every program mapping them "
               "shares, are not counted), and the shared libraries mapped."]
        if startup["first_paint_instr"]:
            md.append(f"Pelko executes {fmt_n(startup['first_paint_instr'])} instructions from its start "
                      "to its first paint (callgrind).")
        if plain:
            start_ratio = ratio(pelko["mapped"], plain["mapped"])
            md.append(f"Pelko's window is mapped in {start_ratio:.2f} times the time of xmessage's. "
                      f"Target (at most 1.5): {verdict(start_ratio <= 1.5)}.")
            targets.append(start_ratio <= 1.5)
        if "rss_kib" in pelko:
            mem_ok = pelko["libs"] < 97 and pelko["rss_kib"] <= 32 * 1024 and pelko["uss_kib"] <= 4.5 * 1024
            md.append(f"Pelko's memory after the first check: {pelko['libs']:.0f} shared libraries, "
                      f"{pelko['rss_kib'] / 1024:.1f} MiB resident, {pelko['uss_kib'] / 1024:.2f} MiB unique. "
                      f"Target (fewer than 97, at most 32 MiB and 4.5 MiB): {verdict(mem_ok)}.")
            targets.append(mem_ok)
        md.append("")
    if notes:
        md += ["### Not measured / notes", ""] + [f"- {n}" for n in notes] + [""]
    md += [f"Targets met: {sum(targets)} of {len(targets)}.", ""]

    text = "\n".join(md)
    print(text)
    with open(os.path.join(work, "results.json"), "w") as f:
        json.dump({**results, "micro": micro, "startup": startup, "notes": notes}, f, indent=1, default=str)
    if write:
        with open(os.path.join(HERE, "RESULTS.md"), "w") as f:
            f.write(text)
        print("written to bench/RESULTS.md")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BenchError as e:
        print(f"bench failed: {e}", file=sys.stderr)
        sys.exit(1)
