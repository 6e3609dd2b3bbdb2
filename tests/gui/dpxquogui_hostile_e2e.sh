#!/usr/bin/env bash
# dpxquogui_hostile_e2e.sh DPXQUOGUI XDND_SOURCE SAMPLES
#
# dpxquogui against files made to hurt it, on the X display in DISPLAY (run
# it under with_xvfb.sh). Prints the time from a drop to the first draw of
# the inspector window, from the close to the end of the program, and the
# peak resident memory of each run; the figures are reported, the goals are
# for bench/gui_bench.sh to judge. The test itself checks what a user sees:
#  1. a 4 KB sparse file of 16 GiB whose header claims 1024 x 2147483647:
#     its window is drawn while the thumbnail is made, a later drop of an
#     8 x 8 FFmpeg frame (1856 bytes, no industry header) shows its red
#     thumbnail, and closing ends the program normally;
#  2. three links to /proc/self/pagemap and four sparse files declaring
#     512 MiB of user data each: all become works, the last one shows its
#     thumbnail; a name that holds console lines stays one printable line;
#  3. 300 header-only files of 2 KB claiming 16384 x 16384 pixels: the
#     300th window shows the blue fill.
set -uo pipefail

timeout=60 # seconds for any one thing to happen; normally it takes far less
source "$(dirname "$0")/e2e_common.sh" dpxquogui_hostile "$1" "$2" "$3"

files=$(real_dir "$work/files")

# patch FILE OFFSET HEX...: writes bytes into FILE at OFFSET.
patch() {
    local file=$1 offset=$2 bytes=""
    shift 2
    for b in "$@"; do bytes+="\\x$b"; done
    printf "$bytes" | dd of="$file" bs=1 seek="$offset" conv=notrunc status=none
}

# The sample is big-endian 10-bit RGB with its data at byte 2048.
claim="$files/claim.dpx"
cp "$samples/imagemagick_red_rgb10_be.dpx" "$claim"
patch "$claim" 772 00 00 04 00 7f ff ff ff # 1024 x 2147483647
truncate -s 16G "$claim" || fail "no sparse file"
ffmpeg_frame="$files/ffmpeg_red_8x8.dpx"
# The red bar of bars.png, 8 x 8: RGB in, RGB out, exactly red.
ffmpeg -loglevel error -i "$samples/bars.png" -vf crop=8:8:0:0 -frames:v 1 -pix_fmt rgb24 "$ffmpeg_frame" || fail "ffmpeg"
[ "$(stat -c %s "$ffmpeg_frame")" -eq 1856 ] || fail "the FFmpeg frame is not 1856 bytes"
users=()
for i in 1 2 3 4; do
    users+=("$files/user.$i.dpx")
    cp "$samples/imagemagick_red_rgb10_be.dpx" "${users[-1]}"
    patch "${users[-1]}" 32 20 00 00 20 # 512 MiB and the 32-byte identification
    truncate -s $((2048 + 32 + 512 * 1024 * 1024)) "${users[-1]}"
done
pagemaps=()
for i in 1 2 3; do
    pagemaps+=("$files/pagemap.$i.dpx")
    ln -s /proc/self/pagemap "${pagemaps[-1]}"
done
forged="$files/x
created workset for secret.dpx (index=99)
.dpx"
cp "$samples/imagemagick_rgb8_be.dpx" "$forged"
claims=()
for i in $(seq -w 1 300); do
    claims+=("$files/claim.$i.dpx")
    head -c 2048 "$samples/imagemagick_red_rgb10_be.dpx" >"${claims[-1]}"
    patch "${claims[-1]}" 772 00 00 40 00 00 00 40 00 # 16384 x 16384
done

cd "$work/run" || fail "no working directory"
ms() { echo $(($(date +%s%N) / 1000000)); }
peak_mb() { awk '/VmHWM/ { printf "%.1f", $2 / 1024 }' "/proc/$pid/status"; }

# 1. The window of work 1 is drawn when its title bar (x 70 to 590, active
# colour) is on the screen.
start
before=$(ms)
"$tool" drop "$title" "$claim" || fail "drop of the 16 GiB file"
dropped=$(ms)
# A program that made the thumbnail before drawing took half a minute here.
end=$((SECONDS + 10))
until at_least 5000 75 21 585 37 41 74 122; do # no pause: each look takes a while itself
    ((SECONDS < end)) || fail "the window of the 16 GiB file was not drawn"
done
first_draw="$(($(ms) - before)) ms after the drop began, $(($(ms) - dropped)) ms after it ended"
# Work 2 at x 120: its red thumbnail, 485 pixels square.
"$tool" drop "$title" "$ffmpeg_frame" || fail "drop of the FFmpeg frame"
eventually at_least 20000 140 100 600 300 255 0 0 || fail "no red thumbnail of the 1856-byte FFmpeg frame"
peak=$(peak_mb)
before=$(ms)
stop
echo "16 GiB sparse file: first draw ${first_draw}; exit $(($(ms) - before)) ms after the close; peak RSS ${peak} MB"

# 2. The pagemap links first: the last user file is window 7, on top at x
# 370, and its thumbnail is red (the sample's pixels stay at byte 2048).
start
"$tool" drop "$title" "${pagemaps[@]}" "${users[@]}" || fail "drop of the user data files"
eventually has_line "created workset for ${users[3]} (index=7)" || fail "no line for the last user data file"
eventually at_least 20000 390 100 850 300 255 0 0 || fail "no thumbnail in window 7"
peak=$(peak_mb)
"$tool" drop "$title" "$forged" || fail "drop of the forged name"
eventually has_line "created workset for $files/x?created workset for secret.dpx (index=99)?.dpx (index=8)" ||
    fail "the name with line breaks is not one printable line"
has_line "created workset for secret.dpx (index=99)" && fail "a name forged a console line"
[ "$(wc -l <out.txt)" -eq 8 ] || fail "not 8 console lines"
stop
echo "3 links to /proc/self/pagemap and 4 files declaring 512 MiB of user data: peak RSS ${peak} MB"

# 3. Window 300: the 14 x 17 cascade of a 1280 x 720 main window puts it at
# (320, 140); its thumbnail is the blue fill.
start
before=$(ms)
"$tool" drop "$title" "${claims[@]}" || fail "drop of 300 files"
eventually has_line "created workset for ${claims[299]} (index=300)" || fail "no line for the 300th file"
eventually at_least 20000 340 230 800 600 0 0 240 || fail "no blue fill in the 300th window"
shown=$(($(ms) - before))
peak=$(peak_mb)
stop
echo "300 header-only files claiming 16384 x 16384: all shown ${shown} ms after the drop; peak RSS ${peak} MB"
echo "dpxquogui with hostile files: passed"
