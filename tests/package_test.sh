#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds the Debian package
# with cpack, then checks what a user would get: exactly the expected files,
# manual pages that render without warnings, a valid desktop entry that
# opens DPX files, the package's control data and contents, a packaged
# dpxquocui and dpxquoseq that print the same reports as the installed ones,
# a packaged dpxquogui that starts as far as the window system, and no
# lintian errors.
#   package_test.sh BUILD_DIR PROGRAM...
# PROGRAM names the programs that the build holds (dpxquocui, dpxquoseq,
# dpxquogui, dpxquoedit).
# Everything it writes stays in BUILD_DIR/package-test, which is removed when
# all checks pass.
set -uo pipefail

if [ $# -lt 2 ]; then
    echo "usage: $0 BUILD_DIR PROGRAM..." >&2
    exit 2
fi
build=$(cd "$1" && pwd)
shift
programs=("$@")
repo=$(cd "$(dirname "$0")/.." && pwd)
package=dpxquorvelix
version=0.4.1
arch=$(dpkg --print-architecture)

work=$build/package-test
rm -rf "$work"
mkdir -p "$work/tmp"
export TMPDIR=$work/tmp
export LC_ALL=C.UTF-8

failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
has() { local p; for p in "${programs[@]}"; do [ "$p" = "$1" ] && return 0; done; return 1; }

for tool in cpack gzip groff man lexgrog desktop-file-validate dpkg-deb dpkg-shlibdeps lintian file ldd readelf; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool (bash scripts/install-deps.sh test)" >&2; exit 1; }
done

# The files that an install must hold, relative to the prefix, sorted.
expected_files() {
    local p
    for p in "${programs[@]}"; do
        echo "bin/$p"
        echo "share/man/man1/$p.1.gz"
    done
    if has dpxquogui; then
        echo share/applications/dpxquogui.desktop
        echo share/icons/hicolor/scalable/apps/dpxquogui.svg
    fi
    if has dpxquoseq || has dpxquogui; then
        echo share/man/man5/dpxquorvelix-profile.5.gz
        echo share/dpxquorvelix/profiles/fadgi.toml
    fi
    echo "share/doc/$package/copyright"
    echo "share/doc/$package/changelog.gz"
}
expected_files | sort >"$work/expected"

# --- Install into a temporary prefix -----------------------------------------
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install"
(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort) >"$work/installed"
diff -u "$work/expected" "$work/installed" || fail "installed files differ from the expected list"
for p in "${programs[@]}"; do
    [ -x "$prefix/bin/$p" ] || fail "$p is not executable"
done

# --- Manual pages --------------------------------------------------------------
# The same checks that lintian makes, but failing on any warning: groff's own
# warnings, man's rendering at 80 columns, and a whatis entry from NAME.
pages=()
for p in "${programs[@]}"; do pages+=("man1/$p.1"); done
if has dpxquoseq || has dpxquogui; then pages+=(man5/dpxquorvelix-profile.5); fi
for entry in "${pages[@]}"; do
    p=$(basename "${entry%.*}")
    page=$work/${entry#*/}
    gzip -dc "$prefix/share/man/$entry.gz" >"$page" || { fail "$entry.gz is not gzip"; continue; }
    out=$(groff -ww -man -z "$page" 2>&1)
    [ -z "$out" ] || fail "groff warns on $entry: $out"
    out=$(MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [ -z "$out" ] || fail "man warns on $entry: $out"
    lexgrog "$page" | grep "\"$p - " >/dev/null || fail "$entry has no whatis entry for $p"
    grep -q "DPX Quorvelix $version" "$page" || fail "$entry does not name version $version"
done

# --- Desktop entry ---------------------------------------------------------------
if has dpxquogui; then
    entry=$prefix/share/applications/dpxquogui.desktop
    out=$(desktop-file-validate "$entry" 2>&1)
    [ -z "$out" ] || fail "desktop-file-validate: $out"
    # A file manager's "Open with" hands the files over: the command takes
    # them, and the entry names the DPX type.
    grep -Fxq 'Exec=dpxquogui %F' "$entry" || fail "the desktop entry does not pass files to dpxquogui"
    grep -Eq '^MimeType=(.*;)?image/x-dpx;' "$entry" || fail "the desktop entry names no DPX type"
fi

# --- The Debian package ----------------------------------------------------------
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/cpack" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$work/cpack/${package}_${version}_$arch.deb
if [ ! -f "$deb" ]; then
    fail "cpack made no $(basename "$deb")"
    exit 1
fi

# Control data: each field's value must match an extended regular expression.
dpkg-deb -f "$deb" >"$work/control" || fail "dpkg-deb -f"
check_field() { # name pattern
    local value
    value=$(sed -n "s/^$1: //p" "$work/control")
    grep -Eq "$2" <<<"$value" || fail "control field $1='$value' does not match $2"
}
check_field Package "^$package\$"
check_field Version "^$version\$"
check_field Section '^graphics$'
check_field Priority '^optional$'
check_field Architecture "^$arch\$"
check_field Maintainer '^[^<>@]+ <[^<>@ ]+@[^<> ]+>$'
check_field Description '^header investigation tool for DPX image files$'
dpkg-deb -f "$deb" Description | grep '^ DPX Quorvelix shows what the header' >/dev/null ||
    fail "the package has no long description"

# Contents: the installed files under /usr, owned by root, with the usual modes.
dpkg-deb -c "$deb" >"$work/contents" || fail "dpkg-deb -c"
awk '$1 !~ /^d/ { sub(/^\.\/usr\//, "", $6); print $6 }' "$work/contents" | sort >"$work/packaged"
diff -u "$work/expected" "$work/packaged" || fail "packaged files differ from the expected list"
awk '$2 != "root/root" { print }' "$work/contents" | grep . && fail "files not owned by root/root"
awk '$1 !~ /^(drwxr-xr-x|-rwxr-xr-x|-rw-r--r--)$/ { print }' "$work/contents" | grep . && fail "unusual file modes"

# The packaged programs, unpacked into the test directory: stripped, every
# library found, and every shared library they need (GLFW, libepoxy, the C++
# runtime, ...) provided by a package that Depends names. dpxquocui must print
# exactly what the installed (unstripped) one prints for every sample.
root=$work/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
depends=$(sed -n 's/^Depends: //p' "$work/control" | tr ',|' '\n\n' | sed 's/^ *//; s/ .*//')
for p in "${programs[@]}"; do
    file -b "$root/usr/bin/$p" | grep ', stripped' >/dev/null || fail "$p is not stripped"
    ldd "$root/usr/bin/$p" | grep 'not found' && fail "$p misses a library"
    for lib in $(readelf -d "$root/usr/bin/$p" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        owners=$(dpkg -S "*/$lib" 2>/dev/null | sed 's/[:,].*//' | sort -u | xargs)
        found=
        for owner in $owners; do
            grep -Fxq "$owner" <<<"$depends" && found=$owner
        done
        [ -n "$found" ] || fail "$p needs $lib, but Depends names none of: ${owners:-(no package)}"
    done
done
if has dpxquocui; then
    samples=("$repo"/samples/*.dpx)
    "$prefix/bin/dpxquocui" "${samples[@]}" >"$work/installed.txt" 2>/dev/null
    "$root/usr/bin/dpxquocui" "${samples[@]}" >"$work/packaged.txt" 2>/dev/null ||
        fail "packaged dpxquocui exits with status $?"
    cmp -s "$work/installed.txt" "$work/packaged.txt" || fail "packaged dpxquocui prints another report"
    [ "$(grep -c '^| Quality score  = ' "$work/packaged.txt")" -eq ${#samples[@]} ] ||
        fail "packaged dpxquocui does not score all ${#samples[@]} samples"
fi

if has dpxquoseq; then
    "$prefix/bin/dpxquoseq" --json "$repo/samples" >"$work/seq-installed.json" 2>/dev/null
    "$root/usr/bin/dpxquoseq" --json "$repo/samples" >"$work/seq-packaged.json" 2>/dev/null
    status=$?
    [ "$status" -le 1 ] || fail "packaged dpxquoseq exits with status $status"
    cmp -s "$work/seq-installed.json" "$work/seq-packaged.json" || fail "packaged dpxquoseq prints another report"
    grep -q "\"frames_checked\":$(ls "$repo"/samples/*.dpx | wc -l)," "$work/seq-packaged.json" ||
        fail "packaged dpxquoseq does not check all samples"
    # The packaged fadgi profile is the text built in: as a file, the same rules.
    cmp -s <("$root/usr/bin/dpxquoseq" --list-rules --profile fadgi) \
        <("$root/usr/bin/dpxquoseq" --list-rules --profile "$root/usr/share/dpxquorvelix/profiles/fadgi.toml") ||
        fail "the packaged fadgi.toml holds other rules than the built-in fadgi profile"
fi

if has dpxquoedit; then
    # The packaged editor mends a copy of a sample and undoes the edit.
    mkdir -p "$work/edit"
    cp "$repo/samples/imagemagick_rgb8_be.dpx" "$work/edit/frame.dpx"
    "$root/usr/bin/dpxquoedit" --journal "$work/edit.journal" --set creator=Archive "$work/edit/frame.dpx" \
        >"$work/edit.out" 2>&1 || fail "packaged dpxquoedit exits with status $? on an edit"
    [ "$(head -c 167 "$work/edit/frame.dpx" | tail -c 7)" = Archive ] || fail "packaged dpxquoedit did not edit"
    "$root/usr/bin/dpxquoedit" --undo "$work/edit.journal" >>"$work/edit.out" 2>&1 ||
        fail "packaged dpxquoedit exits with status $? on an undo"
    cmp -s "$repo/samples/imagemagick_rgb8_be.dpx" "$work/edit/frame.dpx" || fail "packaged dpxquoedit did not undo"
fi

if has dpxquogui; then
    # Without a display it must get as far as GLFW's complaint and end with 1.
    (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY timeout 30 "$root/usr/bin/dpxquogui" >/dev/null 2>"$work/gui.err")
    status=$?
    [ "$status" -eq 1 ] && grep -q '^Error [0-9]*: ' "$work/gui.err" ||
        fail "packaged dpxquogui without a display: status $status, $(cat "$work/gui.err")"
fi

# --- lintian ----------------------------------------------------------------------
# Errors fail the test; the remaining tags are listed for the reader.
lintian --fail-on error --display-info "$deb" >"$work/lintian.txt" 2>&1 || fail "lintian reports errors"
cat "$work/lintian.txt"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed; files kept in $work" >&2
    exit 1
fi
rm -rf "$work"
echo "package test passed"
