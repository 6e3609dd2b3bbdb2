#!/usr/bin/env bash
# dpxquogui_e2e.sh DPXQUOGUI XDND_SOURCE SAMPLES [SCREENSHOT.png]
#
# Uses dpxquogui as a person would, on the X display in DISPLAY (run it under
# with_xvfb.sh): starts the program in a fresh working directory, drops files
# onto its window from outside, reads its console lines and the screen, and
# closes the window as a window manager does. With a fourth argument, the
# screen after the first drop is also kept there as PNG.
set -uo pipefail

gui=$(realpath "$1")
tool=$(realpath "$2")
samples=$(realpath "$3")
screenshot=${4:+$(realpath "$4")}
title="DPX Quorvelix"
timeout=30 # seconds for any one thing to happen; normally it takes far less

work=$(mktemp -d -t dpxquogui.XXXXXX)
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    for f in out.txt err.txt; do
        [ -f "$work/run/$f" ] && { echo "--- $f" >&2; cat "$work/run/$f" >&2; }
    done
    exit 1
}

# eventually COMMAND...: runs COMMAND every 0.1 s until it succeeds, while
# the program runs; fails after the time-out.
eventually() {
    local end=$((SECONDS + timeout))
    until "$@"; do
        kill -0 "$pid" 2>/dev/null || return 1
        ((SECONDS < end)) || return 1
        sleep 0.1
    done
}

has_line() { grep -Fxq -- "$1" out.txt; }

# at_least N X0 Y0 X1 Y1 R G B: the area of the window shows the colour at
# N pixels or more.
at_least() {
    local n=$1 count
    shift
    count=$("$tool" count "$title" "$@") || return 1
    ((count >= n))
}

# The files: two samples, one with a space and a non-ASCII letter in its
# path, one DPX file under names that are not taken, and one that is missing.
files="$work/files"
mkdir -p "$files/folder with space" "$work/run"
red="$files/imagemagick_red_rgb10_be.dpx"
gray="$files/imagemagick_gray8_be.dpx"
spaced="$files/folder with space/bild ä.dpx"
cp "$samples/imagemagick_red_rgb10_be.dpx" "$red"
cp "$samples/imagemagick_gray8_be.dpx" "$gray"
cp "$samples/imagemagick_rgb8_be.dpx" "$spaced"
cp "$samples/imagemagick_rgb8_be.dpx" "$files/notes.txt"
cp "$samples/imagemagick_rgb8_be.dpx" "$files/UPPER.DPX"
missing="$files/missing.dpx"

cd "$work/run" || fail "no working directory"
# DPXQ_KEEP_LOADED, set by the sanitizer build, names a library that keeps
# the OpenGL driver mapped after use, so that the leak check at exit still
# sees the driver's own references to its memory.
LD_PRELOAD=${DPXQ_KEEP_LOADED:-} ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
    "$gui" >out.txt 2>err.txt &
pid=$!
"$tool" wait "$title" || fail "the window did not appear"

# Two files in one drop: two works, in the order given.
"$tool" drop "$title" "$red" "$gray" || fail "first drop"
eventually has_line "created workset for $gray (index=2)" || fail "no line for the second file"

# Their thumbnails: window 1 at x 70, mostly covered by window 2 at x 120;
# each window's thumbnail starts below its "Image data" header, about 70
# pixels down, and is 260 pixels high for the 32 x 16 samples. The red
# sample shows red in the strip of window 1 left uncovered, the gray one (a
# format without a converter) the blue fill R 0, G 0, B 240 in window 2.
eventually at_least 5000 80 100 118 300 255 0 0 || fail "no red thumbnail in window 1"
eventually at_least 80000 140 100 600 300 0 0 240 || fail "no blue-filled thumbnail in window 2"
at_least 1 130 0 640 720 255 0 0 && fail "red shows in window 2"
if [ -n "$screenshot" ]; then
    "$tool" shot "$title" "$screenshot" || fail "screenshot"
fi

# The same file again: found, not loaded again.
"$tool" drop "$title" "$red" || fail "second drop"
eventually has_line "found exising workset for $red" || fail "no line for the repeated file"

# Names without ".dpx" are ignored, and so is a path too long to keep; a
# missing file still becomes a work.
long="$files/$(printf 'x%.0s' {1..1100}).dpx"
"$tool" drop "$title" "$files/notes.txt" "$spaced" "$files/UPPER.DPX" "$long" "$missing" || fail "third drop"
eventually has_line "created workset for $missing (index=4)" || fail "no line for the missing file"

expected="created workset for $red (index=1)
created workset for $gray (index=2)
found exising workset for $red
created workset for $spaced (index=3)
created workset for $missing (index=4)"
[ "$(cat out.txt)" = "$expected" ] || fail "console lines differ; expected:
$expected"

# Closing the main window ends the program normally.
"$tool" close "$title" || fail "close"
end=$((SECONDS + timeout))
while kill -0 "$pid" 2>/dev/null; do
    ((SECONDS < end)) || fail "the program did not end after the window was closed"
    sleep 0.1
done
wait "$pid"
status=$?
pid=""
[ "$status" -eq 0 ] || fail "exit status $status"
grep -q '^Error' err.txt && fail "error lines on standard error"

# The settings file keeps the About window and one window per work.
[ -f imgui.ini ] || fail "no imgui.ini"
for name in "About DPX Quorvelix" "$red" "$gray" "$spaced" "$missing"; do
    [ "$(grep -Fxc -- "[Window][$name]" imgui.ini)" -eq 1 ] || fail "imgui.ini: no single entry for $name"
done
grep -Fq -e "notes.txt" -e "UPPER.DPX" -e "xxxx" imgui.ini && fail "imgui.ini: an ignored path has a window"
echo "dpxquogui end to end: passed"
