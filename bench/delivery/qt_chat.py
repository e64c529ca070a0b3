#!/usr/bin/python3
"""A minimal Qt 5 chat for focus_bench.py: a one-line field, a multi-line
rich text field, a multi-line plain text field, a read-only history and a
button, each holding "draft". Run by Debian's python3 with python3-pyqt5.
Prints "ready" once shown; then each line read on stdin moves the focus
("line", "text", "plain", "history", "button", "none") and is answered with
"focus <name>" once done."""

import sys

from PyQt5.QtCore import QSocketNotifier
from PyQt5.QtWidgets import (QApplication, QLineEdit, QPlainTextEdit, QPushButton, QTextBrowser, QTextEdit,
                             QVBoxLayout, QWidget)

app = QApplication(sys.argv)
window = QWidget()
window.setWindowTitle("qt chat")
layout = QVBoxLayout(window)
places = {"line": QLineEdit("draft"), "text": QTextEdit(), "plain": QPlainTextEdit("draft"),
          "history": QTextBrowser(), "button": QPushButton("Send")}
places["text"].setPlainText("draft")
places["history"].setPlainText("draft")
for widget in places.values():
    layout.addWidget(widget)
window.resize(400, 500)
window.show()


def move_focus():
    name = sys.stdin.readline().strip()
    if not name:
        app.quit()
        return
    if name == "none":
        focused = app.focusWidget()
        if focused:
            focused.clearFocus()
    else:
        places[name].setFocus()
    app.processEvents()
    print("focus", name, flush=True)


notifier = QSocketNotifier(sys.stdin.fileno(), QSocketNotifier.Read)
notifier.activated.connect(move_focus)
print("ready", flush=True)
sys.exit(app.exec_())
