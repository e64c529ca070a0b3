#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and AddressSanitizer into build-fuzz/
# and runs them for about SECONDS in total (default 60), split evenly. Each
# target starts from its committed seeds in fuzz/<module>/corpus and keeps what
# it finds in build-fuzz/corpus/<target>, so the seeds stay small. An input
# counts as a hang only after 120 s: the sanitised build on a loaded machine is
# slow, and a slow machine is no fault of the code.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build="$root/build-fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="-fsanitize=address,fuzzer-no-link" \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,fuzzer-no-link" \
  -DPELLORIN_FUZZ=ON -DPELLORIN_GUI=OFF -DPELLORIN_TESTS=OFF -DPELLORIN_BENCH=OFF >/dev/null

# Every fuzz/<module>/ with a corpus folder names one target <module>_fuzz.
targets=()
for dir in "$root"/fuzz/*/; do
  [ -d "$dir/corpus" ] && targets+=("$(basename "$dir")")
done
[ ${#targets[@]} -eq 0 ] && exit 0
cmake --build "$build" --target "${targets[@]/%/_fuzz}"

share=$(( seconds / ${#targets[@]} ))
[ "$share" -lt 1 ] && share=1
status=0
for module in "${targets[@]}"; do
  work="$build/corpus/$module"
  mkdir -p "$work"
  echo "fuzzing ${module}_fuzz for ${share}s"
  "$build/fuzz/${module}_fuzz" "$work" "$root/fuzz/$module/corpus" \
    -max_total_time="$share" -max_len=16384 -timeout=120 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/${module}-" 2>"$build/${module}.log" || {
      status=1
      echo "${module}_fuzz found a fault; see $build/${module}.log and $build/${module}-*"
      tail -n 40 "$build/${module}.log"
    }
done
exit $status
