#!/usr/bin/env python3
"""The window at rest with 10,000 phrases, beside CopyQ holding the same
10,000 texts in a tab (where CopyQ is installed; the bench installs nothing)
and a bare page of the same web engine (bench/startup/bare_webview: its
three processes, no script): for each, the share of one core that its whole
process tree takes at rest, the wake-ups a second (context switches its
threads asked for) and its PSS.

The program runs as a user would start it, without the test mode and its
WebDriver session (which have a life of their own): a first start in test
mode imports the library into a private data folder and ends, the measured
start reads it from there. All three are started, left at rest for REST
seconds (the page's start and a few of the web process's memory checks,
30 s apart, behind them) and then measured at the same time over WINDOWS windows of WINDOW seconds;
the figures are the medians of the windows, with the machine's load.

Prints only; asserts nothing. Run inside scripts/with-display.sh from
tests/e2e (it uses the end-to-end harness): cmake --build build --target
bench_idle. Usage: idle_bench.py [windows] [window seconds] [rest seconds]
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
import harness  # noqa: E402
import page_steps  # noqa: E402
from harness import App  # noqa: E402

PHRASES, GROUPS = 10_000, 20
WINDOWS, WINDOW, REST = 5, 30.0, 75.0
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
BARE_PAGE = os.path.join(os.path.dirname(harness.BINARY), "bench", "bare_webview")


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        found.append(int(entry))
            except OSError:
                pass
    return found


def tree(pid):
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children(p))
    return found


def cpu_seconds(pid):
    """User and system time of the process (all its threads) and of its
    children that ended and were waited for."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    return sum(int(fields[i]) for i in (11, 12, 13, 14)) / CLOCK_TICKS


def wakeups(pid):
    """The voluntary context switches of all the process's threads: each is
    a thread going to sleep, so one per wake-up."""
    total = 0
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return 0
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                total += next(int(l.split()[1]) for l in f if l.startswith("voluntary_ctxt_switches:"))
        except (OSError, StopIteration):
            pass
    return total


def pss_mib(pids):
    total = 0
    for pid in pids:
        try:
            total += page_steps.pss_kib(pid)
        except (OSError, AssertionError):
            pass
    return total / 1024


def process_name(pid):
    try:
        return os.path.basename(os.readlink(f"/proc/{pid}/exe"))
    except OSError:
        return "?"


class Subject:
    """One program at rest: its process tree's CPU, wake-ups and PSS."""

    def __init__(self, name, process):
        self.name, self.process = name, process
        self.shares, self.rates, self.pss = [], [], []
        self.by_process = {}

    def pids(self):
        return tree(self.process.pid)

    def sample(self):
        return {p: (cpu_seconds(p), wakeups(p)) for p in self.pids()}

    def record(self, before, after, seconds):
        named = {}
        for pid, (c1, w1) in after.items():
            c0, w0 = before.get(pid, (0.0, 0))
            cpu, wake = named.get(process_name(pid), (0.0, 0))
            named[process_name(pid)] = (cpu + c1 - c0, wake + w1 - w0)
        for name, (cpu, wake) in named.items():
            self.by_process.setdefault(name, []).append((cpu / seconds * 100, wake / seconds))
        self.shares.append(sum(cpu for cpu, _ in named.values()) / seconds * 100)
        self.rates.append(sum(wake for _, wake in named.values()) / seconds)
        self.pss.append(pss_mib(after))

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def start_program(home_app):
    """The program started as a user would, on the library of `home_app`."""
    env = {k: v for k, v in home_app.env.items() if k != "PELLORIN_AUTOMATION"}
    return subprocess.Popen([os.path.abspath(harness.BINARY)], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def start_copyq(home):
    """CopyQ with its own settings, a tab of PHRASES texts shown in its
    window; None where CopyQ is not installed."""
    copyq = shutil.which("copyq")
    if copyq is None:
        return None
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"))
    server = subprocess.Popen([copyq], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run = lambda *args: subprocess.run([copyq, *args], env=env, check=True, capture_output=True, timeout=120)  # noqa: E731
    deadline = time.monotonic() + 60
    while True:
        try:
            run("eval", "1")
            break
        except subprocess.CalledProcessError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.5)
    run("config", "maxitems", str(PHRASES))
    # CopyQ's own watch of the clipboard stays on, as where it is in use.
    texts = [p["text"] for p in page_steps.library(PHRASES, GROUPS)["phrases"]]
    for i in range(0, len(texts), 500):
        run("tab", "phrases", "add", *texts[i:i + 500])
    run("show", "phrases")
    return server


def measure_idle(windows=WINDOWS, window=WINDOW, rest=REST):
    """The subjects with their figures of each window, and the machine's
    load at the end of each window."""
    app = App()
    copyq_home = tempfile.mkdtemp(prefix="pellorin-idle-copyq-")
    bare_home = tempfile.mkdtemp(prefix="pellorin-idle-bare-")
    subjects, loads = [], []
    try:
        print(f"importing {PHRASES:,} phrases ...", file=sys.stderr, flush=True)
        s = app.start()
        kind, value = s.invoke("import_data", {"data": page_steps.library(PHRASES, GROUPS)})
        assert kind == "ok", value
        app.stop()
        subjects.append(Subject(f"Pellorin ({PHRASES:,})", start_program(app)))
        if os.path.exists(BARE_PAGE):
            env = dict(os.environ, HOME=bare_home, XDG_DATA_HOME=os.path.join(bare_home, "data"),
                       XDG_CACHE_HOME=os.path.join(bare_home, "cache"))
            subjects.append(Subject("bare page", subprocess.Popen([BARE_PAGE], env=env, stdout=subprocess.DEVNULL)))
        else:
            print(f"no bare page ({BARE_PAGE} is not built)", file=sys.stderr)
        copyq = start_copyq(copyq_home)
        if copyq is None:
            print("CopyQ is not installed: measured without it", file=sys.stderr)
        else:
            subjects.append(Subject(f"CopyQ ({PHRASES:,})", copyq))
        print(f"resting {rest:.0f} s ...", file=sys.stderr, flush=True)
        time.sleep(rest)
        for n in range(windows):
            before = [subject.sample() for subject in subjects]
            start = time.monotonic()
            time.sleep(window)
            seconds = time.monotonic() - start
            for subject, b in zip(subjects, before):
                subject.record(b, subject.sample(), seconds)
            loads.append(os.getloadavg()[0])
            print(f"window {n + 1} of {windows} done", file=sys.stderr, flush=True)
    finally:
        for subject in subjects:
            subject.stop()
        app.cleanup()
        shutil.rmtree(copyq_home, ignore_errors=True)
        shutil.rmtree(bare_home, ignore_errors=True)
    return subjects, loads


def print_idle(subjects, loads, window=WINDOW, rest=REST):
    print(f"at rest, median of {len(loads)} windows of {window:.0f} s after {rest:.0f} s of rest, all side by side "
          f"(load {min(loads):.1f}-{max(loads):.1f} on {os.cpu_count()} cores); goal: Pellorin at most 0.5 % "
          "of a core on a quiet machine")
    print(f"{'':<22}{'% of a core':>12}{'wake-ups/s':>12}{'PSS':>12}")
    for subject in subjects:
        print(f"{subject.name:<22}{statistics.median(subject.shares):>12.2f}{statistics.median(subject.rates):>12.1f}"
              f"{statistics.median(subject.pss):>8.1f} MiB")
        for name, values in sorted(subject.by_process.items()):
            share = statistics.median(v[0] for v in values)
            rate = statistics.median(v[1] for v in values)
            print(f"  {name:<20}{share:>12.2f}{rate:>12.1f}")


def main():
    windows = int(sys.argv[1]) if len(sys.argv) > 1 else WINDOWS
    window = float(sys.argv[2]) if len(sys.argv) > 2 else WINDOW
    rest = float(sys.argv[3]) if len(sys.argv) > 3 else REST
    print_idle(*measure_idle(windows, window, rest), window=window, rest=rest)


if __name__ == "__main__":
    main()
