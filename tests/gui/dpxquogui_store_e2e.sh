#!/usr/bin/env bash
# dpxquogui_store_e2e.sh DPXQUOGUI XDND_SOURCE SAMPLES DPXQUOSEQ
#
# dpxquogui --db, on the X display in DISPLAY (run it under with_xvfb.sh).
# A store that cannot be used is named once on standard error and the
# folder is checked without it. A folder that dpxquoseq --db has recorded
# shows the stored check's results first, marked with their date, then the
# window's own check, whose console line follows.
set -uo pipefail

timeout=60 # seconds for any one thing to happen; normally it takes far less
seq_program=$(realpath "$4")
source "$(dirname "$0")/e2e_common.sh" dpxquogui_store "$1" "$2" "$3"

# Frames 1, 2, 3 and 5 of one sequence: one problem, the missing frame 4.
reel=$(real_dir "$work/files/reel")
for n in 1 2 3 5; do cp "$samples/ffmpeg_luma8_le.dpx" "$reel/r_000$n.dpx"; done

run=$(real_dir "$work/run")
cd "$run" || fail "no working directory"
echo "words, not a database; words enough to fill the first page of one" > notes.db
start --db notes.db "$reel"
eventually has_line "opened folder $reel: 1 sequences, 4 frames, 1 problems" || fail "no console line without the store"
[ "$(grep -c '^dpxquogui: notes.db: ' err.txt)" -eq 1 ] || fail "the store that cannot be used is not named once"
[ "$(wc -l < err.txt)" -eq 1 ] || fail "more than the store's line on standard error"
stop

"$seq_program" --db checks.db "$reel" > /dev/null
export DPXQUOGUI_LOG="$run/log.txt"
start --db checks.db "$reel"
eventually has_line "opened folder $reel: 1 sequences, 4 frames, 1 problems" || fail "no console line with the store"
eventually grep -q '^Verdict: 1 problem$' log.txt || fail "no verdict of the window's check"
stored=$(grep -n '^Verdict: 1 problem (from the stored check of [-0-9]* [:0-9]* UTC)$' log.txt | head -n 1 | cut -d: -f1)
checked=$(grep -n '^Verdict: 1 problem$' log.txt | head -n 1 | cut -d: -f1)
[ -n "$stored" ] || fail "the stored results were not shown"
((stored < checked)) || fail "the stored results did not come first"
[ -s err.txt ] && fail "standard error with a store that can be used"
stop
echo "dpxquogui with a store: passed"
