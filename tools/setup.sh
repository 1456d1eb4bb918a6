#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine.
# Run as root. Idempotent: when everything is present it only checks and exits.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev
  googletest libbenchmark-dev
  mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64
  wine wine64 wine32:i386
  cc65 locales qemu-user-static
)

if [ "$(id -u)" -ne 0 ]; then
  echo "setup.sh must run as root (it installs Debian packages)" >&2
  exit 1
fi

# 32-bit Wine lives in the i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ] || [ -n "${need_update:-}" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  if [ "${#missing[@]}" -gt 0 ]; then
    apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
fi

# MinGW's posix-thread compilers are the ones the toolchain files use.
for triple in x86_64-w64-mingw32 i686-w64-mingw32; do
  command -v "$triple-g++-posix" >/dev/null || { echo "missing $triple-g++-posix" >&2; exit 1; }
done

# Wine opens non-ASCII file names only when the Unix locale exists. The tests pick
# the ANSI code page through it: sk_SK.UTF-8 gives Central European (1250),
# hi_IN.UTF-8 gives UTF-8 (65001).
generate=0
for name in sk_SK hi_IN; do
  locale -a 2>/dev/null | grep -qix "$name.utf8" && continue
  grep -q "^$name.UTF-8 UTF-8" /etc/locale.gen || echo "$name.UTF-8 UTF-8" >> /etc/locale.gen
  generate=1
done
[ "$generate" -eq 0 ] || locale-gen >/dev/null

# 32-bit Wine needs the kernel to run 32-bit x86 programs. Kernels built without that
# support refuse them ("Exec format error"); there they run under qemu's user-mode
# emulation, registered with binfmt_misc. The registration does not survive a reboot,
# so it is checked on every run.
if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
  binfmt=/proc/sys/fs/binfmt_misc
  [ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt"
  if [ ! -e "$binfmt/qemu-i386" ]; then
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F' \
      > "$binfmt/register"
  fi
  /usr/lib/wine/wine --version >/dev/null 2>&1 || { echo "setup: 32-bit Wine cannot run on this machine" >&2; exit 1; }
  echo "setup: 32-bit programs run under qemu user-mode emulation on this kernel"
fi

echo "setup: all tools present"
