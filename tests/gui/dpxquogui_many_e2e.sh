#!/usr/bin/env bash
# dpxquogui_many_e2e.sh DPXQUOGUI XDND_SOURCE SAMPLES
#
# Drops 120 files onto dpxquogui in one drag, on the X display in DISPLAY
# (run it under with_xvfb.sh): 119 red frames and, last, a green one. Every
# file becomes a work, and the window of the 120th shows its thumbnail: the
# number of thumbnails has no limit.
set -uo pipefail

timeout=60 # seconds for any one thing to happen; normally it takes far less
source "$(dirname "$0")/e2e_common.sh" dpxquogui_many "$1" "$2" "$3"

mkdir -p "$work/files"
paths=()
for i in $(seq -w 1 119); do
    cp "$samples/imagemagick_red_rgb10_be.dpx" "$work/files/red.$i.dpx"
    paths+=("$work/files/red.$i.dpx")
done
last="$work/files/green.120.dpx"
cp "$samples/imagemagick_lime_rgb8_be.dpx" "$last"
paths+=("$last")

cd "$work/run" || fail "no working directory"
start

"$tool" drop "$title" "${paths[@]}" || fail "drop"
eventually has_line "created workset for $last (index=120)" || fail "no line for the 120th file"
[ "$(grep -c '^created workset for ' out.txt)" -eq 120 ] || fail "not 120 works"

# The 120th window is the newest, on top. Windows cascade 14 to a row of a
# 1280-wide main window, 50 pixels apart, rows 30 pixels apart: the 120th is
# the 8th of the 9th row, at (420, 260), 520 wide. Its thumbnail starts
# about 70 pixels down and is 485 x 242. It shows green (R 0, G 255, B 0).
eventually at_least 20000 440 350 880 550 0 255 0 || fail "no green thumbnail in the 120th window"

stop
echo "dpxquogui with 120 files: passed"
