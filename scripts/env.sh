# Sourced by the scripts: the build folder and the JDK to build against.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KW_BUILD_DIR:-$root/build}
# OpenJDK 17 from Debian is the reference runtime; JAVA_HOME overrides it.
reference_jdk=/usr/lib/jvm/java-17-openjdk-$(dpkg --print-architecture)
if [ -z "${JAVA_HOME:-}" ] && [ -d "$reference_jdk" ]; then
    export JAVA_HOME=$reference_jdk
fi
# The folder is read at each call too, so that `KW_BUILD_DIR=dir configure`
# configures dir even after this file was sourced for another.
configure() {
    cmake -S "$root" -B "${KW_BUILD_DIR:-$build}" -DCMAKE_BUILD_TYPE=Release "$@"
}
