#!/usr/bin/env bash
# dpxquogui_report_e2e.sh DPXQUOGUI XDND_SOURCE SAMPLES DPXQUOSEQ [SCREENSHOT.png]
#
# The folder window as a dashboard, on the X display in DISPLAY (run it under
# with_xvfb.sh): a folder on the command line judged against a profile that
# frame 4 fails; the profile failure's colour on the strip, the axis labels,
# the legend and the filmstrip's captions (the log capture); "Save HTML
# report" clicked writes, beside the folder, the file dpxquoseq --html
# writes of the same folder but for the time of the check; Checksums Run
# draws the repeated pictures. With a fifth
# argument, the screen is also kept there as PNG.
set -uo pipefail

seq_program=$(realpath "$4")
screenshot=${5:+$(realpath "$5")}
timeout=60 # seconds for any one thing to happen; normally it takes far less
source "$(dirname "$0")/e2e_common.sh" dpxquogui_report "$1" "$2" "$3"

# f0001 to f0008 of a 32 x 16 sample, the creator "GOOD" but on frame 4.
reel=$(real_dir "$work/files/reel")
for n in 1 2 3 4 5 6 7 8; do
    creator=GOOD
    [ $n -eq 4 ] && creator=BAD
    python3 - "$samples/imagemagick_red_rgb10_be.dpx" "$reel/f$(printf %04d $n).dpx" "$creator" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
creator = sys.argv[3].encode()
data[160:260] = creator + bytes(100 - len(creator))
open(sys.argv[2], "wb").write(data)
PY
done
run=$(real_dir "$work/run")
cd "$run" || fail "no working directory"
printf 'name = "house"\n[fields.creator]\nequals = "GOOD"\nseverity = "error"\n' >house.toml
export DPXQUOGUI_LOG="$run/log.txt"
start --profile house.toml "$reel"
eventually has_line "opened folder $reel: 1 sequences, 8 frames, 1 problems" || fail "no console line for the folder"

# The strip: fine green, the profile failure pink.
eventually at_least 500 0 0 1280 720 46 160 67 || fail "no fine frames in the strip"
eventually at_least 500 0 0 1280 720 230 80 160 || fail "no profile failure in the strip"
[ -n "$screenshot" ] && { "$tool" shot "$title" "$screenshot" || fail "screenshot"; }

# The log: the axis at round frame numbers, the legend, the captions.
eventually test -s log.txt || fail "no log of the window"
grep -Fq "axis: 1 2 3 4 5 6 7 8" log.txt || fail "no axis labels: $(grep axis log.txt)"
grep -Fxq "fine profile failed" log.txt || fail "no legend of fine and profile failed"
grep -Fxq "frame 4" log.txt || fail "no caption of frame 4"

# Save HTML report: the button under the window's first row, at the
# window's place (90, 40) and the default font.
"$tool" click "$title" 150 100 || fail "click"
saved="$work/files/reel-report.html"
eventually has_line "saved HTML report $saved" || fail "no HTML report saved"
"$seq_program" --profile house.toml --html seq.html "$reel" >/dev/null
diff <(grep -v '^<tr><th>Checked</th>' "$saved") <(grep -v '^<tr><th>Checked</th>' seq.html) >diff.txt ||
    fail "the saved report differs from dpxquoseq's: $(head -n 20 diff.txt)"
[ "$(grep -c '^<tr><th>Checked</th>' "$saved")" -eq 1 ] || fail "no time of the check in the saved report"

# Checksums: Run with md5 under the save buttons; every frame repeats the
# red picture of the one before it but the first, and frame 4 keeps its
# profile failure.
"$tool" click "$title" 282 146 || fail "click on Run"
eventually at_least 500 0 0 1280 720 0 170 170 || fail "no repeated pictures in the strip"
at_least 500 0 0 1280 720 230 80 160 || fail "the profile failure is gone"
[ -n "$screenshot" ] && { "$tool" shot "$title" "$screenshot" || fail "screenshot"; }

stop
echo "dpxquogui report end to end: passed"
