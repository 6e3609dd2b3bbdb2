# make_set.sh - what the benchmarks share, sourced from the top of the
# repository: a scratch directory, the program to measure, the best of three
# runs, and large sets of frames. make_set expects work (bench_work) and
# work/header.dpx (bench_header).

# bench_work: a fresh scratch directory in work, removed when the script ends.
bench_work() {
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
}

# bench_header: ImageMagick's 2048 x 1556 10-bit RGB frame in work/frame.dpx,
# its size in frame_size and its 2048-byte header in work/header.dpx.
bench_header() {
    convert -size 2048x1556 gradient:red-blue -type TrueColor -depth 10 "$work/frame.dpx"
    frame_size=$(stat -c %s "$work/frame.dpx")
    head -c 2048 "$work/frame.dpx" >"$work/header.dpx"
}

# bench_program TARGET [PATH]: sets program to PATH made absolute, or without
# PATH to TARGET of an optimised build in build-bench-TARGET/; stops the
# script when there is no program there.
bench_program() {
    program=${2:-}
    if [ -z "$program" ]; then
        cmake -S . -B "build-bench-$1" -DDPXQ_GUI=OFF -DDPXQ_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
        cmake --build "build-bench-$1" -j 2 --target "$1" >/dev/null
        program=$(find "build-bench-$1/src" -type f -name "$1" -perm -u+x | head -n 1)
    fi
    program=$(realpath "$program")
    [ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }
}

# bench_seq_program [PATH]: bench_program for dpxquoseq, into seq_program.
bench_seq_program() {
    bench_program dpxquoseq "${1:-}"
    seq_program=$program
}

# best_of_three OUT COMMAND...: runs COMMAND once to warm up, then three times
# with its standard output in OUT; sets best to the best wall time and
# best_cpu to the processor time (user + system) of that run, in seconds.
# When bench_before names a command, it runs before each timed run, untimed.
bench_before=""
best_of_three() {
    local out=$1 wall cpu
    shift
    best=""
    best_cpu=""
    "$@" >"$out" 2>/dev/null || true
    for _ in 1 2 3; do
        if [ -n "$bench_before" ]; then $bench_before; fi
        /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >"$out" 2>/dev/null || true
        wall=$(tail -n 1 "$work/time" | awk '{ print $1 }')
        cpu=$(tail -n 1 "$work/time" | awk '{ print $2 + $3 }')
        if [ -z "$best" ] || awk -v w="$wall" -v b="$best" 'BEGIN { exit !(w < b) }'; then
            best=$wall
            best_cpu=$cpu
        fi
    done
}

# make_set DIR COUNT SIZE: COUNT files DIR/frame_0000000.dpx ... holding the
# 2048-byte header, then made SIZE bytes long (sparse) unless SIZE is 2048.
# One split over a file of COUNT headers writes them all in one process.
make_set() {
    local dir=$1 count=$2 size=$3 copies=1
    mkdir -p "$dir"
    cp "$work/header.dpx" "$work/headers"
    while [ $copies -lt "$count" ]; do
        cat "$work/headers" "$work/headers" >"$work/headers.2"
        mv "$work/headers.2" "$work/headers"
        copies=$((copies * 2))
    done
    head -c $((count * 2048)) "$work/headers" | split -b 2048 -d -a 7 --additional-suffix=.dpx - "$dir/frame_"
    rm "$work/headers"
    if [ "$size" -ne 2048 ]; then
        find "$dir" -name '*.dpx' -print0 | xargs -0 truncate -s "$size"
    fi
}
