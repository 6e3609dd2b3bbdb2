# make_set.sh - sourced by the benchmarks that need large sets of frames;
# expects work (a scratch directory) and work/header.dpx (a 2048-byte header).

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
