# Sourced by the scripts: the build folder and the JDK to build against.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KW_BUILD_DIR:-$root/build}
# OpenJDK 17 from Debian is the reference runtime; JAVA_HOME overrides it.
reference_jdk=/usr/lib/jvm/java-17-openjdk-$(dpkg --print-architecture)
if [ -z "${JAVA_HOME:-}" ] && [ -d "$reference_jdk" ]; then
    export JAVA_HOME=$reference_jdk
fi
configure() {
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "$@"
}
