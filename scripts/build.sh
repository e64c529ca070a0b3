#!/usr/bin/env bash
# Builds the front end (when present) and the native tree into build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
if [ -f "$root/web/package.json" ]; then
  (cd "$root/web" && npm run --silent build)
fi
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$(nproc)"
