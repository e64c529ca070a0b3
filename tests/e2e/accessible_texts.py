"""Prints, one a line, the names and texts of the accessible objects of the
process given by its pid, as a screen reader finds them on the accessibility
bus (AT-SPI). Run by the system's Python, which has the AT-SPI bindings
(python3-gi, gir1.2-atspi-2.0). Ends with 3 when no application of that pid
is on the bus."""

import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# The tree of a page is not that deep; a loop in a broken tree ends here.
DEPTH_LIMIT = 100


def texts_of(node, found, depth=0):
    if node is None or depth > DEPTH_LIMIT:
        return
    try:
        name = node.get_name() or ""
        count = node.get_child_count()
    except gi.repository.GLib.Error:
        return
    text = ""
    try:
        if node.get_text_iface() is not None:
            text = Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node)) or ""
    except gi.repository.GLib.Error:
        pass
    for value in (name, text):
        if value.strip():
            found.append(value.strip().replace("\n", " "))
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except gi.repository.GLib.Error:
            continue
        texts_of(child, found, depth + 1)


def main():
    pid = int(sys.argv[1])
    desktop = Atspi.get_desktop(0)
    found = []
    shown = False
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is None or app.get_process_id() != pid:
                continue
        except gi.repository.GLib.Error:
            continue
        shown = True
        texts_of(app, found)
    print("\n".join(found))
    return 0 if shown else 3


if __name__ == "__main__":
    sys.exit(main())
