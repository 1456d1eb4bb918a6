#!/usr/bin/env bash
# Builds the fuzz preset and runs the fuzzer for a bounded time.
#   fuzz/run.sh [seconds]        (default 60)
# Exits non-zero on any crash, leak, sanitizer finding or timeout; the input that
# caused it is kept under the build directory (fuzz-findings/).
# BIXOL_FUZZ_BUILD picks another build directory (default build/fuzz).
set -euo pipefail

seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BIXOL_FUZZ_BUILD:-$root/build/fuzz}

cmake --preset fuzz -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target xex_fuzz

# The fuzzer writes new inputs into the first corpus folder, so it gets a scratch
# copy of the seeds and samples; the committed corpus stays as it is.
work="$build/fuzz-work"
findings="$build/fuzz-findings"
rm -rf "$work"
mkdir -p "$work" "$findings"
cp "$root"/fuzz/corpus/* "$root"/samples/*.xex "$work"/

"$build/fuzz/xex_fuzz" \
  -max_total_time="$seconds" \
  -max_len=70000 \
  -timeout=20 \
  -rss_limit_mb=2048 \
  -dict="$root/fuzz/xex.dict" \
  -artifact_prefix="$findings/" \
  -print_final_stats=1 \
  "$work"
