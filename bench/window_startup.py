#!/usr/bin/python3
"""The Velmorant window's start: from its process start to the first frame
that shows the list of apps (velmorant-window --measure-startup), in its own
Xvfb and session bus, with a home of --apps apps made by the bundle tool.

    bench/window_startup.py [--build-dir DIR] [--runs N] [--apps N]

Prints a Markdown table row: the median and the middle half of the runs."""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

SRC = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOOL = os.path.join(SRC, "bundletool", "make-bundle")
WINDOW = os.path.join(SRC, "bundletool", "velmorant-window")
TARGET = 0.5
LINE = re.compile(r"first frame with the list: ([0-9.]+) s \(([0-9]+) apps\)")


def make_apps(count, build_dir, env, tmp):
    from PIL import Image
    icon = os.path.join(tmp, "icon.png")
    Image.new("RGBA", (256, 256), (40, 120, 200, 255)).save(icon)
    for i in range(count):
        subprocess.run([sys.executable, TOOL, "--bin-dir", os.path.join(build_dir, "bin"),
                        "--name", f"App {i}", "--url", f"https://app{i}.example/",
                        "--icon", icon], env=env, check=True, stdout=subprocess.DEVNULL)


def start_session(env):
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                             "1280x800x24", "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                            stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        env["DISPLAY"] = ":" + f.readline().strip()
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
    return [bus, xvfb]


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build-dir", default=os.path.join(SRC, "build"))
    p.add_argument("--runs", type=int, default=11)
    p.add_argument("--apps", type=int, default=10)
    args, _ = p.parse_known_args()
    with tempfile.TemporaryDirectory() as tmp:
        runtime = os.path.join(tmp, "runtime")
        os.makedirs(runtime, mode=0o700)
        env = {k: v for k, v in os.environ.items()
               if k not in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "WAYLAND_DISPLAY")}
        env.update(HOME=tmp, XDG_RUNTIME_DIR=runtime, GSETTINGS_BACKEND="memory")
        make_apps(args.apps, args.build_dir, env, tmp)
        processes = start_session(env)
        try:
            times = []
            for run in range(args.runs + 1):
                out = subprocess.run([sys.executable, WINDOW, "--measure-startup"], env=env,
                                     capture_output=True, text=True, timeout=120).stdout
                found = LINE.search(out)
                if not found or int(found.group(2)) != args.apps:
                    sys.exit(f"window_startup: no measurement in {out!r}")
                if run:  # the first run warms the page cache
                    times.append(float(found.group(1)))
        finally:
            for process in processes:
                process.terminate()
                process.wait()
    times.sort()
    quarter = len(times) // 4
    median = statistics.median(times)
    print(f"| window start to the first frame with the list ({args.apps} apps) | "
          f"{median * 1000:.0f} ms ({times[quarter] * 1000:.0f} ms–"
          f"{times[-1 - quarter] * 1000:.0f} ms) |  |  |  | ≤ {TARGET * 1000:.0f} ms | "
          f"{'yes' if median <= TARGET else 'no'} |")


if __name__ == "__main__":
    main()
