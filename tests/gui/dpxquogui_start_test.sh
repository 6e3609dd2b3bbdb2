#!/usr/bin/env bash
# dpxquogui_start_test.sh DPXQUOGUI
#
# dpxquogui cannot start: without an X display, and (when DISPLAY is set, as
# under with_xvfb.sh) with an OpenGL that offers less than version 3.3. Each
# time the window system's reason is on standard error as "Error %d: %s",
# the exit status is 1 and no settings file is written.
set -uo pipefail

gui=$(realpath "$1")
work=$(mktemp -d -t dpxquogui.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0

# expect_start_failure NAME PATTERN COMMAND...: runs COMMAND, a start of
# dpxquogui that must fail, and checks what it leaves.
expect_start_failure() {
    local name=$1 pattern=$2
    shift 2
    # DPXQ_KEEP_LOADED: see dpxquogui_e2e.sh.
    LD_PRELOAD=${DPXQ_KEEP_LOADED:-} ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
        timeout 30 "$@" >out.txt 2>err.txt
    local status=$?
    if [ "$status" -ne 1 ]; then
        echo "FAIL $name: exit status $status" >&2
        failed=1
    fi
    if ! grep -Eq "$pattern" err.txt; then
        echo "FAIL $name: no line like '$pattern' on standard error:" >&2
        cat err.txt >&2
        failed=1
    fi
    if [ -s out.txt ] || [ -e imgui.ini ]; then
        echo "FAIL $name: output or imgui.ini left" >&2
        failed=1
    fi
    rm -f out.txt err.txt imgui.ini
}

expect_start_failure "no display" '^Error [0-9]+: .*DISPLAY' env -u DISPLAY "$gui"
if [ -n "${DISPLAY:-}" ]; then
    # Mesa then refuses the 3.3 core context that the program asks for.
    expect_start_failure "no OpenGL 3.3" '^Error [0-9]+: .+' env MESA_GL_VERSION_OVERRIDE=3.2 "$gui"
fi

# A profile that cannot be used ends the program with status 2 before it
# asks for a window; a good one lets it go on (here, to the missing display).
printf '[format]\nwidht = 4096\n' >typo.toml
LD_PRELOAD=${DPXQ_KEEP_LOADED:-} ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
    timeout 30 env -u DISPLAY "$gui" --profile typo.toml a.dpx >out.txt 2>err.txt
status=$?
if [ "$status" -ne 2 ] || ! grep -Fxq 'dpxquogui: typo.toml:2:1: unknown key "widht" in [format]' err.txt ||
    [ -s out.txt ] || [ -e imgui.ini ]; then
    echo "FAIL unusable profile: exit status $status, standard error:" >&2
    cat err.txt >&2
    failed=1
fi
rm -f out.txt err.txt typo.toml
expect_start_failure "built-in profile" '^Error [0-9]+: .*DISPLAY' env -u DISPLAY "$gui" --profile fadgi
exit $failed
