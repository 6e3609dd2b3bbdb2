#!/usr/bin/env bash
# dpxquogui_sequence_edit_e2e.sh DPXQUOGUI XDND_SOURCE SAMPLES DPXQUOEDIT
#
# "Edit sequence..." of the folder window as a person uses it, on the X
# display in DISPLAY (run it under with_xvfb.sh): a folder of three frames
# whose creator a profile refuses; the form opened from the sequence's
# section, a creator row chosen from the field list and typed in; Preview
# shows what dpxquoedit --dry-run prints and writes nothing; Edit writes
# only the creator field of each frame, prints the journal's path on the
# console, and the folder, checked again, has no problem left.
set -uo pipefail

edit_program=$(realpath "$4")
timeout=60 # seconds for any one thing to happen; normally it takes far less
source "$(dirname "$0")/e2e_common.sh" dpxquogui_sequence_edit "$1" "$2" "$3"

reel=$(real_dir "$work/files/reel")
for n in 1 2 3; do
    cp "$samples/imagemagick_red_rgb10_be.dpx" "$reel/f000$n.dpx"
done
originals=$(real_dir "$work/files/originals")
cp "$reel"/*.dpx "$originals"
run=$(real_dir "$work/run")
cd "$run" || fail "no working directory"
printf 'name = "house"\n[fields.creator]\nequals = "GOOD"\nseverity = "error"\n' >house.toml
export DPXQUOGUI_LOG="$run/log.txt"
export XDG_STATE_HOME="$work/state"
start --profile house.toml "$reel"
eventually has_line "opened folder $reel: 1 sequences, 3 frames, 1 problems" || fail "no console line for the folder"

# Each click waits for what it aims at to be drawn in place: on a slow
# machine a click sent before then lands on another layout. The window's
# colours: a button (35, 69, 109), a disabled one (27, 47, 71), the popup
# of a combo (20, 20, 20), the title of the window in front (41, 74, 122).
button_at() { at_least "$1" "$2" "$3" "$4" "$5" 35 69 109; }

# The sequence's section is open (it has a problem): Edit sequence... beside Fit.
eventually button_at 800 137 350 253 364 || fail "no Edit sequence button"
"$tool" click "$title" 195 357 || fail "click on Edit sequence"
# The form, in front at (260, 180); its Add field button before any row.
eventually at_least 5000 262 182 978 198 41 74 122 || fail "no form"
eventually button_at 600 270 319 336 333 || fail "no Add field button"
"$tool" click "$title" 303 326 || fail "click on Add field"
# The row: the field list, the value and Remove; the list's third field is
# the creator (the catalogue's order, as --list-fields prints it).
eventually button_at 400 904 319 948 333 || fail "no field row"
[ "$("$edit_program" --list-fields | grep -v 'not editable' | sed -n 3p | cut -f1)" = creator ] ||
    fail "the creator is not the third editable field"
"$tool" click "$title" 380 326 || fail "click on the field list"
eventually at_least 5000 270 360 530 470 20 20 20 || fail "the field list did not open"
"$tool" click "$title" 300 384 || fail "click on creator"
closed() { ! at_least 5000 270 360 530 470 20 20 20; }
eventually closed || fail "the field list did not close"
"$tool" click "$title" 700 326 || fail "click on the value"
"$tool" type "$title" "GOOD" || fail "typing"

# Preview: the lines of dpxquoedit --dry-run, in the form (the log has
# them), nothing written, and Edit enabled.
eventually button_at 500 270 369 322 383 || fail "no Preview button"
"$tool" click "$title" 296 376 || fail "click on Preview"
"$edit_program" --dry-run --set creator=GOOD "$reel" >dry.txt || fail "dpxquoedit --dry-run failed"
previewed() { grep -Fxq "dry run: 3 frames would be written" log.txt; }
eventually previewed || fail "no preview lines in the form: $(tail -n 5 log.txt)"
[ "$(tail -n "$(wc -l <dry.txt)" log.txt)" = "$(cat dry.txt)" ] ||
    fail "the preview differs from dpxquoedit --dry-run:
$(tail -n "$(wc -l <dry.txt)" log.txt)
expected:
$(cat dry.txt)"
for n in 1 2 3; do
    cmp -s "$originals/f000$n.dpx" "$reel/f000$n.dpx" || fail "the preview wrote f000$n.dpx"
done
grep -q '^journal: ' out.txt && fail "a journal line before Edit"

# Edit: the engine's lines on the console with the journal's path, the
# creator field written and nothing else.
eventually button_at 300 336 369 364 383 || fail "Edit is not enabled after the preview"
"$tool" click "$title" 350 376 || fail "click on Edit"
eventually grep -q '^journal: ' out.txt || fail "no journal line on the console"
journal=$(sed -n 's/^journal: //p' out.txt)
[ -f "$journal" ] || fail "no journal at $journal"
case "$journal" in "$XDG_STATE_HOME"/dpxquorvelix/journals/*) ;; *) fail "journal not in the default place: $journal" ;; esac
eventually grep -Fxq "wrote 3 frames, 0 already done, 0 left alone; image data: not written (writes lie inside the headers)" out.txt ||
    fail "no line of the frames written"
for n in 1 2 3; do
    frame="$reel/f000$n.dpx"
    { cmp -l "$originals/f000$n.dpx" "$frame" || true; } | awk '$1 < 161 || $1 > 260 { bad = 1 } END { exit bad }' ||
        fail "the edit changed bytes of $frame outside the creator field"
    [ "$(dd if="$frame" bs=1 skip=160 count=5 2>/dev/null | tr -d '\0')" = "GOOD" ] || fail "$frame does not hold the creator"
done
grep -Fxq "journal: $journal" log.txt || fail "the form does not show the journal's path"

# The folder is checked again: the profile passes on every frame.
eventually has_line "opened folder $reel: 1 sequences, 3 frames, 0 problems" || fail "the folder was not checked again"
eventually grep -Fxq "Verdict: OK" log.txt || fail "no verdict OK after the edit"
stop
echo "dpxquogui sequence edit end to end: passed"
