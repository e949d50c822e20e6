#!/usr/bin/env bash
# Proves that an installation serves hosts on its own: installs a build into a
# fresh prefix, builds examples/host against that prefix alone through the
# CMake package (at both JNI levels), the C host examples/chost the same way,
# and one-line C++ and C hosts through the pkg-config files, with both include
# forms, runs them all without LD_LIBRARY_PATH, and the ctypes host
# docs/samples/kwjni_ctypes.py on the installed library and the Python package
# (docs/samples/kwjniserver_first.py) where python3 exists, and the Go host
# examples/go through pkg-config where go exists;
# checks the SONAME, that the version file refuses other minor versions, and
# that the installed headers and the exported symbols are exactly the public
# ones.
#   scripts/check-package.sh [BUILD_FOLDER]   (default: build/)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

fail() {
    echo "check-package: FAILED: $*" >&2
    exit 1
}

build=${1:-$build}
[ -f "$build/CMakeCache.txt" ] || fail "$build is not a configured build folder"
build=$(cd "$build" && pwd)

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kwpackage.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
log=$tmp/log

# Runs a command with its output kept aside, shown only when it fails.
quietly() {
    local what=$1
    shift
    if ! "$@" > "$log" 2>&1; then
        cat "$log" >&2
        fail "$what"
    fi
}
# What the VM's JNI checker prints when a host misuses JNI.
jni_checker_output=$(cat "$root/tests/jni-checker-output.txt")
# Runs an installed or example program as a user would, with JNI checking on,
# and compares its standard output with the expected text. A program whose VM
# outlives main (a C host's) may end its output with the checker's signal
# warning, cut off by the exit: the checker read the VM's handler table while
# the exit destroyed it (see KW_VM_EXIT_WARNING in cmake/KwProgramTest.cmake).
expect_output() {
    local what=$1 expected=$2 status=0
    shift 2
    env -u LD_LIBRARY_PATH JAVA_TOOL_OPTIONS=-Xcheck:jni "$@" > "$tmp/out" 2> "$tmp/err" || status=$?
    if [ "$status" -ne 0 ]; then
        cat "$tmp/out" "$tmp/err" >&2
        fail "$what exited with status $status"
    fi
    if [ "$(sed '/^Warning: SIG[A-Z0-9]* handler modified!$/,$d' "$tmp/out")" != "$expected" ]; then
        printf 'expected:\n%s\ngot:\n' "$expected" >&2
        cat "$tmp/out" "$tmp/err" >&2
        fail "$what printed the wrong output"
    fi
    if grep -qE "$jni_checker_output" "$tmp/err"; then
        cat "$tmp/err" >&2
        fail "$what: the JNI checker complained"
    fi
}

# --- The installed tree --------------------------------------------------------
quietly "cmake --install $build --prefix $prefix" cmake --install "$build" --prefix "$prefix"
config=$(find "$prefix" -path '*/cmake/KwJniServer/KwJniServerConfig.cmake' | head -n 1)
[ -n "$config" ] || fail "no KwJniServerConfig.cmake under $prefix"
libdir=$(dirname "$(dirname "$(dirname "$config")")")
for file in include/KwJniServer/KwJvm.h include/KwJniServer/KwInvocationStringDataServer.h \
            include/KwJniServer/kwjni.h \
            share/KwJniServer/KwDeploymentServer.jar share/KwJniServer/javadoc/index.html \
            share/KwJniServer/javadoc/com/corvellan/server/deploy/KwService.html bin/kwinvoke; do
    [ -e "$prefix/$file" ] || fail "$file is not installed"
done
version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$libdir/cmake/KwJniServer/KwJniServerConfigVersion.cmake")
[ -n "$version" ] || fail "KwJniServerConfigVersion.cmake names no version"
for library in KwJniServer_linux_jdk12 KwJniServer_linux_jdk11 KwJniServer_linux_jdk12_g \
               KwJniServer_linux_jdk11_g KwJni11Invocation; do
    [ -L "$libdir/lib$library.so" ] && [ -f "$libdir/lib$library.so.$version" ] ||
        fail "lib$library.so is not installed with its version"
    # While the major version is 0 each minor version may break: the SONAME
    # carries major.minor.
    soname=$(readelf -d "$libdir/lib$library.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [ "$soname" = "lib$library.so.${version%.*}" ] ||
        fail "lib$library.so has the SONAME '$soname', not lib$library.so.${version%.*}"
done
for file in KwJniServerConfigVersion.cmake KwJniServerTargets.cmake; do
    [ -f "$libdir/cmake/KwJniServer/$file" ] || fail "$file is not installed"
done
for level in 12 11; do
    [ -f "$libdir/pkgconfig/KwJniServer-jdk$level.pc" ] || fail "KwJniServer-jdk$level.pc is not installed"
done
# Nothing installed may lead back to the build or the source tree.
if grep -rlF -e "$build" -e "$root" "$libdir/cmake" "$libdir/pkgconfig" >&2; then
    fail "the package files above name the build or the source tree"
fi
for binary in "$libdir"/lib*.so "$prefix/bin/kwinvoke"; do
    run_path=$(readelf -d "$binary" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p')
    if printf '%s\n' "$run_path" | grep -qF -e "$build" -e "$root"; then
        fail "the run path of $binary names the build or the source tree"
    fi
    # The loader reads an empty entry as the current directory.
    if printf '%s\n' "$run_path" | grep -qE '^:|::|:$'; then
        fail "the run path of $binary has an empty entry: $run_path"
    fi
done

# kwinvoke finds its libraries and the jar relative to itself.
expect_output "the installed kwinvoke" $'hello\ntwo words' "$prefix/bin/kwinvoke" echo hello "two words"
# The installation made the jar's class-data-sharing archive beside it, and
# the installed kwinvoke's VM uses it; a JDK without a base archive of its
# own makes none.
java_home=$(env -u LD_LIBRARY_PATH -u JAVA_TOOL_OPTIONS "$prefix/bin/kwinvoke" --property java.home)
if [ -e "$java_home/lib/server/classes.jsa" ]; then
    archive=$prefix/bin/../share/KwJniServer/KwDeploymentServer.jsa
    said=$(env -u LD_LIBRARY_PATH -u JAVA_TOOL_OPTIONS "$prefix/bin/kwinvoke" --check-archive echo x 2>&1 > /dev/null)
    [ "$said" = "kwinvoke: class-data-sharing archive used: $archive" ] ||
        fail "the installed kwinvoke does not use the installed archive: $said"
fi

# --- A host through the CMake package -------------------------------------------
for level in 12 11; do
    host_build=$tmp/host-build-jdk$level
    quietly "configuring examples/host (JNI level $level) against $prefix" \
        cmake -S "$root/examples/host" -B "$host_build" -DCMAKE_PREFIX_PATH="$prefix" \
            -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DKW_HOST_JNI_LEVEL=$level
    found=$(sed -n 's/^KwJniServer_DIR:PATH=//p' "$host_build/CMakeCache.txt")
    [ "$found" = "$libdir/cmake/KwJniServer" ] ||
        fail "examples/host found the package at '$found', not in $prefix"
    quietly "building examples/host (JNI level $level)" cmake --build "$host_build" -j "$(nproc)"
    expect_output "examples/host (JNI level $level)" $'echo[0]: hello\necho[1]: two words' \
        "$host_build/kwhost" hello "two words"
done

# --- A C host through the CMake package: a C project, no C++ compiler --------------
chost_build=$tmp/chost-build
quietly "configuring examples/chost against $prefix" \
    cmake -S "$root/examples/chost" -B "$chost_build" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
quietly "building examples/chost" cmake --build "$chost_build" -j "$(nproc)"
expect_output "examples/chost" $'echo[0]: hello\necho[1]: two words' \
    "$chost_build/kwchost" hello "two words"

# --- The package's version file: the same minor version only -----------------
# A project that asks for another minor version finds the package refused,
# with its real version named; an earlier minor version too, which a
# same-major policy would accept (examples/host asks for this one).
printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' 'project(wants LANGUAGES CXX)' \
    'find_package(KwJniServer ${WANTED} CONFIG REQUIRED)' > "$tmp/CMakeLists.txt"
IFS=. read -r major minor _ <<< "$version"
others=("$major.$((minor + 1))")
[ "$minor" -gt 0 ] && others+=("$major.$((minor - 1))")
for wanted in "${others[@]}"; do
    if cmake -S "$tmp" -B "$tmp/wants-$wanted" -DWANTED="$wanted" -DCMAKE_PREFIX_PATH="$prefix" \
            -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF > "$log" 2>&1; then
        fail "a project asking for version $wanted accepted the package of version $version"
    fi
    grep -q "version: $version" "$log" || { cat "$log" >&2; fail "version $wanted was refused for another reason"; }
done

# --- A host through pkg-config --------------------------------------------------
command -v pkg-config > /dev/null || fail "pkg-config is not installed (scripts/deps.sh installs it)"
# The header in both forms: by bare name and prefixed with the package's folder.
cat > "$tmp/one-line-host.cpp" <<'EOF'
#include KW_HEADER
int main() { KwJvm::setDefaultVMClassPath(KW_JAR); return KwJvm::getDefaultVM().getVM() != nullptr ? 0 : 1; }
EOF
export PKG_CONFIG_PATH=$libdir/pkgconfig
for level in 12 11; do
    package=KwJniServer-jdk$level
    flags=$(pkg-config --cflags --libs "$package") || fail "pkg-config does not know $package"
    jar=$(pkg-config --variable=deploymentserverjar "$package")
    [ -f "$jar" ] || fail "$package names the jar $jar, which is not there"
    for header in '"KwJvm.h"' '<KwJniServer/KwJvm.h>'; do
        # shellcheck disable=SC2086 # the flags are words
        quietly "compiling a one-line host with $package and #include $header" \
            "${CXX:-c++}" -std=c++17 -Wall -Wextra -Werror "$tmp/one-line-host.cpp" -DKW_HEADER="$header" \
                -DKW_JAR="\"$jar\"" $flags -o "$tmp/one-line-host-jdk$level"
        expect_output "the one-line host of $package with #include $header" "" "$tmp/one-line-host-jdk$level"
    done
done

# --- A C host through pkg-config, and Python through ctypes ------------------------
cat > "$tmp/one-line-host.c" <<'EOF'
#include <KwJniServer/kwjni.h>
int main(void) { kw_server* s = kw_vm_set_class_path(KW_JAR, 0) == 0 ? kw_server_open("default", 0) : 0; kw_server_close(s); return s != 0 ? 0 : 1; }
EOF
jar=$(pkg-config --variable=deploymentserverjar KwJniServer-jdk12)
# shellcheck disable=SC2046 # the flags are words
quietly "compiling a one-line C host with KwJniServer-jdk12" \
    "${CC:-cc}" -std=c99 -Wall -Wextra -Werror "$tmp/one-line-host.c" -DKW_JAR="\"$jar\"" \
        $(pkg-config --cflags --libs KwJniServer-jdk12) -o "$tmp/one-line-c-host"
expect_output "the one-line C host of KwJniServer-jdk12" "" "$tmp/one-line-c-host"
if command -v python3 > /dev/null; then
    expect_output "the ctypes host" \
        $'echo: hello\necho: w\u00f6rld \U0001F600\nfail: KwServiceJavaException: Exception while invoking the service fail.\nService fail failed: boom' \
        python3 "$root/docs/samples/kwjni_ctypes.py" "$libdir/libKwJniServer_linux_jdk12.so" "$jar"
    # The installed package, importable through the one PYTHONPATH line of
    # docs/python.md, finds the installed library and jar by itself.
    pythonpath=$prefix/share/KwJniServer/python
    [ -f "$pythonpath/kwjniserver/__init__.py" ] || fail "the Python package is not installed"
    if grep -rlF -e "$build" -e "$root" "$pythonpath" >&2; then
        fail "the installed Python package names the build or the source tree"
    fi
    expect_output "the installed Python package's library and jar" \
        "$libdir/libKwJniServer_linux_jdk12.so $prefix/share/KwJniServer/KwDeploymentServer.jar" \
        env -u KWJNISERVER_LIBRARY PYTHONPATH="$pythonpath" PYTHONDONTWRITEBYTECODE=1 python3 -c \
            'import kwjniserver; print(kwjniserver.load(), kwjniserver.bundled_jar())'
    expect_output "the guide's Python sample on the installed package" \
        "$(printf '%s\n' "['HELLO', 'WÖRLD']" "['in time', None]" \
            "serviceSession: session failure, com.corvellan.server.base.KwServiceSessionException" \
            "illegalState: service failure, sources [('java.lang.IllegalStateException', 'the failure asked for')]" \
            "serverRuntime: KwServerJavaRuntimeException" \
            "refused: argument 0 is not valid text: surrogates not allowed at index 5." \
            "4 of 4 threads got every result right")" \
        env -u KWJNISERVER_LIBRARY PYTHONPATH="$pythonpath" PYTHONDONTWRITEBYTECODE=1 \
            python3 "$root/docs/samples/kwjniserver_first.py"
else
    echo "check-package: python3 is missing: the ctypes host and the Python package skipped"
fi

# --- A Go host through pkg-config -------------------------------------------------
# examples/go built as its guide (docs/go.md) builds it: cgo, the package's
# .pc file, no module fetched; Go's caches stay in the scratch folder.
if command -v go > /dev/null; then
    quietly "building examples/go against $prefix" \
        env -C "$root/examples/go" PKG_CONFIG_PATH="$libdir/pkgconfig" CGO_ENABLED=1 GO111MODULE=on \
            GOENV=off GOWORK=off GOCACHE="$tmp/go/cache" GOPATH="$tmp/go/path" \
            GOFLAGS="-mod=readonly -buildvcs=false" GOPROXY=off GOTOOLCHAIN=local \
            go build -o "$tmp/kwgohost" .
    expect_output "examples/go" \
        "$(printf '%s\n' 'upper: ["HELLO" "WÖRLD"]' \
            'echo: ["Grüße" "日本語" "😀" "nul\x00inside" ""], the same bytes: true' \
            'fail: KwServiceSessionJavaException (com.corvellan.server.base.KwServiceSessionException)' \
            'Exception while invoking the service fail.' 'bad session' \
            '  is KwServiceJavaException: true, is KwServerException: true, is KwServerJniSupportException: false' \
            'fail: KwServiceJavaException, sources [{"java.lang.IllegalStateException" "boom"}]' \
            'refused: argument 1 is not valid UTF-8: "a\xffb"' '8 goroutines made 1600 correct calls' \
            'signal.Notify got interrupt' 'echo: ["still running"]')" \
        "$tmp/kwgohost"
else
    echo "check-package: go is missing: the Go host skipped"
fi

# --- The public surface: the headers installed and the symbols exported ---------
# The headers a host includes, and no other. A public header declares its
# class with KW_API (jni/KwJniServerDefs.h); an internal helper's header is
# not installed, and no installed header includes one.
public_headers=(
    KwJniServerDefs.h KwJniServer.h KwPool.h KwStringUtil.h KwCloneable.h KwHashable.h
    KwHashtable.h KwHashtableEntry.h
    KwJvm.h KwEnv.h KwJniUtil.h KwLocalRef.h KwGlobalRef.h KwJdk11InitArgs.h KwMessagePieces.h
    KwServerException.h KwServerJniSupportException.h KwServerIllegalArgumentException.h
    KwServerTimeoutException.h
    KwServerJniClassCastException.h KwJavaException.h KwTypedJavaException.h
    KwServerJavaException.h KwServerJavaRuntimeException.h KwLocalServerJavaException.h
    KwLocalServerJavaRuntimeException.h KwServiceJavaException.h KwServiceJavaRuntimeException.h
    KwServiceSessionJavaException.h KwServiceSessionJavaRuntimeException.h KwWrappedThrowable.h
    KwWrappedExceptionSupport.h KwExceptionReport.h
    # The string-data server's untimed entry points are inline and throw a
    # failure in the host's own frame, from its parts (KwJavaFailure::Parts),
    # as a class of the list of typed Java exceptions.
    KwJavaFailure.h KwJavaExceptionTable.h
    KwJavaObject.h KwUID.h KwServerId.h KwServiceId.h
    KwInvocationJniServer.h KwInvocationStringDataServer.h KwTimeLimit.h
    KwMonitoredInvocationJniServer.h
    KwMonitoredInvocationStringDataServer.h
    kwjni.h
)
# The C functions each library exports (glob patterns, such as kw_*), beside
# the members, virtual tables and type information of the public classes.
declare -A public_c_functions=(
    [KwJniServer]="kw_*"
    [KwJni11Invocation]="JNI_CreateJavaVM JNI_GetDefaultJavaVMInitArgs"
)

installed=$(cd "$prefix/include/KwJniServer" && ls)
expected=$(printf '%s\n' "${public_headers[@]}" | sort)
if [ "$installed" != "$expected" ]; then
    diff <(echo "$expected") <(echo "$installed") | sed -n 's/^</not installed:/p; s/^>/installed but not public:/p' >&2
    fail "the installed headers are not the public ones"
fi
for header in "$root"/jni/*.h; do
    if grep -q '^class KW_API' "$header" && [ ! -e "$prefix/include/KwJniServer/${header##*/}" ]; then
        fail "${header##*/} declares a public class but is not installed"
    fi
done
# Each on its own, as a host includes it: what it needs is installed too.
# shellcheck disable=SC2046 # the flags are words
for header in "${public_headers[@]}"; do
    echo "#include <KwJniServer/$header>" |
        quietly "compiling the installed $header on its own" \
            "${CXX:-c++}" -std=c++17 -Wall -Wextra -Werror -fsyntax-only -x c++ - \
                $(pkg-config --cflags KwJniServer-jdk12)
done

# The public classes: those the public headers declare with KW_API. Each
# header's own class, named after it, is one (a class template such as
# KwLocalRef or KwGlobalRef, whose code is the host's, needs no KW_API).
public_classes=()
for header in "${public_headers[@]}"; do
    file=$prefix/include/KwJniServer/$header
    while read -r class; do
        public_classes+=("$class")
    done < <(sed -n 's/^class KW_API \(Kw[A-Za-z0-9_]*\).*/\1/p' "$file")
    class=${header%.h}
    if grep -q "^class $class\b" "$file" && ! grep -B1 "^class $class\b" "$file" | grep -q '^template'; then
        fail "$header declares $class without KW_API"
    fi
done
# The class that a mangled C++ symbol belongs to (the outermost name of a
# member, or the class of a virtual table, type information, thunk or guard
# variable, also of an entity local to a member function); empty for any
# other symbol.
class_of() {
    local name=${1#_Z}
    [[ $name =~ ^(T[ISVT]|T[hvc]([hv]?n?[0-9]+_)+|GV)?Z?(.*) ]] && name=${BASH_REMATCH[3]}
    [[ $name =~ ^N?[rVKRO]*([0-9]+)(.*) ]] && echo "${BASH_REMATCH[2]:0:${BASH_REMATCH[1]}}"
}
is_public_class() {
    local class
    for class in "${public_classes[@]}"; do
        [ "$class" = "$1" ] && return 0
    done
    return 1
}
for library in "${!public_c_functions[@]}"; do
    for binary in "$libdir"/lib"$library"*.so; do
        # Defined dynamic symbols: "<type> <name>".
        exported=$(nm -D --defined-only "$binary" | awk '{ print $2, $3 }')
        [ -n "$exported" ] || fail "${binary##*/} exports nothing"
        strays=()
        while read -r type symbol; do
            if is_public_class "$(class_of "$symbol")"; then
                continue
            fi
            # shellcheck disable=SC2053 # the patterns are globs
            for function in ${public_c_functions[$library]}; do
                [[ $symbol == $function ]] && continue 2
            done
            # The standard library's template instantiations (weak or
            # unique) keep its default visibility whatever the build's.
            if [[ $type == [WVu] && $symbol =~ ^_Z(Z|T[ISV])?N?[rVKRO]*(St|9__gnu_cxx) ]]; then
                continue
            fi
            strays+=("$symbol")
        done <<< "$exported"
        if [ ${#strays[@]} -gt 0 ]; then
            printf '  %s\n' "${strays[@]}" | c++filt >&2
            fail "${binary##*/} exports the symbols above, which belong to no public class"
        fi
    done
done

echo "check-package: OK: the installation in a fresh prefix serves hosts through the CMake package and pkg-config, with the public headers and symbols only"
