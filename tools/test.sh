#!/usr/bin/env bash
# Runs every test of every configuration: the core natively and under ASan/UBSan,
# the core and the plug-in as 64-bit and 32-bit Windows programs under Wine, and a
# bounded fuzz run. Prints each test runner's summary; exits non-zero on any failure.
# Full logs: build/logs/.
set -uo pipefail

# The physical path: one tree is one tree whatever path reaches it, and it is the path
# that /proc gives for a process's working folder and open files.
root=$(cd "$(dirname "$0")/.." && pwd -P)
cd "$root"
logs=$root/build/logs
mkdir -p "$logs"
export WINEPREFIX=$root/build/wineprefix WINEDEBUG=-all
wineserver=/usr/lib/wine/wineserver
fuzz_seconds=${BIXOL_FUZZ_SECONDS:-60}
# Every wait on Wine has a bound: a server or program that does not end fails its
# step instead of hanging the run.
wine_bound=900

# A run ended by SIGKILL (an out-of-memory kill, a hard cancel) runs no trap: what it
# started goes on, this prefix's Wine server among them, and would share the tree with
# this run. Every process of a run holds the run's mark open, so they are found here.
mark=$root/build/test-run
mark_pattern=$(sed 's/[][*?\\]/\\&/g' <<<"$mark")
holders() {  # the processes that hold the mark open
  find /proc/[0-9]*/fd -maxdepth 1 -lname "$mark_pattern" 2>/dev/null | cut -d/ -f3 | sort -u
}
if [ -s "$mark" ]; then
  previous=$(cat "$mark")
  if [ "$previous" != $$ ] && kill -0 "$previous" 2>/dev/null &&
     [ "$(readlink "/proc/$previous/cwd")" = "$root" ] && grep -q test.sh "/proc/$previous/cmdline"; then
    echo "another run of tools/test.sh (process $previous) is going in this tree" >&2
    exit 1
  fi
  # A holder may start processes while a pass runs (ctest, ninja, the fuzz script):
  # passes repeat until none is left.
  for _ in {1..50}; do
    pids=$(holders)
    [ -n "$pids" ] || break
    kill -KILL $pids 2>/dev/null
    sleep 0.1
  done
  pids=$(holders)
  if [ -n "$pids" ]; then
    echo "processes of an earlier run in this tree do not end:" $pids >&2
    exit 1
  fi
fi
echo $$ >"$mark"
exec 9<"$mark"

declare -a summary=()
failed=0
started=$(date +%s)

finish() {
  [ -x "$wineserver" ] && timeout 60 "$wineserver" -k >/dev/null 2>&1
  [ -n "${win32_pid:-}" ] && kill "$win32_pid" 2>/dev/null
}
trap finish EXIT

# stage NAME COMMAND...: runs one step, its output to build/logs/NAME.log; prints
# the runner's summary lines, and the whole log when the step fails.
stage() {
  local name=$1; shift
  local t0=$(date +%s)
  echo "==> $name"
  "$@" >"$logs/$name.log" 2>&1
  local rc=$?
  report "$name" "$rc" "$t0"
}

report() {  # report NAME RC START [END]
  local name=$1 rc=$2 t0=$3 secs=$(( ${4:-$(date +%s)} - $3 ))
  # gtest and ctest summary lines, libFuzzer's final stats, the Wine prefix's state.
  grep -E '^wine prefix:|^\[  (PASSED|FAILED)  \]|tests passed|tests failed|^ *[0-9]+/[0-9]+ Test +#|stat::number_of_executed_units|Done [0-9]+ runs' \
    "$logs/$name.log" | sed 's/^/    /'
  if [ "$rc" -ne 0 ]; then
    echo "---- $name failed (exit $rc); its log:"
    tail -n 200 "$logs/$name.log"
    echo "----"
    failed=1
    summary+=("FAIL  $name (${secs}s)")
  else
    summary+=("ok    $name (${secs}s)")
  fi
}

build() {  # build PRESET
  cmake --preset "$1" && cmake --build --preset "$1"
}

if [ "$(id -u)" -eq 0 ]; then
  stage setup ./tools/setup.sh
else
  echo "==> setup skipped (not root); run tools/setup.sh as root on a fresh machine"
fi

# A fresh Wine prefix takes minutes when 32-bit programs run emulated, so it is made
# while the builds run; one that tools/demo.sh made is used as it is.
prefix_t0=$(date +%s)
rm -f "$logs/wineprefix.end"
( ./tools/wine-prefix.sh; rc=$?; date +%s >"$logs/wineprefix.end"; exit "$rc" ) \
  >"$logs/wineprefix.log" 2>&1 </dev/null &
prefix_pid=$!

stage native-build build native
stage native-tests ctest --preset native
stage asan-build build asan
stage asan-tests ctest --preset asan
stage win64-build build win64
stage win32-build build win32

echo "==> waiting for the Wine prefix"
wait "$prefix_pid"
prefix_rc=$?
# The prefix's own time, not that of the builds it ran beside.
report wineprefix "$prefix_rc" "$prefix_t0" "$(cat "$logs/wineprefix.end" 2>/dev/null)"
# Wine's server and its system programs (services, devices, the desktop) start with
# the first program that needs them and keep that program's output open while they
# run: that test would then wait for every other Wine test to end. Started here,
# detached, and kept for far longer than any pause between two Wine tests, they hold
# no test's output; a run that is killed leaves them for ten minutes at most.
timeout 60 "$wineserver" -p600 >/dev/null 2>&1 </dev/null
timeout "$wine_bound" ./cmake/wine-run.sh wineboot >/dev/null 2>&1 </dev/null

# 32-bit programs may run emulated and slowly: their tests run beside the others.
win32_t0=$(date +%s)
ctest --preset win32 -j 4 --timeout 1200 >"$logs/win32-tests.log" 2>&1 </dev/null &
win32_pid=$!

stage win64-tests ctest --preset win64 -j 4 --timeout 600
stage fuzz ./fuzz/run.sh "$fuzz_seconds"

echo "==> waiting for the 32-bit Windows tests"
wait "$win32_pid"
win32_rc=$?
win32_pid=
report win32-tests "$win32_rc" "$win32_t0"

echo
echo "Summary ($(( $(date +%s) - started ))s):"
printf '  %s\n' "${summary[@]}"
exit "$failed"
