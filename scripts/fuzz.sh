#!/usr/bin/env bash
# Runs the hand-history parser's libFuzzer target for a given time.
#   bash scripts/fuzz.sh [seconds=60] [extra libFuzzer flags...]
# Builds build-fuzz/ (clang, AddressSanitizer, UndefinedBehaviorSanitizer; it
# never touches build/), seeds the corpus in build-fuzz/corpus from the parser's
# test hands, and fails when the fuzzer finds a crash, a leak, a timeout or a
# sanitizer report (the input is kept in build-fuzz/findings/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-60}
shift || true

out=build-fuzz
if [ ! -f "$out/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELMARN_BUILD_FUZZ=ON -DVELMARN_BUILD_TESTS=OFF -DVELMARN_BUILD_BENCH=OFF \
    "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fsanitize=fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
    "-DCMAKE_C_FLAGS=-fsanitize=address,undefined -fno-omit-frame-pointer" \
    "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" \
    "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address,undefined" >/dev/null
fi
cmake --build "$out" --target parse_fuzzer --parallel "${VELMARN_JOBS:-$(nproc)}" >/dev/null

corpus="$out/corpus"
findings="$out/findings"
mkdir -p "$corpus" "$findings"
for f in tests/data/parsing/*.txt; do
  cp -n "$f" "$corpus/seed-$(basename "$f")" 2>/dev/null || true
done

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
echo "[fuzz] parse_fuzzer for ${seconds}s (corpus $corpus)"
"$out/bin/parse_fuzzer" "$corpus" -dict=tools/fuzz/hand_history.dict \
  -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$findings/" "$@" 2>"$out/fuzz.log" || {
  tail -60 "$out/fuzz.log"
  echo "[fuzz] FAILED: see $out/fuzz.log and $findings/"
  exit 1
}
# Final statistics (single process) or the last progress line (-fork=N).
grep -a -E "^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)|^Done |^#[0-9]+: cov" \
  "$out/fuzz.log" | tail -4 || true
echo "[fuzz] no findings in ${seconds}s"
