"""Where the clear of a search spends its time, from the click to the pixels.

The clear of beside_copyq.py (a real click on the search box's clear button
through XTEST, the list region read back from the X server until it shows the
whole list again), with the page's own clock beside it, each step in ms after
the click was sent (both clocks are the wall clock):
  pressRun, releaseRun  the page's handlers of the press and of the release
                        (the engine sends the release once the press is done);
  clickRun, updated     the click's handlers begin; the button's handler and
                        the list's update it queued are done;
  nextTask              a task queued after the click runs;
  frame, laidOut        the next animation frame; its style and layout done;
  frameDone             a task queued from that frame runs: the frame's
                        update (observers, paint) is done;
  frame2                the animation frame after it;
  pixels                the whole list read back from the X server.

Beside it, the floor of the same engine: bench/startup's bare page showing a
tiny page whose button moves an opaque layer out of the window with a
transform (what the clear does), timed the same way from outside.

Usage (from tests/e2e, under scripts/with-display.sh; PELLORIN_BINARY names
the build to time, by default this checkout's):
    clear_path.py [runs] [--no-bare | --bare-only] [--css=TEXT ...]
    clear_path.py [runs] --in-page-floor [--guide] [--no-bare]
--css=TEXT: the page with that style sheet put in, taking turns run by run
with the page as it is (one variant per --css). --in-page-floor: the same
steps for a trivial change in the program's own window (an opaque box over the
page moved away by its button), on the 10,000 phrases or, with --guide, on
the guide content.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
import beside_copyq  # noqa: E402
from beside_copyq import HEIGHT, WIDTH, Screen, pointer_away, window_of, xdotool  # noqa: E402
import phrases_bench  # noqa: E402
from idle_bench import BARE_PAGE  # noqa: E402

RUNS = 10
WORD = "zebra"

# Installed before each clear: the page's own times of its steps (wall clock, ms).
PROBE = """
const rec = (window.__clearPath = {});
const now = () => performance.timeOrigin + performance.now();
document.addEventListener('mousedown', () => { rec.pressRun = now(); }, { capture: true, once: true });
document.addEventListener('mouseup', () => { rec.releaseRun = now(); }, { capture: true, once: true });
document.addEventListener('click', () => { rec.clickRun = now(); }, { capture: true, once: true });
// After the button's own handler, and so after the update it queued (the
// engine runs the microtasks between the listeners of a user's event).
window.addEventListener('click', () => {
  rec.updated = now();
  requestAnimationFrame(() => {
    rec.frame = now();
    // The frame's style and layout, done here at once; the rest of its
    // update (observers, paint) comes before the message's task.
    document.querySelector('.section-box').getBoundingClientRect();
    rec.laidOut = now();
    const channel = new MessageChannel();
    channel.port1.onmessage = () => { rec.frameDone = now(); };
    channel.port2.postMessage(0);
    requestAnimationFrame(() => { rec.frame2 = now(); });
  });
  setTimeout(() => { rec.nextTask = now(); }, 0);
}, { once: true });
"""

STEPS = ["pressRun", "releaseRun", "clickRun", "updated", "nextTask", "frame", "laidOut", "frameDone", "frame2"]

# The bare page: a button, and an opaque layer of rows over a list of other
# rows; the button moves the layer out of the window, as the clear does; a
# second button brings it back for the next run.
BARE = """<!doctype html><html><head><meta charset=utf-8><title>clear floor</title><style>
body { margin: 0; font: 14px sans-serif; }
#bar { height: 48px; display: flex; gap: 8px; align-items: center; padding: 0 8px; }
#bar button { width: 120px; height: 32px; }
#box { position: relative; height: 560px; overflow: hidden; }
.rows div { height: 40px; margin: 4px 8px; border-radius: 6px; padding: 8px; box-sizing: border-box; }
#list div { background: #dbeafe; }
#layer { position: absolute; inset: 0; background: white; }
#layer div { background: #fde68a; }
</style></head><body>
<div id=bar><button id=clear>clear</button><button id=show>show</button></div>
<div id=box><div id=list class=rows></div><div id=layer class=rows></div></div>
<script>
for (const [id, word] of [['list', 'phrase'], ['layer', 'zebra']]) {
  const box = document.getElementById(id);
  for (let i = 0; i < 14; i++) box.appendChild(document.createElement('div')).textContent = word + ' ' + i;
}
const layer = document.getElementById('layer');
document.getElementById('clear').onclick = () => { layer.style.transform = 'translateX(-200vw)'; };
document.getElementById('show').onclick = () => { layer.style.transform = ''; };
window.webkit.messageHandlers.bench.postMessage('drawn');
</script></body></html>"""


def wall(mono):
    """A time of time.monotonic() as wall-clock ms."""
    return (mono + (time.time() - time.monotonic())) * 1000


def click_at(window, x, y):
    geometry = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", window).split())
    xdotool("mousemove", "--sync", int(geometry["X"]) + x, int(geometry["Y"]) + y)
    start = time.monotonic()
    xdotool("click", "--delay", 0, 1)
    return start


def set_style(session, css):
    session.execute("let e = document.getElementById('clear-path-style');"
                    "if (!e) { e = document.head.appendChild(document.createElement('style')); e.id = 'clear-path-style'; }"
                    "e.textContent = arguments[0];", css)


def program_runs(runs, variants=("",)):
    """Per variant (a style sheet put into the page), per run, ms after the
    click: each of the page's steps and the pixels. The variants take turns
    run by run."""
    large = phrases_bench.Bench(phrases_bench.big_library())
    try:
        large.place(960)
        screen = Screen()
        side = beside_copyq.PellorinSide(large, 960)
        region = side.region()
        pictures = {}
        for css in variants:
            set_style(large.s, css)
            pictures[css] = beside_copyq.pictures(screen, side, WORD)
        rows = {css: [] for css in variants}
        for run in range(runs):
            for n, css in enumerate(variants):
                filtered, whole = pictures[css]
                set_style(large.s, css)
                pointer_away()
                if screen.until(side.window, region, filtered, side.type_filter(WORD)) is None:
                    raise TimeoutError("the search's results never showed")
                large.s.execute(PROBE)
                start = side.clear()
                shown = screen.until(side.window, region, whole, start)
                if shown is None:
                    raise TimeoutError("the whole list never showed again")
                rows[css].append(page_row(large.s, start, shown, f"program {n}: run {run + 1} of {runs}"))
        return rows
    finally:
        large.close()


def page_row(session, start, pixels, label):
    """One run's row: the page's steps (window.__clearPath, its stamps made
    relative to `start`, the click's monotonic time) and `pixels`, the ms to
    the changed picture; printed as it comes."""
    # The frames may come after the pixels were seen: wait for the last.
    session.wait_for("return !!(window.__clearPath && window.__clearPath.frame2)", 30)
    page = session.execute("return window.__clearPath")
    origin = wall(start)
    row = {step: page[step] - origin for step in STEPS if step in page}
    row["pixels"] = pixels
    print(f"{label}: " + ", ".join(f"{k} {v:.1f}" for k, v in row.items()), file=sys.stderr, flush=True)
    return row


# The same engine's floor inside the program's own page: a layer over the
# whole window with a button that moves an opaque part of it away, the
# program's page under it untouched.
IN_PAGE_FLOOR = """
const box = document.body.appendChild(document.createElement('div'));
box.id = 'clear-floor';
box.style.cssText = 'position:fixed;inset:0;z-index:10000;background:#fff';
box.innerHTML = '<button style="position:absolute;left:10px;top:10px;width:120px;height:32px">clear</button>'
  + '<div style="position:absolute;inset:60px 0 0 0;background:#dbeafe"></div>'
  + '<div class="floor-layer" style="position:absolute;inset:60px 0 0 0;background:#fde68a"></div>';
const layer = box.querySelector('.floor-layer');
box.querySelector('button').onclick = () => { layer.style.transform = 'translateX(-200vw)'; };
"""


def in_page_floor_runs(runs):
    """As program_runs, the clear being the floor's button in the program's
    page (with --guide, on the guide content instead of the 10,000)."""
    large = phrases_bench.Bench(None if "--guide" in sys.argv else phrases_bench.big_library())
    try:
        large.place(960)
        screen = Screen()
        side = beside_copyq.PellorinSide(large, 960)
        region = side.region()
        large.s.execute(IN_PAGE_FLOOR)
        show = "document.querySelector('#clear-floor .floor-layer').style.transform = ''"
        shown = screen.settled(side.window, region)
        click_at(side.window, 70, 30)
        gone = screen.settled(side.window, region)
        rows = []
        for run in range(runs):
            large.s.execute(show)
            if screen.until(side.window, region, shown, time.monotonic()) is None:
                raise TimeoutError("the floor's layer never came back")
            pointer_away()
            side.focus()
            time.sleep(0.3)
            large.s.execute(PROBE)
            start = click_at(side.window, 70, 30)
            ms = screen.until(side.window, region, gone, start)
            if ms is None:
                raise TimeoutError("the floor's layer never left")
            rows.append(page_row(large.s, start, ms, f"program 9: run {run + 1} of {runs}"))
        return rows
    finally:
        large.close()


def bare_runs(runs):
    """Per run, ms from the click on the bare page's button to its layer gone from the screen."""
    if not os.path.exists(BARE_PAGE):
        print(f"no bare page ({BARE_PAGE} is not built)", file=sys.stderr)
        return []
    home = tempfile.mkdtemp(prefix="pellorin-clear-bare-")
    page = os.path.join(home, "clear.html")
    with open(page, "w") as f:
        f.write(BARE)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CACHE_HOME=os.path.join(home, "cache"))
    proc = subprocess.Popen([BARE_PAGE, page], env=env, stdout=subprocess.DEVNULL)
    try:
        window = window_of(pid=proc.pid)
        xdotool("windowsize", "--sync", window, WIDTH, HEIGHT)
        xdotool("windowmove", "--sync", window, 480, 40)
        screen = Screen()
        region = (0, 60, WIDTH - 24, 500)
        screen.settled(window, region)
        shown = screen.settled(window, region)
        click_at(window, 68, 24)
        gone = screen.settled(window, region)
        times = []
        for _ in range(runs):
            click_at(window, 196, 24)
            if screen.until(window, region, shown, time.monotonic()) is None:
                raise TimeoutError("the bare page's layer never came back")
            pointer_away()
            # Focused as the program's window is when its clear is clicked.
            xdotool("windowactivate", "--sync", window)
            xdotool("windowfocus", "--sync", window)
            time.sleep(0.3)
            ms = screen.until(window, region, gone, click_at(window, 68, 24))
            if ms is None:
                raise TimeoutError("the bare page's layer never left")
            times.append(ms)
        return times
    finally:
        proc.terminate()
        proc.wait()


def load():
    return os.getloadavg()[0]


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    runs = int(args[0]) if args else RUNS
    # Style sheets to try beside the page as it is, one --css=TEXT each.
    variants = [""] + [a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--css=")]
    before = load()
    if "--in-page-floor" in sys.argv:
        rows = {"(the floor's button in the page)": in_page_floor_runs(runs)}
    else:
        rows = {} if "--bare-only" in sys.argv else program_runs(runs, variants)
    if rows:
        print(f"the clear's path, median of {runs} runs, ms after the click was sent (load {before:.1f}-{load():.1f})")
    for css, variant in rows.items():
        print(f" the page{' with ' + repr(css) if css else ''}:")
        for step in STEPS + ["pixels"]:
            values = [r[step] for r in variant if step in r]
            if values:
                print(f"  {step:<11} {statistics.median(values):7.1f}  ({min(values):.1f}-{max(values):.1f})")
    if "--no-bare" in sys.argv:
        return
    before = load()
    try:
        bare = bare_runs(runs)
    except TimeoutError as error:
        print(f"  bare page: not measured ({error})")
        return
    if bare:
        print(f"  bare page: click to the layer gone from the screen {statistics.median(bare):.1f} "
              f"({min(bare):.1f}-{max(bare):.1f}), load {before:.1f}-{load():.1f}")


if __name__ == "__main__":
    main()
