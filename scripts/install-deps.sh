#!/usr/bin/env bash
# Installs the Debian packages that the project needs and the machine lacks.
#   install-deps.sh cui    what building and running dpxquocui and dpxquoseq need
#   install-deps.sh test   what the whole test suite needs (the default)
#   install-deps.sh bench  what the benchmarks in bench/ need
set -euo pipefail

cui_packages=(cmake make g++ pkg-config libcli11-dev nlohmann-json3-dev libssl-dev libxxhash-dev
              libtomlplusplus-dev libpcre2-dev libstb-dev libsqlite3-dev)
test_packages=(
    "${cui_packages[@]}"
    libgtest-dev libbenchmark-dev
    libimgui-dev libglfw3-dev libepoxy-dev libx11-dev libstb-dev
    xvfb xauth libgl1-mesa-dri
    imagemagick graphicsmagick ffmpeg openimageio-tools xxhash
    clang libclang-rt-14-dev
    dpkg-dev lintian desktop-file-utils man-db groff-base file
    chromium poppler-utils
)
bench_packages=("${cui_packages[@]}" imagemagick time xxhash libbenchmark-dev libimgui-dev libglfw3-dev libepoxy-dev
                libx11-dev libstb-dev libgtest-dev xvfb xauth libgl1-mesa-dri)

case "${1:-test}" in
    cui)   wanted=("${cui_packages[@]}") ;;
    test)  wanted=("${test_packages[@]}") ;;
    bench) wanted=("${bench_packages[@]}") ;;
    *)     echo "usage: $0 [cui|test|bench]" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}" >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
