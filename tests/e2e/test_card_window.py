"""A large phrase list in the real window, end to end: 10,000 phrases of every
kind of card (text only, long text, title, hotkey, title and hotkey,
attachments with and without text, with a title or a hotkey, several
attachments whose chips wrap). Only the cards near view are drawn and blocks
of their height stand in for the rest; each kind of card is drawn at the
height its block gave it, a block that has been drawn keeps its drawn height,
and while the list is scrolled every card in view moves by the scrolled
distance and nothing else."""

import os
import unittest

from harness import App
from ui import main_window, xdotool

STAMP = "2026-01-01T00:00:00Z"
WIDTH, HEIGHT = 350, 900
PER_GROUP = 500
# One group of each kind, then as many groups of all kinds mixed.
KINDS = {
    "text": dict(text="Thank you for waiting, your order is on its way."),
    "long text": dict(text="We are sorry for the delay. " * 40),
    "title": dict(title="Shipping", text="Your parcel left the warehouse today."),
    "hotkey": dict(hotkey="Ctrl+Alt+Shift+F1", text="Hello, how can I help you?"),
    "title and hotkey": dict(title="Greeting", hotkey="Ctrl+Alt+Shift+F2", text="Good morning!"),
    "attachment": dict(text="The invoice is attached.\nfile:///home/agent/invoice.pdf"),
    "attachment only": dict(text="file:///home/agent/price-list.png"),
    "title and attachment": dict(title="Catalogue", text="Our catalogue:\nfile:///home/agent/catalogue.pdf"),
    "hotkey and attachment": dict(hotkey="Ctrl+Alt+Shift+F3", text="Form:\nfile:///home/agent/form.pdf"),
    "two attachments on a row": dict(text="Both:\nfile:///home/agent/a.png\nfile:///home/agent/b.png"),
}
# Chips that wrap onto several rows: their height is known only once drawn.
WRAPPING = dict(text="All the documents:\n" + "\n".join(
    f"file:///home/agent/a-rather-long-document-name-{n}.pdf" for n in range(4)))
GROUPS = [(name, [kind]) for name, kind in KINDS.items()] + [("wrapping chips", [WRAPPING])]
GROUPS += [(f"mixed {n}", list(KINDS.values()) + [WRAPPING]) for n in range(20 - len(GROUPS))]

# The cards in view of the list, their tops on the screen by phrase id.
SNAPSHOT = r"""
const list = document.querySelector('.section-list');
const view = list.getBoundingClientRect();
const cards = {};
for (const card of list.querySelectorAll('.phrase-card')) {
  const r = card.getBoundingClientRect();
  if (r.bottom > view.top && r.top < view.bottom) cards[card.dataset.phraseId] = r.top;
}
return cards;
"""

# Scrolls the list by `step` (negative: up) at most `limit` times, each time
# waiting for the page to have drawn what comes into view and to stand still
# (no card moving from one frame to the next), and compares where every card
# in view before the step is after it. Answers the steps taken, the faults
# found, whether the list's end was reached, and how often the list's height
# changed.
SCROLL = r"""
const [step, limit, done] = arguments;
const list = document.querySelector('.section-list');
const frame = () => new Promise((r) => requestAnimationFrame(r));
const snapshot = () => { SNAPSHOT_BODY };
const same = (a, b) => Object.keys(a).length === Object.keys(b).length
  && Object.keys(a).every((id) => b[id] === a[id]);
const blockInView = () => {
  const view = list.getBoundingClientRect();
  return [...list.querySelectorAll('.phrase-item')].some((e) => {
    if (e.querySelector('.phrase-card')) return false;
    const r = e.getBoundingClientRect();
    return r.bottom > view.top && r.top < view.bottom;
  });
};
async function settle() {
  await frame();
  let last = snapshot();
  for (let n = 0; n < 120; n++) {
    await frame();
    const now = snapshot();
    if (same(last, now) && !blockInView()) return now;
    last = now;
  }
  return last;
}
(async () => {
  const faults = [];
  let steps = 0, heightChanges = 0, end = false;
  while (steps < limit) {
    const max = list.scrollHeight - list.clientHeight;
    const distance = step > 0 ? Math.min(step, max - list.scrollTop) : Math.max(step, -list.scrollTop);
    if (distance === 0) { end = true; break; }
    const before = snapshot();
    const height = list.scrollHeight;
    list.scrollTop += distance;
    const after = await settle();
    steps++;
    if (list.scrollHeight !== height) heightChanges++;
    const moved = Object.keys(before).filter((id) => id in after)
      .filter((id) => Math.abs(before[id] - after[id] - distance) > 0.5);
    if (moved.length) faults.push({ at: list.scrollTop, distance, id: moved[0], by: before[moved[0]] - after[moved[0]] });
  }
  done({ steps, faults, end, heightChanges });
})();
""".replace("SNAPSHOT_BODY", SNAPSHOT)


# The rows of a group's list: its cards and the blocks standing in for cards.
ROWS = ("const rows = [...document.querySelectorAll("
        "`.phrase-list[data-list-group='${arguments[0]}'] > div > .phrase-item`)];")


def ident(kind, n):
    return f"{kind:0>8}-0000-4000-8000-{n:012d}"


def library():
    groups, phrases = [], []
    for g, (name, kinds) in enumerate(GROUPS):
        groups.append(dict(id=ident("g", g), user_id="guest", name=name, color="", category_id=None,
                           sort_order=g + 1, is_deleted=0, deleted_at=None, is_dirty=0, created_at=STAMP,
                           updated_at=STAMP))
        for i in range(PER_GROUP):
            kind = kinds[i % len(kinds)]
            phrases.append(dict(id=ident("p", len(phrases)), user_id="guest", text=kind["text"],
                                title=kind.get("title"), title_color=None, group_id=ident("g", g),
                                hotkey=kind.get("hotkey"), sort_order=i, is_deleted=0, deleted_at=None,
                                is_dirty=0, created_at=STAMP, updated_at=STAMP))
    return dict(phrases=phrases, groups=groups, categories=[], exported_at=STAMP, version="2.0")


class CardWindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = App()
        cls.s = cls.app.start()
        cls.s.wait_for("return document.querySelectorAll('.phrase-card').length > 0", 60)
        xdotool("windowsize", main_window(), WIDTH, HEIGHT)
        cls.s.wait_for(f"return window.innerWidth === {WIDTH} && window.innerHeight === {HEIGHT}", 10)
        # The cards show their hotkeys; none need be grabbed for that.
        cls.s.execute("localStorage.setItem('phraseShortcutsEnabled', 'false')")
        kind, value = cls.s.invoke("import_data", {"data": library()})
        assert kind == "ok", value

    @classmethod
    def tearDownClass(cls):
        cls.app.cleanup()

    def load(self):
        """The page loaded anew: nothing drawn yet but the first cards."""
        self.s.refresh()
        self.s.wait_for("return document.querySelectorAll('.group-section').length === arguments[0]"
                        " && document.querySelectorAll('.phrase-card').length > 16", 120, len(GROUPS))

    def js(self, script, *args):
        return self.s.execute(script, *args)

    def last_block(self, group):
        """The height of the group's last 50 cards, or None while they are drawn."""
        return self.js(ROWS + "const e = rows.at(-1);"
                       "return e.querySelector('.phrase-card') ? null : e.getBoundingClientRect().height", group)

    def draw_last_block(self, group):
        """Scrolls the group's last card into view; the drawn heights of its last 50 cards."""
        self.js(ROWS + "rows.at(-1).scrollIntoView({block: 'end'})", group)
        return self.s.wait_for(
            ROWS + "const items = rows.slice(-50);"
            "return items.every((e) => e.querySelector('.phrase-card'))"
            " && items.map((e) => e.getBoundingClientRect().height)", 30, group)

    def test_each_kind_of_card_is_drawn_at_the_height_of_its_block(self):
        self.load()
        figures, faults = [], []
        for g, (name, _) in enumerate(GROUPS[:len(KINDS) + 1]):
            group = ident("g", g)
            block = self.last_block(group)
            self.assertIsNotNone(block, f"{name}: the last cards are drawn at start")
            estimate = (block - 49 * 4) / 50
            drawn = self.draw_last_block(group)
            figures.append(f"{name}: estimated {estimate:g} px, drawn {min(drawn):g}-{max(drawn):g} px")
            if name != "wrapping chips" and set(drawn) != {estimate}:
                faults.append(figures[-1])
            # Swapped back for its block, the block keeps the drawn height.
            self.js("document.querySelector('.section-list').scrollTop = 0")
            self.s.wait_for(ROWS + "return !rows.at(-1).querySelector('.phrase-card')", 30, group)
            kept = self.last_block(group)
            if abs(kept - (sum(drawn) + 49 * 4)) > 0.5:
                faults.append(f"{name}: drawn {sum(drawn) + 49 * 4:g} px, block afterwards {kept:g} px")
        print("\n".join(figures))
        self.assertEqual(faults, [])

    def scroll(self, step, limit=None):
        """Scrolls by `step` until the list's end (or `limit` steps); the faults."""
        faults, steps, changes = [], 0, 0
        while limit is None or steps < limit:
            got = self.s.execute_async(SCROLL, step, 20 if limit is None else min(20, limit - steps))
            faults += got["faults"]
            steps += got["steps"]
            changes += got["heightChanges"]
            if got["end"] or not got["steps"]:
                break
        return steps, faults, changes

    def test_cards_in_view_move_by_the_scrolled_distance_only(self):
        # Down from the top over the whole list.
        self.load()
        step = self.js("return Math.floor(document.querySelector('.section-list').clientHeight * 0.9)")
        steps, faults, changes = self.scroll(step)
        print(f"down: {steps} steps of {step} px, {len(faults)} with a card moved otherwise,"
              f" list height changed {changes} times")
        self.assertGreater(steps, 10000 * 46 // step // 2)
        self.assertEqual(faults[:5], [])
        # Up from the end of a list loaded anew, whose blocks above are not drawn yet.
        self.load()
        self.s.execute_async(
            "const done = arguments[0]; const list = document.querySelector('.section-list');"
            "const frame = () => new Promise((r) => requestAnimationFrame(r));"
            "(async () => { for (let n = 0; n < 200; n++) { const h = list.scrollHeight;"
            " list.scrollTop = h; await frame(); await frame(); await frame();"
            " if (list.scrollHeight === h && list.scrollTop + list.clientHeight >= h - 1) break; } done(true); })();")
        steps, faults, changes = self.scroll(-step, limit=300)
        print(f"up: {steps} steps of {step} px, {len(faults)} with a card moved otherwise,"
              f" list height changed {changes} times")
        self.assertEqual(faults[:5], [])


if __name__ == "__main__":
    unittest.main()
