#!/usr/bin/env bash
# Fails when any tracked C++ file of the library, its tools, benchmark, tests
# or the guide's samples differs from what clang-format (Debian package
# clang-format, configured by .clang-format) makes of it, or a Go file of
# examples/go from what gofmt makes of it; lists those files.
#   scripts/check-format.sh          check
#   scripts/check-format.sh --fix    rewrite the files in place instead
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

command -v clang-format > /dev/null || {
    echo "check-format: clang-format is missing (apt-get install clang-format)" >&2
    exit 1
}

mapfile -t files < <(git ls-files -- \
    'jni/*.cpp' 'jni/*.h' 'compat/*.cpp' 'compat/*.h' 'tools/*.cpp' 'tools/*.h' \
    'capi/*.cpp' 'capi/*.h' 'capi/*.c' \
    'bench/*.cpp' 'bench/*.h' 'tests/*.cpp' 'tests/*.h' 'tests/*.c' \
    'docs/samples/*.cpp' 'docs/samples/*.h' 'docs/samples/*.c' 'docs/check/*.cpp' 'docs/check/*.h')

mapfile -t go_files < <(git ls-files -- 'examples/go/*.go')

if [ "${1:-}" = --fix ]; then
    clang-format -i --style=file "${files[@]}"
    if [ ${#go_files[@]} -gt 0 ] && command -v gofmt > /dev/null; then
        gofmt -w "${go_files[@]}"
    fi
    exit 0
fi

unformatted=()
for file in "${files[@]}"; do
    if ! clang-format --style=file --dry-run --Werror "$file" > /dev/null 2>&1; then
        unformatted+=("$file")
    fi
done
# The Go sample's files, as gofmt writes them (golang-go, where it is installed).
if [ ${#go_files[@]} -gt 0 ] && command -v gofmt > /dev/null; then
    mapfile -t -O "${#unformatted[@]}" unformatted < <(gofmt -l "${go_files[@]}")
    go_note="; ${#go_files[@]} Go files gofmt-formatted"
elif [ ${#go_files[@]} -gt 0 ]; then
    go_note="; gofmt is missing (apt-get install golang-go): ${#go_files[@]} Go files not checked"
fi
if [ ${#unformatted[@]} -gt 0 ]; then
    echo "check-format: not formatted ($(clang-format --version)):" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    echo "check-format: run scripts/check-format.sh --fix" >&2
    exit 1
fi
echo "check-format: ${#files[@]} files formatted${go_note:-}"
