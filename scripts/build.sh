#!/usr/bin/env bash
# Builds the front end (when present) and the native tree into build/: all of
# it, or only the CMake targets named (scripts/build.sh app: what the window
# needs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
source "$root/scripts/node-env.sh"
# The npm used here is the pinned one; its notice of newer releases is noise.
export npm_config_update_notifier=false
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
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$root/build" -j "${PELLORIN_JOBS:-$(nproc)}" "${targets[@]}"
