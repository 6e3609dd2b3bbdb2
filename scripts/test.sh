#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite twice: as an
# optimised build and under AddressSanitizer with UndefinedBehaviorSanitizer;
# then the tests that start threads (CTest label "threads") under
# ThreadSanitizer; then runs each libFuzzer target for a short time (a clang
# build).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test

jobs=$(nproc)
run_suite() { # build directory, extra CMake options...
    local dir=$1; shift
    cmake -S . -B "$dir" "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" ${CTEST_LABEL:+-L "$CTEST_LABEL"}
}

run_suite build
run_suite build-sanitize -DCMAKE_BUILD_TYPE=Debug -DDPXQ_SANITIZE=ON
# A report of ThreadSanitizer fails the program, and so its test.
TSAN_OPTIONS="halt_on_error=1 exitcode=66" CTEST_LABEL=threads run_suite build-tsan -DDPXQ_TSAN=ON
CC=clang CXX=clang++ run_suite build-fuzz -DDPXQ_FUZZ=ON
echo "all tests passed"
