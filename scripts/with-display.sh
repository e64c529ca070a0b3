#!/usr/bin/env bash
# Runs a command inside a private X display (Xvfb, with openbox as window
# manager) and a private D-Bus session bus. Used by scripts/run.sh where there is
# no display, and by the end-to-end tests.
set -euo pipefail
if [ "${1:-}" = "--inner" ]; then
  shift
  openbox >/dev/null 2>&1 &
  wm=$!
  trap 'kill $wm 2>/dev/null || true' EXIT
  # Wait until the window manager has announced itself, so the first window
  # is managed: kept above, focusable, placed. On a loaded machine that can
  # take a while; the limit (120 s) only catches one that never comes up.
  announced=""
  for _ in $(seq 1200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && { announced=1; break; }
    kill -0 $wm 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$announced" ]; then
    echo "with-display: openbox did not come up" >&2
    exit 1
  fi
  "$@"
  exit $?
fi
# -displayfd lets Xvfb pick a free display number. -noreset: without it the
# server resets when its last client leaves and refuses clients meanwhile, so
# the first xprop's leaving could turn openbox away as it connects.
fifo=$(mktemp -u); mkfifo "$fifo"
Xvfb -displayfd 9 -screen 0 1920x1080x24 -nolisten tcp -noreset 9>"$fifo" >/dev/null 2>&1 &
xvfb=$!
read -r num <"$fifo"; rm -f "$fifo"
trap 'kill $xvfb 2>/dev/null || true' EXIT
export DISPLAY=":$num"
dbus-run-session -- "$0" --inner "$@"
