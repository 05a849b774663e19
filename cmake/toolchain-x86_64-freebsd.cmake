# FreeBSD 14.2 on x86-64, built on Linux to check that zelk compiles and
# links against FreeBSD's own headers and C library symbols:
#   cmake -B build-freebsd --toolchain cmake/toolchain-x86_64-freebsd.cmake
#   cmake --build build-freebsd --target zelk
# from Debian's clang and lld, libc++'s headers from Debian's libc++-dev, and
# the sysroot that cmake/freebsd/make_sysroot.py makes (at configure time,
# once, in the build directory) from ../shared/cross/freebsd-14.2-x86_64.tar.xz
# beside the repository (another with -DZELK_FREEBSD_TARBALL=...): FreeBSD's
# /usr/include, stub libraries of every symbol its base libraries export, at
# its version, and its start files. Nothing built here can run here, nor
# anywhere as a real program: the libraries it links are stubs. See
# .ci/freebsd.sh for what CI builds and checks with it.
set(CMAKE_SYSTEM_NAME FreeBSD)
set(CMAKE_SYSTEM_VERSION 14.2)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER clang)  # checks that CMake makes may enable C
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET x86_64-unknown-freebsd14.2)
set(CMAKE_CXX_COMPILER_TARGET x86_64-unknown-freebsd14.2)

# The sysroot is made in the first build directory that uses this file; the
# checks' scratch projects (try_compile) are given the same one.
if(NOT ZELK_FREEBSD_SYSROOT)
  set(ZELK_FREEBSD_SYSROOT ${CMAKE_BINARY_DIR}/freebsd-sysroot)
endif()
if(NOT ZELK_FREEBSD_TARBALL)
  set(ZELK_FREEBSD_TARBALL
      ${CMAKE_CURRENT_LIST_DIR}/../../shared/cross/freebsd-14.2-x86_64.tar.xz)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZELK_FREEBSD_SYSROOT ZELK_FREEBSD_TARBALL)
# Made again where the tarball, the script or its list of names changed;
# otherwise the script returns at once.
find_program(ZELK_PYTHON3 python3 REQUIRED)
execute_process(
  COMMAND ${ZELK_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/freebsd/make_sysroot.py
          ${ZELK_FREEBSD_TARBALL} ${ZELK_FREEBSD_SYSROOT} ${CMAKE_C_COMPILER}
  COMMAND_ERROR_IS_FATAL ANY)
set(CMAKE_SYSROOT ${ZELK_FREEBSD_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# FreeBSD's own compiler defines __FreeBSD_version; its headers need it.
# libc++'s headers are Debian's (the sysroot has no C++ headers), before
# FreeBSD's C headers, which they include_next.
set(CMAKE_C_FLAGS_INIT "-D__FreeBSD_version=1402000")
set(CMAKE_CXX_FLAGS_INIT
    "-D__FreeBSD_version=1402000 -stdlib++-isystem /usr/include/c++/v1")
# FreeBSD's linker and C++ runtime, as its own clang takes them: Debian's
# clang would otherwise call GNU ld and ask for libstdc++.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -stdlib=libc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld -stdlib=libc++")

# No tests (GoogleTest and the C++ runtime are not in the sysroot, and
# nothing built here runs), no libraries of this system.
set(BUILD_TESTING OFF)
set(CMAKE_DISABLE_FIND_PACKAGE_benchmark ON)
