#!/usr/bin/env bash
# Builds the library and kwprop, then prints system properties of a Java VM
# embedded through the library: ./scripts/run.sh [NAME...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bash "$root/scripts/deps.sh" >&2
configure > /dev/null
cmake --build "$build" -j "$(nproc)" --target kwprop > /dev/null
exec "$build/tools/kwprop" "$@"
