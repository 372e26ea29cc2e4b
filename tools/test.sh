#!/usr/bin/env bash
# The whole test suite: a warnings-as-errors build with every test (core, platform, forms,
# end to end), then an AddressSanitizer + UndefinedBehaviorSanitizer build of the same tests.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
export JOBS=${JOBS:-$(nproc)}  # parallel builds (setup.sh) and tests
jobs=$JOBS

BUILD_DIR="$top/build" "$top/tools/setup.sh" -DSELBRIN_WERROR=ON -DSELBRIN_SANITIZE=OFF
ctest --test-dir "$top/build" --output-on-failure -j "$jobs"

BUILD_DIR="$top/build-asan" BUILD_TYPE=Debug "$top/tools/setup.sh" -DSELBRIN_WERROR=ON -DSELBRIN_SANITIZE=ON
# Qt, fontconfig and libmpv keep process-lifetime allocations; leaks are not what this run checks.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$top/build-asan" --output-on-failure -j "$jobs"
