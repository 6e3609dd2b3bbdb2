#!/usr/bin/env bash
# Installs what is missing, builds dpxquocui and runs it on the sample files.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh cui
cmake -S . -B build-cui -DDPXQ_GUI=OFF -DDPXQ_TESTS=OFF >/dev/null
cmake --build build-cui -j "$(nproc)" --target dpxquocui >/dev/null
build-cui/src/cui/dpxquocui samples/*.dpx
