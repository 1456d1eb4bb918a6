#!/usr/bin/env bash
# Runs every test of every configuration: the core natively and under ASan/UBSan,
# the core and the plug-in as 64-bit and 32-bit Windows programs under Wine, and a
# bounded fuzz run. Prints each test runner's summary; exits non-zero on any failure.
# Full logs: build/logs/.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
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
if [ -s "$mark" ]; then
  previous=$(cat "$mark")
  if [ "$previous" != $$ ] && kill -0 "$previous" 2>/dev/null &&
     [ "$(readlink "/proc/$previous/cwd")" = "$root" ] && grep -q test.sh "/proc/$previous/cmdline"; then
    echo "another run of tools/test.sh (process $previous) is going in this tree" >&2
    exit 1
  fi
  for fd in /proc/[0-9]*/fd/*; do
    [ "$(readlink "$fd" 2>/dev/null)" = "$mark" ] || continue
    pid=${fd#/proc/}
    kill -KILL "${pid%%/*}" 2>/dev/null
  done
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

report() {
  local name=$1 rc=$2 t0=$3 secs=$(( $(date +%s) - $3 ))
  # gtest and ctest summary lines, libFuzzer's final stats.
  grep -E '^\[  (PASSED|FAILED)  \]|tests passed|tests failed|^ *[0-9]+/[0-9]+ Test +#|stat::number_of_executed_units|Done [0-9]+ runs' \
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

# A server of this prefix that an earlier run left, made persistent below, would keep
# the wait for the prefix from ending.
timeout 60 "$wineserver" -k >/dev/null 2>&1

# A fresh Wine prefix takes minutes when 32-bit programs run emulated, so it is made
# while the builds run. A prefix whose making was cut short, or made before 32-bit
# support was there, is made again.
ready=$WINEPREFIX/.bixol-ready
if [ -d "$WINEPREFIX" ] && { [ ! -e "$ready" ] || [ ! -e "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]; }; then
  rm -rf "$WINEPREFIX"
fi
( timeout "$wine_bound" ./cmake/wine-run.sh wineboot -i && timeout "$wine_bound" "$wineserver" -w &&
  touch "$ready" ) >"$logs/wineprefix.log" 2>&1 </dev/null &
prefix_pid=$!
prefix_t0=$(date +%s)

stage native-build build native
stage native-tests ctest --preset native
stage asan-build build asan
stage asan-tests ctest --preset asan
stage win64-build build win64
stage win32-build build win32

echo "==> waiting for the Wine prefix"
wait "$prefix_pid"
report wineprefix $? "$prefix_t0"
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

stage win64-tests ctest --preset win64 -j 4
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
