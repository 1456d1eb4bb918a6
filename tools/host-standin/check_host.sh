#!/usr/bin/env bash
# Runs the host stand-in once on a sample and checks what it printed and extracted.
# Usage: check_host.sh <wine-run.sh> <bixol-host.exe> <plugin> <file.xex> <extract-folder>
set -uo pipefail

wine_run=$1 host=$2 plugin=$3 sample=$4 folder=$5
log=$folder.log
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$folder" "$log"
# Output into a file, never a pipe: Wine's background processes inherit it and
# would hold a pipe open after the program ends.
"$wine_run" "$host" "$plugin" "$sample" "$folder" </dev/null >"$log" 2>&1
code=$?
cat "$log"
echo "-- exit code $code"
[ "$code" -eq 0 ] || fail "exit code $code"

# The listing: every file entry extracted with its listed size, and reported once
# with that size by the progress callback.
listed=0
while read -r name size type; do
  path=$folder/${name//\\//}
  listed=$((listed + 1))
  if [ "$type" = "<DIR>" ]; then
    [ -d "$path" ] || fail "folder $name not created"
    continue
  fi
  [ -f "$path" ] || { fail "$name not extracted"; continue; }
  actual=$(stat -c %s "$path")
  [ "$actual" -eq "$size" ] || fail "$name: $actual bytes on disk, $size listed"
  win_name=${name//\\/\\\\}
  grep -Eq "progress: .*\\\\${win_name//./\\.}, $size bytes" "$log" || fail "$name: no progress report of $size bytes"
done < <(sed 's/\r$//' "$log" | awk '/^Entries/ {on = 1; getline; next} on && /^  [0-9]+ entries$/ {on = 0} on {print $1, $2, $NF}')
[ "$listed" -ge 4 ] || fail "only $listed entries listed"
[ -d "$folder/blocks" ] || fail "no blocks folder"

mem=$folder/memory.bin
[ -f "$mem" ] && [ "$(stat -c %s "$mem")" -eq 65536 ] || fail "memory.bin is not 65536 bytes"

info=$folder/info.txt
[ "$(head -c 3 "$info" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "info.txt does not start with EF BB BF"
grep -q 'platný binárny súbor Atari' "$info" || fail "info.txt lacks the valid-file state"

# The report printed between the two rules is the entry's text without the mark
# and with LF line ends.
printed=$(sed 's/\r$//' "$log" | awk '/^-----$/ {n++; next} n == 1')
expected=$(tail -c +4 "$info" | sed 's/\r$//')
[ "$printed" = "$expected" ] || fail "the printed info.txt differs from the extracted one"

if [ "$failures" -eq 0 ]; then echo "host stand-in: all checks passed"; fi
[ "$failures" -eq 0 ]
