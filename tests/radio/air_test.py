#!/usr/bin/env python3
"""kelpod-agw over the air: user stations on a simulated 1200-baud channel
connect to the server's TNC, and every answer they get is byte for byte
what kelpod-session gives the same lines typed directly. kelpod-agw
reaches the TNC as the shipped units have it: through a Unix socket that
systemd-socket-proxyd, socket-activated, carries on to the TNC's AGW port.
Run inside a network namespace of its own (air_test.sh does that).
    air_test.py BUILD_DIR SOURCE_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rig  # noqa: E402

build, source = (os.path.abspath(path) for path in sys.argv[1:3])
SESSION = os.path.join(build, "adapters/session/kelpod-session")
KELPOD = os.path.join(build, "src/kelpod")
AGW = os.path.join(build, "adapters/agw/kelpod-agw")
SERVER = "N0CALL-7"
PROMPT = b"97>\r"
failures = 0
started = time.monotonic()


def check(name, expected, got):
    global failures
    if expected == got:
        print(f"ok   {name} ({time.monotonic() - started:.1f} s)")
    else:
        failures += 1
        print(f"FAIL {name}\n  expected: {expected[-300:]!r}\n  got:      {got[-300:]!r}")


def direct(call, lines):
    """What kelpod-session sends for `lines` typed by `call`, as the
    adapter starts it."""
    typed = "".join(line + "\r" for line in lines).encode()
    return subprocess.run([SESSION, "-c", call, "-e", "cr", "-p", "256", "-k", KELPOD,
                           "-l", "/dev/null"], input=typed, cwd=bbs, capture_output=True,
                          check=True, timeout=60).stdout


def converse(user, lines, limit=60):
    """Connects, types each line once the prompt has come, and returns all
    that came until the server closed the link."""
    user.connect(SERVER)
    user.until(PROMPT, limit)
    for line in lines:
        after = len(user.received)
        user.send(line.encode() + b"\r")
        user.until(None if line == "B" else PROMPT, limit, after)
    return user.received


def log_text():
    try:
        with open(os.path.join(bbs, "agw.log"), "rb") as log:
            return log.read().decode("ascii", "replace")
    except FileNotFoundError:
        return ""


def wait_log(words, count=1, limit=60):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if log_text().count(words) >= count:
            return True
        time.sleep(0.2)
    return False


work = tempfile.mkdtemp()
bbs = os.path.join(work, "bbs")
os.makedirs(os.path.join(bbs, "P97"))
shutil.copy(os.path.join(source, "sample/KELPOD.CFG"), bbs)
for name in ("PART97.TXT", "KELPOD.TRL", "KELPOD.REP"):
    shutil.copy(os.path.join(source, "sample/P97", name), os.path.join(bbs, "P97"))
# the sysop's section list, its first lines as they stand: a short answer
with open(os.path.join(source, "sample/P97/KELPOD.SEC"), "rb") as full:
    lines = full.read().split(b"\n")
with open(os.path.join(bbs, "P97/KELPOD.SEC"), "wb") as short:
    short.write(b"\n".join(lines[:14]) + b"\n")
if os.geteuid() == 0:
    # the adapters leave root for the owner of their working directory
    subprocess.run(["chown", "-R", "65534:65534", bbs], check=True)
    os.chmod(work, 0o755)
subprocess.run(["ip", "link", "set", "lo", "up"], check=True)

# each station its own slot time, persistence and retry time, so that none
# retries in step with another; the server's TNC at Dire Wolf's defaults
channel = rig.Rig(os.path.join(work), [("a", "N0CALL-1", 7, 40, 3), ("b", "N0CALL-9", 10, 63, 4),
                                       ("c", "N0CALL-2", 13, 90, 5)])
# the proxy as its unit starts it, pointed at the server's TNC, and run as
# the user that kelpod-agw becomes
with open(os.path.join(build, "systemd/kelpod-agw-tnc.service")) as unit:
    proxy = next(line for line in unit if line.startswith("ExecStart="))
proxy = proxy[len("ExecStart="):].replace("${KELPOD_TNC}", "127.0.0.1:8010").split()
tnc_socket = os.path.join(work, "run/tnc")
os.makedirs(os.path.dirname(tnc_socket))
as_user = []
if os.geteuid() == 0:
    os.chown(os.path.dirname(tnc_socket), 65534, 65534)
    as_user = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
proxy = subprocess.Popen(as_user + ["systemd-socket-activate", "-l", tnc_socket] + proxy,
                         stderr=subprocess.DEVNULL)
agw = None
try:
    # in a network namespace of its own, with no network at all, as its
    # unit has it: the TNC is only the socket
    agw = subprocess.Popen(["unshare", "-n", AGW, "-c", SERVER, "-u", tnc_socket, "-d", bbs,
                            "-l", "agw.log", "-s", SESSION, "--", "-k", KELPOD])
    if not wait_log(f"serving {SERVER} on the TNC at {tnc_socket}", 1, 20):
        raise RuntimeError("kelpod-agw did not register: " + log_text())

    lines = ["97.119(a)", "D repeater", "S", "B"]
    user = rig.User(8000, "N0CALL-1")
    check("a section, a definition and the section list over the air",
          direct("N0CALL-1", lines), converse(user, lines))
    user.close()

    # two stations at once, on two TNCs
    results = {}

    def station(port, call):
        one = rig.User(port, call)
        try:
            results[call] = converse(one, ["D repeater", "B"], 120)
        finally:
            one.close()

    threads = [threading.Thread(target=station, args=(8000, "N0CALL-1")),
               threading.Thread(target=station, args=(8020, "N0CALL-2"))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(180)
    for call in ("N0CALL-1", "N0CALL-2"):
        check(f"two stations at once: {call}", direct(call, ["D repeater", "B"]),
              results.get(call, b""))

    # a user who drops the link while the reply is on its way
    gone_before = log_text().count(" gone: ")
    user = rig.User(8000, "N0CALL-1")
    user.connect(SERVER)
    user.until(PROMPT, 60)
    after = len(user.received)
    user.send(b"97.119(a)\r")
    while len(user.received) == after:
        user.next_frame(60)
    user.disconnect()
    check("the user who drops the link mid-reply: logged",
          True, wait_log('"N0CALL-1" dropped the link', 1, 30))
    check("... and the session ends at once",
          True, wait_log(" gone: ", gone_before + 1, 15))
    user.close()

    # the TNC restarted under a live session (a call of its own: the user
    # station's TNC may still be closing the last link of N0CALL-1)
    user = rig.User(8000, "N0CALL-3")
    user.connect(SERVER)
    user.until(PROMPT, 60)
    gone_before = log_text().count(" gone: ")
    channel.restart("b")
    check("a TNC that goes away: its session ended and logged",
          True, wait_log("1 session ended", 1, 20) and wait_log(" gone: ", gone_before + 1, 15))
    check("... and the TNC is served again", True, wait_log("serving " + SERVER, 2, 30))
    user.close()
    again = rig.User(8000, "N0CALL-4")
    check("a station served after the restart", direct("N0CALL-4", ["D repeater", "B"]),
          converse(again, ["D repeater", "B"]))
    again.close()
finally:
    for process in (agw, proxy):
        if process is None:
            continue
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    channel.close()
    if failures:
        print(log_text())
    shutil.rmtree(work, ignore_errors=True)

if failures:
    print(f"{failures} failed")
    sys.exit(1)
print("all passed")
