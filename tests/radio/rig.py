"""A 1200-baud packet channel on one machine: Dire Wolf TNCs whose audio
goes through FIFOs into a relay that plays it to the others in real time.

Each TNC plays into an ALSA `file` PCM over `null`, which writes its audio
to a FIFO as fast as it comes; the relay releases it in 10 ms ticks, the
pace of the air, and writes silence when no one transmits, so that carrier
detect drops between bursts. A TNC that is transmitting hears nothing (half
duplex), and two that transmit at once are summed into one another (a
collision). Run it inside a network namespace of its own (unshare -n), so
that the TNCs' fixed ports meet no one else's. Every process is ended by
its pid.
"""

import array
import os
import signal
import socket
import struct
import subprocess
import threading
import time

RATE = 44100
TICK = 0.01
TICK_BYTES = int(RATE * TICK) * 2  # S16_LE mono
SILENCE = bytes(TICK_BYTES)


class Tnc:
    def __init__(self, rig, name, mycall, agw_port, kiss_port, slottime, persist, frack):
        self.rig, self.name, self.mycall = rig, name, mycall
        self.agw_port, self.kiss_port = agw_port, kiss_port
        self.slottime, self.persist, self.frack = slottime, persist, frack
        base = os.path.join(rig.work, name)
        self.tx_path, self.rx_path = base + "_tx.fifo", base + "_rx.fifo"
        self.conf = base + ".conf"
        self.log = base + ".log"
        os.mkfifo(self.tx_path)
        os.mkfifo(self.rx_path)
        # the relay's ends come first: neither open then waits for the other
        self.tx = os.open(self.tx_path, os.O_RDONLY | os.O_NONBLOCK)
        self.rx = os.open(self.rx_path, os.O_RDWR | os.O_NONBLOCK)
        self.pending = bytearray()
        self.process = None
        with open(self.conf, "w") as conf:
            conf.write(f"ADEVICE stdin tx_{name}\nARATE {RATE}\nACHANNELS 1\nCHANNEL 0\n"
                       f"MYCALL {mycall}\nMODEM 1200\nFULLDUP OFF\n"
                       f"SLOTTIME {slottime}\nPERSIST {persist}\nFRACK {frack}\n"
                       f"AGWPORT {agw_port}\nKISSPORT {kiss_port}\n")

    def start(self):
        env = dict(os.environ, XDG_CONFIG_HOME=self.rig.work, HOME=self.rig.work)
        with open(self.rx_path, "rb", buffering=0) as audio, open(self.log, "ab") as log:
            self.process = subprocess.Popen(
                ["direwolf", "-c", self.conf, "-r", str(RATE), "-t", "0", "-a", "0", "-"],
                stdin=audio, stdout=log, stderr=subprocess.STDOUT, env=env, cwd=self.rig.work)
        wait_for_port(self.agw_port, self.process)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None


def wait_for_port(port, process, limit=20):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if process.poll() is not None:
            raise RuntimeError(f"direwolf ended at start: {process.returncode}")
        try:
            socket.create_connection(("127.0.0.1", port), 1).close()
            return
        except OSError:
            time.sleep(0.1)
    raise RuntimeError(f"no AGW port {port} after {limit} s")


class Rig:
    """TNCs on one channel. `stations` holds (name, mycall, slottime,
    persist, frack) each; the first's AGW port is 8000, the next 8010..."""

    def __init__(self, work, stations):
        self.work = work
        self.tncs = {}
        lines = []
        for i, (name, mycall, slottime, persist, frack) in enumerate(stations):
            tnc = Tnc(self, name, mycall, 8000 + 10 * i, 8001 + 10 * i, slottime, persist, frack)
            self.tncs[name] = tnc
            lines.append(f'pcm.tx_{name} {{ type file slave.pcm "null" file "{tnc.tx_path}" format "raw" }}\n')
        os.makedirs(os.path.join(work, "alsa"), exist_ok=True)
        for path in (os.path.join(work, "alsa", "asoundrc"), os.path.join(work, ".asoundrc")):
            with open(path, "w") as rc:
                rc.writelines(lines)
        self.running = True
        self.relay = threading.Thread(target=self._relay, daemon=True)
        self.relay.start()
        for tnc in self.tncs.values():
            tnc.start()

    def _relay(self):
        next_tick = time.monotonic()
        tncs = list(self.tncs.values())
        while self.running:
            for tnc in tncs:
                try:
                    while True:
                        chunk = os.read(tnc.tx, 65536)
                        if not chunk:
                            break
                        tnc.pending += chunk
                except BlockingIOError:
                    pass
            # one tick of each transmitter's audio
            sent = {}
            for tnc in tncs:
                if tnc.pending:
                    piece = bytes(tnc.pending[:TICK_BYTES])
                    del tnc.pending[:TICK_BYTES]
                    sent[tnc.name] = piece.ljust(TICK_BYTES, b"\0")
            for tnc in tncs:
                heard = [piece for name, piece in sent.items() if name != tnc.name]
                if tnc.name in sent or not heard:
                    audio = SILENCE
                elif len(heard) == 1:
                    audio = heard[0]
                else:
                    total = array.array("h", bytes(TICK_BYTES))
                    for piece in heard:
                        samples = array.array("h", piece)
                        for i, s in enumerate(samples):
                            total[i] = max(-32768, min(32767, total[i] + s))
                    audio = total.tobytes()
                try:
                    os.write(tnc.rx, audio)
                except (BlockingIOError, BrokenPipeError):
                    pass  # a TNC that is not reading (restarted) misses the tick
            next_tick += TICK
            delay = next_tick - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            elif delay < -1:
                next_tick = time.monotonic()  # far behind: the air does not catch up

    def restart(self, name):
        tnc = self.tncs[name]
        tnc.stop()
        tnc.pending.clear()
        tnc.start()

    def close(self):
        for tnc in self.tncs.values():
            tnc.stop()
        self.running = False
        self.relay.join(2)


# An AGW application at a user station: register, connect, talk.
HEADER = struct.Struct("<B3xcxBx10s10sI4x")


def frame(kind, call_from=b"", call_to=b"", data=b"", port=0, pid=0):
    return HEADER.pack(port, kind, pid, call_from, call_to, len(data)) + data


class User:
    def __init__(self, agw_port, call):
        self.call = call.encode()
        self.sock = socket.create_connection(("127.0.0.1", agw_port), 10)
        self.buffer = b""
        self.received = b""
        self.connected = False
        self.disconnected = False
        self.sock.sendall(frame(b"X", self.call))
        kind, _, _, data = self.next_frame(10)
        if kind != b"X" or data[:1] != b"\x01":
            raise RuntimeError("the TNC refused the user's call")

    def next_frame(self, limit):
        end = time.monotonic() + limit
        while len(self.buffer) < HEADER.size or \
                len(self.buffer) < HEADER.size + HEADER.unpack_from(self.buffer)[5]:
            left = end - time.monotonic()
            if left <= 0:
                raise TimeoutError("no frame from the TNC")
            self.sock.settimeout(left)
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("the TNC closed")
            self.buffer += chunk
        _, kind, _, a, b, length = HEADER.unpack_from(self.buffer)
        data = self.buffer[HEADER.size:HEADER.size + length]
        self.buffer = self.buffer[HEADER.size + length:]
        if kind == b"C":
            self.connected = True
        elif kind == b"D":
            self.received += data
            self.last_byte = time.monotonic()
        elif kind == b"d":
            self.disconnected = True
        return kind, a.rstrip(b"\0"), b.rstrip(b"\0"), data

    def connect(self, server, limit=60):
        self.server = server.encode()
        self.sock.sendall(frame(b"C", self.call, self.server))
        end = time.monotonic() + limit
        while not self.connected:
            self.next_frame(end - time.monotonic())
            if self.disconnected:
                raise ConnectionError("refused")

    def send(self, text):
        self.sock.sendall(frame(b"D", self.call, self.server, text, pid=0xF0))

    def until(self, ending, limit, after=0):
        """Waits until what was received past `after` bytes ends with
        `ending` (or the link is closed, when `ending` is None)."""
        end = time.monotonic() + limit
        while not (self.disconnected if ending is None
                   else self.received[after:].endswith(ending)):
            if self.disconnected:
                raise ConnectionError("disconnected early")
            self.next_frame(end - time.monotonic())

    def disconnect(self):
        self.sock.sendall(frame(b"d", self.call, self.server))

    def close(self):
        self.sock.close()
