#!/usr/bin/env bash
# fuzz.sh [SECONDS] [TARGET...]: builds the libFuzzer targets with clang and
# runs each for SECONDS (default 600) on the seeds, the samples and the saved
# regression inputs. New corpus entries stay in build-fuzz/tests/fuzz/corpus;
# a crashing input is written to build-fuzz/tests/fuzz/ and should be copied
# to tests/fuzz/regressions/TARGET/ once the fault is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(report thumbnail text group seq_frame seq_timecode)

bash scripts/install-deps.sh test
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DDPXQ_FUZZ=ON -DFUZZ_SECONDS="$seconds" >/dev/null
cmake --build build-fuzz -j "$(nproc)"
for t in "${targets[@]}"; do
    ctest --test-dir build-fuzz -R "^fuzz_${t}\$" --output-on-failure --timeout $((seconds + 120))
done
