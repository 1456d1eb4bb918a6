#!/usr/bin/env bash
# Checks a built plug-in DLL: it imports nothing but system DLLs and exports the
# host's fifteen entry points under their plain names. In the 32-bit build the
# export object's symbols also show each entry point's __stdcall byte count.
# Usage: check_exports.sh OBJDUMP DLL [NM EXPORTS_OBJECT]
set -u
objdump=$1 dll=$2 nm=${3:-} object=${4:-}

expected=(
  OpenArchive@4 OpenArchiveW@4 CloseArchive@4
  ReadHeader@8 ReadHeaderExW@8
  ProcessFile@16 ProcessFileW@16
  SetChangeVolProc@8 SetChangeVolProcW@8 SetProcessDataProc@8 SetProcessDataProcW@8
  CanYouHandleThisFile@4 CanYouHandleThisFileW@4
  GetPackerCaps@0 GetBackgroundFlags@0
)
failed=0
fail() { echo "FAIL: $*"; failed=1; }

dump=$("$objdump" -p "$dll") || { echo "FAIL: cannot read $dll"; exit 1; }

# Imports: KERNEL32 and the system C runtime only.
while read -r name; do
  case "${name,,}" in
    kernel32.dll | msvcrt.dll) ;;
    *) fail "imports $name" ;;
  esac
done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")

# Exports: exactly the fifteen names, undecorated.
actual=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort)
wanted=$(printf '%s\n' "${expected[@]%@*}" | sort)
if [ "$actual" != "$wanted" ]; then
  fail "exports differ from the host's entry points"
  diff <(echo "$wanted") <(echo "$actual") | sed 's/^/  /'
fi

# 32-bit: every entry point pops the host's argument bytes itself.
if [ -n "$nm" ]; then
  symbols=$("$nm" "$object") || { echo "FAIL: cannot read $object"; exit 1; }
  for entry in "${expected[@]}"; do
    grep -qE "[[:space:]]T _${entry}\$" <<<"$symbols" || fail "no __stdcall symbol _$entry"
  done
fi

[ "$failed" -eq 0 ] && echo "OK: $(basename "$dll")"
exit "$failed"
