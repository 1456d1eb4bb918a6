#!/usr/bin/env bash
# Rebuilds the sample binary-load files with Debian's cc65 (cc65 2.19). The .xex
# files are committed; the tests read them together with the linker's map and
# label files, which tell where each chunk and symbol lies.
set -euo pipefail
cd "$(dirname "$0")"

cl65 -t atari -O -m hello.map -Ln hello.lbl -o hello.xex hello.c
cl65 -t atari -C colors.cfg -m colors.map -Ln colors.lbl -o colors.xex colors.s
cl65 -t atari -C records.cfg -m records.map -Ln records.lbl -o records.xex records.s

rm -f ./*.o
