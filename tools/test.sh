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

declare -a summary=()
failed=0
started=$(date +%s)

finish() {
  [ -x "$wineserver" ] && "$wineserver" -k >/dev/null 2>&1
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

# A fresh Wine prefix takes minutes when 32-bit programs run emulated, so it is made
# while the builds run. A prefix made before 32-bit support was there cannot run
# 32-bit programs and is made again.
if [ -d "$WINEPREFIX" ] && [ ! -e "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]; then
  "$wineserver" -k >/dev/null 2>&1
  rm -rf "$WINEPREFIX"
fi
( ./cmake/wine-run.sh wineboot -i && "$wineserver" -w ) >"$logs/wineprefix.log" 2>&1 </dev/null &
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
# detached, and kept for the whole run, they hold no test's output.
"$wineserver" -p >/dev/null 2>&1 </dev/null
./cmake/wine-run.sh wineboot >/dev/null 2>&1 </dev/null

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
