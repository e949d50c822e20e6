#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, and only those
# that are missing.
set -euo pipefail

# clang and libclang-rt-dev (its sanitizer run-time libraries) serve the
# sanitizer leg (scripts/test-sanitizers.sh); golang-go builds and tests the Go
# sample (examples/go) and formats it.
packages=(openjdk-17-jdk-headless cmake make g++ pkg-config clang-format libgtest-dev libgmock-dev libbenchmark-dev
          clang libclang-rt-dev golang-go)
missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
