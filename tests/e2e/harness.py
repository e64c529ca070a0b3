"""The end-to-end harness: the real build/pellorin in test mode
(PELLORIN_AUTOMATION=1) with a private HOME and XDG folders, driven through
WebKitWebDriver. Run it inside scripts/with-display.sh (Xvfb, openbox and a
private D-Bus session). Other modules' end-to-end tests reuse App."""

import base64
import os
import shutil
import subprocess
import sys
import tempfile
import time

from webdriver import HANG_LIMIT, Driver

BINARY = os.environ.get("PELLORIN_BINARY") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "pellorin")


def sign_package(package, folder):
    """Signs an update package with a new minisign key made in `folder`: the
    signature and the public key, each as base64 text the updater reads."""
    key, pub = os.path.join(folder, "k.key"), os.path.join(folder, "k.pub")
    subprocess.run(["minisign", "-G", "-W", "-f", "-p", pub, "-s", key], check=True, capture_output=True)
    subprocess.run(["minisign", "-S", "-s", key, "-m", package, "-t", "pellorin e2e"], check=True,
                   capture_output=True)
    with open(package + ".minisig", "rb") as f:
        signature = base64.b64encode(f.read()).decode()
    with open(pub, "rb") as f:
        pubkey = base64.b64encode(f.read()).decode()
    return signature, pubkey


OUTSIDE_SERVICES = ("CLOUD_ORIGIN", "UPDATE_ENDPOINT", "GIF_SERVICE_URL", "GOOGLE_AUTH_ENDPOINT",
                    "WEBSITE_URL", "CUSTOMER_SERVICE_URL")


class App:
    """One private user: HOME, XDG folders, and the program started through a
    WebDriver session. `start()` may be called again after `stop()` for a
    restart with the same folders."""

    def __init__(self, settings=None):
        self.home = tempfile.mkdtemp(prefix="pellorin-e2e-")
        self.env = dict(os.environ)
        self.env.update({
            "HOME": self.home,
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.home, "run"),
            "PELLORIN_AUTOMATION": "1",
        })
        # Every service address points at this machine unless a test names its
        # own fake: port 9 of the loopback refuses at once.
        for name in OUTSIDE_SERVICES:
            self.env["PELLORIN_SETTING_" + name] = "http://127.0.0.1:9"
        for name, value in (settings or {}).items():
            self.env["PELLORIN_SETTING_" + name] = value
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)
        self.driver = None
        self.session = None
        self.browser_log = None
        self.set_default_apps()

    def set_default_apps(self, handlers=None):
        """The private user's default programs: a folder ("show in folder"
        after an export) opens in a stand-in that does nothing, since the
        machine's own handler (a browser) would take the focus from the
        window and the dialogs under test; `handlers` maps further types to
        desktop files."""
        apps = os.path.join(self.env["XDG_DATA_HOME"], "applications")
        os.makedirs(apps, exist_ok=True)
        os.makedirs(self.env["XDG_CONFIG_HOME"], exist_ok=True)
        with open(os.path.join(apps, "stand-in-folder.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Stand-in folder\nExec=true %U\n"
                    "MimeType=inode/directory;\nTerminal=false\n")
        lines = {"inode/directory": "stand-in-folder.desktop", **(handlers or {})}
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n" + "".join(f"{k}={v}\n" for k, v in lines.items()))

    def use_stand_in_browser(self):
        """Web addresses open in the stand-in browser, which logs each one to
        `browser_log` (set in the environment as STAND_IN_BROWSER_LOG)."""
        apps = os.path.join(self.env["XDG_DATA_HOME"], "applications")
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stand_in_browser.py")
        with open(os.path.join(apps, "stand-in-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Stand-in browser\n"
                    f"Exec={sys.executable} {script} %u\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;\nTerminal=false\n")
        self.set_default_apps({"x-scheme-handler/http": "stand-in-browser.desktop",
                               "x-scheme-handler/https": "stand-in-browser.desktop"})
        self.browser_log = os.path.join(self.home, "browser.log")
        self.env["STAND_IN_BROWSER_LOG"] = self.browser_log

    @property
    def data_dir(self):
        return os.path.join(self.env["XDG_DATA_HOME"], "org.quembrel.pellorin")

    def start(self):
        self.driver = Driver(self.env, os.path.join(self.home, "webdriver.log"))
        self.session = self.driver.session(os.path.abspath(BINARY))
        self.session.wait_for("return document.readyState === 'complete' && !!window.__PELLORIN__")
        return self.session

    def pids(self):
        """The program's processes of this private user."""
        found = []
        marker = ("HOME=" + self.home).encode()
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                exe = os.readlink(f"/proc/{entry}/exe")
                with open(f"/proc/{entry}/environ", "rb") as f:
                    environ = f.read().split(b"\0")
            except OSError:
                continue
            if os.path.basename(exe) == "pellorin" and marker in environ:
                found.append(int(entry))
        return found

    def wait_gone(self, timeout=HANG_LIMIT):
        deadline = time.monotonic() + timeout
        while self.pids():
            if time.monotonic() > deadline:
                return False
            time.sleep(0.1)
        return True

    def second_start(self, timeout=HANG_LIMIT):
        """Starts the program again as the same user: (exit code, stderr)."""
        p = subprocess.run([os.path.abspath(BINARY)], env=self.env, capture_output=True, timeout=timeout)
        return p.returncode, p.stderr.decode(errors="replace")

    def stop(self):
        if self.session:
            self.session.close()
            self.session = None
        if self.driver:
            self.driver.stop()
            self.driver = None
        self.wait_gone()

    def cleanup(self):
        self.stop()
        for pid in self.pids():  # only this test's own processes
            try:
                os.kill(pid, 9)
            except OSError:
                pass
        shutil.rmtree(self.home, ignore_errors=True)
