#!/usr/bin/env bash
# Builds the library and kwinvoke, then runs a service of the bundled Java
# deployment server through the library: ./scripts/run.sh [OPTION...] SERVICE [ARGUMENT...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bash "$root/scripts/deps.sh" >&2
configure > /dev/null
cmake --build "$build" -j "$(nproc)" --target kwinvoke > /dev/null
exec "$build/tools/kwinvoke" "$@"
