"""The phrase list beside CopyQ, a clipboard manager whose tabs of saved items
hold canned replies too, both holding the same 10,000 texts, both timed the
same way from outside: real keystrokes and clicks (XTEST through xdotool) and
the window's pixels read back from the X server until the list region shows
its final picture (the one it settles on, taken before the timed runs; up to
a few levels of smoothing, see Screen). The
two take turns step by step, run by run.

Steps: the filter (the word typed into the search box, key by key, to its
results on screen; into Pellorin's through WebDriver, whose keys go through
the engine, as its window does not take the X focus from another), the clear (back to the whole list on screen: Pellorin's
clear button, CopyQ's Escape), the start (a fresh process of each, from the
fork to its list on screen; phrases_bench.StartedAfresh starts Pellorin).

CopyQ runs as a session of its own with its settings in a private folder, so
the user's CopyQ, if any, is left alone. This installs nothing: where copyq is
missing, it says so and measures Pellorin alone."""

import ctypes
import ctypes.util
import hashlib
import os
import shutil
import subprocess
import tempfile
import time

STEP_LIMIT_S = 60
WIDTH, HEIGHT = 420, 640


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


class Screen:
    """Reads a region of a window back from the X server. A window not (yet)
    mapped, or smaller than the region, gives None: X errors are ignored
    rather than ending the bench. Two pictures count as the same where no
    colour of a pixel differs by more than TOLERANCE levels: the engine may
    draw the same cards again with their rounded corners and icons smoothed a
    few levels otherwise (seen: at most 5 of 255), which nobody sees."""

    TOLERANCE = 8

    def __init__(self):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.ignore = ERROR_HANDLER(lambda display, event: 0)
        self.x.XSetErrorHandler.argtypes = [ERROR_HANDLER]
        self.x.XSetErrorHandler(self.ignore)
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XGetImage.restype = ctypes.POINTER(XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.display = self.x.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("no X display")

    def picture(self, window, region):
        """The region's pixels, a list of rows of bytes."""
        x, y, w, h = region
        image = self.x.XGetImage(self.display, int(window), x, y, w, h, 0xFFFFFFFF, 2)
        if not image:
            return None
        try:
            line = image.contents.bytes_per_line
            data = ctypes.string_at(image.contents.data, line * image.contents.height)
            used = w * image.contents.bits_per_pixel // 8
            return [data[i:i + used] for i in range(0, len(data), line)]
        finally:
            self.x.XFree(image.contents.data)
            self.x.XFree(image)

    def digest(self, window, region):
        rows = self.picture(window, region)
        return None if rows is None else hashlib.blake2b(b"".join(rows), digest_size=16).digest()

    @classmethod
    def same(cls, a, b):
        if a is None or b is None or len(a) != len(b):
            return a is b
        for ra, rb in zip(a, b):
            if ra != rb and (len(ra) != len(rb) or max(abs(p - q) for p, q in zip(ra, rb)) > cls.TOLERANCE):
                return False
        return True

    def settled(self, window, region, quiet=1.0, limit=STEP_LIMIT_S):
        """The region's picture once it has not changed for `quiet` seconds."""
        last, since, end = None, time.monotonic(), time.monotonic() + limit
        while time.monotonic() < end:
            now = self.picture(window, region)
            if now != last:
                last, since = now, time.monotonic()
            elif time.monotonic() - since >= quiet:
                return last
            time.sleep(0.02)
        raise TimeoutError("the window did not settle")

    def until(self, window, region, picture, start, limit=STEP_LIMIT_S):
        """Milliseconds from `start` (monotonic) to the region showing `picture`; None past the limit."""
        end = start + limit
        while time.monotonic() < end:
            if self.same(self.picture(window, region), picture):
                return (time.monotonic() - start) * 1000
            time.sleep(0.002)
        return None


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True, timeout=30).stdout


def window_of(pid=None, classname=None, limit=STEP_LIMIT_S):
    """The visible window of the process `pid`, or of the class `classname`."""
    end = time.monotonic() + limit
    what = ("--pid", pid) if pid else ("--classname", classname)
    while time.monotonic() < end:
        found = xdotool("search", "--onlyvisible", *what).split()
        if found:
            return found[-1]
        time.sleep(0.05)
    raise TimeoutError(f"no window of {pid or classname}")


class CopyQ:
    """A CopyQ session of its own holding `texts` in one tab, its window at `x`."""

    # A session name of its own (CopyQ takes 16 characters at most): two
    # benches at once keep apart.
    SESSION = f"pellorin{os.getpid()}"

    def __init__(self, texts, x):
        self.home = tempfile.mkdtemp(prefix="copyq-bench-")
        self.env = dict(os.environ, COPYQ_SETTINGS_PATH=self.home, HOME=self.home)
        self.x = x
        self.texts = texts
        self.proc = None
        self.start()
        self.cmd("config", "maxitems", str(len(texts) + 100))
        # Items are added to the top: the last added is the first shown.
        script = "var t = str(input()).split('\\x1e'); for (var i = t.length - 1; i >= 0; i--) add(t[i]);"
        subprocess.run(["copyq", "-s", self.SESSION, "eval", script], input="\x1e".join(texts).encode(),
                       env=self.env, capture_output=True, timeout=600, check=True)
        self.cmd("show")
        self.window = self.place()

    def cmd(self, *args):
        return subprocess.run(["copyq", "-s", self.SESSION, *args], env=self.env, capture_output=True, text=True,
                              timeout=120).stdout

    def start(self):
        """Starts the server (its window hidden); answers the time of the fork."""
        start = time.monotonic()
        self.proc = subprocess.Popen(["copyq", "-s", self.SESSION], env=self.env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        end = time.monotonic() + STEP_LIMIT_S
        while self.cmd("eval", "1").strip() != "1":
            if time.monotonic() > end:
                raise TimeoutError("CopyQ did not start")
            time.sleep(0.05)
        return start

    def place(self):
        window = window_of(classname="copyq")
        xdotool("windowsize", "--sync", window, WIDTH, HEIGHT)
        xdotool("windowmove", "--sync", window, self.x, 40)
        return window

    def restart_shown(self):
        """Ends the server and starts it again with its window shown: the time of the fork."""
        self.stop()
        start = time.monotonic()
        self.proc = subprocess.Popen(["copyq", "-s", self.SESSION, "--start-server", "show"], env=self.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return start

    def region(self):
        # The item list below the tab bar and the filter line.
        return (0, 80, WIDTH, HEIGHT - 120)

    def focus(self):
        xdotool("windowactivate", "--sync", self.window)
        xdotool("windowfocus", "--sync", self.window)

    def type_filter(self, word):
        self.focus()
        start = time.monotonic()
        xdotool("type", "--delay", 0, word)
        return start

    def clear(self):
        start = time.monotonic()
        # No pause between the press and the release, nor after them (see PellorinSide.clear).
        xdotool("key", "--delay", 0, "Escape")
        return start

    def stop(self):
        if self.proc is None:
            return
        self.cmd("exit")
        try:
            self.proc.wait(30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        # The server may have been a process of its own: its window goes with it.
        end = time.monotonic() + STEP_LIMIT_S
        while xdotool("search", "--onlyvisible", "--classname", "copyq").split() and time.monotonic() < end:
            time.sleep(0.05)
        self.proc = None

    def close(self):
        self.stop()
        shutil.rmtree(self.home, ignore_errors=True)


class PellorinSide:
    """The phrase list of a started bench program (phrases_bench.Bench)."""

    def __init__(self, bench, x):
        self.bench = bench
        self.s = bench.s
        self.x = x
        self.window = bench._window()
        xdotool("windowsize", "--sync", self.window, WIDTH, HEIGHT)
        bench.place(x)

    def region(self):
        r = self.s.execute("const r = document.querySelector('.section-list').getBoundingClientRect();"
                           "return [r.left, r.top, r.width, r.height].map(Math.floor);")
        # Without the scroll bar, whose thumb follows the heights measured.
        return (r[0], r[1], r[2] - 24, r[3])

    def focus(self):
        xdotool("windowactivate", "--sync", self.window)
        xdotool("windowfocus", "--sync", self.window)
        self.s.execute("document.querySelector('.search-input').focus()")

    def type_filter(self, word):
        # The keys go through the engine's automation, key by key: the window
        # does not take the X input focus from another (it docks beside chats).
        self.focus()
        field = self.s._r("POST", "/element", {"using": "css selector", "value": ".search-input"})
        field = next(iter(field.values()))
        start = time.monotonic()
        self.s._r("POST", f"/element/{field}/value", {"text": word})
        return start

    def clear(self):
        x, y = self.s.execute("const r = document.querySelector('.clear-search').getBoundingClientRect();"
                              "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];")
        geometry = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", self.window).split())
        xdotool("mousemove", "--sync", int(geometry["X"]) + x, int(geometry["Y"]) + y)
        start = time.monotonic()
        # xdotool pauses 100 ms after a click (its pause between repeated
        # clicks) before it ends, and the screen is read once it has ended:
        # without --delay 0 that pause counted as the clear's own time.
        xdotool("click", "--delay", 0, 1)
        return start


def pointer_away():
    """The pointer out of both windows, so that nothing is drawn hovered."""
    xdotool("mousemove", "--sync", 1900, 1070)


def filter_and_clear(screen, side, word, runs_pictures):
    """One filter and its clear of `side`: milliseconds of each."""
    filtered, whole = runs_pictures
    region = side.region()
    pointer_away()
    ms_filter = screen.until(side.window, region, filtered, side.type_filter(word))
    ms_clear = screen.until(side.window, region, whole, side.clear())
    pointer_away()
    return ms_filter, ms_clear


def pictures(screen, side, word):
    """The region's settled pictures: the filtered list, then the whole list after the clear."""
    region = side.region()
    pointer_away()
    side.type_filter(word)
    filtered = screen.settled(side.window, region)
    side.clear()
    whole = screen.settled(side.window, region)
    pointer_away()
    return filtered, whole


def copyq_missing():
    return shutil.which("copyq") is None
