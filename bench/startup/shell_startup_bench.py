#!/usr/bin/env python3
"""Start-up of the real front end, and the size of what is embedded.

Each run starts a fresh process with a private HOME and measures, from the
fork:
- "first script": the page's first script (the line "Page script started");
- "list drawn": the first phrase cards are on screen, two animation frames
  after they were put into the page (the page's line "Phrase cards painted";
  the program in test mode writes the page's console out);
- PSS: the memory of the process tree a few seconds after start.

Cases, in alternating runs: the bare WebKitGTK window (bench/startup/
bare_webview); the static copy: the same bare window showing a copy of the
program's first screen (its drawn DOM and its style sheets, taken from the real
window through WebDriver, without the program's script; one line of script
reports its first frame), the floor of any script front end; the program's
first start (the database is created with the guide content); a later start
with the guide content only; a later start with 10,000 more phrases in 20
groups. Then the embedded front end's Brotli bytes (from the generated asset
table) and the stripped executable's size.
The ratios are printed from the medians of each case, and again taken run by
run (each case beside the run before it in its round, which is less shaken by
slow spells of a shared machine), with their quartiles.
Prints figures; asserts nothing. Run inside scripts/with-display.sh:

  shell_startup_bench.py BUILD_DIR [runs] [settle seconds]
"""

import json
import os
import re
import selectors
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
from ui import child_processes  # noqa: E402

PHRASES, GROUPS = 10_000, 20
STAMP = "2026-01-01T00:00:00Z"
WORDS = ("hello thanks order shipping refund today please check your account we will reply soon "
         "tracking number parcel warehouse address update invoice payment received").split()
FIRST_SCRIPT = b"Page script started"
LIST_DRAWN = b"Phrase cards painted"
STATIC_DRAWN = b"Page drawn"

# The first screen as drawn, without scripts, with every style sheet inlined;
# a last line of script reports it two frames after the first, the point at
# which the program reports its cards painted.
CAPTURE = r"""
const css = [...document.styleSheets].map((sheet) => {
  try { return [...sheet.cssRules].map((r) => r.cssText).join('\n') } catch (e) { return '' }
}).join('\n');
const root = document.documentElement.cloneNode(true);
root.querySelectorAll('script, link[rel="stylesheet"], link[rel="modulepreload"], style').forEach((n) => n.remove());
const style = document.createElement('style');
style.textContent = css;
root.querySelector('head').appendChild(style);
return '<!doctype html>' + root.outerHTML.replace('</body>',
  '<script>requestAnimationFrame(() => requestAnimationFrame(() =>'
  + ' window.webkit.messageHandlers.bench.postMessage("drawn")))</script></body>');
"""
TABLE_BYTES = 346_563  # the five embedded files of the reference build
EXECUTABLE_LIMIT = 4 * 1024 * 1024


def ident(kind, n):
    return f"{kind:0>8}-0000-4000-8000-{n:012d}"


def big_library():
    groups = [dict(id=ident("g", i), user_id="guest", name=f"Group {i:02d}", color="", category_id=None,
                   sort_order=i + 1, is_deleted=0, deleted_at=None, is_dirty=0, created_at=STAMP, updated_at=STAMP)
              for i in range(GROUPS)]
    phrases = [dict(id=ident("p", i), user_id="guest",
                    text=" ".join(WORDS[(i * 7 + k) % len(WORDS)] for k in range(12)) + f" no. {i}",
                    title=f"Reply {i}" if i % 3 else None, title_color=None, group_id=ident("g", i % GROUPS),
                    hotkey=None, sort_order=i // GROUPS, is_deleted=0, deleted_at=None, is_dirty=0,
                    created_at=STAMP, updated_at=STAMP) for i in range(PHRASES)]
    return dict(phrases=phrases, groups=groups, categories=[], exported_at=STAMP, version="2.0")


def tree(pid):
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(c for c, _ in child_processes(p))
    return found


def pss_mib(pid):
    total = 0
    for p in tree(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
                        break
        except OSError:
            pass
    return total / 1024


class Runner:
    def __init__(self, build, settle):
        self.pellorin = os.path.join(build, "pellorin")
        self.bare = os.path.join(build, "bench", "bare_webview")
        self.invoke = os.path.join(build, "pellorin-invoke")
        self.settle = settle
        self.root = tempfile.mkdtemp(prefix="pellorin-shell-bench-")
        # One cache folder for all runs: the font cache is built once, as on a user's machine.
        self.cache = os.path.join(self.root, "cache")
        os.makedirs(self.cache)

    def env(self, home):
        env = dict(os.environ)
        env.update({
            "HOME": home, "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_CACHE_HOME": self.cache, "XDG_RUNTIME_DIR": os.path.join(home, "run"), "PELLORIN_AUTOMATION": "1",
            # Nothing leaves the machine: the cloud and the update check point at a closed loopback port.
            "PELLORIN_SETTING_CLOUD_ORIGIN": "http://127.0.0.1:9",
            "PELLORIN_SETTING_UPDATE_ENDPOINT": "http://127.0.0.1:9/latest.json",
        })
        return env

    def home(self, template=None):
        home = tempfile.mkdtemp(dir=self.root, prefix="home-")
        if template:
            shutil.rmtree(home)
            shutil.copytree(template, home, symlinks=True, ignore=shutil.ignore_patterns("run"))
        os.makedirs(os.path.join(home, "run"), mode=0o700, exist_ok=True)
        os.chmod(os.path.join(home, "run"), 0o700)
        return home

    def static_copy(self):
        """The program's first screen with the guide content, as a static page."""
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
        os.environ["PELLORIN_BINARY"] = self.pellorin
        from harness import App  # noqa: E402
        app = App()
        try:
            session = app.start()
            session.wait_for("return document.querySelectorAll('.phrase-card').length > 0", 60)
            time.sleep(1)
            page = session.execute(CAPTURE)
        finally:
            app.cleanup()
        path = os.path.join(self.root, "static-copy.html")
        with open(path, "w", encoding="utf-8") as f:
            f.write(page)
        return path

    def run(self, binary, home, settle=None, wait_list=True, args=()):
        """Milliseconds to the first script and to the drawn list, and the PSS."""
        start = time.perf_counter()
        p = subprocess.Popen([binary, *args], env=self.env(home), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        sel = selectors.DefaultSelector()
        sel.register(p.stdout, selectors.EVENT_READ)
        sel.register(p.stderr, selectors.EVENT_READ)
        seen = {p.stdout: b"", p.stderr: b""}
        first = drawn = None
        deadline = start + 60
        while time.perf_counter() < deadline and (first is None or (wait_list and drawn is None)):
            for key, _ in sel.select(0.05):
                chunk = os.read(key.fd, 65536)
                if not chunk:
                    sel.unregister(key.fileobj)
                    continue
                seen[key.fileobj] = (seen[key.fileobj] + chunk)[-65536:]
                now = (time.perf_counter() - start) * 1000
                if first is None and FIRST_SCRIPT in seen[p.stdout]:
                    first = now
                if drawn is None and (LIST_DRAWN in seen[p.stderr] or LIST_DRAWN in seen[p.stdout]):
                    drawn = now
                if STATIC_DRAWN in seen[p.stdout]:
                    first = first if first is not None else now
                    drawn = drawn if drawn is not None else now
            if p.poll() is not None:
                break
        # Keep the pipes drained while the process settles.
        until = time.perf_counter() + (self.settle if settle is None else settle)
        while time.perf_counter() < until:
            for key, _ in sel.select(0.1):
                if not os.read(key.fd, 65536):
                    sel.unregister(key.fileobj)
        memory = pss_mib(p.pid)
        for pid in tree(p.pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        p.wait()
        p.stdout.close()
        p.stderr.close()
        return first, drawn, memory

    def prepared(self, library=None):
        """A HOME after a first start, optionally with a library imported."""
        home = self.home()
        self.run(self.pellorin, home, settle=1)
        if library:
            db = os.path.join(home, "data", "org.quembrel.pellorin", "pellorin.db")
            call = json.dumps({"cmd": "import_data", "args": {"data": library}}, separators=(",", ":")) + "\n"
            done = subprocess.run([self.invoke, db], input=call.encode(), capture_output=True)
            answers = [l for l in done.stdout.splitlines() if l.startswith(b'{"ok"') or l.startswith(b'{"err"')]
            if done.returncode != 0 or answers != [b'{"ok":null}']:
                sys.exit(f"importing the library failed: {answers[:1]} {done.stderr[:300]!r}")
        return home


def median(values):
    good = [v for v in values if v is not None]
    return statistics.median(good) if good else float("nan")


def embedded_sizes(build):
    generated = os.path.join(build, "src", "context", "generated", "embedded_assets.cpp")
    files = []
    with open(generated, errors="replace") as f:
        for line in f:
            m = re.match(r"// (/\S+): (\d+) stored, (\d+)", line)
            if m:
                files.append((m.group(1), int(m.group(2)), int(m.group(3))))
    return files


def stripped_size(binary):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "pellorin")
        subprocess.run(["strip", "-o", out, binary], check=True)
        return os.path.getsize(out)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    settle = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    r = Runner(build, settle)
    try:
        r.run(r.bare, r.home(), settle=1, wait_list=False)  # warm the caches once, uncounted
        guide = r.prepared()
        large = r.prepared(big_library())
        static = r.static_copy()
        samples = {"bare": [], "static copy": [], "first start": [], "guide": [], "10,000": []}
        for i in range(runs):
            for case in samples:
                if case == "bare":
                    s = r.run(r.bare, r.home(), wait_list=False)
                elif case == "static copy":
                    s = r.run(r.bare, r.home(), args=(static,))
                elif case == "first start":
                    s = r.run(r.pellorin, r.home())
                else:
                    s = r.run(r.pellorin, r.home(guide if case == "guide" else large))
                samples[case].append(s)
                first, drawn, mem = s
                drawn_text = f"{drawn:7.1f} ms" if drawn is not None else "      -   "
                first_text = f"{first:7.1f} ms" if first is not None else "   none   "
                print(f"run {i + 1} {case:<12} first script {first_text}  list drawn {drawn_text}  PSS {mem:6.1f} MiB")
                sys.stdout.flush()
    finally:
        shutil.rmtree(r.root, ignore_errors=True)

    def med(case, index):
        return median([s[index] for s in samples[case]])

    def paired(case, base, index, base_index):
        """The median and quartiles of the ratios taken run by run: each run of a
        case beside the run of the base just before it, so that a slow spell of
        the machine weighs on both sides of a ratio."""
        ratios = sorted(a[index] / b[base_index] for a, b in zip(samples[case], samples[base])
                        if a[index] is not None and b[base_index] is not None)
        if not ratios:
            return "     -"
        q = statistics.quantiles(ratios, n=4) if len(ratios) > 1 else [ratios[0]] * 3
        return f"{statistics.median(ratios):.2f} (quartiles {q[0]:.2f}-{q[2]:.2f})"

    bare_first, bare_pss = med("bare", 0), med("bare", 2)
    static_drawn, static_pss = med("static copy", 1), med("static copy", 2)
    print()
    print(f"median of {runs} runs      first script   list drawn      PSS")
    for case in samples:
        drawn = med(case, 1)
        drawn_text = f"{drawn:9.1f} ms" if drawn == drawn else "        -   "
        print(f"{case:<22}{med(case, 0):9.1f} ms {drawn_text}{med(case, 2):9.1f} MiB")
    print(f"first start, list drawn vs the bare page's first script: ratio {med('first start', 1) / bare_first:.2f}"
          " (target <= 1.15)")
    print(f"later start, list drawn vs the bare page's first script: ratio {med('guide', 1) / bare_first:.2f}")
    print(f"first script vs the bare page's:                          ratio {med('first start', 0) / bare_first:.2f}")
    print(f"PSS of the first start vs the bare page:                  ratio {med('first start', 2) / bare_pss:.2f}"
          " (target <= 1.10)")
    print(f"10,000 phrases vs the guide content only, list drawn:     ratio {med('10,000', 1) / med('guide', 1):.2f}"
          " (target <= 1.3)")
    print(f"static copy drawn vs the bare page's first script:        ratio {static_drawn / bare_first:.2f}")
    print(f"first start, list drawn vs the static copy drawn:         ratio {med('first start', 1) / static_drawn:.2f}"
          " (target <= 1.15)")
    print(f"later start, list drawn vs the static copy drawn:         ratio {med('guide', 1) / static_drawn:.2f}"
          " (target <= 1.15)")
    print(f"PSS of the first start vs the static copy:                ratio {med('first start', 2) / static_pss:.2f}"
          " (target <= 1.10)")
    print(f"PSS of a later start vs the static copy:                  ratio {med('guide', 2) / static_pss:.2f}"
          " (target <= 1.10)")
    print()
    print("the same, run by run (each case beside the run just before it in its round):")
    print(f"first start, list drawn vs the static copy drawn:         ratio {paired('first start', 'static copy', 1, 1)}"
          " (target <= 1.15)")
    print(f"later start, list drawn vs the static copy drawn:         ratio {paired('guide', 'static copy', 1, 1)}"
          " (target <= 1.15)")
    print(f"10,000 phrases vs the guide content only, list drawn:     ratio {paired('10,000', 'guide', 1, 1)}"
          " (target <= 1.3)")
    print(f"PSS of a later start vs the static copy:                  ratio {paired('guide', 'static copy', 2, 2)}"
          " (target <= 1.10)")

    files = embedded_sizes(build)
    stored = sum(f[1] for f in files)
    inflated = sum(f[2] for f in files)
    print()
    print("embedded front end (Brotli):")
    for path, s, n in files:
        print(f"  {path:<44}{s:>10,} stored {n:>10,} inflated")
    print(f"  {len(files)} files: {stored:,} bytes stored ({inflated:,} inflated) beside {TABLE_BYTES:,} bytes "
          f"of the reference's five files: {stored / TABLE_BYTES:.2f}x")
    size = stripped_size(os.path.join(build, "pellorin"))
    print(f"stripped executable: {size:,} bytes ({size / 1024 / 1024:.2f} MiB; limit 4 MiB: "
          f"{'within' if size <= EXECUTABLE_LIMIT else 'over'})")


if __name__ == "__main__":
    main()
