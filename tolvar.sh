#!/usr/bin/env bash
# Sets up, builds and runs Tolvar.
#   ./tolvar.sh run    installs missing packages, builds, starts Tolvar on the demo library
#   ./tolvar.sh test   installs missing packages, builds, runs the whole test suite
set -euo pipefail
cd "$(dirname "$0")"

# The one list of Debian packages the build and the tests need.
PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgme-dev libzip-dev zlib1g-dev libsdl2-dev libarchive-dev libunarr-dev libdeflate-dev libadplug-dev libsidplayfp-dev
  googletest libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
  qt6-base-dev libqt6dbus6 libqt6network6 dbus libgl-dev fonts-noto-cjk fonts-dejavu-core fonts-liberation2
  xvfb xauth x11-utils sox pulseaudio pulseaudio-utils
  desktop-file-utils appstream xdotool
)

source tools/install-packages.sh

JOBS=$(nproc 2>/dev/null || echo 2)

build() { # build DIR [cmake options...]
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

case "${1:-}" in
  run)
    install_packages "${PACKAGES[@]}"
    build build/release -DCMAKE_BUILD_TYPE=Release
    exec build/release/program/tolvar
    ;;
  test)
    install_packages "${PACKAGES[@]}"
    # The tests never read or write the settings and library of the person who runs them:
    # a program folder without tolvar.ini would otherwise take theirs (user folders).
    home=$(mktemp -d)
    trap 'rm -rf "$home"' EXIT
    export XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data
    echo "== Release build and tests"
    build build/release -DCMAKE_BUILD_TYPE=Release
    # First the program's own first start, as a newcomer's `./tolvar.sh run` makes it: the
    # demo library imported into the program folder, tolvar.ini written. The tests must pass
    # whatever that folder holds.
    tools/with-xvfb.sh tools/first-run.sh build/release/program
    (cd build/release && ctest --no-tests=error --output-on-failure -j "$JOBS")
    echo "== ThreadSanitizer build: thread tests"
    build build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVAR_SANITIZE=thread \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
    (cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --no-tests=error --output-on-failure -L threads)
    echo "== AddressSanitizer build: every test again, then 30 s of each fuzzer"
    build build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVAR_SANITIZE=address -DTOLVAR_FUZZ=ON \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
    tools/with-xvfb.sh env ASAN_OPTIONS="detect_leaks=0" tools/first-run.sh build/asan/program
    (cd build/asan && ASAN_OPTIONS="detect_leaks=1" \
      LSAN_OPTIONS="suppressions=$PWD/../../tests/lsan.supp print_suppressions=0" \
      ctest --no-tests=error --output-on-failure -j "$JOBS")
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
