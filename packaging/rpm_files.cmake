# Run by cpack between installing into its staging directory and building the
# RPM packages: the manual page compressed with gzip -9n, and the licence in
# share/licenses/<package>, where RPM-based systems keep licences, instead of
# the documentation directory (which is then empty and goes); the library's
# packages, zelk-libs and zelk-devel, get the licence there too.
if(NOT CPACK_GENERATOR STREQUAL "RPM")
  return()
endif()
include("${CMAKE_CURRENT_LIST_DIR}/staging.cmake")
set(doc "${usr}/share/doc/zelk")

check_changelog("${packaging}/rpm_changelog" " - ${CPACK_PACKAGE_VERSION}-1$")

strip_notes("${usr}/bin/zelk")
compress_manual()

file(MAKE_DIRECTORY "${usr}/share/licenses/zelk")
file(RENAME "${doc}/LICENSE" "${usr}/share/licenses/zelk/LICENSE")
remove_if_empty("${doc}")

normalise_modes("${usr}")
stamp_times("${usr}")

# The library's packages, which a static build makes.
if(NOT CPACK_ZELK_LIBRARY_PACKAGES)
  return()
endif()
staged_prefix(RpmRuntime runtime)
set(library "${runtime}/${CPACK_ZELK_RPM_LIBDIR}/${CPACK_ZELK_LIBRARY_FILE}")
strip_notes("${library}")
file(MAKE_DIRECTORY "${runtime}/share/licenses/zelk-libs")
file(COPY_FILE "${CPACK_ZELK_SOURCE_DIR}/LICENSE" "${runtime}/share/licenses/zelk-libs/LICENSE")
normalise_modes("${runtime}")
# RPM-based systems keep shared libraries executable (0755).
file(CHMOD "${library}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                    WORLD_READ WORLD_EXECUTE)
stamp_times("${runtime}")
staged_prefix(RpmDevelopment dev)
strip_notes("${dev}/${CPACK_ZELK_RPM_LIBDIR}/libzelk.a")
file(MAKE_DIRECTORY "${dev}/share/licenses/zelk-devel")
file(COPY_FILE "${CPACK_ZELK_SOURCE_DIR}/LICENSE" "${dev}/share/licenses/zelk-devel/LICENSE")
normalise_modes("${dev}")
stamp_times("${dev}")
