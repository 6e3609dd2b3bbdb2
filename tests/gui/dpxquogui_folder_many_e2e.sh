#!/usr/bin/env bash
# dpxquogui_folder_many_e2e.sh DPXQUOGUI XDND_SOURCE SAMPLES
#
# Folder windows of thousands of sequences, on the X display in DISPLAY (run
# it under with_xvfb.sh). The window draws only the sequences on screen: a
# folder of 8,000 two-frame sequences, each with a gap and so each shown
# open, stays up, and scrolled near its end it shows the strips and
# pictures of the sequences there; a folder of 10,000 sequences without
# problems stays up with DPXQUOGUI_LOG set (the log once drew every
# sequence), and the log holds every sequence's report text.
set -uo pipefail

timeout=60 # seconds for any one thing to happen; normally it takes far less
# The 26,000 small files are made and removed in memory where there is
# /dev/shm: on a busy disk removing them alone takes a minute.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
source "$(dirname "$0")/e2e_common.sh" dpxquogui_folder_many "$1" "$2" "$3"

# sequences DIR COUNT FRAME...: COUNT sequences s00000_####.dpx ... in DIR,
# each with the frame numbers given, every file a copy of a small sample
# (one split of COUNT copies per frame number writes them all).
sample="$samples/ffmpeg_luma8_le.dpx"
size=$(stat -c %s "$sample")
sequences() {
    local dir=$1 count=$2 number
    shift 2
    mkdir -p "$dir"
    for number in "$@"; do
        yes "$sample" | head -n "$count" | xargs -d '\n' cat |
            split -b "$size" -d -a 5 --additional-suffix="_$number.dpx" - "$dir/s"
    done
}

# Frames 1 and 3 of 8,000 sequences; in the last 400 frame 3 holds only
# its header, the only truncated frames of the folder.
gaps=$(real_dir "$work/files/gaps")
sequences "$gaps" 8000 0001 0003
truncate -s 1664 "$gaps"/s07[6-9]??_0003.dpx
clean=$(real_dir "$work/files/clean")
sequences "$clean" 10000 0001

run=$(real_dir "$work/run")
cd "$run" || fail "no working directory"
start "$gaps"
eventually has_line "opened folder $gaps: 8000 sequences, 16000 frames, 8400 problems" || fail "no console line for the folder"
# The first sequences' strips: fine green and the missing frame grey; the
# truncated frames are far below.
eventually at_least 500 0 0 1280 720 110 110 110 || fail "no strip in the folder window"
at_least 1 0 0 1280 720 255 140 0 && fail "a truncated frame shows before scrolling"
sleep 2
kill -0 "$pid" 2>/dev/null || fail "the program ended with the folder of 8,000 sequences open"

# A click near the foot of the window's scroll bar, above the resize grip
# (the window starts at 90, 40 and is 960 x 600), moves the list to about
# 97 % of its length: strips with a truncated frame orange, and pictures
# of those frames, blue where their lines are missing.
"$tool" click "$title" 1043 618 || fail "click on the scroll bar"
eventually at_least 200 0 0 1280 720 255 140 0 || fail "no truncated frame in the strips after scrolling"
eventually at_least 2000 0 0 1280 720 0 0 240 || fail "no picture of a truncated frame after scrolling"
stop

export DPXQUOGUI_LOG="$run/log.txt"
start "$clean"
eventually has_line "opened folder $clean: 10000 sequences, 10000 frames, 0 problems" || fail "no console line for the clean folder"
eventually test -s log.txt || fail "no log of the window"
sleep 2
kill -0 "$pid" 2>/dev/null || fail "the program ended with the folder of 10,000 sequences open and logged"
[ "$(grep -c '^Verdict: OK$' log.txt)" -eq 10000 ] || fail "not 10,000 verdicts in the log"
grep -Fxq "$clean/s09999_####.dpx" log.txt || fail "no pattern of the last sequence in the log"
stop
echo "dpxquogui with folders of many sequences: passed"
