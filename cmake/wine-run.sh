#!/usr/bin/env bash
# Runs a Windows program under Wine with the project's private prefix.
# The prefix lives under build/ so it never touches the user's own ~/.wine.
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
mkdir -p "$WINEPREFIX"
# Debian's `wine` wrapper always starts the 32-bit loader; the 64-bit one starts
# 32-bit programs itself where the machine can run them.
loader=/usr/lib/wine/wine64
[ -x "$loader" ] || loader=wine
exec "$loader" "$@"
