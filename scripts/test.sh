#!/usr/bin/env bash
# Builds everything and runs every test: the native tests through CTest, the
# front end's tests through Vitest, and the fuzz targets for about a minute.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
source "$root/scripts/node-env.sh"

status=0
for off in PELLORIN_E2E PELLORIN_GUI; do
  if grep -q "^$off:BOOL=OFF$" "$root/build/CMakeCache.txt"; then
    echo "test: the end-to-end suites are off ($off=OFF in build/CMakeCache.txt): this run leaves them out"
  fi
done
# The end-to-end tests run one at a time (RUN_SERIAL); the rest share the
# cores. A test's limit only catches a hang: on a loaded 2-core machine the
# runs take several times what they take on a quiet one.
(cd "$root/build" && ctest --output-on-failure -j "$(nproc)" --timeout 1800) || status=1

if [ -f "$root/web/package.json" ] && grep -q '"test"' "$root/web/package.json"; then
  (cd "$root/web" && npm test --silent) || status=1
fi

if [ -x "$root/scripts/fuzz.sh" ]; then
  "$root/scripts/fuzz.sh" "${PELLORIN_FUZZ_SECONDS:-60}" || status=1
fi
exit $status
