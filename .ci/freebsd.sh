#!/usr/bin/env bash
# CI's FreeBSD stage: zelk built for FreeBSD 14.2 on x86-64
# (x86_64-unknown-freebsd14.2) by Debian's clang and lld, against FreeBSD's
# own headers and the symbols its base libraries export
# (cmake/toolchain-x86_64-freebsd.cmake, with the sysroot that
# cmake/freebsd/make_sysroot.py makes from
# ../shared/cross/freebsd-14.2-x86_64.tar.xz beside the repository): the
# tool, libzelk.a, the example (against libzelk.a installed) and the
# library's bench program, each with warnings as errors. Then the tool must
# need FreeBSD's C library alone (libc.so.7: no C++ runtime, no libm, no
# libgcc_s), and each name it takes from it must be bound at one of
# FreeBSD's symbol versions (FBSD_1.x), which proves the name exists in
# FreeBSD 14.2's libc. Nothing runs: there is no FreeBSD here, and the
# libraries linked against are stubs.
#
#   bash .ci/freebsd.sh    (from the repository's root; .ci/run calls it)
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS

# clang and lld, libc++'s headers, readelf (binutils) and Python for the
# sysroot's stubs: installed only where missing.
packages=(clang lld libc++-dev libc++abi-dev binutils cmake make python3)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

build=build-freebsd
toolchain=$PWD/cmake/toolchain-x86_64-freebsd.cmake
werror=-DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake -B "$build" --toolchain "$toolchain" "$werror" \
  -DZELK_FREEBSD_TARBALL="$PWD/../shared/cross/freebsd-14.2-x86_64.tar.xz"
cmake --build "$build" -j2 --target zelk zelk_library library_sink
# The example, as users build it: against libzelk.a installed.
rm -rf "$build/prefix"
cmake --install "$build" --prefix "$build/prefix" --component Development >/dev/null
cmake -S examples -B "$build/example" --toolchain "$toolchain" "$werror" \
  -DCMAKE_BUILD_TYPE=Release -DZELK_FREEBSD_SYSROOT="$PWD/$build/freebsd-sysroot" \
  -Dzelk_DIR="$PWD/$build/prefix/lib/cmake/zelk"
cmake --build "$build/example" -j2
for program in "$build/zelk" "$build/bench/library_sink" "$build/example/dump_example"; do
  readelf -h "$program" | grep -q 'OS/ABI: *UNIX - FreeBSD' ||
    { echo "freebsd: $program is not a FreeBSD program"; exit 1; }
done

# The tool needs libc.so.7 and nothing else.
needed=$(readelf -d "$build/zelk" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
[ "$needed" = 'libc.so.7 ' ] || { echo "freebsd: zelk needs $needed, not libc.so.7 alone"; exit 1; }
# Each name it takes from there is bound at a version of FreeBSD's (a name
# that FreeBSD's libc lacks would not have linked; one bound without a
# version would not be libc's).
bound=$(readelf --dyn-syms -W "$build/zelk" | awk '$7 == "UND" && $8 != "" { print $8 }')
[ -n "$bound" ] || { echo "freebsd: zelk binds no names?"; exit 1; }
unversioned=$(grep -vE '@FBSD_1\.[0-9]+$' <<<"$bound" || true)
[ -z "$unversioned" ] || { echo "freebsd: zelk binds names not at a FBSD_1.x version:"; echo "$unversioned"; exit 1; }
readelf -V "$build/zelk" | grep -q 'File: libc.so.7' ||
  { echo "freebsd: zelk's version needs are not libc.so.7's"; exit 1; }
# And the stubs take only what FreeBSD has: a call of glibc's getauxval
# must not link.
probe=$build/probe
mkdir -p "$probe"
printf '%s\n' 'extern "C" unsigned long getauxval(unsigned long);' \
  'int main() { return static_cast<int>(getauxval(16)); }' >"$probe/getauxval.cpp"
if clang++ --target=x86_64-unknown-freebsd14.2 --sysroot="$build/freebsd-sysroot" \
  -fuse-ld=lld -stdlib=libc++ "$probe/getauxval.cpp" -o "$probe/getauxval" 2>"$probe/log"; then
  echo "freebsd: a call of getauxval linked: the stub libraries take names that FreeBSD lacks"
  exit 1
fi
grep -q 'undefined symbol: getauxval' "$probe/log" ||
  { cat "$probe/log"; echo "freebsd: the getauxval probe failed for another reason"; exit 1; }
echo "freebsd: zelk needs libc.so.7 alone and binds $(wc -l <<<"$bound") names there, each at FBSD_1.x"
echo "freebsd: built and linked for x86_64-unknown-freebsd14.2 in $((SECONDS - start)) s (nothing run)"
