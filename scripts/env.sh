# Sourced by the scripts: the build folder and the JDK to build against.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KW_BUILD_DIR:-$root/build}
# OpenJDK 17 from Debian is the reference runtime; JAVA_HOME overrides it.
if [ -z "${JAVA_HOME:-}" ]; then
    jdk=/usr/lib/jvm/java-17-openjdk-$(dpkg --print-architecture)
    [ -d "$jdk" ] && export JAVA_HOME=$jdk
fi
configure() {
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "$@"
}
