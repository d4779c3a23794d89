#!/usr/bin/env bash
# Set-up and build driver.
#   scripts/pelko.sh demo [demo args...]   build, then run the demo host program
#   scripts/pelko.sh test                  build, then run every test through ctest
#   scripts/pelko.sh test-sanitize         the same under ASan and UBSan (build-asan/)
#   scripts/pelko.sh bench                 build and run the benchmarks
# Installs the Debian packages the build needs when any is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(g++ cmake ninja-build protobuf-compiler libprotobuf-dev libsqlite3-dev sqlite3
          nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
          libsdbus-c++-dev dbus-daemon)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  fi
}

JOBS=${PELKO_JOBS:-$(nproc)}

build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=${PELKO_BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

cmd=${1:-test}; shift || true
install_missing
case "$cmd" in
  demo)
    build build
    exec ./build/examples/pelko_demo "$@"
    ;;
  test)
    build build
    cd build && ctest --output-on-failure -j "$JOBS" "$@"
    ;;
  test-sanitize)
    PELKO_BUILD_TYPE=Debug build build-asan -DPELKO_SANITIZE=ON -DPELKO_BENCH=OFF
    cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$JOBS" "$@"
    ;;
  bench)
    build build
    for b in build/bench/*/bench_*; do [ -x "$b" ] && "$b" "$@"; done
    ;;
  *)
    echo "usage: scripts/pelko.sh demo|test|test-sanitize|bench" >&2; exit 2;;
esac
