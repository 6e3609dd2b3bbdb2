#!/usr/bin/env bash
# Prints how much processor time dpxquogui takes while nobody uses it: the
# program runs on a private X display (Xvfb, OpenGL drawn in software by
# Mesa) with an inspector window open for every sample file, is left alone
# for 3 seconds, and then its user and system time over 10 seconds is read
# from /proc. Not a test: it judges nothing.
#   bench/gui_idle_bench.sh [path of dpxquogui]   (default: a Release build in build-bench/)
set -euo pipefail
cd "$(dirname "$0")/.."

# On a display of its own: the script runs itself again under with_xvfb.sh.
if [ -z "${DPXQ_BENCH_DISPLAY:-}" ]; then
    bash scripts/install-deps.sh bench
    gui=${1:-}
    if [ -z "$gui" ]; then
        cmake -S . -B build-bench -DDPXQ_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
        cmake --build build-bench -j 2 --target dpxquogui >/dev/null
        gui=build-bench/src/gui/dpxquogui
    fi
    DPXQ_BENCH_DISPLAY=1 exec tests/gui/with_xvfb.sh bash "$0" "$(realpath "$gui")"
fi

gui=$1
settle=3
seconds=10
samples=("$PWD"/samples/*.dpx)
work=$(mktemp -d)
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

cd "$work"
"$gui" "${samples[@]}" >out.txt 2>err.txt &
pid=$!
sleep "$settle"
opened=$(grep -c '^created workset for ' out.txt || true)
[ "$opened" -eq ${#samples[@]} ] || { echo "only $opened of ${#samples[@]} files opened" >&2; cat err.txt >&2; exit 1; }

# Fields 14 and 15 of /proc/PID/stat: user and system time in clock ticks
# (the name in field 2 has no blanks here).
ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
before=$(ticks)
sleep "$seconds"
after=$(ticks)
hz=$(getconf CLK_TCK)
awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" -v n="${#samples[@]}" 'BEGIN {
    printf "dpxquogui idle with %d inspector windows: %.1f %% of one core over %d s (%d ticks of 1/%d s)\n",
           n, 100 * t / hz / s, s, t, hz }'
