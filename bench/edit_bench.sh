#!/usr/bin/env bash
# Prints what dpxquoedit costs over a large sequence, with the files in the
# page cache: 100,000 header-only frames (ImageMagick's 2048-byte header),
# each run writing one text field (creator) and stamping the time code
# (--timecode-from at 24 frames per second), with its journal. For three
# runs after a warm-up (each run writes other values than the one before, so
# that every frame changes): wall time, frames per second, processor time
# per frame, peak resident memory and the journal's size; then the same for
# an undo of the last journal. The goals: 20,000 frames a second, a journal
# under 60 MB, memory that does not grow with the frames (the journal is
# streamed, not held). Not a test: it judges nothing.
#   bench/edit_bench.sh [path of dpxquoedit] [frames]
#   (default: an optimised build in build-bench-dpxquoedit/, 100000 frames)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh bench

count=${2:-100000}
source bench/make_set.sh
bench_program dpxquoedit "${1:-}"
bench_work
bench_header
make_set "$work/reel" "$count" 2048
find "$work/reel" -type f -exec cat {} + >/dev/null # into the page cache

# run NAME JOURNAL ARGS...: one run of dpxquoedit with its journal, and its
# figures on one line (none for the warm-up).
run() {
    local name=$1 journal=$2 wall user sys rss
    shift 2
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$program" "$@" >"$work/out" 2>"$work/err" ||
        { cat "$work/err" >&2; exit 1; }
    [ "$name" = warm-up ] && return
    read -r wall user sys rss <"$work/time"
    awk -v name="$name" -v n="$count" -v w="$wall" -v u="$user" -v s="$sys" -v rss="$rss" \
        -v journal="$(stat -c %s "$journal")" 'BEGIN {
        printf "%-8s %7d frames  wall %6.2f s  %8.0f frames/s  cpu %5.1f us/frame  peak %6.1f MB  journal %6.1f MB\n",
               name, n, w, n / w, (u + s) * 1e6 / n, rss / 1024, journal / 1048576 }'
}

for i in 0 1 2 3; do
    name="edit $i"
    [ "$i" -eq 0 ] && name=warm-up
    run "$name" "$work/edit$i.journal" --journal "$work/edit$i.journal" --set "creator=Example Archive $i" \
        --timecode-from "0$i:00:00:00" --rate 24 "$work/reel"
done
run undo "$work/edit3.journal" --undo "$work/edit3.journal"
