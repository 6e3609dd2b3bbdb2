#!/usr/bin/env bash
# Prints what dpxquocui costs over a frame sequence: 200 frames of 2048 x 1556
# 10-bit RGB (hard links to one frame written by ImageMagick) and 200
# header-only files of 2048 bytes (the same frame's header), each set in one
# process with standard output to a file. For each set: wall time, files per
# second and peak resident memory, best of five runs with the files in the
# page cache. Then the frame through a pipe, which is read whole: wall time
# and peak resident memory. Not a test: it judges nothing.
#   bench/cui_bench.sh [path of dpxquocui]   (default: a Release build in build-bench/)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh bench

cui=${1:-}
if [ -z "$cui" ]; then
    cmake -S . -B build-bench -DDPXQ_GUI=OFF -DDPXQ_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build-bench -j 2 --target dpxquocui >/dev/null
    cui=build-bench/src/cui/dpxquocui
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/frames" "$work/headers"
convert -size 2048x1556 gradient:red-blue -type TrueColor -depth 10 "$work/frame.dpx"
head -c 2048 "$work/frame.dpx" >"$work/header.dpx"
for i in $(seq -w 1 200); do
    ln "$work/frame.dpx" "$work/frames/frame.$i.dpx"
    ln "$work/header.dpx" "$work/headers/header.$i.dpx"
done

runs=5
# run_set SET: dpxquocui over the files in $work/SET.
run_set() { /usr/bin/time -f %M -o "$work/rss" "$cui" "$work/$1"/*.dpx >"$work/out.txt" 2>/dev/null; }
# run_pipe: dpxquocui on the frame through a pipe.
run_pipe() { cat "$work/frame.dpx" | /usr/bin/time -f %M -o "$work/rss" "$cui" /dev/stdin >"$work/out.txt" 2>/dev/null; }

# repeat COMMAND...: runs it $runs times; sets best (wall seconds of the
# fastest run) and best_rss (the largest peak RSS in KB).
repeat() {
    local start end wall rss
    best="" best_rss=0
    for _ in $(seq $runs); do
        start=$EPOCHREALTIME
        "$@"
        end=$EPOCHREALTIME
        wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')
        rss=$(tail -n 1 "$work/rss")
        if [ -z "$best" ] || awk -v w="$wall" -v b="$best" 'BEGIN { exit !(w < b) }'; then best=$wall; fi
        if [ "$rss" -gt "$best_rss" ]; then best_rss=$rss; fi
    done
}

# measure SET: prints one line of figures for the files in $work/SET.
measure() {
    local set=$1
    repeat run_set "$set"
    awk -v set="$set" -v w="$best" -v rss="$best_rss" -v bytes="$(stat -c %s "$work/out.txt")" 'BEGIN {
        printf "%-8s 200 files  wall %7.1f ms  %8.0f files/s  peak RSS %6.1f MB  report %5.1f MB\n",
               set, w * 1000, 200 / w, rss / 1024, bytes / 1048576 }'
    echo "$best" >"$work/$set.wall"
}

# measure_pipe: prints one line of figures for the frame through a pipe.
measure_pipe() {
    repeat run_pipe
    awk -v w="$best" -v rss="$best_rss" 'BEGIN {
        printf "pipe     1 frame    wall %7.1f ms                     peak RSS %6.1f MB\n", w * 1000, rss / 1024 }'
}

echo "dpxquocui: $cui"
echo "frame: $(stat -c %s "$work/frame.dpx") bytes; best of $runs runs, peak RSS the largest of them"
measure frames
measure headers
measure_pipe
awk -v f="$(cat "$work/frames.wall")" -v h="$(cat "$work/headers.wall")" \
    'BEGIN { printf "frames / headers wall time: %.2f\n", f / h }'
