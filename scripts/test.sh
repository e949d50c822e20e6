#!/usr/bin/env bash
# Checks the C++ layout, builds the libraries for both JNI levels, proves the
# installed package with the example host, and runs every test suite.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bash "$root/scripts/deps.sh"
# Unformatted C++ fails the run before anything is built.
bash "$root/scripts/check-format.sh"
configure -DKW_BUILD_TESTS=ON -DKW_BUILD_BENCHMARKS=ON
cmake --build "$build" -j "$(nproc)"
bash "$root/scripts/check-package.sh" "$build"
# Last, so that its summary closes the output.
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure
