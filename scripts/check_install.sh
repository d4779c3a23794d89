#!/usr/bin/env bash
# Checks an installed SDK the way a host uses it:
#   scripts/check_install.sh PREFIX
# 1. every installed header compiles on its own with the package's flags
#    (a public header includes only public headers);
# 2. for each pkg-config file, `pkg-config --cflags --libs NAME` links a
#    one-file host: examples/host/link/NAME.cc when it exists (for pelko-sdk,
#    examples/facade_host/facade_host.cc, on the compiler's default flags),
#    otherwise an empty program linked against every library the flags name;
#    each host runs;
#    the facade's flags name only what its public header exposes (not the
#    logic library, the plugin or SQLite, which libPelkoSDK.so brings itself);
# 3. examples/facade_host/ (Pelko::PelkoSDK alone) and examples/host/ (the
#    facade and the simulated watch) build with find_package(Pelko) and run.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=$(cd "$1" && pwd)
jobs=${PELKO_JOBS:-4}
cxx=${CXX:-c++}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pcdir=$(dirname "$(find "$prefix" -name 'pelko-app.pc' -path '*/pkgconfig/*' | head -n 1)")
export PKG_CONFIG_PATH="$pcdir${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}"
names=$(cd "$pcdir" && ls pelko-*.pc | sed 's/\.pc$//')

echo "installed headers: each compiles alone"
cflags=$(pkg-config --cflags $names)
export cxx cflags
(cd "$prefix/include/pelko" && find . -name '*.h' ! -name '*.pb.h' | sed 's|^\./||' | sort) |
  xargs -P "$jobs" -I{} sh -c 'echo "#include \"{}\"" | $cxx -std=c++20 -fsyntax-only $cflags -x c++ - ||
                              { echo "not self-contained: {}" >&2; exit 255; }'

sdk_libs=" $(pkg-config --libs pelko-sdk) "
for private in -lApp -lpelko_blue_manage -lsqlite3; do
  case "$sdk_libs" in
    *" $private "*) echo "pkg-config --libs pelko-sdk names $private:$sdk_libs" >&2; exit 1 ;;
  esac
done

for name in $names; do
  src=examples/host/link/$name.cc
  [ "$name" = pelko-sdk ] && src=examples/facade_host/facade_host.cc
  linkflags=()
  if [ -f "$src" ]; then
    echo "pkg-config $name: links $src"
  else
    echo "pkg-config $name: links an empty program against its libraries"
    src=$work/empty.cc
    echo 'int main() { return 0; }' > "$src"
    linkflags=(-Wl,--no-as-needed)  # keep the libraries an empty program does not use
  fi
  # shellcheck disable=SC2046
  # (pkg-config gives no run path: the host names the installed libraries' folder)
  $cxx -std=c++20 "$src" -o "$work/$name" "${linkflags[@]}" $(pkg-config --cflags --libs "$name") \
    -Wl,-rpath,"$(pkg-config --variable=libdir "$name")"
  "$work/$name"
done

for host in facade_host host; do
  echo "examples/$host: find_package(Pelko) from $prefix"
  cmake -S "examples/$host" -B "$work/$host" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$work/$host" -j "$jobs" >/dev/null
done
"$work/facade_host/facade_host"
"$work/host/pelko_host"
