# Run by cpack between installing into its staging directory and building the
# packages: turns a plain install into what a Debian package carries. In the
# tool's package, the manual page and the changelog are compressed with
# gzip -9n, the copyright file (with the licence) takes the place of LICENSE
# in share/doc/zelk, the changelog goes there too, and the zsh completion
# moves to the directory that Debian's zsh searches for packaged completions.
# The library's packages, libzelk<soversion> (the shared library) and
# libzelk-dev, get the same copyright file and changelog in their own
# share/doc directory; the shared library's gets the control files that
# Debian's library packages have (see below).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
include("${CMAKE_CURRENT_LIST_DIR}/staging.cmake")
set(doc "${usr}/share/doc/zelk")

check_changelog("${packaging}/changelog" "^zelk \\(${CPACK_PACKAGE_VERSION}\\) ")

strip_notes("${usr}/bin/zelk")
compress_manual()

file(REMOVE "${doc}/LICENSE")
file(COPY_FILE "${packaging}/copyright" "${doc}/copyright")
gzip_into("${packaging}/changelog" "${doc}/changelog.gz")

file(MAKE_DIRECTORY "${usr}/share/zsh/vendor-completions")
file(RENAME "${usr}/share/zsh/site-functions/_zelk" "${usr}/share/zsh/vendor-completions/_zelk")
remove_if_empty("${usr}/share/zsh/site-functions")

normalise_modes("${usr}")
stamp_times("${usr}")

# The library's packages, which a static build makes.
if(NOT CPACK_ZELK_LIBRARY_PACKAGES)
  return()
endif()

# The shared library's package.
set(name "${CPACK_DEBIAN_DEBRUNTIME_PACKAGE_NAME}")
staged_prefix(DebRuntime runtime)
set(library "${runtime}/${CPACK_ZELK_DEB_LIBDIR}/${CPACK_ZELK_LIBRARY_FILE}")
strip_notes("${library}")
set(doc "${runtime}/share/doc/${name}")
file(MAKE_DIRECTORY "${doc}")
file(COPY_FILE "${packaging}/copyright" "${doc}/copyright")
gzip_into("${packaging}/changelog" "${doc}/changelog.gz")
normalise_modes("${runtime}")
stamp_times("${runtime}")

# Its control files, as dpkg-shlibdeps and dpkg-gensymbols make them for a
# Debian library package (they read a debian/control, which may be empty):
# its dependencies on the libraries it loads; the shlibs and symbols files,
# which give programs linked with it their dependency on it (the symbols
# file holds every name that it exports, each since this version); and the
# trigger that has ldconfig run once dpkg is done.
set(control "${CPACK_TOPLEVEL_DIRECTORY}/${name}-control")
file(REMOVE_RECURSE "${control}")
file(MAKE_DIRECTORY "${control}/debian")
file(WRITE "${control}/debian/control" "")
execute_process(COMMAND dpkg-shlibdeps -O "${library}" WORKING_DIRECTORY "${control}"
                OUTPUT_VARIABLE depends OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_VARIABLE said RESULT_VARIABLE status)
# It warns that the library is not where a Debian package build puts it.
if(NOT status EQUAL 0 OR NOT depends MATCHES "^shlibs:Depends=")
  message(FATAL_ERROR "dpkg-shlibdeps on ${library} failed: ${status} ${depends} ${said}")
endif()
string(REGEX REPLACE "^shlibs:Depends=" "" depends "${depends}")
# cpack reads these, for the package, after this script.
set(CPACK_DEBIAN_DEBRUNTIME_PACKAGE_DEPENDS "${depends}")
set(CPACK_DEBIAN_DEBRUNTIME_PACKAGE_CONTROL_EXTRA
    "${control}/shlibs;${control}/symbols;${control}/triggers")
file(WRITE "${control}/shlibs"
     "libzelk ${CPACK_ZELK_SOVERSION} ${name} (>= ${CPACK_PACKAGE_VERSION})\n")
execute_process(COMMAND dpkg-gensymbols "-p${name}" "-P${CPACK_TEMPORARY_INSTALL_DIRECTORY}/DebRuntime"
                        "-e${library}" "-v${CPACK_PACKAGE_VERSION}" "-O${control}/symbols.made"
                        -q
                WORKING_DIRECTORY "${control}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-gensymbols on ${library} failed: ${status}")
endif()
# Which package's files to build with for these names: the header's.
file(STRINGS "${control}/symbols.made" symbols)
list(POP_FRONT symbols first)
list(PREPEND symbols "${first}" "* Build-Depends-Package: libzelk-dev")
list(JOIN symbols "\n" symbols)
file(WRITE "${control}/symbols" "${symbols}\n")
file(WRITE "${control}/triggers" "activate-noawait ldconfig\n")
foreach(file IN ITEMS shlibs symbols triggers)
  execute_process(COMMAND touch -d "@$ENV{SOURCE_DATE_EPOCH}" "${control}/${file}")
endforeach()

# The development files' package.
staged_prefix(DebDevelopment dev)
set(doc "${dev}/share/doc/libzelk-dev")
strip_notes("${dev}/${CPACK_ZELK_DEB_LIBDIR}/libzelk.a")
file(MAKE_DIRECTORY "${doc}")
file(COPY_FILE "${packaging}/copyright" "${doc}/copyright")
gzip_into("${packaging}/changelog" "${doc}/changelog.gz")
normalise_modes("${dev}")
stamp_times("${dev}")
