#!/usr/bin/env python3
"""Start-up of the real program to its shown main window beside a bare
WebKitGTK window that loads a static page (bare_window_bench), in the same run
under a private Xvfb: on an empty library and on the library benchmark's big
library (1,000 VODs, 1,000 hours of transcript, 5 million chat messages).
Rounds are taken in turns (bare, empty, big), so a busy moment of a shared
machine weighs on all alike; medians and ratios are printed, with the start
trace's milestones of the program's runs (with how long after the shown
window the page has every answer it draws the library's list from, and how
long after it the screen shows the list's first rows as they stand once the
window is idle, read from the X server's screen, also with a pixel or two
of a glyph's shade allowed, and how long after the start) and, once
each window is idle, the proportional memory (PSS) of its process and the web
processes it started, and for the program how much of the library file its
memory map holds resident. With another build folder, that build's program is
started in the same turns on the big library too, for figures side by side.
The program runs as a user gets it: the speech model is in place, so the page
shows the library, and its page shows the window (the show fallback is left
as it is). Prints figures; asserts nothing.

Usage: bench/startup_time.py [build dir] [library folder] [rounds] [other build dir]

The library folder is one library_bench wrote (config/library.sqlite in it);
when it is missing it is written there first with
`library_bench 1000 5000000 FOLDER 1000` (some minutes) and kept; without a
folder one is written in a temporary folder and removed at the end."""
import ctypes, hashlib, os, re, shutil, subprocess, sys, tempfile, time

here = os.path.dirname(os.path.abspath(__file__))
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build")
library_folder = sys.argv[2] if len(sys.argv) > 2 else None
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
other = sys.argv[4] if len(sys.argv) > 4 else None
program = os.path.join(build, "desktop", "wrenquill")
bare = os.path.join(build, "bench", "bare_window_bench")
library_bench = os.path.join(build, "bench", "library_bench")

# Milestones of the start trace, in the order they come (the library's tidy
# runs beside the others and may come later).
MILESTONES = ["program started", "renderer looked up", "context built", "main window made", "work started",
              "library tidied", "page committed", "call kept_choices asked", "call library_problem asked", "call get_settings asked",
              "call setup_status asked", "call plugin:window|show asked", "window shown", "call list_vods asked",
              "call library_order asked", "call setup_status answered", "call list_vods answered",
              "call library_order answered", "window painted"]
# What the page needs before it draws the library's list: the setup status
# (the application shows nothing before it), the list and the order.
LIST_IN = ["call setup_status answered", "call list_vods answered", "call library_order answered"]

scratch = tempfile.mkdtemp(prefix="wq-startup-bench-")


def speech_model():
    """The processor speech model's files and sizes, as the page tests place it."""
    text = open(os.path.join(here, "..", "web", "e2e", "program.mjs")).read()
    block = re.search(r"export const MODEL = \{\s*id: '([^']+)',\s*files: \{([^}]*)\}", text)
    files = {name: int(size.replace("_", "")) for name, size in re.findall(r"'([^']+)': ([\d_]+)", block.group(2))}
    return block.group(1), files


def make_home(name, library=None):
    home = os.path.join(scratch, name)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/config", XDG_DATA_HOME=f"{home}/data",
               XDG_CACHE_HOME=f"{home}/cache", NO_AT_BRIDGE="1", WRENQUILL_TRACE_START="1")
    for key in ("WRENQUILL_SHOW_FALLBACK_MS", "WAYLAND_DISPLAY", "WRENQUILL_TRACE_EXIT"):
        env.pop(key, None)
    model_id, files = speech_model()
    models = f"{home}/data/app.wrenquill/models/{model_id}"
    os.makedirs(models)
    for file, size in files.items():
        with open(os.path.join(models, file), "wb") as sparse:
            sparse.truncate(size)
    if library:
        config = f"{home}/config/app.wrenquill"
        os.makedirs(config)
        for file in os.listdir(os.path.join(library, "config")):
            if file.startswith("library.sqlite"):
                shutil.copyfile(os.path.join(library, "config", file), os.path.join(config, file))
    return env


def big_library():
    folder = library_folder or os.path.join(scratch, "library")
    if not os.path.exists(os.path.join(folder, "config", "library.sqlite")):
        print(f"writing the big library in {folder} ...", flush=True)
        subprocess.run([library_bench, "1000", "5000000", folder, "1000"], check=True, stdout=subprocess.DEVNULL)
    return folder


def process_tree(pid):
    """The process and all its descendants."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                fields = open(f"/proc/{entry}/stat").read().rsplit(")", 1)[1].split()
                children.setdefault(int(fields[1]), []).append(int(entry))
            except OSError:
                pass
    tree, todo = [], [pid]
    while todo:
        at = todo.pop()
        tree.append(at)
        todo.extend(children.get(at, []))
    return tree


def tree_cpu_ticks(pid):
    total = 0
    for member in process_tree(pid):
        try:
            fields = open(f"/proc/{member}/stat").read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total


def tree_pss_kib(pid):
    total = 0
    for member in process_tree(pid):
        try:
            for line in open(f"/proc/{member}/smaps_rollup"):
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total


def library_mapped_kib(pid):
    """The resident part of the library file's memory map in the process (its
    connections read the file through it)."""
    total, inside = 0, False
    try:
        for line in open(f"/proc/{pid}/smaps"):
            head = line.split()
            if head and not head[0].endswith(":"):
                inside = line.rstrip().endswith("/library.sqlite")
            elif inside and line.startswith("Rss:"):
                total += int(head[1])
    except OSError:
        pass
    return total


def wait_until_idle(pid):
    """Until the tree used under 2 % of a processor over a second (at most 30 s)."""
    per_second = os.sysconf("SC_CLK_TCK")
    before = tree_cpu_ticks(pid)
    for _ in range(30):
        time.sleep(1)
        now = tree_cpu_ticks(pid)
        if now - before < 0.02 * per_second:
            return
        before = now


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class Screen:
    """What the X server's screen shows in a rectangle, read with Xlib."""

    def __init__(self, name):
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XGetImage.restype = ctypes.POINTER(XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11 = x11
        self.display = x11.XOpenDisplay(name.encode())
        self.root = x11.XDefaultRootWindow(self.display)

    def pixels(self, x, y, width, height):
        image = self.x11.XGetImage(self.display, self.root, x, y, width, height, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return None
        pixels = ctypes.string_at(image.contents.data, image.contents.bytes_per_line * height)
        self.x11.XDestroyImage(image)
        return pixels

    def digest(self, x, y, width, height):
        pixels = self.pixels(x, y, width, height)
        return None if pixels is None else hashlib.blake2b(pixels, digest_size=16).digest()

    def close(self):
        self.x11.XCloseDisplay(self.display)


# Where the library's first rows are drawn, inside the window: the library
# column (at least 280 px wide) below its header, link box and file line.
LIST_ROWS = (16, 260, 240, 280)
# A glyph drawn again a shade lighter changes a pixel or two of a row after
# its first frame; a look with at most this share of the rectangle's pixels
# unlike the idle one counts as the rows drawn in the second figure (a row's
# text alone is several times more).
NEARLY_IDLE = 0.001


def pixels_unlike(first, second):
    if first is None or second is None or len(first) != len(second):
        return None
    return sum(1 for at in range(0, len(first), 4) if first[at:at + 3] != second[at:at + 3])


def window_corner(env, title):
    """The absolute upper-left corner of the shown window with that title."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True, text=True).stdout
    for line in tree.splitlines():
        if f' "{title}":' in line:
            info = subprocess.run(["xwininfo", "-id", line.split()[0]], env=env, capture_output=True,
                                  text=True).stdout
            if "IsViewable" in info:
                x = re.search(r"Absolute upper-left X:\s+(-?\d+)", info)
                y = re.search(r"Absolute upper-left Y:\s+(-?\d+)", info)
                return int(x.group(1)), int(y.group(1))
    return None


def watch_rows(display, env, title, started, settled_for=3.0, longest=30.0):
    """The list's rows as the screen shows them, read every few milliseconds
    until they stayed the same for `settled_for` seconds: [(seconds after
    the start, digest, pixels)] and the rectangle read."""
    corner = window_corner(dict(env, DISPLAY=display.name), title)
    if not corner:
        return [], None
    x, y, width, height = LIST_ROWS
    box = (corner[0] + x, corner[1] + y, width, height)
    screen = Screen(display.name)
    seen = []
    while True:
        now = time.time()
        pixels = screen.pixels(*box)
        digest = None if pixels is None else hashlib.blake2b(pixels, digest_size=16).digest()
        if not seen or digest != seen[-1][1]:
            seen.append((now - started, digest, pixels))
        if now - started - seen[-1][0] > settled_for or now - started > longest:
            return seen, (box, screen)
        time.sleep(0.002)


class Display:
    def __init__(self):
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.name = ":" + self.xvfb.stdout.readline().decode().strip()
        # The number comes once the server listens; a shared machine's load
        # can still keep it from answering for a moment.
        for _ in range(100):
            if subprocess.run(["xwininfo", "-root"], env=dict(os.environ, DISPLAY=self.name),
                              capture_output=True).returncode == 0:
                break
            time.sleep(0.1)

    def viewable(self, env, title):
        return window_corner(dict(env, DISPLAY=self.name), title) is not None

    def close(self):
        self.xvfb.terminate()
        self.xvfb.wait()


def one_start(display, env, command, title, rows=False):
    """Seconds to the shown window, the idle PSS in KiB, the start trace's
    milestones in seconds after the start (the program's only), the library
    file's resident memory map in KiB and, with `rows`, the seconds after the
    start when the screen first showed the list's rows as they stand once
    the window is idle (None when it never did) and the first when at most
    NEARLY_IDLE of its pixels were unlike that; None when no window showed
    within a minute."""
    errors = open(os.path.join(scratch, "stderr"), "w+")
    started = time.time()
    process = subprocess.Popen([command], env=dict(env, DISPLAY=display.name), stderr=errors,
                               stdout=subprocess.DEVNULL)
    while not display.viewable(env, title):
        if process.poll() is not None or time.time() - started > 60:
            process.kill()
            process.wait()
            print(f"  ({command} showed no window; that start is left out)", flush=True)
            return None
        time.sleep(0.005)
    elapsed = time.time() - started
    seen, reading = watch_rows(display, env, title, started) if rows else ([], None)
    wait_until_idle(process.pid)
    drawn = nearly = None
    if reading:
        box, screen = reading
        idle_pixels = screen.pixels(*box)
        idle = None if idle_pixels is None else hashlib.blake2b(idle_pixels, digest_size=16).digest()
        screen.close()
        # The rows as they stand once idle, when that differs from the first
        # look after the show (a list drawn before it was shown is the idle
        # look from the start).
        drawn = next((at for at, digest, _ in seen if digest == idle), None)
        limit = NEARLY_IDLE * box[2] * box[3]
        nearly = next((at for at, _, pixels in seen if (pixels_unlike(pixels, idle_pixels) or 0) <= limit
                       and pixels_unlike(pixels, idle_pixels) is not None), None)
    pss = tree_pss_kib(process.pid)
    mapped = library_mapped_kib(process.pid)
    process.terminate()
    process.wait()
    errors.seek(0)
    return elapsed, pss, milestones(errors.read(), started), mapped, drawn, nearly


def milestones(trace, started):
    began, found = None, {}
    for line in trace.splitlines():
        if line.startswith("start trace: began at "):
            began = int(line.split()[4]) / 1000
            continue
        at = re.match(r"start trace: ([\d.]+) ms (.*)$", line)
        if at and began is not None and at.group(2) in MILESTONES and at.group(2) not in found:
            found[at.group(2)] = began + float(at.group(1)) / 1000 - started
    return found


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def percentile(values, fraction):
    values = sorted(values)
    return values[min(len(values) - 1, int(fraction * len(values)))]


def figures(values):
    values = sorted(values)
    return (f"median {median(values) * 1000:.0f} ms, p90 {percentile(values, 0.9) * 1000:.0f} ms, "
            f"min {values[0] * 1000:.0f} ms, max {values[-1] * 1000:.0f} ms")


try:
    library = big_library()
    homes = {"bare": make_home("bare"), "empty": make_home("empty"), "big": make_home("big", library)}
    commands = {"bare": (bare, "Bare WebKitGTK"), "empty": (program, "Wrenquill"), "big": (program, "Wrenquill")}
    if other:
        homes["other"] = make_home("other", library)
        commands["other"] = (os.path.join(other, "desktop", "wrenquill"), "Wrenquill")
    display = Display()
    try:
        # The first starts make the empty library, settle the big one's
        # pictures and fill each home's caches (WebKit's, GStreamer's).
        for kind in homes:
            one_start(display, homes[kind], *commands[kind])
        results = {kind: [] for kind in homes}
        for _ in range(rounds):
            for kind in homes:
                result = one_start(display, homes[kind], *commands[kind], rows=kind in ("big", "other"))
                if result:
                    results[kind].append(result)
    finally:
        display.close()

    load = open("/proc/loadavg").read().split()[:3]
    print(f"start-up to a shown main window, {rounds} rounds in turns, load {' '.join(load)} "
          f"on {os.cpu_count()} processors")
    shown = {kind: [r[0] for r in results[kind]] for kind in results}
    pss = {kind: [r[1] for r in results[kind]] for kind in results}
    print(f"  bare WebKitGTK window, static page: {figures(shown['bare'])}; "
          f"idle PSS median {median(pss['bare']) / 1024:.0f} MiB")
    kinds = [("empty", "empty library"), ("big", "big library")]
    if other:
        kinds.append(("other", f"big library, the program of {other}"))
    for kind, words in kinds:
        mapped = median([r[3] for r in results[kind]])
        print(f"  program, {words}: {figures(shown[kind])}; idle PSS median {median(pss[kind]) / 1024:.0f} MiB, "
              f"of it the library file mapped {mapped / 1024:.1f} MiB")
        print(f"    {median(shown[kind]) / median(shown['bare']):.2f} times the bare window's shown time, "
              f"{median(pss[kind]) / median(pss['bare']):.2f} times its PSS (medians)")
        print("    start trace, median seconds after the start:")
        for milestone in MILESTONES:
            times = [r[2][milestone] for r in results[kind] if milestone in r[2]]
            if times:
                print(f"      {median(times) * 1000:6.0f} ms  {milestone}")
        # Round by round: how long each of the list's calls took in the program.
        for call in ("setup_status", "list_vods", "library_order"):
            spans = [r[2][f"call {call} answered"] - r[2][f"call {call} asked"] for r in results[kind]
                     if f"call {call} asked" in r[2] and f"call {call} answered" in r[2]]
            if spans:
                print(f"    {call}, asked to answered: {figures(spans)}")
        # Round by round: the list's answers in, after the shown window.
        after_shown = [max(r[2][m] for m in LIST_IN) - r[2]["window shown"] for r in results[kind]
                       if all(m in r[2] for m in LIST_IN + ["window shown"])]
        if after_shown:
            print(f"    the list's answers in (setup status, list and order) after the shown window: "
                  f"{figures(after_shown)}")
        if kind in ("big", "other"):
            drawn = [r[4] - r[2]["window shown"] for r in results[kind] if r[4] is not None and "window shown" in r[2]]
            missed = len(results[kind]) - len(drawn)
            if drawn:
                print(f"    the list's rows on the screen after the shown window: {figures(drawn)}"
                      + (f" ({missed} starts never showed the idle rows)" if missed else ""))
            nearly = [r[5] - r[2]["window shown"] for r in results[kind] if r[5] is not None and "window shown" in r[2]]
            if nearly:
                print(f"    the same, with at most {NEARLY_IDLE:.1%} of the rectangle's pixels unlike the idle look: "
                      f"{figures(nearly)}")
            # Seen from the start: what the user waits for in all.
            from_start = [r[4] for r in results[kind] if r[4] is not None]
            if from_start:
                print(f"    the list's rows on the screen after the start: {figures(from_start)}")
finally:
    shutil.rmtree(scratch, ignore_errors=True)
