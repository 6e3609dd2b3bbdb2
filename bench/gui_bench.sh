#!/usr/bin/env bash
# Prints what dpxquogui costs when files are dropped onto it, on a private X
# display (Xvfb, Mesa software OpenGL), with every file in the page cache:
#  - drop to picture of a 4096 x 3112 10-bit RGB frame (50 MB), five drops
#    in one program (drop_bench: the work set, the inspector window and the
#    binding, timed inside; the first drop also pays for the first use of
#    the drawing code, and the time of the drop protocol is not counted);
#  - peak resident memory (VmHWM) of the whole program after 8 drops of one
#    300 MiB frame (8 names for it), after 3 files of 10 KB whose headers
#    claim 16384 x 16384 pixels, after 300 header-only files of 2 KB that
#    claim as much (goal: under 300 MB), after 4 sparse files declaring
#    512 MiB of user data each and 3 links to /proc/self/pagemap (goal:
#    under 200 MB), and with nothing dropped, the files dropped from outside
#    onto a running dpxquogui;
#  - a 4 KB sparse file of 16 GiB whose header claims 1024 x 2147483647:
#    from its drop to the first draw of its window (goal: within 1 s; the
#    thumbnail is made meanwhile), and from the close to the end of the
#    program (goal: within 2 s).
# Not a test: it judges nothing.
#   bench/gui_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh bench

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DDPXQ_GUI=ON -DDPXQ_TESTS=ON >/dev/null
cmake --build build-bench -j 2 --target dpxquogui xdnd_source make_frame drop_bench >/dev/null
gui=$(realpath build-bench/src/gui/dpxquogui)
tool=$(realpath build-bench/tests/xdnd_source)
make_frame=$(realpath build-bench/bench/make_frame)
drop_bench=$(realpath build-bench/bench/drop_bench)
title="DPX Quorvelix"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# 4096 x 3112 10-bit RGB, all bits set: a white picture.
"$make_frame" "$work/white.dpx" 50 10 1 4096 3112 0 255
# 8192 x 6400 16-bit RGB: 300 MiB of data.
"$make_frame" "$work/big.dpx" 50 16 1 8192 6400
for i in 1 2 3 4 5 6 7 8; do ln "$work/big.dpx" "$work/big.$i.dpx"; done
for i in 1 2 3; do "$make_frame" "$work/claim.$i.dpx" 50 10 1 16384 16384 10240; done
cat "$work"/*.dpx >/dev/null # into the page cache
# Files that claim or declare far more than they hold, apart: never cat them.
mkdir "$work/hostile"
for i in $(seq -w 1 300); do "$make_frame" "$work/hostile/header.$i.dpx" 50 10 1 16384 16384 2048; done
for i in 1 2 3 4; do
    "$make_frame" "$work/hostile/user.$i.dpx" 50 10 1 32 16
    printf '\x20\x00\x00\x20' | dd of="$work/hostile/user.$i.dpx" bs=1 seek=32 conv=notrunc status=none # 512 MiB + 32
    truncate -s $((2048 + 32 + 512 * 1024 * 1024)) "$work/hostile/user.$i.dpx"
done
for i in 1 2 3; do ln -s /proc/self/pagemap "$work/hostile/pagemap.$i.dpx"; done
"$make_frame" "$work/hostile/sparse.dpx" 50 10 1 1024 2147483647 2048
truncate -s 16G "$work/hostile/sparse.dpx"

# run NAME FILES...: starts dpxquogui, drops FILES in one drag, waits until
# the console has a line for every file and the program has read nothing
# more for a second (the thumbnails are made), prints the peak resident
# memory and closes it.
run() {
    local name=$1 pid hwm
    shift
    mkdir -p "$work/run" && cd "$work/run"
    "$gui" >out.txt 2>err.txt &
    pid=$!
    "$tool" wait "$title"
    [ $# -gt 0 ] && "$tool" drop "$title" "$@"
    until [ "$(grep -c '^created workset' out.txt)" -eq $# ]; do sleep 0.1; done
    local last="" now
    while now=$(awk '/^rchar/ { print $2 }' "/proc/$pid/io") && [ "$now" != "$last" ]; do
        last=$now
        sleep 1
    done
    hwm=$(awk '/VmHWM/ { print $2 }' "/proc/$pid/status")
    "$tool" close "$title"
    wait "$pid" || true
    cd - >/dev/null
    printf "%-48s peak RSS %7.1f MB\n" "$name" "$(awk -v k="$hwm" 'BEGIN { print k * 1024 / 1e6 }')"
}

ms() { echo $(($(date +%s%N) / 1000000)); }

# first_draw FILE: starts dpxquogui, drops FILE, and prints the time until
# the title bar of its window (active colour) is on the screen, then the
# time from the close to the end of the program.
first_draw() {
    local pid before dropped drawn closed
    mkdir -p "$work/run" && cd "$work/run" && rm -f imgui.ini
    "$gui" >out.txt 2>err.txt &
    pid=$!
    "$tool" wait "$title"
    before=$(ms)
    "$tool" drop "$title" "$1"
    dropped=$(ms)
    until [ "$("$tool" count "$title" 75 21 585 37 41 74 122)" -gt 5000 ]; do :; done
    drawn=$(ms)
    "$tool" close "$title"
    wait "$pid" || true
    closed=$(ms)
    cd - >/dev/null
    printf "%-48s first draw %5d ms after the drop (%d ms after it ended), exit %5d ms after the close\n" \
        "16 GiB sparse, 1024 x 2147483647" $((drawn - before)) $((drawn - dropped)) $((closed - drawn))
}

bench() {
    echo "drop to picture, 4096 x 3112 10-bit RGB:"
    (cd "$work" && "$drop_bench" white.dpx 5 | grep "^drop" | sed "s/^/  /")
    run "nothing dropped"
    run "8 drops of one 300 MiB frame" "$work"/big.?.dpx
    run "3 files claiming 16384 x 16384 (10 KB)" "$work"/claim.?.dpx
    run "300 header-only files claiming 16384 x 16384" "$work"/hostile/header.*.dpx
    run "4 x 512 MiB user data, 3 x /proc/self/pagemap" "$work"/hostile/user.?.dpx "$work"/hostile/pagemap.?.dpx
    first_draw "$work/hostile/sparse.dpx"
}
export -f run bench ms first_draw
export gui tool title work drop_bench
echo "load average before: $(cut -d ' ' -f 1-3 /proc/loadavg) on $(nproc) cores"
tests/gui/with_xvfb.sh bash -c bench
echo "load average after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
