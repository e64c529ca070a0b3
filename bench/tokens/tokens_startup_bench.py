"""Prints how long a signed-in start takes to show the account's library when
the tokens are kept in web storage and the Secret Service takes reads but
holds every write, and whether the start-up refresh went out. Run through
`cmake --build build --target bench_tokens_startup`."""

import os
import sys
import time

E2E = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e")
sys.path.insert(0, E2E)
os.chdir(E2E)

from harness import App  # noqa: E402
from test_tokens import StandInSecrets  # noqa: E402
from ui import FakeCloud, Page, sign_in_by_email, wait_until  # noqa: E402

RUNS = 3
STORE = "const store = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('app');"


def main():
    cloud = FakeCloud()
    app = App(settings=cloud.settings())
    secrets = StandInSecrets("refuse")
    try:
        cloud.post("/__fake/accounts", {"email": "bench@example.com", "password": "secret-5", "display_name": "Bench"})
        app.start()
        page = Page(app.session)
        sign_in_by_email(page, "bench@example.com", "secret-5")
        page.wait_text(".user-email", "bench@example.com")
        app.session.execute(STORE + "return (async () => { await store.addGroup({ name: 'G', color: '#3b82f6' });"
                            " await store.addPhrase({ text: 'Hello there', group_id: store.groups[0].id }); })()")
        time.sleep(2)
        app.stop()
        secrets.stop()
        secrets = StandInSecrets("hold")
        for run in range(1, RUNS + 1):
            cloud.post("/__fake/clear-requests")
            started = time.monotonic()
            app.start()
            page = Page(app.session)
            ready = time.monotonic() - started
            wait_until(lambda: page.store("store.phrases.length") > 0, timeout=60, step=0.05)
            shown = time.monotonic() - started
            refreshes = len(cloud.requests_to("/api/auth/refresh"))
            print(f"run {run}: page ready {ready:.1f} s, library on screen {shown:.1f} s, start-up refreshes {refreshes}")
            app.stop()
    finally:
        app.cleanup()
        secrets.stop()
        cloud.stop()


if __name__ == "__main__":
    main()
