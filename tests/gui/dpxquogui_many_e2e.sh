#!/usr/bin/env bash
# dpxquogui_many_e2e.sh DPXQUOGUI XDND_SOURCE SAMPLES
#
# Drops 120 files onto dpxquogui in one drag, on the X display in DISPLAY
# (run it under with_xvfb.sh): 119 red frames and, last, a green one. Every
# file becomes a work, and the window of the 120th shows its thumbnail: the
# number of thumbnails has no limit.
set -uo pipefail

gui=$(realpath "$1")
tool=$(realpath "$2")
samples=$(realpath "$3")
title="DPX Quorvelix"
timeout=60 # seconds for any one thing to happen; normally it takes far less

work=$(mktemp -d -t dpxquogui_many.XXXXXX)
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    for f in out.txt err.txt; do
        [ -f "$work/run/$f" ] && { echo "--- $f" >&2; tail -n 20 "$work/run/$f" >&2; }
    done
    exit 1
}

eventually() {
    local end=$((SECONDS + timeout))
    until "$@"; do
        kill -0 "$pid" 2>/dev/null || return 1
        ((SECONDS < end)) || return 1
        sleep 0.2
    done
}

has_line() { grep -Fxq -- "$1" out.txt; }

at_least() {
    local n=$1 count
    shift
    count=$("$tool" count "$title" "$@") || return 1
    ((count >= n))
}

mkdir -p "$work/files" "$work/run"
paths=()
for i in $(seq -w 1 119); do
    cp "$samples/imagemagick_red_rgb10_be.dpx" "$work/files/red.$i.dpx"
    paths+=("$work/files/red.$i.dpx")
done
last="$work/files/green.120.dpx"
cp "$samples/imagemagick_lime_rgb8_be.dpx" "$last"
paths+=("$last")

cd "$work/run" || fail "no working directory"
LD_PRELOAD=${DPXQ_KEEP_LOADED:-} ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
    "$gui" >out.txt 2>err.txt &
pid=$!
"$tool" wait "$title" || fail "the window did not appear"

"$tool" drop "$title" "${paths[@]}" || fail "drop"
eventually has_line "created workset for $last (index=120)" || fail "no line for the 120th file"
[ "$(grep -c '^created workset for ' out.txt)" -eq 120 ] || fail "not 120 works"

# The 120th window is the newest, on top. Windows cascade 14 to a row of a
# 1280-wide main window, 50 pixels apart, rows 30 pixels apart: the 120th is
# the 8th of the 9th row, at (420, 260), 520 wide. Its thumbnail starts
# about 70 pixels down and is 485 x 242. It shows green (R 0, G 255, B 0).
eventually at_least 20000 440 350 880 550 0 255 0 || fail "no green thumbnail in the 120th window"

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
echo "dpxquogui with 120 files: passed"
