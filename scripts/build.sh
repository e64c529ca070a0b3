#!/usr/bin/env bash
# Builds the front end (when present) and the native tree into build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
source "$root/scripts/node-env.sh"
if [ -f "$root/web/package.json" ]; then
  (cd "$root/web" && npm run --silent build)
fi
# Line tables only (-g1): backtraces keep their files and lines, while the
# largest test sources compile with a quarter less work and a quarter of the
# object bytes (full debug information of GoogleTest's templates made most of
# them), which a machine with a busy disk feels most.
flags="-O2 -g1 -DNDEBUG"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" >/dev/null
# PELLORIN_JOBS caps the build's jobs where several builds share a machine.
cmake --build "$root/build" -j "${PELLORIN_JOBS:-$(nproc)}"
