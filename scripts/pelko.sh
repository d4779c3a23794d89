#!/usr/bin/env bash
# Set-up and build driver. Installs the Debian packages the build needs when
# any is missing; builds with warnings as errors (PELKO_WERROR).
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'USAGE'
usage: scripts/pelko.sh COMMAND [args...]
  demo [demo args...]   build the demo host program only, then run it (--help for its options)
  test [ctest args...]  build everything, then run every test through ctest
  test-sanitize         the same under ASan and UBSan (build-asan/)
  test-tsan             the tests labelled tsan under ThreadSanitizer (build-tsan/)
  bench [bench args...] build and run the benchmarks
USAGE
}

PACKAGES=(g++ cmake ninja-build protobuf-compiler libprotobuf-dev libsqlite3-dev sqlite3
          nlohmann-json3-dev rapidjson-dev libgtest-dev libgmock-dev libbenchmark-dev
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

configure() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=${PELKO_BUILD_TYPE:-RelWithDebInfo} -DPELKO_WERROR=ON "$@" >/dev/null
}

build() {
  local dir=$1; shift
  configure "$dir" "$@"
  cmake --build "$dir" -j "$JOBS"
}

if [ $# -eq 0 ]; then usage >&2; exit 2; fi
cmd=$1; shift
case "$cmd" in
  help|-h|--help) usage; exit 0;;
  demo|test|test-sanitize|test-tsan|bench) ;;
  *) usage >&2; exit 2;;
esac
install_missing
case "$cmd" in
  demo)
    [ -x build/examples/pelko_demo ] || echo "building the demo (the first build takes a few minutes)..."
    configure build
    if ! log=$(cmake --build build -j "$JOBS" --target pelko_demo 2>&1); then
      echo "$log" >&2; exit 1
    fi
    exec ./build/examples/pelko_demo "$@"
    ;;
  test)
    build build
    cd build && ctest --output-on-failure -j "$JOBS" "$@"
    ;;
  test-sanitize)
    PELKO_BUILD_TYPE=Debug build build-asan -DPELKO_SANITIZE=ON -DPELKO_BUILD_BENCH=OFF
    cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$JOBS" "$@"
    ;;
  test-tsan)
    # Only the tests labelled tsan (target pelko_tsan_tests) are built and run.
    PELKO_BUILD_TYPE=${PELKO_BUILD_TYPE:-RelWithDebInfo} configure build-tsan -DPELKO_TSAN=ON -DPELKO_BUILD_BENCH=OFF
    cmake --build build-tsan -j "$JOBS" --target pelko_tsan_tests
    cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
      ctest --output-on-failure -j "$JOBS" -L tsan "$@"
    ;;
  bench)
    build build
    for b in build/bench/*/bench_*; do [ -x "$b" ] && "$b" "$@"; done
    ;;
esac
