#!/bin/sh
# Installs the build into a fresh prefix and uses the library from there as
# another program would: checks the installed header, library, CMake package
# and pkg-config file; builds examples/dump_example.cpp against the prefix
# through find_package(zelk CONFIG) and through pkg-config, and runs both;
# then builds it in a parent project that takes the zelk sources in with
# add_subdirectory, where zelk must leave the parent's build type, tests,
# packages and compiler flags alone.
#
# library_install_test.sh CMAKE BUILD_DIR SOURCE_DIR CXX [CXX-FLAGS]
# library_install_test.sh CMAKE --installed=PREFIX SOURCE_DIR CXX [CXX-FLAGS]
# CXX and CXX-FLAGS (one word list) are the build's compiler and flags,
# which the example's builds use too. With --installed, the library is
# already installed under PREFIX, a standard one such as /usr where a
# package has put it: the same checks and builds are made there, finding it
# without being told where (no CMAKE_PREFIX_PATH, no PKG_CONFIG_PATH), and
# there is no parent project.
set -eu
cmake=$1 build=$2 source=$(cd "$3" && pwd) cxx=$4 cxx_flags=${5-}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
unset DESTDIR

fail() {
    echo "library_install_test: $*" >&2
    exit 1
}

case $build in
--installed=*)
    prefix=${build#--installed=} installed=yes
    search_path=
    ;;
*)
    prefix=$scratch/prefix installed=
    search_path=$prefix
    "$cmake" --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install $build failed"
    ;;
esac

# The library's directory as GNUInstallDirs names it on this system (lib,
# lib64 or lib/<multiarch>): where the package file is.
config=$(find "$prefix"/lib* -maxdepth 4 -path '*/cmake/zelk/zelk-config.cmake')
[ -n "$config" ] || fail "no zelk-config.cmake under $prefix"
[ "$(printf '%s\n' "$config" | wc -l)" = 1 ] || fail "more than one zelk-config.cmake under $prefix: $config"
libdir=${config%/cmake/zelk/zelk-config.cmake}
for header in zelk.hpp zelk.h; do
    cmp -s "$prefix/include/zelk/$header" "$source/include/zelk/$header" ||
        fail "include/zelk/$header is missing or differs"
done
[ -f "$libdir/libzelk.a" ] || ls "$libdir"/libzelk.so.* >/dev/null 2>&1 ||
    fail "no libzelk.a or libzelk.so.* in $libdir"
for file in zelk-config-version.cmake zelk-targets.cmake; do
    [ -f "$libdir/cmake/zelk/$file" ] || fail "no $libdir/cmake/zelk/$file"
done
[ -f "$libdir/pkgconfig/zelk.pc" ] || fail "no $libdir/pkgconfig/zelk.pc"
grep -qx "prefix=$prefix" "$libdir/pkgconfig/zelk.pc" ||
    fail "zelk.pc does not name the prefix $prefix: $(cat "$libdir/pkgconfig/zelk.pc")"

# What the example prints: the 14 bytes "Hello, world!\n" with the default
# layout, then 8 to a line in groups of 4 from offset 0x1000.
expected=$(printf '%s\n' \
    '    0000  48 65 6c 6c 6f 2c 20 77  6f 72 6c 64 21 0a        Hello, w orld!.  ' \
    '    1000  48 65 6c 6c  6f 2c 20 77  Hell o, w' \
    '    1008  6f 72 6c 64  21 0a        orld !.  ')
check_example() {  # check_example HOW PROGRAM
    # A shared libzelk is found in the prefix, which a plain -L line does
    # not record in the program; installed by a package in a standard
    # prefix, the loader finds it on its own.
    if [ -n "$installed" ]; then
        actual=$("$2") || fail "the example built $1 failed"
    else
        actual=$(LD_LIBRARY_PATH=$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} "$2") ||
            fail "the example built $1 failed"
    fi
    [ "$actual" = "$expected" ] || fail "the example built $1 printed:
$actual
expected:
$expected"
}

# find_package(zelk CONFIG) from the prefix.
# shellcheck disable=SC2086 # the flags are a word list
"$cmake" -S "$source/examples" -B "$scratch/found" -DCMAKE_PREFIX_PATH="$search_path" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxx_flags" >"$scratch/log" 2>&1 &&
    "$cmake" --build "$scratch/found" >>"$scratch/log" 2>&1 ||
    fail "the example did not build through find_package: $(cat "$scratch/log")"
check_example "through find_package" "$scratch/found/dump_example"

# A shared libzelk carries the soname of its ABI, ZELK_SOVERSION in
# CMakeLists.txt, which programs linked with it ask the loader for: a 1.x
# that keeps the ABI replaces the one before it under that name. Where the
# static libzelk.a is beside it, as a package installs them, find_package
# gives the shared one, as -lzelk does.
static=
[ -f "$libdir/libzelk.a" ] && static=yes
if ls "$libdir"/libzelk.so.* >/dev/null 2>&1; then
    shared=yes
    soversion=$(sed -n 's/^set(ZELK_SOVERSION \([0-9][0-9]*\))$/\1/p' "$source/CMakeLists.txt")
    [ -n "$soversion" ] || fail "no set(ZELK_SOVERSION N) in $source/CMakeLists.txt"
    so_name=libzelk.so.$soversion
    [ -e "$libdir/$so_name" ] || fail "no $libdir/$so_name for the loader to find"
    if command -v readelf >/dev/null; then
        soname=$(readelf -d "$libdir/libzelk.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')
        [ "$soname" = "$so_name" ] || fail "libzelk.so's soname is '$soname', not $so_name"
        readelf -d "$scratch/found/dump_example" | grep -F '(NEEDED)' | grep -qF "[$so_name]" ||
            fail "the example built through find_package does not ask for $so_name: $(readelf -d "$scratch/found/dump_example")"
    else
        echo "library_install_test: readelf is not installed; the soname is not checked"
    fi
else
    shared=
fi

# find_package takes a request for this major version at this minor version
# or an older one, and refuses another major version, a newer minor one and
# any component (zelk has none): each line is an outcome and the request.
version=$(sed -n 's/^Version: //p' "$libdir/pkgconfig/zelk.pc")
major=${version%%.*} minor=${version#*.}
minor=${minor%%.*}
n=0
while read -r outcome request; do
    n=$((n + 1))
    mkdir "$scratch/find$n"
    # A language, so that CMake knows the multiarch directory
    # (lib/x86_64-linux-gnu) where a package puts the CMake files.
    printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' 'project(finder LANGUAGES CXX)' \
        "find_package(zelk $request CONFIG REQUIRED)" >"$scratch/find$n/CMakeLists.txt"
    if "$cmake" -S "$scratch/find$n" -B "$scratch/find$n/build" -DCMAKE_PREFIX_PATH="$search_path" \
        -DCMAKE_CXX_COMPILER="$cxx" >"$scratch/log" 2>&1; then
        result=found
    else
        result=refused
    fi
    [ "$result" = "$outcome" ] ||
        fail "find_package(zelk $request) of zelk $version: $result, expected $outcome: $(cat "$scratch/log")"
    case $result$request in
    refused*"COMPONENTS nosuch")
        grep -q 'zelk has no components (asked for: nosuch)' "$scratch/log" ||
            fail "find_package(zelk $request) does not say why it fails: $(cat "$scratch/log")"
        ;;
    esac
done <<END
found $major
found $major.$minor
found $version
found $major.$minor OPTIONAL_COMPONENTS nosuch
refused 0.9
refused $((major + 1))
refused $major.$((minor + 1))
refused $major.$minor COMPONENTS nosuch
refused COMPONENTS nosuch
END

# pkg-config, on a plain compiler line, warnings as errors.
if command -v pkg-config >/dev/null; then
    pc_path=${search_path:+$libdir/pkgconfig}
    flags=$(PKG_CONFIG_PATH=$pc_path pkg-config --cflags --libs zelk) ||
        fail "pkg-config does not find zelk"
    pc_libdir=$(PKG_CONFIG_PATH=$pc_path pkg-config --variable=libdir zelk)
    [ "$pc_libdir" = "$libdir" ] || fail "zelk.pc names the library directory $pc_libdir, not $libdir"
    # shellcheck disable=SC2086 # word lists
    "$cxx" $cxx_flags -std=c++20 -Wall -Wextra -Wpedantic -Werror \
        "$source/examples/dump_example.cpp" $flags -o "$scratch/dump_example" ||
        fail "the example did not build with: $flags"
    check_example "through pkg-config" "$scratch/dump_example"
    if [ -n "$shared" ] && command -v readelf >/dev/null; then
        readelf -d "$scratch/dump_example" | grep -q '(NEEDED).*\[libzelk\.so\.2\]$' ||
            fail "the example built through pkg-config does not ask for libzelk.so.2"
    fi

    # A static libzelk needs the C++ runtime that the build's compiler links
    # (dump_to_string), which zelk.pc names for pkg-config --static: libc++
    # where the compiler uses libc++, else libstdc++. A shared one records
    # it itself; where both are, zelk.pc names it for the static one.
    # shellcheck disable=SC2086 # word lists
    if printf '#include <version>\n#ifdef _LIBCPP_VERSION\nzelk_uses_libcxx\n#endif\n' |
        "$cxx" $cxx_flags -std=c++20 -x c++ -E - 2>/dev/null | grep -qx zelk_uses_libcxx; then
        runtime=-lc++
    else
        runtime=-lstdc++
    fi
    private=$(sed -n 's/^Libs\.private: *//p' "$libdir/pkgconfig/zelk.pc")
    expected_libs="-lzelk $runtime"
    if [ -n "$static" ]; then
        [ "$private" = "$runtime" ] || fail "zelk.pc's Libs.private is '$private', not '$runtime'"
    else
        [ -z "$private" ] || fail "zelk.pc of a shared libzelk has Libs.private: $private"
        expected_libs=-lzelk
    fi
    static_libs=$(PKG_CONFIG_PATH=$pc_path pkg-config --static --libs zelk) ||
        fail "pkg-config --static does not find zelk"
    # shellcheck disable=SC2086,SC2116 # one space between words
    static_libs=$(echo $static_libs)
    case $static_libs in
    "-L$libdir $expected_libs") ;;
    # pkg-config leaves out a system directory, such as /usr's.
    "$expected_libs") [ -n "$installed" ] || fail "pkg-config --static --libs zelk left out -L$libdir" ;;
    *) fail "pkg-config --static --libs zelk gives '$static_libs', expected '-L$libdir $expected_libs'" ;;
    esac
    # What it names is enough to link the static library with the C
    # compiler, which adds no C++ runtime of its own. Where the shared
    # library is beside it, which -lzelk would take, the archive is named
    # by its path instead, as a program that wants it names it.
    cc=$(printf '%s\n' "$cxx" | sed 's/clang++\([^/]*\)$/clang\1/; s/g++\([^/]*\)$/gcc\1/; s/c++$/cc/')
    if [ -n "$shared" ] && [ -n "$static" ]; then
        archive_libs=
        for word in $static_libs; do
            [ "$word" = -lzelk ] && word=$libdir/libzelk.a
            archive_libs="$archive_libs $word"
        done
        static_libs=${archive_libs# }
    fi
    if [ -z "$static" ]; then
        :
    elif [ "$cc" = "$cxx" ] || ! command -v "$cc" >/dev/null; then
        echo "library_install_test: no C compiler known beside $cxx; pkg-config --static is not linked"
    else
        cflags=$(PKG_CONFIG_PATH=$pc_path pkg-config --cflags zelk)
        # shellcheck disable=SC2086 # word lists
        "$cxx" $cxx_flags -std=c++20 -c "$source/examples/dump_example.cpp" $cflags \
            -o "$scratch/dump_example.o" && "$cc" $cxx_flags "$scratch/dump_example.o" \
            $static_libs -o "$scratch/dump_example_c" 2>"$scratch/log" ||
            fail "$cc did not link the example with '$static_libs': $(cat "$scratch/log")"
        check_example "through pkg-config --static and $cc" "$scratch/dump_example_c"
        if command -v readelf >/dev/null && readelf -d "$scratch/dump_example_c" | grep -q '(NEEDED).*\[libzelk\.'; then
            fail "the example linked with the static libzelk asks for a shared one"
        fi
    fi
    echo "pkg-config: $flags; --static: $static_libs"

    # A C program, tests/c_api_test.c, built as strict C99 against the
    # installed zelk/zelk.h with what pkg-config gives (--static for a
    # static libzelk, which needs the C++ runtime): its checks, which hold
    # the header's version to zelk.pc's, and, where zelk is installed
    # beside, its output against zelk's (tests/c_api_test.sh).
    if [ "$cc" = "$cxx" ] || ! command -v "$cc" >/dev/null; then
        echo "library_install_test: no C compiler known beside $cxx; the C API is not built"
    else
        patch=${version##*.}
        c_flags=$(PKG_CONFIG_PATH=$pc_path pkg-config --cflags zelk)
        static=--static
        [ -z "$shared" ] || static=
        # shellcheck disable=SC2086 # nothing, or one word
        c_libs=$(PKG_CONFIG_PATH=$pc_path pkg-config $static --libs zelk)
        # shellcheck disable=SC2086 # word lists
        "$cc" -std=c99 -pedantic -Werror -Wall -Wextra -DPROJECT_VERSION_MAJOR="$major" \
            -DPROJECT_VERSION_MINOR="$minor" -DPROJECT_VERSION_PATCH="$patch" $c_flags \
            -c "$source/tests/c_api_test.c" -o "$scratch/c_api_test.o" 2>"$scratch/log" &&
            "$cc" $cxx_flags "$scratch/c_api_test.o" $c_libs -o "$scratch/c_api_test" 2>>"$scratch/log" ||
            fail "$cc did not build tests/c_api_test.c with '$c_flags $c_libs': $(cat "$scratch/log")"
        LD_LIBRARY_PATH=$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} "$scratch/c_api_test" check ||
            fail "tests/c_api_test.c built with '$c_libs' failed its checks"
        if [ -z "$installed" ] && [ -x "$prefix/bin/zelk" ]; then
            LD_LIBRARY_PATH=$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} \
                sh "$source/tests/c_api_test.sh" "$scratch/c_api_test" "$prefix/bin/zelk" ||
                fail "tests/c_api_test.c built with '$c_libs' printed other than zelk"
        fi
        echo "C API: tests/c_api_test.c built with $cc -std=c99, $c_flags and $c_libs"
    fi
else
    echo "library_install_test: pkg-config is not installed; its build is skipped"
fi

if [ -n "$installed" ]; then
    echo "the header, the library, the CMake package and zelk.pc are under $libdir; the example built and ran through find_package and pkg-config"
    exit 0
fi

files_under() {  # files_under PREFIX: its files, one a line, relative to it, sorted
    (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
}

# The quick start: zelk on its own, configured with no build type (a
# Release build, which configure says), the tool alone built, then
# installed: the library is built with the tool, and installed beside it.
quick=$scratch/quick
"$cmake" -S "$source" -B "$quick" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxx_flags" \
    -DBUILD_TESTING=OFF >"$scratch/log" 2>&1 || fail "zelk alone did not configure: $(cat "$scratch/log")"
grep -q '^-- zelk: no build type given: a Release build' "$scratch/log" ||
    fail "configure did not say that a build with no build type is a Release build: $(cat "$scratch/log")"
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$quick/CMakeCache.txt")
[ "$build_type" = Release ] || fail "zelk alone with no build type got '$build_type', not Release"
"$cmake" --build "$quick" --target zelk >"$scratch/log" 2>&1 ||
    fail "zelk alone did not build: $(cat "$scratch/log")"
"$cmake" --install "$quick" --prefix "$scratch/quick-prefix" >"$scratch/log" 2>&1 ||
    fail "cmake --install after building the tool alone failed: $(cat "$scratch/log")"
installed_files=$(files_under "$scratch/quick-prefix")
for file in bin/zelk include/zelk/zelk.hpp; do
    printf '%s\n' "$installed_files" | grep -qx "$file" ||
        fail "cmake --install after building the tool alone did not install $file: $installed_files"
done
printf '%s\n' "$installed_files" | grep -q '/libzelk\.a$' ||
    fail "cmake --install after building the tool alone did not install libzelk.a: $installed_files"

# A parent project that takes zelk's sources in, with no build type of its
# own, tests enabled and its compile commands written out, and installs a
# program of its own.
parent=$scratch/parent
mkdir "$parent"
cat >"$parent/CMakeLists.txt" <<END
cmake_minimum_required(VERSION 3.25)
project(parent LANGUAGES CXX)
enable_testing()
add_subdirectory("$source" zelk)
add_subdirectory("$source/examples" example)
install(TARGETS dump_example)
END
"$cmake" -S "$parent" -B "$parent/build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxx_flags" \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$scratch/log" 2>&1 &&
    "$cmake" --build "$parent/build" --target dump_example >>"$scratch/log" 2>&1 ||
    fail "the parent project did not build: $(cat "$scratch/log")"
! grep -q 'zelk: no build type' "$scratch/log" ||
    fail "zelk chose a build type for the parent: $(cat "$scratch/log")"
check_example "as a subproject" "$parent/build/example/dump_example"
# The parent's whole build makes zelk's library, not its tool.
"$cmake" --build "$parent/build" >>"$scratch/log" 2>&1 ||
    fail "the parent project's whole build failed: $(cat "$scratch/log")"
[ ! -e "$parent/build/zelk/zelk" ] || fail "the parent's build made zelk's tool"
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$parent/build/CMakeCache.txt")
[ -z "$build_type" ] || fail "the parent's build type became '$build_type'"
tests=$(cd "$parent/build" && ctest -N | sed -n 's/^Total Tests: //p')
[ "$tests" = 0 ] || fail "zelk added $tests tests to the parent"
[ ! -e "$parent/build/CPackConfig.cmake" ] || fail "zelk made a CPack configuration in the parent"
# The parent's own target is compiled with the parent's flags alone.
command=$(grep '"command":.*examples/dump_example.cpp' "$parent/build/compile_commands.json") ||
    fail "no compile command for the parent's example"
for flag in -Wall -Wextra -Wpedantic -fstack-protector-strong _FORTIFY_SOURCE; do
    case $command in
    *"$flag"*) fail "zelk's $flag reached the parent's target: $command" ;;
    esac
done
# The parent installs its own files, and zelk nothing.
"$cmake" --install "$parent/build" --prefix "$parent/prefix" >"$scratch/log" 2>&1 ||
    fail "the parent project did not install: $(cat "$scratch/log")"
installed_files=$(files_under "$parent/prefix")
[ "$installed_files" = bin/dump_example ] ||
    fail "the parent's install holds more than its bin/dump_example: $installed_files"

# A parent project that takes zelk in with FetchContent, as the README
# shows (here from this source tree instead of the repository), and
# installs and exports a library of its own that links zelk::zelk: it asks
# zelk to install its library too (ZELK_INSTALL), which its package then
# finds. zelk installs the library, its header, its CMake package and
# zelk.pc, nothing of the tool, and needs the tool no more than the parent
# does.
exporter=$scratch/exporter
mkdir "$exporter"
cat >"$exporter/CMakeLists.txt" <<'END'
cmake_minimum_required(VERSION 3.25)
project(exporter LANGUAGES CXX)
include(FetchContent)
FetchContent_Declare(zelk GIT_REPOSITORY https://zelk.invalid/zelk.git GIT_TAG v1.4.0)
set(ZELK_INSTALL ON)
FetchContent_MakeAvailable(zelk)
include(GNUInstallDirs)
add_library(greeting greeting.cpp)
target_link_libraries(greeting PRIVATE zelk::zelk)
install(TARGETS greeting EXPORT exporter-targets)
install(EXPORT exporter-targets NAMESPACE exporter::
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/exporter)
install(FILES exporter-config.cmake DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/exporter)
END
cat >"$exporter/exporter-config.cmake" <<'END'
include(CMakeFindDependencyMacro)
find_dependency(zelk 1 CONFIG)
include("${CMAKE_CURRENT_LIST_DIR}/exporter-targets.cmake")
END
cat >"$exporter/greeting.cpp" <<'END'
#include <span>
#include <string>
#include <string_view>
#include <zelk/zelk.hpp>

std::string greeting() {
    constexpr std::string_view text = "Hello, world!\n";
    return zelk::dump_to_string(std::as_bytes(std::span(text)), {.colour = false});
}
END
"$cmake" -S "$exporter" -B "$exporter/build" -DFETCHCONTENT_SOURCE_DIR_ZELK="$source" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxx_flags" >"$scratch/log" 2>&1 &&
    "$cmake" --build "$exporter/build" >>"$scratch/log" 2>&1 &&
    "$cmake" --install "$exporter/build" --prefix "$exporter/prefix" >>"$scratch/log" 2>&1 ||
    fail "the project that exports its library did not build and install: $(cat "$scratch/log")"
installed_files=$(files_under "$exporter/prefix" | grep -v -e '/cmake/exporter/' -e '/libgreeting\.a$')
config=$(printf '%s\n' "$installed_files" | grep '/cmake/zelk/zelk-config\.cmake$') ||
    fail "the project that exports its library did not install zelk's package: $installed_files"
exporter_libdir=${config%/cmake/zelk/zelk-config.cmake}
expected_files=$(printf '%s\n' include/zelk/zelk.h include/zelk/zelk.hpp \
    "$exporter_libdir/cmake/zelk/zelk-config-version.cmake" "$exporter_libdir/cmake/zelk/zelk-config.cmake" \
    "$exporter_libdir/cmake/zelk/zelk-targets-noconfig.cmake" "$exporter_libdir/cmake/zelk/zelk-targets.cmake" \
    "$exporter_libdir/libzelk.a" "$exporter_libdir/pkgconfig/zelk.pc" | LC_ALL=C sort)
[ "$installed_files" = "$expected_files" ] ||
    fail "with ZELK_INSTALL, the project that exports its library installed of zelk's:
$installed_files
expected:
$expected_files"
# A program that finds the exporter's package, and through it zelk's.
consumer=$scratch/consumer
mkdir "$consumer"
cat >"$consumer/CMakeLists.txt" <<'END'
cmake_minimum_required(VERSION 3.25)
project(consumer LANGUAGES CXX)
find_package(exporter CONFIG REQUIRED)
add_executable(consumer consumer.cpp)
target_link_libraries(consumer PRIVATE exporter::greeting)
END
cat >"$consumer/consumer.cpp" <<'END'
#include <cstdio>
#include <string>

std::string greeting();

int main() { return std::fputs(greeting().c_str(), stdout) < 0; }
END
"$cmake" -S "$consumer" -B "$consumer/build" -DCMAKE_PREFIX_PATH="$exporter/prefix" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxx_flags" >"$scratch/log" 2>&1 &&
    "$cmake" --build "$consumer/build" >>"$scratch/log" 2>&1 ||
    fail "a program did not build against the exported library: $(cat "$scratch/log")"
actual=$("$consumer/build/consumer") || fail "the program built against the exported library failed"
first_line=$(printf '%s\n' "$expected" | head -n 1)
[ "$actual" = "$first_line" ] ||
    fail "the program built against the exported library printed '$actual', expected '$first_line'"

echo "installed the header, the library, the CMake package and zelk.pc under $libdir; the example built and ran through find_package, pkg-config and add_subdirectory; the tool alone installed the library too; parents install their own files, and zelk's library only when asked"
