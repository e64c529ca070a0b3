"""Steps of a working day in the real window, each done as a user does it and
each waiting for its effect on the page (never for a fixed time): a search
typed and cleared, a visit to the settings view with a language switch, the
phrase editor opened and closed, a drag in sort mode, a copy, an edit. Each
returns the milliseconds from its action to its first effect on screen (two
animation frames after the change), which the phrase benchmark prints; the
memory test and the benchmark use them for the web process's memory. Also
here: the web process's PSS, what it keeps after the engine's own release of
memory, and libraries of many phrases."""

import os
import subprocess
import tempfile
import time

from ui import child_processes

STAMP = "2026-01-01T00:00:00Z"
WORDS = ("hello thanks order shipping refund today please check your account we will reply soon "
         "tracking number parcel warehouse address update invoice payment received").split()
# The five interface languages, in the settings view's order.
LANGUAGES = ("en", "zh-CN", "zh-TW", "ko", "ja")
# A step that has not reached its effect by then has hung.
STEP_LIMIT_MS = 60_000

# Helpers of every step's script: a wait that follows the page (polling, with
# a limit that only catches a hang), two animation frames, and the end.
PRELUDE = f"""
const done = arguments[arguments.length - 1];
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
const until = async (test, what) => {{
  const end = performance.now() + {STEP_LIMIT_MS};
  while (!test()) {{
    if (performance.now() > end) throw new Error('step hung: ' + what);
    await pause(2);
  }}
}};
const $ = (css) => document.querySelector(css);
const input = (el, value) => {{ el.value = value; el.dispatchEvent(new Event('input', {{ bubbles: true }})); }};
const uiLocale = () => $('#app').__vue_app__.config.globalProperties.$i18n.locale;
"""


def ident(kind, n):
    return f"{kind:0>8}-0000-4000-8000-{n:012d}"


def library(phrases, groups, marker_every=100, marker="zebra"):
    """An export file of `phrases` phrases in `groups` groups without a
    category; every `marker_every`-th phrase carries the word `marker`."""
    group_rows = [dict(id=ident("g", i), user_id="guest", name=f"Group {i:02d}", color="", category_id=None,
                       sort_order=i + 1, is_deleted=0, deleted_at=None, is_dirty=0, created_at=STAMP,
                       updated_at=STAMP) for i in range(groups)]
    rows = []
    for i in range(phrases):
        text = " ".join(WORDS[(i * 7 + k) % len(WORDS)] for k in range(12)) + f" no. {i}"
        if i % marker_every == 42 % marker_every:
            text += " " + marker
        rows.append(dict(id=ident("p", i), user_id="guest", text=text, title=f"Reply {i}" if i % 3 else None,
                         title_color=None, group_id=ident("g", i % groups), hotkey=None, sort_order=i // groups,
                         is_deleted=0, deleted_at=None, is_dirty=0, created_at=STAMP, updated_at=STAMP))
    return dict(phrases=rows, groups=group_rows, categories=[], exported_at=STAMP, version="2.0")


def pss_kib(pid, field="Pss"):
    """The process's PSS (`field` "Pss"), or a part of it: "Pss_Anon" is its
    own memory, without the shared libraries and fonts, whose share moves as
    other processes that map them start and end."""
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise AssertionError(f"no {field} for {pid}")


def web_process(app):
    """The page's web process (WebKitWebProcess) of the program of `app`."""
    [pid] = app.pids()
    found = [p for p, exe in child_processes(pid) if exe == "WebKitWebProcess"]
    if len(found) != 1:
        raise AssertionError(f"web processes of {pid}: {found}")
    return found[0]


class StepFailed(AssertionError):
    pass


class PageSteps:
    """The steps on the page of a started program (`app`, its `session`)."""

    def __init__(self, app):
        self.app = app
        self.s = app.session
        self.window = None
        self.rounds = 0
        # A step's script ends at its own waits' limit, under the session's
        # script limit (HANG_LIMIT), which only catches a hang of the page.

    def run(self, body, *args):
        value = self.s.execute_async(PRELUDE + "(async () => {" + body + "})()"
                                     ".catch((e) => done('failed: ' + e.message));", *args)
        if isinstance(value, str) and value.startswith("failed: "):
            raise StepFailed(value[len("failed: "):])
        return value

    def list_drawn(self):
        """The page loaded again: milliseconds from the start of its load to its cards on screen."""
        self.s.refresh()
        return self.run("await until(() => $('.phrase-card'), 'cards drawn'); await frames(); done(performance.now());")

    def search(self, text, expected=None):
        """Types `text` into the search box and clears it with the clear button
        once its results are drawn. Milliseconds from the keystroke to the
        results on screen. `expected`: the number of results, when known; else
        any number above 0 will do."""
        return self.run(
            "const [text, expected] = arguments; const start = performance.now();"
            "input($('.search-input'), text);"
            "const count = () => Number(($('.search-banner')?.textContent.match(/\\((\\d+) /) || [])[1] || -1);"
            "await until(() => (expected === null ? count() > 0 : count() === expected) && $('.phrase-card'),"
            "  'results of ' + text);"
            "await frames(); const ms = performance.now() - start;"
            "$('.clear-search').click();"
            "await until(() => !$('.search-banner') && $('.phrase-card'), 'search cleared');"
            "await frames(); done(ms);", text, expected)

    def search_word(self, n):
        """A word of the text of one of the cards drawn: the n-th of them, in turn."""
        return self.run(
            "const lines = [...document.querySelectorAll('.phrase-card .text-line')].map((e) => e.textContent)"
            "  .filter((t) => /\\p{L}{3,}/u.test(t));"
            "const words = lines[arguments[0] % lines.length].match(/\\p{L}{3,}/gu);"
            "done(words[arguments[0] % words.length]);", n)

    def settings_round(self, language):
        """Opens the settings view, chooses the interface language `language`
        and goes back to the phrase list (the list is mounted afresh).
        Milliseconds from the click on the settings button to its language
        choice on screen."""
        return self.run(
            "const [code] = arguments; const start = performance.now();"
            "$('.settings-toggle').click();"
            "await until(() => $('.settings-tab #settings-language') && !$('.phrases-tab'), 'settings view');"
            "const select = $('#settings-language'); select.value = code;"
            "select.dispatchEvent(new Event('change', { bubbles: true }));"
            "await until(() => uiLocale() === code, 'language ' + code);"
            "await frames(); const ms = performance.now() - start;"
            "$('.settings-toggle').click();"
            "await until(() => !$('.settings-tab') && $('.phrases-tab .phrase-card'), 'phrase list');"
            "await frames(); done(ms);", language)

    def next_language_round(self):
        """A settings round with the next of the five languages in turn."""
        self.rounds += 1
        return self.settings_round(LANGUAGES[self.rounds % len(LANGUAGES)])

    def editor(self):
        """Opens the phrase editor and closes it: milliseconds from the click
        on the add button to the editor on screen."""
        return self.run(
            "const start = performance.now(); $('.add-phrase').click();"
            "await until(() => $('.phrase-modal'), 'editor');"
            "await frames(); const ms = performance.now() - start;"
            "$('.phrase-modal .close-button').click();"
            "await until(() => !$('.phrase-modal'), 'editor closed');"
            "await frames(); done(ms);")

    def copy(self):
        """A click on the first card's text: milliseconds to the copy badge on screen."""
        return self.run(
            "await until(() => !$('.copy-badge'), 'the last copy badge gone');"
            "const start = performance.now(); $('.phrase-card .card-body').click();"
            "await until(() => $('.copy-badge'), 'copy badge');"
            "await frames(); done(performance.now() - start);")

    def edit(self, text):
        """Edits the first card through its context menu and the editor to
        `text`: milliseconds from the save to the changed card on screen."""
        return self.run(
            "const [text] = arguments; const card = $('.phrase-card');"
            "const id = card.dataset.phraseId; const box = card.getBoundingClientRect();"
            "card.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true,"
            "  clientX: box.left + 20, clientY: box.top + 10 }));"
            "await until(() => $('.phrase-menu .edit-phrase'), 'phrase menu');"
            "$('.phrase-menu .edit-phrase').click();"
            "await until(() => $('.phrase-modal #phrase-text'), 'editor');"
            "input($('.phrase-modal #phrase-text'), text);"
            "const start = performance.now(); $('.phrase-modal .save-button').click();"
            "const shown = () => document.querySelector(`.phrase-card[data-phrase-id='${id}'] .text-line`)"
            "  ?.textContent === text;"
            "await until(() => !$('.phrase-modal') && shown(), 'edited card');"
            "await frames(); done(performance.now() - start);", text)

    def sort_mode(self, on):
        self.run("const [on] = arguments;"
                 "if (!!$('.drag-handle') !== on) $('.sort-toggle').click();"
                 "await until(() => !!$('.drag-handle') === on, 'sort mode ' + on); await frames(); done(true);", on)

    def _point(self, selector):
        rect = self.s.execute("const el = document.querySelector(arguments[0]); el.scrollIntoView({block: 'center'});"
                              "const r = el.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];",
                              selector)
        values = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", self._window()).split())
        return int(values["X"]) + int(rect[0]), int(values["Y"]) + int(rect[1])

    def _page_shows(self, selector, meanwhile=None, gone=False):
        """Whether an element matching `selector` is on the page (or with
        `gone`, none is) before a limit that only catches a hang; `meanwhile`
        runs between the looks."""
        end = time.monotonic() + STEP_LIMIT_MS / 2000
        while time.monotonic() < end:
            if bool(self.s.execute("return !!document.querySelector(arguments[0])", selector)) != gone:
                return True
            if meanwhile:
                meanwhile()
            time.sleep(0.05)
        return False

    def _window(self):
        if self.window is None:
            [pid] = self.app.pids()
            self.window = xdotool("search", "--onlyvisible", "--pid", pid).split()[-1]
        return self.window

    def drag(self, leave_sort_mode=False):
        """In sort mode, drags the second phrase of the first section above
        the first one with the pointer: milliseconds from the drop to the new
        order drawn from the reloaded list (the stored order)."""
        self.sort_mode(True)
        section = self.s.execute("return document.querySelector('.group-section').dataset.groupId")
        items = f"[data-group-id='{section}'] .phrase-item"
        second = self.s.execute("return document.querySelector(arguments[0]).querySelector('.phrase-card')"
                                ".dataset.phraseId", f"{items}:nth-child(2)")
        x0, y0 = self._point(f"{items}:nth-child(2) .drag-handle")
        x1, y1 = self._point(f"{items}:nth-child(1) .drag-handle")
        # The page's own marks of the drag: the press chose the card, the
        # motion started the drag. On a busy machine either can come late, or
        # the toolkit can miss the start: the moves go on while the page
        # makes progress, and a press that did not become a drag is made again.
        for attempt in range(3):
            xdotool("mousemove", "--sync", x0, y0)
            xdotool("mousedown", 1)
            if self._page_shows(".chosen-phrase"):
                for step in range(1, 11):
                    xdotool("mousemove", "--sync", x0, y0 + (y1 - 8 - y0) * step // 10)
                    time.sleep(0.03)
                wiggle = iter(range(10**6))
                if self._page_shows(".ghost-phrase", lambda: xdotool("mousemove", "--sync", x0,
                                                                     y1 - 8 - next(wiggle) % 2)):
                    break
            xdotool("mouseup", 1)
            self._page_shows(".chosen-phrase", gone=True)
        else:
            raise StepFailed("the drag did not start")
        time.sleep(0.2)
        # The page notes the time of the drop and waits for the stored order to be drawn.
        # A drop ends the native drag (drop, dragend) or, without one, the press (mouseup).
        self.s.execute("window.__dropAt = null; const at = () => { window.__dropAt ??= performance.now() };"
                       "for (const kind of ['drop', 'dragend', 'mouseup', 'pointerup'])"
                       " document.addEventListener(kind, at, {capture: true, once: true});")
        xdotool("mouseup", 1)
        ms = self.run(
            "const [selector, id] = arguments;"
            "const first = () => document.querySelector(selector)?.querySelector('.phrase-card')?.dataset.phraseId;"
            "await until(() => window.__dropAt !== null && first() === id, 'the dragged phrase first');"
            "await frames(); done(performance.now() - window.__dropAt);", f"{items}:nth-child(1)", second)
        if leave_sort_mode:
            self.sort_mode(False)
        return ms


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True, timeout=30).stdout


def rested_pss_kib(pid, rest=35.0, every=0.5, field="Pss", settle=7.5, limit=90.0):
    """The process's PSS (or its part `field`, as pss_kib) after a rest
    without a step: the lowest of the samples taken over at least `rest`
    seconds, which span one or two of the web process's memory checks (it
    frees its caches and collects on one of them, 30 s apart), and for as long after as
    the samples still reach a new low (by a MiB or more) within `settle`
    seconds: a collection that a busy machine runs late is waited for.
    `limit` only ends a rest whose memory keeps falling."""
    lowest = pss_kib(pid, field)
    start = low_at = time.monotonic()
    while True:
        now = time.monotonic()
        if now - start >= limit or (now - start >= rest and now - low_at >= settle):
            return lowest
        time.sleep(every)
        sample = pss_kib(pid, field)
        if sample <= lowest - 1024:
            low_at = time.monotonic()
        lowest = min(lowest, sample)


def floor_kib(pid, between, rests=3, field="Pss"):
    """The lowest of `rests` rested readings (rested_pss_kib), with
    `between()` (a few steps) run between them. A rest can end before the web
    process has freed what it could: its memory checks free only above a
    threshold, and a loaded machine runs them late, so one reading lands
    anywhere up to some tens of MiB above the level the page holds. What the
    page keeps shows in every reading; the lowest of a few is that level."""
    lowest = rested_pss_kib(pid, field=field)
    for _ in range(rests - 1):
        between()
        lowest = min(lowest, rested_pss_kib(pid, field=field))
    return lowest


# The web engine's full release of memory, as it runs under critical memory
# pressure (a full collection, its caches dropped, free memory given back),
# called in the web process's main thread through gdb while that thread waits
# in its main loop's poll (never inside the engine, whose locks it may hold).
RELEASE_SCRIPT = """thread 1
python
frame = gdb.selected_frame()
if (frame.name() or "").endswith("poll"):
    gdb.execute("call ((void(*)(void*,int,int))_ZN3WTF21MemoryPressureHandler13releaseMemoryENS_8CriticalENS_11SynchronousE)"
                "(((void*(*)())_ZN3WTF21MemoryPressureHandler9singletonEv)(), 1, 1)")
    print("released")
end
"""


def release_memory(pid, tries=100):
    """Has the web process `pid` release what it can (RELEASE_SCRIPT); fails
    when gdb cannot do it."""
    gdb = os.environ.get("PELLORIN_GDB", "gdb")
    with tempfile.NamedTemporaryFile("w", suffix=".gdb") as script:
        script.write(RELEASE_SCRIPT)
        script.flush()
        for _ in range(tries):
            run = subprocess.run([gdb, "-nx", "-batch", "-p", str(pid), "-x", script.name],
                                 capture_output=True, text=True, timeout=120)
            if "released" in run.stdout.splitlines():
                return
            if "Error" in run.stderr or "No symbol" in run.stderr or "ptrace" in run.stderr:
                raise AssertionError(f"gdb could not release the web process's memory: {run.stderr[-600:]}")
            time.sleep(0.2)  # the main thread was busy: caught again in its poll
    raise AssertionError(f"the web process's main thread was not caught in its poll in {tries} tries")


def kept_kib(pid, field="Pss"):
    """What the web process keeps: its PSS (or `field`) after the engine's
    release of memory, done twice a second apart, and a short rest. Unlike
    a rested reading, it does not depend on when the engine's own checks
    free memory, so a few MiB kept show."""
    for _ in range(2):
        release_memory(pid)
        time.sleep(1)
    return rested_pss_kib(pid, rest=6, settle=3, field=field)


def mib(kib):
    return kib / 1024

