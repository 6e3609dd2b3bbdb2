#!/usr/bin/env bash
# Prints what dpxquoseq --checksum costs against the tools that compute the
# same checksums one file at a time, side by side in one run, with the files
# in the page cache:
#  - 200 frames of 2048 x 1556 10-bit RGB (12.7 MB each, ImageMagick's):
#    throughput of coreutils' md5sum and of dpxquoseq --checksum md5, of
#    xxhsum -H2 and of dpxquoseq --checksum xxh128, and of dpxquoseq
#    --checksum md5 --manifest against --checksum md5 alone; best wall time
#    of three runs after a warm-up, with the processor time (user + system)
#    of that run, which suffers much less than the wall time on a machine
#    shared with other work;
#  - peak resident memory of --checksum md5 over those frames and over 50
#    frames of 4096 x 3112 (51 MB each): the same within 10 MB is the goal.
# Everything is made in a temporary directory that is removed at the end
# (about 5 GB). Not a test: it judges nothing.
#   bench/seq_checksum_bench.sh [path of dpxquoseq]
#   (default: an optimised build in build-bench-dpxquoseq/)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh bench

source bench/make_set.sh
bench_seq_program "${1:-}"
bench_work

# make_set DIR COUNT WIDTH HEIGHT, in place of make_set.sh's: COUNT frames
# DIR/frame_0000.dpx ..., each with a picture of its own (one pixel differs),
# so that none is a repeat.
make_set() {
    local dir=$1 count=$2 i
    mkdir -p "$dir"
    convert -size "$3x$4" gradient:red-blue -type TrueColor -depth 10 "$work/frame.dpx"
    for ((i = 0; i < count; i++)); do
        cp "$work/frame.dpx" "$dir/frame_$(printf %04d $i).dpx"
        printf '%04d' $i | dd of="$dir/frame_$(printf %04d $i).dpx" bs=1 seek=$((8192 + 4 * i)) conv=notrunc status=none
    done
    cat "$dir"/*.dpx >/dev/null # into the page cache
}

# timed NAME COMMAND...: the best wall time of three runs after a warm-up, as
# MB/s over the set, with the processor time of that run; the best wall time
# stays in $best for the ratios.
timed() {
    local name=$1 best_cpu
    shift
    best_of_three /dev/null "$@"
    awk -v name="$name" -v w="$best" -v cpu="$best_cpu" -v bytes="$set_bytes" 'BEGIN {
        printf "  %-36s wall %6.2f s  %7.0f MB/s   cpu %6.2f s  %7.0f MB per cpu-second\n",
               name, w, bytes / w / 1e6, cpu, bytes / cpu / 1e6 }'
}

ratio() { # label, numerator time, denominator time, goal
    awk -v l="$1" -v a="$2" -v b="$3" -v goal="$4" 'BEGIN {
        printf "  %-60s %5.2f (goal %s)\n", l, a / b, goal }'
}

peak() { # the peak resident memory of dpxquoseq --checksum md5 over a set, in MB
    /usr/bin/time -v -o "$work/time" "$seq_program" --checksum md5 "$1" >/dev/null 2>&1 || true
    sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time" | awk '{ printf "%.1f", $1 / 1024 }'
}

echo "dpxquoseq: $seq_program, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
make_set "$work/2k" 200 2048 1556
set_bytes=$(cat "$work"/2k/*.dpx | wc -c)
echo "200 frames of $(stat -c %s "$work/2k/frame_0000.dpx") bytes:"
timed "md5sum" md5sum "$work"/2k/*.dpx
md5sum_time=$best
timed "dpxquoseq --checksum md5" "$seq_program" --checksum md5 "$work/2k"
md5_time=$best
timed "xxhsum -H2" xxhsum -H2 "$work"/2k/*.dpx
xxhsum_time=$best
timed "dpxquoseq --checksum xxh128" "$seq_program" --checksum xxh128 "$work/2k"
xxh_time=$best
"$seq_program" --checksum md5 --write-manifest "$work/2k.md5" "$work/2k" >/dev/null
timed "dpxquoseq --checksum md5 --manifest" "$seq_program" --checksum md5 --manifest "$work/2k.md5" "$work/2k"
manifest_time=$best
ratio "throughput of --checksum md5 / md5sum" "$md5sum_time" "$md5_time" ">= 1.7"
ratio "throughput of --checksum xxh128 / xxhsum -H2" "$xxhsum_time" "$xxh_time" ">= 1.5"
ratio "time of --checksum md5 --manifest / --checksum md5" "$manifest_time" "$md5_time" "<= 1.10"

small=$(peak "$work/2k")
rm -rf "$work/2k"
make_set "$work/4k" 50 4096 3112
large=$(peak "$work/4k")
echo "peak resident memory of --checksum md5: $small MB with 12.7 MB frames, $large MB with" \
     "$(stat -c %s "$work/4k/frame_0000.dpx") byte frames (goal: within 10 MB)"
