#!/usr/bin/env bash
# Prints what the store of dpxquoseq (--db) costs and saves, with the files
# in the page cache:
#  - COUNT sparse full-size frames (2048 x 1556 10-bit RGB, 12.7 MB each but
#    only the header written): a first check without --db, a first check
#    with --db into an empty store (goal: within 15 % of the one without),
#    and a re-check of the unchanged frames with --db (goal: at least 5x
#    faster than the first check without --db);
#  - SUMS such frames with --checksum xxh128: a check that reads every byte
#    again, against a re-check with --db that takes the checksums from the
#    store (goal: at least 50x faster);
#  - the size of the store per frame (goal: under 400 bytes).
# Best wall time of three runs after a warm-up, with the processor time
# (user + system) of that run. Everything is made in a temporary directory
# that is removed at the end. Not a test: it judges nothing.
# With cold, the page cache is emptied before each timed run (as root: the
# files' metadata and headers then come from the disk, as on a check of
# storage not touched since the last one).
#   bench/seq_store_bench.sh [path of dpxquoseq] [COUNT] [SUMS] [cold]
#   (default: an optimised build in build-bench-seq/, 100000 frames, 2000 frames)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh bench

count=${2:-100000}
sums=${3:-2000}
source bench/make_set.sh
bench_seq_program "${1:-}"
bench_work
bench_header
drop_caches() {
    sync
    echo 3 >/proc/sys/vm/drop_caches
}
if [ "${4:-}" = cold ]; then
    drop_caches || { echo "cold needs root: cannot empty the page cache" >&2; exit 1; }
    bench_before=drop_caches
fi

# timed NAME COMMAND...: the best of three runs, its wall time left in $best.
timed() {
    local name=$1
    shift
    best_of_three /dev/null "$@"
    awk -v name="$name" -v w="$best" -v cpu="$best_cpu" 'BEGIN {
        printf "  %-44s wall %7.2f s   cpu %7.2f s\n", name, w, cpu }'
}

ratio() { # label, numerator time, denominator time, goal
    awk -v l="$1" -v a="$2" -v b="$3" -v goal="$4" 'BEGIN {
        printf "  %-60s %7.2f (goal %s)\n", l, (b > 0 ? a / b : 0), goal }'
}

make_set "$work/frames" "$count" "$frame_size"
make_set "$work/sums" "$sums" "$frame_size"
fresh="rm -f '$work/fresh.db' '$work/fresh.db-wal' '$work/fresh.db-shm'"

echo "load average before: $(cut -d ' ' -f 1-3 /proc/loadavg)${bench_before:+; page cache emptied before each run}"
echo "$count frames, headers:"
timed "first check, no --db" "$seq_program" "$work/frames"
plain=$best
timed "first check, --db into an empty store" sh -c "$fresh; exec '$seq_program' --db '$work/fresh.db' '$work/frames'"
first=$best
"$seq_program" --db "$work/store.db" "$work/frames" >/dev/null || true
timed "re-check, --db, nothing changed" "$seq_program" --db "$work/store.db" "$work/frames"
again=$best
ratio "first check with --db / without" "$first" "$plain" "at most 1.15"
ratio "first check without --db / re-check with --db" "$plain" "$again" "at least 5"
awk -v bytes="$(stat -c %s "$work/store.db")" -v n="$count" 'BEGIN {
    printf "  %-60s %7.0f (goal under 400)\n", "store bytes per frame", bytes / n }'

echo "$sums frames, --checksum xxh128:"
timed "reading every byte, no --db" "$seq_program" --checksum xxh128 "$work/sums"
read_all=$best
"$seq_program" --checksum xxh128 --db "$work/sums.db" "$work/sums" >/dev/null || true
timed "re-check, --db, nothing changed" "$seq_program" --checksum xxh128 --db "$work/sums.db" "$work/sums"
ratio "reading again / re-check with --db" "$read_all" "$best" "at least 50"
