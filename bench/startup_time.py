#!/usr/bin/env python3
"""Start-up time of the real program to its shown main window, on a library
of N VODs (1,000 by default), beside a bare WebKitGTK window that loads a
static page (bare_window_bench), in the same run under a private Xvfb. The
program runs as a user gets it: its page shows the window, with the show
fallback left as it is. Prints figures; asserts nothing.
Usage: bench/startup_time.py [build dir] [VOD count] [runs]"""
import os, shutil, sqlite3, subprocess, sys, tempfile, time

build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build")
count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
program = os.path.join(build, "desktop", "wrenquill")
bare = os.path.join(build, "bench", "bare_window_bench")

home = tempfile.mkdtemp(prefix="wq-startup-bench-")
env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/config", XDG_DATA_HOME=f"{home}/data",
           XDG_CACHE_HOME=f"{home}/cache", NO_AT_BRIDGE="1")
env.pop("WRENQUILL_SHOW_FALLBACK_MS", None)
env.pop("WAYLAND_DISPLAY", None)

xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
env["DISPLAY"] = ":" + xvfb.stdout.readline().decode().strip()


def window_viewable(title):
    tree = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True, text=True).stdout
    for line in tree.splitlines():
        if f' "{title}":' in line:
            info = subprocess.run(["xwininfo", "-id", line.split()[0]], env=env, capture_output=True, text=True).stdout
            if "IsViewable" in info:
                return True
    return False


def one_start(command=program, title="Wrenquill"):
    started = time.monotonic()
    process = subprocess.Popen([command], env=env, stderr=subprocess.DEVNULL)
    while not window_viewable(title):
        time.sleep(0.005)
    elapsed = time.monotonic() - started
    process.terminate()
    process.wait()
    return elapsed


try:
    one_start()  # creates and migrates the library
    db = sqlite3.connect(f"{home}/config/app.wrenquill/library.sqlite")
    columns = db.execute("PRAGMA table_info(vods)").fetchall()
    needed = [c for c in columns if c[3] and c[4] is None and c[1] != "id"]
    names = ", ".join(c[1] for c in needed)
    values = []
    for i in range(count):
        row = []
        for c in needed:
            kind = (c[2] or "").upper()
            if c[1] == "platform_id":
                row.append(f"v{i}")
            elif c[1] == "status":
                row.append("done")
            elif "INT" in kind or "REAL" in kind:
                row.append(1_700_000_000 + i)
            else:
                row.append(f"{c[1]} {i}")
        values.append(row)
    db.executemany(f"INSERT INTO vods ({names}) VALUES ({', '.join('?' * len(needed))})", values)
    db.commit()
    db.close()
    one_start(bare, "Bare WebKitGTK")  # WebKit's caches warm for both alike
    # Taken in turns, so a busy moment of the machine weighs on both alike.
    times, bare_times = [], []
    for _ in range(runs):
        times.append(one_start())
        bare_times.append(one_start(bare, "Bare WebKitGTK"))

    def figures(values):
        values = sorted(values)
        return (f"median {values[len(values) // 2] * 1000:.0f} ms, min {values[0] * 1000:.0f} ms, "
                f"max {values[-1] * 1000:.0f} ms")

    print(f"start-up to a shown main window, {count} VODs, {runs} runs: {figures(times)}")
    print(f"a bare WebKitGTK window with a static page, same runs: {figures(bare_times)}")
    ratio = sorted(times)[len(times) // 2] / sorted(bare_times)[len(bare_times) // 2]
    print(f"the program takes {ratio:.1f} times the bare window (medians)")
finally:
    xvfb.terminate()
    xvfb.wait()
    shutil.rmtree(home, ignore_errors=True)
