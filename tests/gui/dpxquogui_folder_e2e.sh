#!/usr/bin/env bash
# dpxquogui_folder_e2e.sh DPXQUOGUI XDND_SOURCE SAMPLES DPXQUOSEQ [SCREENSHOT.png]
#
# The folder window as a person uses it, on the X display in DISPLAY (run it
# under with_xvfb.sh): a dropped folder holding a clean sequence and one with
# a gap, a duplicate and a truncated frame; its console line, its report
# lines against dpxquoseq's, the colours of the planted frames and a click
# on the truncated frame; a folder on the command line; a drop handled while
# a large folder is scanned; the program closed during a scan. With a fifth
# argument, the screen with the folder window is also kept there as PNG.
set -uo pipefail

seq_program=$(realpath "$4")
screenshot=${5:+$(realpath "$5")}
timeout=60 # seconds for any one thing to happen; normally it takes far less
source "$(dirname "$0")/e2e_common.sh" dpxquogui_folder "$1" "$2" "$3"

# The folder: f0001 to f0010 of a 32 x 16 sample without frame 5, frame 3
# twice (f003.dpx), frame 7 cut short; clean/ three frames of another sample.
reel=$(real_dir "$work/files/reel")
mkdir "$reel/clean"
for n in 1 2 3 4 6 7 8 9 10; do
    cp "$samples/imagemagick_red_rgb10_be.dpx" "$reel/f$(printf %04d $n).dpx"
done
cp "$reel/f0003.dpx" "$reel/f003.dpx"
truncate -s 3000 "$reel/f0007.dpx"
for n in 1 2 3; do
    cp "$samples/imagemagick_gray8_be.dpx" "$reel/clean/c_$n.dpx"
done
empty=$(real_dir "$work/files/empty")

# A large folder, slow enough to scan that other things happen meanwhile:
# 100,000 empty frames (each one unreadable) in one directory.
big=$(real_dir "$work/files/big")
(cd "$big" && seq -f 'b%06.0f.dpx' 1 100000 | xargs touch)

run=$(real_dir "$work/run")
cd "$run" || fail "no working directory"
export DPXQUOGUI_LOG="$run/log.txt"
start

# The drop: the console line counts as dpxquoseq's summary line does.
"$tool" drop "$title" "$reel" || fail "drop of the folder"
eventually has_line "opened folder $reel: 2 sequences, 13 frames, 3 problems" || fail "no console line for the folder"

# The lines of the sequence with problems, as the window's log capture has
# them, are dpxquoseq's.
"$seq_program" "$reel" >seq.txt
expected=$(sed -n '/^  /p' seq.txt | head -n 9)
eventually test -s log.txt || fail "no log of the window"
shown=$(grep '^  ' log.txt)
[ "$shown" = "$expected" ] || fail "the window's report lines differ from dpxquoseq's:
$shown
expected:
$expected"
grep -Fq "Verdict: 3 problems" log.txt || fail "no verdict in the window"
grep -Fq "Verdict: OK" log.txt || fail "no verdict of the clean sequence"

# The strip: fine green, the duplicate purple, the missing frame grey, the
# truncated one orange; nothing unreadable.
eventually at_least 500 0 0 1280 720 46 160 67 || fail "no fine frames in the strip"
at_least 500 0 0 1280 720 170 80 220 || fail "no duplicate in the strip"
at_least 500 0 0 1280 720 110 110 110 || fail "no missing frame in the strip"
at_least 500 0 0 1280 720 255 140 0 || fail "no truncated frame in the strip"
at_least 1 0 0 1280 720 220 40 40 && fail "an unreadable frame in the strip"
# The filmstrip: the red frames' pictures, the truncated frame's blue where
# its lines are missing.
eventually at_least 20000 0 0 1280 720 255 0 0 || fail "no pictures in the filmstrip"
eventually at_least 5000 0 0 1280 720 0 0 240 || fail "no blue picture of the truncated frame"
if [ -n "$screenshot" ]; then
    "$tool" shot "$title" "$screenshot" || fail "screenshot"
fi

# A click on the truncated frame's column opens its inspector, as a drop of
# that file would.
read -r x y < <("$tool" locate "$title" 255 140 0) || fail "no truncated column to click"
"$tool" click "$title" "$x" "$y" || fail "click"
eventually has_line "created workset for $reel/f0007.dpx (index=1)" || fail "the click opened no inspector"

# The same folder again: its window comes to the front, no second scan.
"$tool" drop "$title" "$reel" "$empty" || fail "second drop"
# dpxquoseq counts a folder without DPX files as a path not checked.
eventually has_line "opened folder $empty: 0 sequences, 0 frames, 1 problems" || fail "no line for the empty folder"
grep -Fq "No DPX file found in this folder." log.txt || fail "no message for the empty folder"
[ "$(grep -c "^opened folder $reel:" out.txt)" -eq 1 ] || fail "the folder was scanned twice"

# While the large folder is scanned, a drop of a file is handled at once,
# and the folder dropped again is the same window, not a second scan.
"$tool" drop "$title" "$big" || fail "drop of the large folder"
sleep 0.2
"$tool" drop "$title" "$reel/f0001.dpx" "$big" || fail "drop during the scan"
eventually has_line "created workset for $reel/f0001.dpx (index=2)" || fail "no line for the file dropped during the scan"
eventually grep -q "^opened folder $big: 1 sequences, 100000 frames, 100000 problems" out.txt ||
    fail "no line for the large folder"
lines=$(grep -n -e "^created workset for $reel/f0001.dpx" -e "^opened folder $big" out.txt | cut -d: -f1 | tr '\n' ' ')
read -r first second <<<"$lines"
((first < second)) || fail "the drop waited for the scan to end"
sleep 0.5
[ "$(grep -c "^opened folder $big:" out.txt)" -eq 1 ] || fail "the large folder was scanned twice"
stop

# A folder on the command line, relative as given; then the program closed
# while a scan runs: it ends at once, with status 0 and nothing said.
rm -f log.txt
cp -r "$reel" reel
start reel/
eventually has_line "opened folder reel/: 2 sequences, 13 frames, 3 problems" || fail "no line for the folder on the command line"
stop
start "$big"
sleep 0.5
has_line "opened folder $big: 1 sequences, 100000 frames, 100000 problems" && echo "note: the scan ended before the close"
stop
echo "dpxquogui folder end to end: passed"
