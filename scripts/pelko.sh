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

# Reads a ninja build's output and shows its "[done/total] step" lines on
# standard error as `$1 [done/total] step`: on a terminal one line redrawn in
# place (cut to the terminal's width) and cleared at the end; otherwise
# "$1: N% (done/total)" at every tenth reached.
show_progress() {
  local what=$1 line finished total step tenth shown=-1 last=0 width=80 tty=0
  if [ -t 2 ]; then
    tty=1
    width=$(stty size 0<&2 2>/dev/null | cut -d' ' -f2)
    [ -n "$width" ] && [ "$width" -gt 0 ] || width=80
  fi
  while IFS= read -r line; do
    [[ $line =~ ^\[([0-9]+)/([0-9]+)\]\ (.*)$ ]] || continue
    finished=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]} step=${BASH_REMATCH[3]}
    [ "$finished" -gt 0 ] || continue
    # A build that first regenerates itself counts again from its new total.
    if [ "$total" -ne "$last" ]; then shown=-1 last=$total; fi
    if [ "$tty" -eq 1 ]; then
      line="$what [$finished/$total] $step"
      printf '\r\033[K%s' "${line:0:$((width - 1))}" >&2
    else
      tenth=$((finished * 10 / total))
      if [ "$tenth" -gt "$shown" ]; then
        shown=$tenth
        echo "$what: $((tenth * 10))% ($finished/$total)" >&2
      fi
    fi
  done
  if [ "$tty" -eq 1 ]; then printf '\r\033[K' >&2; fi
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
    # The build's progress goes to standard error (on a terminal one line
    # redrawn in place and cleared at the end, else a line at every tenth);
    # its whole log only when it fails. Standard output is the demo's alone.
    [ -x build/examples/pelko_demo ] || echo "building the demo (the first build takes a few minutes)..." >&2
    configure build
    log=$(mktemp)
    trap 'rm -f "$log"' EXIT
    if ! NINJA_STATUS='[%f/%t] ' cmake --build build -j "$JOBS" --target pelko_demo 2>&1 | tee "$log" |
         show_progress "building the demo"; then
      cat "$log" >&2; exit 1
    fi
    rm -f "$log"; trap - EXIT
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
