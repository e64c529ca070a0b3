#!/usr/bin/env python3
"""What the focus check costs per send (the look before the paste and the
reads of the field after it), quiet and beside stress-ng: runs
build/bench/delivery_bench --look (sends with the check and without it,
alternately, beside the GTK stand-in chat and Firefox ESR with its
accessibility on) once on a quiet machine and once with stress-ng keeping
the same cores busy. Prints delivery_bench's lines under a heading a run,
with the load average; asserts nothing.

Run inside scripts/with-display.sh (or `cmake --build build --target
bench_look_cost`):

    look_cost.py [--cpus 0-3] [--stress "--cpu 16 --io 2"] [--repeat N] [--bench PATH ...]

--cpus pins the bench, its chats and stress-ng to those cores (so that the
stress meets the bench and leaves the other cores alone); --repeat runs the
pair of runs N times, quiet and stressed in turn. Without stress-ng installed
only the quiet run is made; with --stress "" only one run, beside whatever
the machine runs. --bench names a delivery_bench to run in place of the
build's; given more than once, each repeat runs them one after the other
(an old build beside a new one, so that a change of the machine's load meets
both alike). The session's accessibility bus is started in a runtime folder
of this run's own.
"""

import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BENCH = os.path.join(HERE, "..", "..", "build", "bench", "delivery_bench")


def own_accessibility_bus(work):
    runtime = os.path.join(work, "runtime")
    os.makedirs(runtime, mode=0o700)
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                    "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.UpdateActivationEnvironment",
                    f"{{'XDG_RUNTIME_DIR': '{runtime}'}}"], capture_output=True, check=True)
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                    "--method", "org.a11y.Bus.GetAddress"], capture_output=True, check=True)


def pinned(cpus, command):
    return (["taskset", "-c", cpus] if cpus else []) + command


# The delivery's own diagnostic lines, one set a send: not figures.
DIAGNOSTICS = ("text_content:", "file_paths:", "Fetched by the window:", "Successfully sent")


def bench(label, cpus, path):
    if path != BENCH:
        label += f", {path}"
    print(f"== {label} (load average {os.getloadavg()[0]:.1f})", flush=True)
    run = subprocess.run(pinned(cpus, [path, "--look"]), stdout=subprocess.PIPE, text=True, check=False)
    for line in run.stdout.splitlines():
        if not line.startswith(DIAGNOSTICS):
            print(line, flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cpus", default="")
    parser.add_argument("--stress", default="--cpu 16 --io 2")
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--bench", action="append", default=[])
    args = parser.parse_args()
    benches = args.bench or [BENCH]
    for path in benches:
        if not os.path.exists(path):
            sys.exit(f"{path} is not built")
    work = tempfile.mkdtemp()
    try:
        own_accessibility_bus(work)
        for _ in range(args.repeat):
            for path in benches:
                if not args.stress:
                    bench("as the machine is, no stress-ng of its own" +
                          (f", on cores {args.cpus}" if args.cpus else ""), args.cpus, path)
                    continue
                bench("quiet", args.cpus, path)
                if not shutil.which("stress-ng"):
                    print("stress-ng is not installed: no run under stress", flush=True)
                    continue
                stress = subprocess.Popen(pinned(args.cpus, ["stress-ng", *shlex.split(args.stress)]),
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                try:
                    time.sleep(5)  # the load builds up
                    bench(f"beside stress-ng {args.stress}" + (f" on cores {args.cpus}" if args.cpus else ""),
                          args.cpus, path)
                finally:
                    stress.terminate()
                    stress.wait()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
