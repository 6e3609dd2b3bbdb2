#!/usr/bin/env bash
# Prints what the HTML and CSV reports of dpxquoseq cost over a large
# delivery: COUNT sparse full-size frames (2048 x 1556 10-bit RGB, only the
# header written) in one directory with 1,000 scattered faults (250 missing,
# 250 truncated, 250 not DPX files, 250 of another width), in the page
# cache. It times the check alone and the check writing --html and --csv
# (best of three runs after a warm-up each), and prints the time the
# reports add against the check's time, and the size of each report
# (goals: the HTML under 5 MB, written in under 10 % of the check's time).
# Everything is made in a temporary directory that is removed at the end.
# Not a test: it judges nothing.
#   bench/seq_report_bench.sh [path of dpxquoseq] [frames]
#   (default: an optimised build in build-bench-seq/, 1000000 frames)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh bench

count=${2:-1000000}
source bench/make_set.sh
bench_seq_program "${1:-}"
bench_work
bench_header

dir="$work/delivery"
make_set "$dir" "$count" "$frame_size"
# The faults: every (count / 1000)th frame, in turn missing, truncated to
# its header, not a DPX file, and 4 pixels wider (big-endian width at 772).
perl -e 'my ($dir, $count) = @ARGV; my $step = int($count / 1000);
    for my $k (0 .. 999) {
        my $path = sprintf("%s/frame_%07d.dpx", $dir, $k * $step + int($step / 2));
        my $kind = $k % 4;
        if ($kind == 0) { unlink $path or die "$path: $!"; }
        elsif ($kind == 1) { truncate($path, 2048) or die "$path: $!"; }
        elsif ($kind == 2) { open(my $o, ">", $path) or die; print $o "not a frame\n"; close $o; }
        else { open(my $f, "+<:raw", $path) or die; seek($f, 772, 0); read($f, my $w, 4);
               seek($f, 772, 0); print $f pack("N", unpack("N", $w) + 4); close $f; }
    }' "$dir" "$count"

best_of_three "$work/out" "$seq_program" "$dir"
check=$best check_cpu=$best_cpu
best_of_three "$work/out" "$seq_program" --html "$work/report.html" --csv "$work/frames.csv" "$dir"
both=$best both_cpu=$best_cpu
awk -v n="$count" -v c="$check" -v cc="$check_cpu" -v b="$both" -v bc="$both_cpu" \
    -v html="$(stat -c %s "$work/report.html")" -v csv="$(stat -c %s "$work/frames.csv")" 'BEGIN {
    printf "%d frames, 1000 faults\n", n
    printf "check alone          wall %7.2f s  cpu %7.2f s\n", c, cc
    printf "check + HTML + CSV   wall %7.2f s  cpu %7.2f s\n", b, bc
    printf "reports add          wall %7.2f s (%.1f %% of the check)  cpu %7.2f s (%.1f %%)\n",
           b - c, 100 * (b - c) / c, bc - cc, 100 * (bc - cc) / cc
    printf "HTML report %.2f MB, CSV report %.1f MB\n", html / 1048576, csv / 1048576 }'
# The HTML report alone, for its share of the added time.
best_of_three "$work/out" "$seq_program" --html "$work/report.html" "$dir"
awk -v c="$check" -v cc="$check_cpu" -v h="$best" -v hc="$best_cpu" 'BEGIN {
    printf "HTML alone adds      wall %7.2f s (%.1f %% of the check)  cpu %7.2f s (%.1f %%)\n",
           h - c, 100 * (h - c) / c, hc - cc, 100 * (hc - cc) / cc }'
