#!/usr/bin/env bash
# Prints what dpxquoseq costs over large sequences, with the files in the
# page cache:
#  - 100,000 sparse full-size frames (2048 x 1556 10-bit RGB, 12.7 MB each
#    but only the header written) and 100,000 header-only files of 2048
#    bytes (each of them truncated, so every one is listed): frames per
#    second in text and in JSON mode, and in text mode with the built-in
#    fadgi profile beside the run without one, best of three runs after a
#    warm-up;
#  - 100,000 header-only files whose width differs on every frame, so that
#    each frame is a format change of its own: the same figures, and their
#    time against the header-only files that are all alike (the analysis
#    must stay linear: goal, at most twice that time);
#  - 1,000,000 sparse frames in ten directories of 100,000: peak resident
#    memory in text and JSON mode, against the goal of 64 MiB + 200 bytes
#    per frame.
# The header is ImageMagick's. Everything is made in a temporary directory
# that is removed at the end (about 6 GB of disk blocks and 1.2 million
# inodes at the peak). Not a test: it judges nothing.
#   bench/seq_bench.sh [path of dpxquoseq] [frames of the memory run]
#   (default: an optimised build in build-bench-dpxquoseq/, 1000000 frames; 0 skips it)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh bench

million=${2:-1000000}
source bench/make_set.sh
bench_seq_program "${1:-}"
bench_work
bench_header

# make_widths DIR COUNT: COUNT header-only files whose width (big-endian at
# byte 772) is 2048 + the frame's index, written by one perl process.
make_widths() {
    local dir=$1 count=$2
    mkdir -p "$dir"
    perl -e 'my ($header, $dir, $count) = @ARGV;
        open(my $in, "<:raw", $header) or die "$header: $!"; local $/; my $h = <$in>; close $in;
        for my $i (0 .. $count - 1) {
            substr($h, 772, 4) = pack("N", 2048 + $i);
            open(my $out, ">:raw", sprintf("%s/frame_%07d.dpx", $dir, $i)) or die "$dir: $!";
            print $out $h; close $out;
        }' "$work/header.dpx" "$dir" "$count"
}

# speed SET COUNT OPTIONS...: the best wall time of three runs after one
# warm-up, as frames per second, with the processor time (user + system) of
# that run per frame: on a machine shared with other work the wall time
# suffers, the processor time much less.
speed() {
    local set=$1 count=$2 best best_cpu
    shift 2
    best_of_three "$work/out" "$seq_program" "$@" "$work/$set"
    awk -v set="$set" -v mode="${*:-text}" -v w="$best" -v cpu="$best_cpu" -v n="$count" \
        -v bytes="$(stat -c %s "$work/out")" 'BEGIN {
        printf "%-12s %7d frames  %-17s wall %6.2f s  %7.0f frames/s  cpu %5.1f us/frame  report %7.1f KB\n",
               set, n, mode, w, n / w, cpu * 1e6 / n, bytes / 1024 }'
    echo "$best $best_cpu" >"$work/speed.$set.${1:-text}"
}

# memory SET COUNT OPTIONS...: peak resident memory of one run.
memory() {
    local set=$1 count=$2 rss
    shift 2
    /usr/bin/time -v -o "$work/time" "$seq_program" "$@" "$work/$set" >"$work/out" 2>/dev/null || true
    rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time")
    awk -v set="$set" -v mode="${*:-text}" -v rss="$rss" -v n="$count" \
        -v wall="$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time")" 'BEGIN {
        goal = 64 * 1048576 + 200 * n
        printf "%-8s %7d frames  %-15s peak RSS %7.1f MiB  goal %7.1f MiB  %5.1f bytes/frame above 64 MiB  wall %s\n",
               set, n, mode, rss / 1024, goal / 1048576, (rss * 1024 - 64 * 1048576) / n, wall }'
}

echo "dpxquoseq: $seq_program, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); frame: $frame_size bytes, ImageMagick's header"
make_set "$work/sparse" 100000 "$frame_size"
make_set "$work/headers-only" 100000 2048
make_widths "$work/widths" 100000
for set in sparse headers-only widths; do
    speed $set 100000
    speed $set 100000 --profile fadgi
    speed $set 100000 --json
done
for mode in text --json; do
    read -r same_wall same_cpu <"$work/speed.headers-only.$mode"
    read -r widths_wall widths_cpu <"$work/speed.widths.$mode"
    awk -v mode="$mode" -v sw="$same_wall" -v sc="$same_cpu" -v ww="$widths_wall" -v wc="$widths_cpu" 'BEGIN {
        printf "widths against headers-only, %-7s wall %.2fx  cpu %.2fx  (goal: at most 2x)\n", mode, ww / sw, wc / sc }'
done

if [ "$million" -gt 0 ]; then
    rm -rf "$work/sparse" "$work/headers-only" "$work/widths"
    per_dir=$((million / 10))
    for reel in 0 1 2 3 4 5 6 7 8 9; do
        make_set "$work/million/reel$reel" $per_dir "$frame_size"
    done
    memory million $((per_dir * 10))
    memory million $((per_dir * 10)) --json
fi
