# zelk_check_cxx_flag(FLAG VARIABLE): whether the C++ compiler takes FLAG,
# as check_cxx_compiler_flag tells, but with warnings as errors. clang takes
# a code generation flag that its target cannot use (-fstack-clash-protection
# on Apple's targets, or on aarch64 before clang 15) with only a warning that
# the argument is unused, which check_cxx_compiler_flag does not count as
# failing; every compile with the flag then fails under -Werror.
include_guard(GLOBAL)
include(CheckCXXCompilerFlag)

function(zelk_check_cxx_flag flag variable)
  set(CMAKE_REQUIRED_FLAGS "${CMAKE_REQUIRED_FLAGS} -Werror")
  check_cxx_compiler_flag(${flag} ${variable})
endfunction()
