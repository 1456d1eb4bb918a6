#!/usr/bin/env bash
# Makes the project's own Wine prefix, build/wineprefix, once for the demo and the
# tests alike. A prefix whose making finished carries a mark and is used as it is,
# whichever of the two made it; one without the mark (its making was cut short) or
# made before 32-bit Wine was installed is made again. Every wait on Wine has a bound,
# so a Wine that hangs fails this step instead of hanging its caller.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd -P)
export WINEPREFIX=$root/build/wineprefix WINEDEBUG=-all
wineserver=/usr/lib/wine/wineserver
bound=900
ready=$WINEPREFIX/.bixol-ready

if [ -e "$ready" ] && [ -e "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]; then
  echo "wine prefix: $WINEPREFIX is ready, used as it is"
  exit 0
fi
echo "wine prefix: making $WINEPREFIX"
# A server that an earlier run left on this prefix, made persistent by the tests, would
# keep the wait for the new prefix from ending.
timeout 60 "$wineserver" -k >/dev/null 2>&1
rm -rf "$WINEPREFIX"
timeout "$bound" "$root/cmake/wine-run.sh" wineboot -i </dev/null &&
  timeout "$bound" "$wineserver" -w && touch "$ready"
