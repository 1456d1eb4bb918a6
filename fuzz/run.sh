#!/usr/bin/env bash
# Builds the fuzz preset and fuzzes for a bounded time.
#   fuzz/run.sh [seconds]        (default 60)
# Explores for that long in several workers that share one corpus: all but one run the
# fast build (xex_fuzz_fast, no sanitizers), one the ASan+UBSan build (xex_fuzz), so
# that memory errors show on the inputs it tries too, not only on those kept. Then
# merges what they found into a corpus that keeps every feature (fuzz-corpus/), and
# runs each of its inputs, and any input that stopped a worker, through xex_fuzz.
# Exits non-zero on any crash, leak, sanitizer finding or timeout in either build; the
# input that caused it is kept under the build directory (fuzz-findings/), the logs
# in fuzz-logs/.
# BIXOL_FUZZ_BUILD picks another build directory (default build/fuzz);
# BIXOL_FUZZ_JOBS the number of exploring workers, the sanitized one included, so 1 runs
# it alone (default: one less than half the cores, 2 to 4: in CI the 32-bit Wine tests
# run beside, four at a time).
set -euo pipefail

seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BIXOL_FUZZ_BUILD:-$root/build/fuzz}
cores=$(nproc)
half=$(( cores / 2 - 1 ))
default_jobs=$(( half < 2 ? 2 : half > 4 ? 4 : half ))
jobs=${BIXOL_FUZZ_JOBS:-$default_jobs}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "fuzz: BIXOL_FUZZ_JOBS must be a whole number of workers, 1 or more (it is '$jobs')" >&2
  exit 2
fi
fast=$(( jobs - 1 ))

cmake --preset fuzz -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target xex_fuzz_fast xex_fuzz

# The fuzzers write new inputs into the first corpus folder, so they get a scratch
# copy of the seeds and samples; the committed corpus stays as it is.
work="$build/fuzz-work"
corpus="$build/fuzz-corpus"
findings="$build/fuzz-findings"
logs="$build/fuzz-logs"
rm -rf "$work" "$corpus" "$logs"
mkdir -p "$work" "$corpus" "$findings" "$logs"
cp "$root"/fuzz/corpus/* "$root"/samples/*.xex "$work"/
# Findings of earlier runs stay; this run's are those newer than the mark.
touch "$logs/start"

options=(-max_len=70000 -timeout=20 -rss_limit_mb=2048 -artifact_prefix="$findings/")

# Each input allocates and frees buffers of up to some MiB (the report, the images).
# By default glibc gives them back to the system after every input and the next one
# faults them in again, which costs more than the input's own work; the workers keep
# them instead.
keep_memory=glibc.malloc.trim_threshold=1073741824:glibc.malloc.mmap_threshold=33554432

echo "fuzz: xex_fuzz_fast in $fast worker(s) and xex_fuzz in one for ${seconds} s (logs: $logs)"
t0=$(date +%s)
pids=()
names=()
stop_workers() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap stop_workers EXIT
# explore NAME FUZZER: one worker in the background, its log NAME.log. Every worker
# reloads the shared folder each second and so builds on the others' finds.
explore() {
  "$2" "${options[@]}" -max_total_time="$seconds" -dict="$root/fuzz/xex.dict" -print_final_stats=1 \
    "$work" >"$logs/$1.log" 2>&1 </dev/null &
  pids+=("$!")
  names+=("$1")
}
for ((i = 1; i <= fast; i++)); do
  GLIBC_TUNABLES=$keep_memory explore "worker-$i" "$build/fuzz/xex_fuzz_fast"
done
# ASan brings its own allocator, which the tunables do not reach.
explore sanitized "$build/fuzz/xex_fuzz"
failed=0
total=0
sanitized=0
for i in "${!pids[@]}"; do
  name=${names[i]}
  rc=0
  wait "${pids[i]}" || rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$name.log")
  if [ "$name" = sanitized ]; then sanitized=${runs:-0}; else total=$(( total + ${runs:-0} )); fi
  echo "  $name: ${runs:-?} runs, exit $rc"
  if [ "$rc" -ne 0 ]; then
    failed=1
    tail -n 60 "$logs/$name.log"
  fi
done
trap - EXIT

# The workers keep many inputs that another worker's already cover; the merge keeps
# one set with every feature they reach.
GLIBC_TUNABLES=$keep_memory "$build/fuzz/xex_fuzz_fast" "${options[@]}" -merge=1 \
  "$corpus" "$work" >"$logs/merge.log" 2>&1 </dev/null || { failed=1; tail -n 60 "$logs/merge.log"; }
echo "fuzz: Done $total runs in $(( $(date +%s) - t0 )) second(s) by $fast fast worker(s)" \
  "and $sanitized under ASan and UBSan by one;" \
  "$(find "$corpus" -type f | wc -l) of $(find "$work" -type f | wc -l) inputs kept"
rm -rf "$work"

# The fast build sees only crashes; memory errors, undefined behaviour and leaks show
# under the sanitizers. What any worker wrote out (the input that stopped it, slow
# inputs) runs there once more, one by one, for a report with sources and lines.
mapfile -t written < <(find "$findings" -type f -newer "$logs/start")
for input in "${written[@]}"; do
  echo "fuzz: $input under ASan and UBSan:"
  "$build/fuzz/xex_fuzz" "${options[@]}" "$input" 2>&1 | tail -n 60 || failed=1
done

t0=$(date +%s)
rc=0
"$build/fuzz/xex_fuzz" "${options[@]}" -runs=0 "$corpus" >"$logs/replay.log" 2>&1 </dev/null || rc=$?
cov=$(grep -o 'INITED cov: [0-9]* ft: [0-9]*' "$logs/replay.log" | sed 's/INITED //' || true)
echo "replay: Done $(find "$corpus" -type f | wc -l) runs in $(( $(date +%s) - t0 )) second(s) under ASan and UBSan," \
  "${cov:-no coverage line}, exit $rc"
if [ "$rc" -ne 0 ]; then
  failed=1
  tail -n 80 "$logs/replay.log"
fi
exit "$failed"
