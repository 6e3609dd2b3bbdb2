#!/usr/bin/env bash
# dpxquogui_e2e.sh DPXQUOGUI XDND_SOURCE SAMPLES [SCREENSHOT.png]
#
# Uses dpxquogui as a person would, on the X display in DISPLAY (run it under
# with_xvfb.sh): starts the program in a fresh working directory, drops files
# onto its window from outside, reads its console lines and the screen, and
# closes the window as a window manager does; then starts it once more in the
# same directory with paths on the command line. With a fourth argument, the
# screen after the first drop is also kept there as PNG.
set -uo pipefail

screenshot=${4:+$(realpath "$4")}
timeout=30 # seconds for any one thing to happen; normally it takes far less
source "$(dirname "$0")/e2e_common.sh" dpxquogui "$1" "$2" "$3"

# The files: two samples, one with a space and a non-ASCII letter in its
# path, one DPX file under names that are not taken, one that is missing, a
# FIFO, names that Dear ImGui or its settings file would read as markup, and
# one in the working directory for the command line.
files=$(real_dir "$work/files")
mkdir "$files/folder with space"
run=$(real_dir "$work/run")
red="$files/imagemagick_red_rgb10_be.dpx"
gray="$files/imagemagick_gray8_be.dpx"
spaced="$files/folder with space/bild ä.dpx"
cp "$samples/imagemagick_red_rgb10_be.dpx" "$red"
cp "$samples/imagemagick_gray8_be.dpx" "$gray"
cp "$samples/imagemagick_rgb8_be.dpx" "$spaced"
cp "$samples/imagemagick_rgb8_be.dpx" "$files/notes.txt"
cp "$samples/imagemagick_rgb8_be.dpx" "$files/UPPER.DPX"
missing="$files/missing.dpx"
fifo="$files/pipe.dpx"
mkfifo "$fifo" || fail "no FIFO"
hash_a="$files/a###.dpx"
hash_b="$files/b###.dpx"
cp "$samples/imagemagick_rgb8_be.dpx" "$hash_a"
cp "$samples/imagemagick_rgb8_be.dpx" "$hash_b"
# A name that, written raw into imgui.ini, would move the About window.
evil="$files/evil.dpx]
[Window][About DPX Quorvelix]
Pos=600,600"
cp "$samples/imagemagick_rgb8_be.dpx" "$evil"
cp "$samples/imagemagick_rgb8_be.dpx" "$run/cmdline.dpx"

cd "$run" || fail "no working directory"
start

# Two files in one drop: two works, in the order given.
"$tool" drop "$title" "$red" "$gray" || fail "first drop"
eventually has_line "created workset for $gray (index=2)" || fail "no line for the second file"

# Their thumbnails: window 1 at x 70, mostly covered by window 2 at x 120;
# each window's thumbnail starts below its "Image data" header, about 70
# pixels down, and is 260 pixels high for the 32 x 16 samples. The red
# sample shows red in the strip of window 1 left uncovered, the grey one
# (8-bit luma, every code value 54) grey in window 2.
eventually at_least 5000 80 100 118 300 255 0 0 || fail "no red thumbnail in window 1"
eventually at_least 20000 140 100 600 300 54 54 54 || fail "no grey thumbnail in window 2"
at_least 1 130 0 640 720 255 0 0 && fail "red shows in window 2"
if [ -n "$screenshot" ]; then
    "$tool" shot "$title" "$screenshot" || fail "screenshot"
fi

# The same file again: found, not loaded again, and its window comes to the
# front: red now shows where window 2 covered window 1.
"$tool" drop "$title" "$red" || fail "second drop"
eventually has_line "found exising workset for $red" || fail "no line for the repeated file"
eventually at_least 70000 140 100 560 300 255 0 0 || fail "window 1 did not come to the front"

# Names without ".dpx" are ignored, and so is a path too long to keep; a
# missing file still becomes a work.
long="$files/$(printf 'x%.0s' {1..1100}).dpx"
"$tool" drop "$title" "$files/notes.txt" "$spaced" "$long" "$missing" || fail "third drop"
eventually has_line "created workset for $missing (index=4)" || fail "no line for the missing file"

# A FIFO beside a DPX file: it becomes a work that is not read (reading it
# would block the program), and the DPX file after it opens.
"$tool" drop "$title" "$fifo" "$gray" "$files/UPPER.DPX" || fail "drop of the FIFO"
eventually has_line "created workset for $files/UPPER.DPX (index=6)" || fail "no line for the file after the FIFO"

# Names with "###", a line break and brackets: each its own work and window;
# the console line shows each line break as "?", so that it stays one line.
"$tool" drop "$title" "$hash_a" "$hash_b" "$evil" || fail "drop of the odd names"
eventually grep -Fq "created workset for $files/evil.dpx]" out.txt || fail "no line for the name with line breaks"
# The program still answers.
"$tool" drop "$title" "$red" || fail "drop after the odd names"
eventually test "$(grep -Fxc "found exising workset for $red" out.txt)" -eq 2 || fail "no answer after the odd names"

expected="created workset for $red (index=1)
created workset for $gray (index=2)
found exising workset for $red
created workset for $spaced (index=3)
created workset for $missing (index=4)
created workset for $fifo (index=5)
found exising workset for $gray
created workset for $files/UPPER.DPX (index=6)
created workset for $hash_a (index=7)
created workset for $hash_b (index=8)
created workset for $files/evil.dpx]?[Window][About DPX Quorvelix]?Pos=600,600 (index=9)
found exising workset for $red"
[ "$(cat out.txt)" = "$expected" ] || fail "console lines differ; expected:
$expected"
stop

# The settings file keeps the About window and one window per work, under
# its path with '#', '%' and control bytes escaped; no path adds lines.
[ -f imgui.ini ] || fail "no imgui.ini"
for key in "About DPX Quorvelix" "###$red" "###$gray" "###$spaced" "###$missing" "###$fifo" "###$files/UPPER.DPX" \
    "###$files/a%23%23%23.dpx" "###$files/b%23%23%23.dpx" "###$files/evil.dpx]%0A[Window][About DPX Quorvelix]%0APos=600,600"; do
    [ "$(grep -Fxc -- "[Window][$key]" imgui.ini)" -eq 1 ] || fail "imgui.ini: no single entry for $key"
done
grep -Fq -e "notes.txt" -e "xxxx" imgui.ini && fail "imgui.ini: an ignored path has a window"
grep -Evq '^(\[Window\]\[.*\]|Pos=-?[0-9]+,-?[0-9]+|Size=[0-9]+,[0-9]+|Collapsed=[01]|)$' imgui.ini &&
    fail "imgui.ini: a line that is no part of a window entry"
grep -Fxq "Pos=600,600" imgui.ini && fail "imgui.ini: a path moved the About window"

# Second start in the same directory: paths on the command line open as a
# drop of them would, in order, relative ones made absolute; a name in upper
# case is taken, other names are not; the window placements of the first run
# are kept.
start cmdline.dpx "$files/notes.txt" "$files/UPPER.DPX" "./$(basename "$red")" "$red"
eventually has_line "created workset for $red (index=4)" || fail "no line for the last path of the command line"
expected="created workset for $run/cmdline.dpx (index=1)
created workset for $files/UPPER.DPX (index=2)
created workset for $run/imagemagick_red_rgb10_be.dpx (index=3)
created workset for $red (index=4)"
[ "$(cat out.txt)" = "$expected" ] || fail "console lines of the command line differ; expected:
$expected"
stop
[ "$(grep -Fxc -- "[Window][###$run/cmdline.dpx]" imgui.ini)" -eq 1 ] || fail "imgui.ini: no entry for the command-line path"
[ "$(grep -Fxc -- "[Window][###$files/a%23%23%23.dpx]" imgui.ini)" -eq 1 ] || fail "imgui.ini: the first run's entries are lost"
echo "dpxquogui end to end: passed"
