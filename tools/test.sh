#!/usr/bin/env bash
# The whole test suite: a warnings-as-errors build with g++ and every test (core, platform, forms,
# end to end), then an AddressSanitizer + UndefinedBehaviorSanitizer build of the same tests with
# clang, warnings as errors there too. So every test runs on what each compiler makes of the code.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
export JOBS=${JOBS:-$(nproc)}  # parallel builds (setup.sh) and tests
jobs=$JOBS

BUILD_DIR="$top/build" "$top/tools/setup.sh" -DSELBRIN_WERROR=ON -DSELBRIN_SANITIZE=OFF
ctest --test-dir "$top/build" --output-on-failure -j "$jobs"

# CMake keeps the compiler a build folder was first configured with: one made with another
# compiler starts afresh.
asan="$top/build-asan"
if [ -f "$asan/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' "$asan/CMakeCache.txt"; then
  rm -rf "$asan"
fi
BUILD_DIR="$asan" BUILD_TYPE=Debug CC=clang CXX=clang++ "$top/tools/setup.sh" -DSELBRIN_WERROR=ON -DSELBRIN_SANITIZE=ON
# Qt, fontconfig and libmpv keep process-lifetime allocations; leaks are not what this run checks.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$asan" --output-on-failure -j "$jobs"
