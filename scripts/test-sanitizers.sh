#!/usr/bin/env bash
# The sanitizer leg: builds everything with Clang under AddressSanitizer and
# UndefinedBehaviorSanitizer (options in cmake/KwSanitizers.cmake) into
# build-sanitize/ and runs every test suite, on the reference JDK. A sanitizer
# report fails the test that made it. The package check stays with
# scripts/test.sh: hosts of an installed sanitizer build would all need the
# sanitizer run time linked in.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
build=${KW_BUILD_DIR:-$root/build-sanitize}
bash "$root/scripts/deps.sh"
CC=clang CXX=clang++ configure -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKW_SANITIZE=ON \
    -DKW_BUILD_TESTS=ON -DKW_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure
