#!/usr/bin/env bash
# The main job, shown: builds both plug-in DLLs and the host stand-in, then lets the
# stand-in open samples/hello.xex through each DLL under Wine the way the file
# manager does: content test, listing, the report "info.txt", and extraction of
# every entry into out/demo/ (64-bit) and out/demo32/ (32-bit).
#
# Run from anywhere: tools/demo.sh. Installing the tools (tools/setup.sh) needs root;
# without root the step is skipped and the tools are taken as present.
# WINEPREFIX may name another Wine prefix; by default the project's own under build/.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

step() { printf '\n=== %s\n' "$*"; }

step "Tools"
if [ "$(id -u)" -eq 0 ]; then
  bash tools/setup.sh
else
  echo "not root: skipping tools/setup.sh, assuming the tools are installed"
fi

for preset in win64 win32; do
  step "Build: $preset preset (plug-in and host stand-in)"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target bixol_plugin bixol_host
done

if [ -z "${WINEPREFIX:-}" ]; then
  step "Wine prefix: build/wineprefix"
  tools/wine-prefix.sh
  export WINEPREFIX=$repo/build/wineprefix
fi
export WINEDEBUG=-all
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=wineserver
# Wine's background processes outlive the programs they serve and keep the
# terminal (or a pipe into tee) open: end them when the demo ends, however it ends.
trap '"$wineserver" -k 2>/dev/null || true' EXIT

sample=$repo/samples/hello.xex

run_host() {
  local host=$1 plugin=$2 folder=$3
  rm -rf "$folder"
  "$repo/cmake/wine-run.sh" "$host" "$plugin" "$sample" "$folder" </dev/null
  echo
  echo "Files in ${folder#"$repo"/}:"
  (cd "$folder" && find . -type f -printf '%10s  %P\n' | sort -k2)
}

step "64-bit: out/bixol-host64.exe with out/bixol.wcx64"
[ -f "$WINEPREFIX/system.reg" ] || echo "(the first Wine run creates the prefix $WINEPREFIX; that takes a few minutes)"
run_host "$repo/out/bixol-host64.exe" "$repo/out/bixol.wcx64" "$repo/out/demo"

step "32-bit: out/bixol-host32.exe with out/bixol.wcx"
echo "(this may take a minute or two: 32-bit Windows programs run emulated here)"
run_host "$repo/out/bixol-host32.exe" "$repo/out/bixol.wcx" "$repo/out/demo32"

step "Done: both plug-in builds listed, showed and extracted samples/hello.xex"
