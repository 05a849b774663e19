#!/usr/bin/env python3
"""Make a FreeBSD x86-64 sysroot to compile and link zelk against, on Linux.

    make_sysroot.py TARBALL SYSROOT [CLANG]

TARBALL is ../shared/cross/freebsd-14.2-x86_64.tar.xz (FreeBSD 14.2's
/usr/include, the list of every symbol its base libraries export, and the
sources of its start files; its README says where they come from). SYSROOT
gets usr/include and usr/lib as clang's FreeBSD driver looks for them:

- usr/lib/libc.so.7, libm.so.5, libthr.so.3, ...: stub shared libraries, one
  assembly file per library that defines each symbol the library exports on
  x86-64 (a function, or an object of its size) at its symbol versions
  (FBSD_1.0 up to FBSD_1.7, FreeBSD 14's newest; the newest is the one a
  link binds), linked by ld.lld -shared with a version script. Nothing is
  in them: a program linked against them proves only that every name it
  calls exists on FreeBSD 14.2, at the version it would bind.
- usr/lib/libc++.so, libgcc.a, libgcc_s.so: FreeBSD's C++ runtime (libc++
  with libcxxrt) and compiler runtime are not in the tarball. libc++.so is a
  stub of the names in cxx_runtime.txt beside this script, those that the
  library's own programs (the example, the bench) call; libgcc.a (which is
  compiler-rt on FreeBSD) holds the CPU model that __builtin_cpu_supports
  reads, and libgcc_s.so (its unwinder) _Unwind_Resume.
- usr/lib/crt1.o, Scrt1.o, crtbegin*.o: built from FreeBSD's start files
  (libc/lib/csu); crti.o, crtn.o and crtend*.o are empty (this csu keeps no
  constructor lists of its own).

Test scaffolding for CI's FreeBSD stage, called by
cmake/toolchain-x86_64-freebsd.cmake: nothing made from it runs. A second
call with the same tarball, script and list of names does nothing.
"""

import os
import shutil
import subprocess
import sys

# x86_64-freebsd-none in the list's targets, and the sonames of FreeBSD 14.
TARGET = "x86_64-freebsd-none"
# The newest symbol version of FreeBSD 14 (FBSD_1.8 and later are 15's).
NEWEST = "FBSD_1.7"
SONAMES = {
    "c": "libc.so.7",
    "m": "libm.so.5",
    "thr": "libthr.so.3",
    "dl": "libdl.so.1",
    "rt": "librt.so.1",
    "util": "libutil.so.9",
    "execinfo": "libexecinfo.so.1",
    "stdthreads": "libstdthreads.so.0",
}


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def byte(self):
        self.at += 1
        return self.data[self.at - 1]

    def u16(self):
        value = self.data[self.at] | self.data[self.at + 1] << 8
        self.at += 2
        return value

    def string(self):
        end = self.data.index(0, self.at)
        value = self.data[self.at:end].decode()
        self.at = end + 1
        return value

    def uleb(self):
        value, shift = 0, 0
        while True:
            b = self.byte()
            value |= (b & 0x7F) << shift
            shift += 7
            if not b & 0x80:
                return value


def read_abilists(path):
    """{library: {name: [kind, size, weak, [versions]]}} for x86-64 14.x.

    The list's layout: the libraries' names, the versions (major, minor,
    patch bytes), the targets' names, then three tables (functions, objects,
    thread-local objects) of inclusions: a name, then one or more of (target
    bit set as ULEB128, for objects its size as ULEB128, a byte holding the
    library's index with bit 6 for weak and bit 7 for the name's last
    inclusion, bit 5 unused here, then version indexes, bit 7 marking the
    last). Each table begins with its number of inclusions (16 bits); a name
    has one or more, one per library and set of targets."""
    r = Reader(open(path, "rb").read())
    libs = [r.string() for _ in range(r.byte())]
    versions = []
    for _ in range(r.byte()):
        major, minor, patch = r.byte(), r.byte(), r.byte()
        versions.append(f"FBSD_{major}.{minor}" + (f".{patch}" if patch else ""))
    targets = [r.string() for _ in range(r.byte())]
    bit = 1 << targets.index(TARGET)
    found = {lib: {} for lib in libs}
    for kind in ("function", "object", "tls"):
        left = r.u16()  # inclusions, not names
        while left:
            name = r.string()
            while True:
                left -= 1
                target_set = r.uleb()
                size = r.uleb() if kind != "function" else 0
                lib = r.byte()
                vers = []
                while True:
                    v = r.byte()
                    # Newer than the release's own: FBSD_1.8 is FreeBSD 15's.
                    if versions.index(versions[v & 0x7F]) <= versions.index(NEWEST):
                        vers.append(versions[v & 0x7F])
                    if v & 0x80:
                        break
                if target_set & bit and vers:
                    have = found[libs[lib & 0x1F]].setdefault(name, [kind, size, True, []])
                    have[1] = max(have[1], size)
                    have[2] = have[2] and bool(lib & 0x40)
                    have[3] = sorted(set(have[3] + vers), key=versions.index)
                if lib & 0x80:
                    break
    if r.at != len(r.data):
        sys.exit(f"{path}: {len(r.data) - r.at} bytes left over: not the layout expected")
    return found, versions


def stub_library(symbols, all_versions, soname, work, out, clang):
    """Links a stub of SYMBOLS ({name: (kind, size, weak, versions)})."""
    asm = [".text"]
    for n, (name, (kind, size, weak, vers)) in enumerate(sorted(symbols.items())):
        bind = ".weak" if weak else ".globl"
        # Unversioned (the C++ runtime's): the name itself.
        for i, version in enumerate(vers or [None]):
            label = f"zelk_stub_{n}_{i}" if version else name
            if kind == "function":
                asm += [f"{bind} {label}", f".type {label},@function", f"{label}: ret"]
            else:
                section = ".tbss" if kind == "tls" else ".data"
                asm += [f".section {section},\"aw{'T' if kind == 'tls' else ''}\"",
                        f"{bind} {label}",
                        f".type {label},@{'tls_object' if kind == 'tls' else 'object'}",
                        f".size {label},{max(size, 1)}", f"{label}: .zero {max(size, 1)}",
                        ".text"]
            # The last version is the one a new link binds (@@); the others
            # stay for programs linked before.
            if version:
                at = "@@" if i == len(vers) - 1 else "@"
                asm.append(f".symver {label},{name}{at}{version}")
    stem = os.path.join(work, soname)
    with open(stem + ".s", "w") as f:
        f.write("\n".join(asm) + "\n")
    used = sorted({v for (_, _, _, vers) in symbols.values() for v in vers},
                  key=all_versions.index)
    with open(stem + ".map", "w") as f:
        previous = None
        for version in used:
            f.write(f"{version} {{ local: zelk_stub_*; }}{' ' + previous if previous else ''};\n")
            previous = version
        if not used:
            f.write("{ global: *; };\n")
    subprocess.run([clang, "--target=x86_64-unknown-freebsd14.2", "-c", stem + ".s",
                    "-o", stem + ".o"], check=True)
    subprocess.run(["ld.lld", "-shared", "-soname", soname, "--version-script",
                    stem + ".map", stem + ".o", "-o", out], check=True)


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__.strip().splitlines()[2].strip())
    tarball, sysroot = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    clang = sys.argv[3] if len(sys.argv) == 4 else "clang"
    here = os.path.dirname(os.path.abspath(__file__))
    stamp = os.path.join(sysroot, "made-from")
    cxx_names = os.path.join(here, "cxx_runtime.txt")
    key = (f"{tarball} {os.path.getmtime(tarball)} {os.path.getmtime(__file__)}"
           f" {os.path.getmtime(cxx_names)}\n")
    if os.path.exists(stamp) and open(stamp).read() == key:
        return
    shutil.rmtree(sysroot, ignore_errors=True)
    os.makedirs(os.path.join(sysroot, "usr", "lib"))
    work = os.path.join(sysroot, "work")
    os.makedirs(work)
    subprocess.run(["tar", "-xJf", tarball, "-C", work], check=True)
    (top,) = [d for d in os.listdir(work) if d.startswith("freebsd-")]
    src = os.path.join(work, top)
    os.rename(os.path.join(src, "include"), os.path.join(sysroot, "usr", "include"))
    lib = os.path.join(sysroot, "usr", "lib")

    found, versions = read_abilists(os.path.join(src, "libc", "abilists"))
    for name, soname in SONAMES.items():
        stub_library(found[name], versions, soname, work, os.path.join(lib, soname), clang)
        os.symlink(soname, os.path.join(lib, f"lib{name}.so"))

    cxx = {}
    for line in open(cxx_names):
        line = line.split("#")[0].strip()
        if line:
            kind, name, *size = line.split()
            cxx[name] = (kind, int(size[0]) if size else 0, False, [])
    stub_library(cxx, [], "libc++.so.1", work, os.path.join(lib, "libc++.so.1"), clang)
    os.symlink("libc++.so.1", os.path.join(lib, "libc++.so"))
    # libgcc_s.so is LLVM's libunwind on FreeBSD, at GCC's versions.
    unwind = {"_Unwind_Resume": ("function", 0, False, ["GCC_3.0"])}
    stub_library(unwind, ["GCC_3.0"], "libgcc_s.so.1", work, os.path.join(lib, "libgcc_s.so.1"),
                 clang)
    os.symlink("libgcc_s.so.1", os.path.join(lib, "libgcc_s.so"))
    # FreeBSD's libgcc.a is LLVM's compiler-rt: of it, the CPU model that
    # __builtin_cpu_supports reads.
    with open(os.path.join(work, "libgcc.s"), "w") as f:
        f.write(".data\n.globl __cpu_model\n.type __cpu_model,@object\n.size __cpu_model,16\n"
                "__cpu_model: .zero 16\n.globl __cpu_features2\n.type __cpu_features2,@object\n"
                ".size __cpu_features2,4\n__cpu_features2: .zero 4\n.text\n"
                ".globl __cpu_indicator_init\n.type __cpu_indicator_init,@function\n"
                "__cpu_indicator_init: ret\n")
    subprocess.run([clang, "--target=x86_64-unknown-freebsd14.2", "-c",
                    os.path.join(work, "libgcc.s"), "-o", os.path.join(work, "libgcc.o")], check=True)
    subprocess.run([shutil.which("llvm-ar") or "ar", "rcs", os.path.join(lib, "libgcc.a"),
                    os.path.join(work, "libgcc.o")], check=True)

    csu = os.path.join(src, "libc", "lib", "csu")
    cc = [clang, "--target=x86_64-unknown-freebsd14.2", f"--sysroot={sysroot}",
          "-D__FreeBSD_version=1402000", "-O2", "-c", "-I", os.path.join(csu, "common"),
          "-I", os.path.join(csu, "amd64"), "-I", os.path.join(src, "libc", "lib", "libc", "include")]
    for out, extra in (("crt1.o", []), ("Scrt1.o", ["-fPIC", "-DPIC"])):
        parts = []
        for source in ("crt1_c.c", "crt1_s.S"):
            parts.append(os.path.join(work, f"{out}-{source}.o"))
            subprocess.run(cc + extra + [os.path.join(csu, "amd64", source), "-o", parts[-1]],
                           check=True)
        subprocess.run(["ld.lld", "-r", *parts, "-o", os.path.join(lib, out)], check=True)
    for out, extra in (("crtbegin.o", []), ("crtbeginT.o", []),
                       ("crtbeginS.o", ["-fPIC", "-DSHARED"])):
        subprocess.run(cc + extra + [os.path.join(csu, "common", "crtbegin.c"), "-o",
                                     os.path.join(lib, out)], check=True)
    empty = os.path.join(work, "empty.s")
    open(empty, "w").close()
    for out in ("crti.o", "crtn.o", "crtend.o", "crtendS.o"):
        subprocess.run([clang, "--target=x86_64-unknown-freebsd14.2", "-c", empty, "-o",
                        os.path.join(lib, out)], check=True)

    shutil.rmtree(work)
    with open(stamp, "w") as f:
        f.write(key)


if __name__ == "__main__":
    main()
