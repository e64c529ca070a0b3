"""End to end: the page's web process. A window size that X11 cannot hold is
refused by set_current_window_position and the page goes on; when the web
process ends under the page (killed here, as a crash would end it), the window
loads the page again and says so, instead of staying blank; after the sixth
end within a minute it shows, in the window itself, that the view stopped,
and offers to restart the program (the same process id, a new page) or to
quit."""

import os
import shutil
import signal
import subprocess
import unittest

from harness import App
from ui import SHOTS, Page, child_processes, lines, main_window, wait_until, xdotool


def web_processes(parent):
    """The WebKitWebProcess children of the program's process."""
    return [pid for pid, exe in child_processes(parent) if exe == "WebKitWebProcess"]


def geometry(window):
    out = xdotool("getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(values["WIDTH"]), int(values["HEIGHT"])


class WebProcessTest(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.session = self.app.start()
        self.page = Page(self.session)
        self.log = os.path.join(self.app.home, "webdriver.log")

    def tearDown(self):
        self.app.cleanup()

    def page_is_drawn(self):
        return self.session.execute(
            "return document.readyState === 'complete' && !!window.__PELLORIN__"
            " && !!document.querySelector('.login-button')")

    def test_a_a_size_x11_cannot_hold_is_refused_and_the_page_stays(self):
        self.assertTrue(wait_until(self.page_is_drawn))
        window = wait_until(main_window)
        before = geometry(window)
        rows = [
            ({"x": 0, "y": 0, "width": 40000, "height": 40000},
             "Failed to set window size: the size 40000 x 40000 is larger than 32767"),
            ({"x": 40000, "y": 0, "width": 0, "height": 0},
             "Failed to set window position: the position (40000, 0) is outside -32768..32767"),
        ]
        for args, text in rows:
            with self.subTest(args=args):
                self.assertEqual(self.session.invoke("set_current_window_position", args), ["err", text])
        self.assertEqual(geometry(window), before)
        # The page and its web process are still there and answer.
        self.assertEqual(self.session.invoke("get_attach_to_browser")[0], "ok")
        self.assertTrue(self.page_is_drawn())
        self.assertEqual(lines(self.log, "The web process ended"), [])

    def test_b_the_page_comes_back_when_its_web_process_ends(self):
        self.assertTrue(wait_until(self.page_is_drawn))
        program = self.app.pids()[0]
        killed = web_processes(program)
        self.assertTrue(killed, "no web process found")
        for pid in killed:
            os.kill(pid, signal.SIGKILL)
        self.assertTrue(wait_until(lambda: lines(self.log, "The web process ended"), timeout=30),
                        "the program did not notice")
        self.assertEqual([line.strip() for line in lines(self.log, "The web process ended")],
                         ["The web process ended (it crashed); reloading the page"])
        # WebDriver ends its session with the page's process, so the new page is
        # seen in the program's output (test mode writes the page's console
        # there) and on the screen.
        self.assertTrue(wait_until(lambda: self.after_reload("Registering all phrase shortcuts"), timeout=60),
                        "the page did not load its library again")
        self.assertTrue(set(web_processes(program)) - set(killed), "no new web process")
        window = wait_until(main_window)
        shot = os.path.join(self.app.home, "after-reload.png")
        subprocess.run(["import", "-window", window, shot], check=True, timeout=20)
        spread = subprocess.run(["convert", shot, "-format", "%[fx:standard_deviation]", "info:"],
                                capture_output=True, text=True, check=True, timeout=20).stdout
        self.assertGreater(float(spread), 0.01, "the window is blank")
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            shutil.copy(shot, os.path.join(SHOTS, "web-process-reloaded.png"))

    def end_web_process_six_times(self, program):
        """Kills the page's web process six times, each time once the page has
        loaded its library again (its console line is in the program's output)."""
        ended = lambda: len(lines(self.log, "The web process ended"))
        loaded = lambda: self.count("Registering all phrase shortcuts")
        for n in range(1, 7):
            self.assertTrue(wait_until(lambda: loaded() >= n, timeout=60), f"the page did not load before end {n}")
            pids = wait_until(lambda: web_processes(program), timeout=30)
            self.assertTrue(pids, f"no web process before end {n}")
            for pid in pids:
                os.kill(pid, signal.SIGKILL)
            self.assertTrue(wait_until(lambda: ended() >= n, timeout=30), f"end {n} was not noticed")
        return [line.strip() for line in lines(self.log, "The web process ended")]

    def count(self, text):
        with open(self.log, errors="replace") as f:
            return f.read().count(text)

    def test_c_after_six_ends_in_a_minute_the_window_offers_a_restart(self):
        self.assertTrue(wait_until(self.page_is_drawn))
        program = self.app.pids()[0]
        seen = self.end_web_process_six_times(program)
        self.assertEqual(seen, ["The web process ended (it crashed); reloading the page"] * 5 +
                         ["The web process ended (it crashed); not reloading the page again: "
                          "it ended 6 times within a minute"])
        window = wait_until(main_window)
        shot = os.path.join(self.app.home, "stopped.png")
        subprocess.run(["import", "-window", window, shot], check=True, timeout=20)
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            shutil.copy(shot, os.path.join(SHOTS, "web-process-stopped.png"))
        # The panel's first button, which has the focus, restarts the program:
        # the same process takes a new image and loads the page anew.
        xdotool("windowfocus", "--sync", window)
        xdotool("key", "--clearmodifiers", "Return")
        self.assertTrue(wait_until(lambda: lines(self.log, "Restarting Pellorin"), timeout=30),
                        "the restart button did nothing")
        self.assertTrue(wait_until(lambda: self.after("Restarting Pellorin", "Database path: "),
                                   timeout=60), "the program did not start again")
        self.assertEqual(self.app.pids(), [program])
        self.assertTrue(wait_until(lambda: self.after("Restarting Pellorin", "Registering all phrase shortcuts"),
                                   timeout=60), "the new page did not load its library")
        self.assertTrue(wait_until(lambda: web_processes(program), timeout=30), "no web process after the restart")

    def test_d_the_stopped_window_also_offers_to_quit(self):
        self.assertTrue(wait_until(self.page_is_drawn))
        program = self.app.pids()[0]
        self.end_web_process_six_times(program)
        window = wait_until(main_window)
        xdotool("windowfocus", "--sync", window)
        xdotool("key", "--clearmodifiers", "Tab", "Return")  # the second button
        self.assertTrue(self.app.wait_gone(timeout=30), "the program did not quit")
        self.assertEqual(lines(self.log, "Restarting Pellorin"), [])

    def after(self, mark, text):
        """Whether `text` is in a line the program wrote after the last `mark`."""
        with open(self.log, errors="replace") as f:
            out = f.read()
        at = out.rfind(mark)
        return at >= 0 and text in out[at:]

    def after_reload(self, text):
        """Whether `text` is in a line the program wrote after it reloaded the page."""
        with open(self.log, errors="replace") as f:
            out = f.read()
        at = out.find("The web process ended")
        return at >= 0 and text in out[at:]


if __name__ == "__main__":
    unittest.main()
