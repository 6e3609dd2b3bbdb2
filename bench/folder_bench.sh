#!/usr/bin/env bash
# Prints what the folder window of dpxquogui costs, with the files in the
# page cache (frames of ImageMagick's 2048 x 1556 10-bit RGB header, made
# sparse at their full size of 12.7 MB):
#  - the scan of 100,000 frames by the folder window's driver against
#    dpxquoseq on the same folder, alternately, best of three each
#    (goal: 80 % of dpxquoseq's speed or more);
#  - drawing the window of one sequence of 1,000,000 frames (held in memory,
#    a Dear ImGui context without a display) at three zooms, wall and
#    processor time per frame (goal: under 5 ms);
#  - the whole program on Xvfb with a folder of 1,000,000 frames on its
#    command line: peak resident memory once the scan is done (goal: under
#    400 MB) beside that of the program with nothing open (the software
#    OpenGL driver takes most of it), the resident memory after its folder
#    window is closed, and how
#    long the program takes to end when it is closed during a scan (goal:
#    within 1 s).
# Everything is made in a temporary directory that is removed at the end
# (about 2 GB of disk blocks and 1.1 million inodes). Not a test: it judges
# nothing.
#   bench/folder_bench.sh [frames of the large folder, default 1000000]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh bench

million=${1:-1000000}
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DDPXQ_GUI=ON -DDPXQ_TESTS=ON >/dev/null
cmake --build build-bench -j 2 --target dpxquogui dpxquoseq xdnd_source folder_bench >/dev/null
gui=$(realpath build-bench/src/gui/dpxquogui)
seq_program=$(realpath build-bench/src/seqcheck/dpxquoseq)
tool=$(realpath build-bench/tests/xdnd_source)
folder_bench=$(realpath build-bench/bench/folder_bench)
title="DPX Quorvelix"

source bench/make_set.sh
bench_work
bench_header

echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
make_set "$work/hundred" 100000 "$frame_size"
"$folder_bench" scan "$work/hundred" "$seq_program"
rm -rf "$work/hundred"
"$folder_bench" draw 1000000

make_set "$work/million" "$million" "$frame_size"
find "$work/million" >/dev/null

# The program on a display of its own: the folder on its command line.
display_run() {
    mkdir -p "$work/run" && cd "$work/run"
    rm -f out.txt
    "$gui" >out.txt 2>err.txt &
    local pid=$! start
    "$tool" wait "$title"
    sleep 1
    awk '/VmRSS/ { printf "resident memory with nothing open: %.1f MB\n", $2 * 1024 / 1e6 }' "/proc/$pid/status"
    "$tool" close "$title"
    wait "$pid" || true

    "$gui" "$work/million" >out.txt 2>err.txt &
    pid=$!
    "$tool" wait "$title"
    start=$(date +%s.%N)
    until grep -q '^opened folder' out.txt; do sleep 0.1; done
    sleep 1
    awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "scan of the large folder in the program: %.1f s (to the console line, plus 1 s)\n", e - s - 1 }'
    awk '/VmHWM/ { printf "peak resident memory with %s frames open: %.1f MB\n", "'"$million"'", $2 * 1024 / 1e6 }' "/proc/$pid/status"
    # The folder window's close button: its top right corner (the window
    # starts at 90, 40 and is 760 wide).
    "$tool" click "$title" 838 49
    sleep 2
    awk '/VmRSS/ { printf "resident memory after the folder window was closed: %.1f MB\n", $2 * 1024 / 1e6 }' "/proc/$pid/status"
    "$tool" close "$title"
    wait "$pid" || true

    "$gui" "$work/million" >out.txt 2>err.txt &
    pid=$!
    "$tool" wait "$title"
    sleep 1
    grep -q '^opened folder' out.txt && echo "(the scan ended before the close)"
    start=$(date +%s.%N)
    "$tool" close "$title"
    wait "$pid"
    local status=$?
    awk -v s="$start" -v e="$(date +%s.%N)" -v st="$status" 'BEGIN { printf "closed during the scan: ended after %.2f s with status %d\n", e - s, st }'
    cd - >/dev/null
}
export -f display_run
export work gui tool title million
bash tests/gui/with_xvfb.sh bash -c display_run
