#!/usr/bin/env bash
# dpxquogui_edit_e2e.sh DPXQUOGUI XDND_SOURCE SAMPLES
#
# Edits a text field in the inspector as a person would, on the X display in
# DISPLAY (run it under with_xvfb.sh): double-clicks the Creator value, types
# a new one and Enter; the profile check turns from red to green at once
# while the file is unchanged; "Save" prints the journal's path on the
# console and changes the file's bytes only in that field; "Undo last save"
# gives back the file byte for byte.
set -uo pipefail

timeout=30 # seconds for any one thing to happen; normally it takes far less
source "$(dirname "$0")/e2e_common.sh" dpxquogui_edit "$1" "$2" "$3"

run=$(real_dir "$work/run")
cd "$run" || fail "no working directory"
frame="$run/frame.dpx"
cp "$samples/imagemagick_rgb8_be.dpx" "$frame"
cp "$frame" original.dpx
cat >archive.toml <<'TOML'
name = "Archive"
[fields.creator]
match = '^US, \S'
TOML
export XDG_STATE_HOME="$work/state"
start --profile archive.toml "$frame"
eventually has_line "created workset for $frame (index=1)" || fail "no console line for the file"

# Fold the picture, the Summary and the Quality check: the Profile check and
# the file information rows come into view below them. Each click waits for
# the window it aims at (the picture drawn) and each fold for the next
# section's header to move up into place: on a slow machine a click sent
# before then lands on another layout, or two clicks fall into one frame.
eventually at_least 5000 80 90 190 340 255 0 0 || fail "no picture in the inspector"
header_at() { at_least 1000 80 $(($1 - 4)) 560 $(($1 + 4)) 30 56 87; }
for y in 74 97 120; do
    "$tool" click "$title" 150 "$y" || fail "click on a section header"
    eventually header_at $((y + 23)) || fail "the section at $y did not fold"
done
red() { at_least 20 70 130 590 230 255 95 95; }
green() { at_least 20 70 130 590 230 110 210 110; }
eventually red || fail "the profile's creator rule does not fail before the edit"

# The Creator row's value: an input opens on it; Enter stages the value.
"$tool" dclick "$title" 450 467 || fail "double click on the Creator value"
"$tool" type "$title" "US, Example Archive
" || fail "typing"
eventually green || fail "the profile check did not pass on the staged value"
red && fail "the creator rule still fails on the staged value"
eventually at_least 50 370 460 590 490 240 180 60 || fail "the staged row is not marked"
cmp -s original.dpx "$frame" || fail "the file changed before Save"

# Save: the engine's lines on the console, with the journal's path.
"$tool" click "$title" 201 56 || fail "click on Save"
eventually grep -q '^journal: ' out.txt || fail "no journal line on the console"
journal=$(sed -n 's/^journal: //p' out.txt)
[ -f "$journal" ] || fail "no journal at $journal"
case "$journal" in "$XDG_STATE_HOME"/dpxquorvelix/journals/*) ;; *) fail "journal not in the default place: $journal" ;; esac
changed() { ! cmp -s original.dpx "$frame"; }
eventually changed || fail "Save wrote nothing"
# Every byte that differs lies in the creator field, 160 to 259 (cmp counts from 1).
# (cmp fails when the files differ: its status is not the pipeline's.)
{ cmp -l original.dpx "$frame" || true; } | awk '$1 < 161 || $1 > 260 { bad = 1 } END { exit bad }' ||
    fail "Save changed bytes outside the creator field: $(cmp -l original.dpx "$frame" | head -5)"
[ "$(dd if="$frame" bs=1 skip=160 count=19 2>/dev/null)" = "US, Example Archive" ] || fail "the creator field does not hold the value"
eventually green || fail "the profile check after Save"

# Undo last save: the file as it was, byte for byte.
"$tool" click "$title" 130 56 || fail "click on Undo last save"
eventually cmp -s original.dpx "$frame" || fail "Undo did not restore the file"
eventually red || fail "the profile check after the undo"

stop
echo "dpxquogui_edit_e2e: ok"
