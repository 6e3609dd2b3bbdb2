#!/usr/bin/env bash
# Prints the peak resident memory of dpxquogui on Xvfb with a folder of
# two-frame sequences, each with a gap (so each one a problem, its section
# open, with its filmstrip): frames of ImageMagick's 2048 x 1556 10-bit RGB
# header holding only the header, whose pictures are the blue fill of 192 x
# 144 pixels. For each size of folder: the peak once the check is done and
# the window has drawn for 10 s, then after the window was scrolled down its
# whole list in 20 clicks on its scroll bar (each showing sequences that no
# picture was made for yet), then the program's exit status. The goal: under
# 300 MB with 10,000 sequences. Not a test: it judges nothing.
#   bench/folder_problems_bench.sh [DPXQUOGUI [SEQUENCES...]]
# Without DPXQUOGUI, the program of an optimised build in build-bench/, made
# first; the drag tool is XDND_SOURCE, else build-bench's. The sizes default
# to 5,000 and 10,000.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh bench

if [ $# -eq 0 ]; then
    cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DDPXQ_GUI=ON -DDPXQ_TESTS=ON >/dev/null
    cmake --build build-bench -j 2 --target dpxquogui xdnd_source >/dev/null
fi
gui=$(realpath "${1:-build-bench/src/gui/dpxquogui}")
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(5000 10000)
tool=$(realpath "${XDND_SOURCE:-build-bench/tests/xdnd_source}")
title="DPX Quorvelix"

source bench/make_set.sh
bench_work
bench_header

# two_frame_sequences DIR COUNT: frames 1 and 3 of COUNT sequences
# s00000_####.dpx ... in DIR, every file the header alone.
two_frame_sequences() {
    local dir=$1 count=$2 number
    mkdir -p "$dir"
    for number in 0001 0003; do
        { yes "$work/header.dpx" || true; } | head -n "$count" | xargs -d '\n' cat |
            split -b 2048 -d -a 5 --additional-suffix="_$number.dpx" - "$dir/s"
    done
}

# The program on a display of its own with the folder on its command line.
display_run() {
    local dir=$1 count=$2 pid status y
    mkdir -p "$work/run" && cd "$work/run"
    rm -f out.txt imgui.ini
    "$gui" "$dir" >out.txt 2>err.txt &
    pid=$!
    "$tool" wait "$title"
    until grep -q '^opened folder' out.txt || ! kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
    sleep 10
    if kill -0 "$pid" 2>/dev/null; then
        awk -v n="$count" '/VmHWM/ { printf "%s sequences: peak resident memory after 10 s: %.1f MB\n", n, $2 * 1024 / 1e6 }' "/proc/$pid/status"
        # The scroll bar of the folder window (at 90, 40, 760 x 600) runs
        # from about y = 64 to 620 above the resize grip.
        for y in $(seq 64 28 620) 618; do
            "$tool" click "$title" 843 "$y" >/dev/null 2>&1 || break
            sleep 1
        done
        sleep 2
        kill -0 "$pid" 2>/dev/null &&
            awk -v n="$count" '/VmHWM/ { printf "%s sequences: peak resident memory after scrolling down: %.1f MB\n", n, $2 * 1024 / 1e6 }' "/proc/$pid/status"
    fi
    kill -0 "$pid" 2>/dev/null && "$tool" close "$title"
    status=0
    wait "$pid" || status=$?
    echo "$count sequences: exit status $status$(grep -m 1 -o 'Assertion.*failed' err.txt | sed 's/^/, /')"
    cd - >/dev/null
}
export -f display_run
export work gui tool title

echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for count in "${sizes[@]}"; do
    two_frame_sequences "$work/folder$count" "$count"
    bash tests/gui/with_xvfb.sh bash -c "display_run $work/folder$count $count"
    rm -rf "$work/folder$count"
done
