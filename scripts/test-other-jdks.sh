#!/usr/bin/env bash
# The second-JDK leg: the reference test command (scripts/test.sh) once on
# every other JDK of version 11 or later installed under /usr/lib/jvm (or the
# folder KW_JDK_FOLDER names), each in a build folder of its own,
# build-<JDK folder name>/. Where there is none it says so and succeeds.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
folder=${KW_JDK_FOLDER:-/usr/lib/jvm}

# The feature version of a JDK ("17" for 17.0.15, "1" for 1.8.0), from its
# release file; nothing for a folder that is not a JDK with JNI headers.
jdk_version() {
    [ -x "$1/bin/javac" ] && [ -f "$1/include/jni.h" ] && [ -f "$1/release" ] || return 0
    sed -n 's/^JAVA_VERSION="\([0-9]*\).*/\1/p' "$1/release"
}

reference=$(realpath -m "$reference_jdk")
jdks=()
shopt -s nullglob  # no folder, or an empty one, is no JDK
for candidate in "$folder"/*/; do
    home=$(realpath "$candidate")
    # The same JDK is often there under several names (links).
    [ "$home" = "$reference" ] && continue
    [[ " ${jdks[*]} " == *" $home "* ]] && continue
    version=$(jdk_version "$home")
    [ -n "$version" ] && [ "$version" -ge 11 ] && jdks+=("$home")
done

if [ ${#jdks[@]} -eq 0 ]; then
    echo "test-other-jdks: skipped: no JDK of version 11 or later besides $reference in $folder"
    exit 0
fi
for home in "${jdks[@]}"; do
    echo "test-other-jdks: JDK $(jdk_version "$home") at $home"
    JAVA_HOME=$home KW_BUILD_DIR=$root/build-$(basename "$home") bash "$root/scripts/test.sh"
done
echo "test-other-jdks: passed on ${jdks[*]}"
