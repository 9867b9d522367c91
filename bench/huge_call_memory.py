#!/usr/bin/env python3
"""The real program's resident memory around one huge call of the page: a
window-less run on a copy of a library (as library_bench writes it), its page
socket opened as a browser's page opens it, a few ordinary calls first, then
one call of about 100 MB: `delete_clips` with 9 million ids, or `rename_clip`
with a 100 MB title. Prints, per program and call, the resident memory (from
/proc) before the call, its peak, when its answer came and 5 s later, the answer and how
long it took. Programs are taken in turns, call by call, each call in a fresh
run. Prints figures; asserts nothing.

Usage: bench/huge_call_memory.py [--load N] [--library FOLDER] PROGRAM...

FOLDER is one library_bench wrote (config/library.sqlite in it); without it
the runs start on an empty library. --load N runs N busy loops beside the
runs, for figures on a busy machine."""
import base64, json, multiprocessing, os, re, shutil, socket, struct, subprocess, sys, tempfile, time

args = sys.argv[1:]
load = 0
library = None
programs = []
while args:
    arg = args.pop(0)
    if arg == "--load":
        load = int(args.pop(0))
    elif arg == "--library":
        library = args.pop(0)
    else:
        programs.append(arg)
if not programs:
    sys.exit(__doc__)


def busy():
    while True:
        pass


class Run:
    """A window-less run on a home of its own, and its page socket."""

    def __init__(self, program):
        self.home = tempfile.mkdtemp(prefix="wq-huge-call-")
        config = os.path.join(self.home, "config", "app.wrenquill")
        os.makedirs(config)
        if library:
            shutil.copy(os.path.join(library, "config", "library.sqlite"), config)
        env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                   XDG_DATA_HOME=os.path.join(self.home, "data"), XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                   NO_AT_BRIDGE="1")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        self.log = os.path.join(self.home, "stderr.txt")
        with open(self.log, "wb") as log:
            self.process = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=log)
        channel_file = os.path.join(config, "channel.json")
        deadline = time.time() + 120
        while time.time() < deadline:
            text = open(self.log, errors="replace").read()
            found = re.search(r"serving its page at (http://localhost:\d+)/", text)
            if found and os.path.exists(channel_file):
                channel = json.load(open(channel_file))
                self.open_socket(found.group(1), channel["channel"], channel["secret"])
                return
            if self.process.poll() is not None:
                break
            time.sleep(0.1)
        raise RuntimeError("the program didn't start: " + open(self.log, errors="replace").read())

    def open_socket(self, origin, channel, secret):
        port = int(channel.rsplit(":", 1)[1])
        self.socket = socket.create_connection(("127.0.0.1", port))
        key = base64.b64encode(os.urandom(16)).decode()
        self.socket.sendall((f"GET /socket HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                             f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n"
                             f"Origin: {origin}\r\nSec-WebSocket-Protocol: wrenquill-{secret}\r\n\r\n").encode())
        self.buffer = b""
        while b"\r\n\r\n" not in self.buffer:
            self.buffer += self.socket.recv(4096)
        self.buffer = self.buffer.split(b"\r\n\r\n", 1)[1]

    def send(self, text):
        payload = text.encode()
        size = len(payload)
        head = bytes([0x81])
        if size < 126:
            head += bytes([0x80 | size])
        elif size < 65536:
            head += bytes([0x80 | 126]) + struct.pack(">H", size)
        else:
            head += bytes([0x80 | 127]) + struct.pack(">Q", size)
        self.socket.sendall(head + b"\0\0\0\0" + payload)

    def answer(self, id):
        """The answer record of call `id` (events and other answers skipped)."""
        while True:
            if len(self.buffer) >= 2:
                size, at = self.buffer[1] & 0x7F, 2
                if size == 126 and len(self.buffer) >= 4:
                    size, at = struct.unpack(">H", self.buffer[2:4])[0], 4
                elif size == 127 and len(self.buffer) >= 10:
                    size, at = struct.unpack(">Q", self.buffer[2:10])[0], 10
                if size < 126 or at > 2:
                    if len(self.buffer) >= at + size:
                        opcode, payload = self.buffer[0] & 0x0F, self.buffer[at:at + size]
                        self.buffer = self.buffer[at + size:]
                        if opcode == 8:
                            return {"closed": True}
                        if opcode == 1 and payload.startswith(b"{"):
                            record = json.loads(payload)
                            if record.get("id") == id:
                                return record
                        continue
            got = self.socket.recv(1 << 20)
            if not got:
                return {"closed": True}
            self.buffer += got

    def call(self, id, name, call_args):
        self.send(json.dumps({"id": id, "name": name, "args": call_args}))
        return self.answer(id)

    def resident_mib(self, field="VmRSS:"):
        """Resident memory now, or with "VmHWM:" its highest so far."""
        for line in open(f"/proc/{self.process.pid}/status"):
            if line.startswith(field):
                return int(line.split()[1]) / 1024
        return 0

    def end(self):
        self.process.terminate()
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            self.process.kill()
        shutil.rmtree(self.home, ignore_errors=True)


def huge_ids():
    ids = ",".join(str(1_000_000_000 + i) for i in range(9_000_000))
    return '{"id":1,"name":"delete_clips","args":{"ids":[' + ids + "]}}"


def huge_title():
    return '{"id":1,"name":"rename_clip","args":{"id":999999999,"title":"' + "x" * 100_000_000 + '"}}'


CALLS = [("delete_clips, 9 million ids", huge_ids), ("rename_clip, a 100 MB title", huge_title)]

loops = [multiprocessing.Process(target=busy, daemon=True) for _ in range(load)]
for loop in loops:
    loop.start()
print(f"library: {library or 'empty'}; busy loops beside: {load}")
for what, frame_of in CALLS:
    frame = frame_of()
    print(f"\n{what} ({len(frame) / 1e6:.0f} MB frame)")
    for program in programs:
        run = Run(program)
        try:
            vods = run.call(2, "list_vods", {}).get("value", [])
            for n, vod in enumerate(vods[:200]):
                run.call(100 + n, "list_clips", {"vodId": vod["id"]})
            time.sleep(2)
            before = run.resident_mib()
            started = time.time()
            run.send(frame)
            answer = run.answer(1)
            took = time.time() - started
            at_answer = run.resident_mib()
            peak = run.resident_mib("VmHWM:")
            time.sleep(5)
            later = run.resident_mib()
            next_call = "answers" if "value" in run.call(3, "list_vods", {}) else "doesn't answer"
            said = answer.get("error", answer.get("value", answer))
            print(f"  {program}\n    before {before:.0f} MiB, peak {peak:.0f} MiB, at the answer {at_answer:.0f} MiB, 5 s later "
                  f"{later:.0f} MiB ({later - before:+.0f} MiB kept); answered in {took:.1f} s: {said!r}; "
                  f"the next call {next_call}")
        finally:
            run.end()
for loop in loops:
    loop.terminate()
