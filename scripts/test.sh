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

# The optimised suite builds as Release, the flags users and packagers build with.
run_suite build -DCMAKE_BUILD_TYPE=Release -DDPXQ_WERROR=ON
run_suite build-sanitize -DCMAKE_BUILD_TYPE=Debug -DDPXQ_SANITIZE=ON -DDPXQ_WERROR=ON
# A report of ThreadSanitizer fails the program, and so its test.
TSAN_OPTIONS="halt_on_error=1 exitcode=66" CTEST_LABEL=threads run_suite build-tsan -DDPXQ_TSAN=ON -DDPXQ_WERROR=ON
CC=clang CXX=clang++ run_suite build-fuzz -DDPXQ_FUZZ=ON -DDPXQ_WERROR=ON
echo "all tests passed"
