#!/usr/bin/env bash
# Builds the front end, the program and its sheet reader (not the tests and
# benchmarks), then starts Pellorin. Where there is no
# display it starts one: Xvfb with openbox, under a private D-Bus session.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" app
if [ ! -x "$root/build/pellorin" ]; then
  echo "run: the desktop program is not part of this build yet (build/pellorin is missing)" >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ]; then
  exec "$root/scripts/with-display.sh" "$root/build/pellorin" "$@"
fi
exec "$root/build/pellorin" "$@"
