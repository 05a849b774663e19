# dump/kernels/kernels.txt against itself and against what the documents
# say of the kernels, so that a kernel added there, or to the documents,
# fails here at once instead of in a CI run that the build cannot see:
#  - each mask's kernel is the one that its features leave to a CPU that
#    has every other feature, and each qemu model's kernel is an x86-64 one;
#  - every kernel that needs a CPU feature is refused by some run of CI, so
#    that some run expects the kernel after it;
#  - the portable kernel, needing nothing, is last;
#  - README.md's table of kernels holds the same rows, and the comment on
#    zelk::kernel_name() names the same kernels in the same order;
#  - every qemu model that README.md or the toolchain file shows with the
#    kernel it expects is a row of the table.
# The kernel choice test holds the kernel rows to the engine's.
#
# cmake -DSOURCE_DIR=<source tree> -P kernel_table.cmake
cmake_minimum_required(VERSION 3.25)
set(table dump/kernels/kernels.txt)
file(STRINGS "${SOURCE_DIR}/${table}" lines)

set(names "")
set(runs "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  list(LENGTH fields count)
  list(GET fields 0 kind)
  if(kind STREQUAL "kernel" AND count EQUAL 4)
    list(GET fields 1 name)
    list(APPEND names ${name})
    list(GET fields 2 family_${name})
    list(GET fields 3 needs)
    set(needs_${name} "")
    if(NOT needs STREQUAL "-")
      string(REPLACE "," ";" needs_${name} "${needs}")
    endif()
  elseif((kind STREQUAL "mask" OR kind STREQUAL "qemu") AND count EQUAL 3)
    list(GET fields 1 how)
    list(GET fields 2 kernel)
    list(APPEND runs "${kind}|${how}|${kernel}")
  else()
    message(SEND_ERROR "${table}: not a row of the table: ${line}")
  endif()
endforeach()
if(NOT names)
  message(FATAL_ERROR "${table}: no kernel")
endif()

list(GET names -1 last)
if(NOT family_${last} STREQUAL "any" OR needs_${last})
  message(SEND_ERROR "${table}: the last kernel, ${last}, must be the portable one: family any, needing nothing")
endif()

# The kernels a run on x86-64 may get, best first.
set(x86_names "")
foreach(name IN LISTS names)
  if(family_${name} STREQUAL "x86-64" OR family_${name} STREQUAL "any")
    list(APPEND x86_names ${name})
  endif()
endforeach()

set(refused_until -1)  # where the last kernel expected by a run stands in x86_names
foreach(run IN LISTS runs)
  string(REPLACE "|" ";" run "${run}")
  list(GET run 0 kind)
  list(GET run 1 how)
  list(GET run 2 kernel)
  list(FIND x86_names ${kernel} at)
  if(at EQUAL -1)
    message(SEND_ERROR "${table}: ${kind} ${how} expects ${kernel}, which is no x86-64 kernel")
    continue()
  endif()
  if(kind STREQUAL "mask")
    string(REPLACE "," ";" masked "${how}")
    list(TRANSFORM masked REPLACE "^-" "")
    set(left "")
    foreach(name IN LISTS x86_names)
      set(kept ${needs_${name}})
      if(kept)
        list(REMOVE_ITEM kept ${masked})
      endif()
      if("${kept}" STREQUAL "${needs_${name}}")
        set(left ${name})
        break()
      endif()
    endforeach()
    if(NOT left STREQUAL kernel)
      message(SEND_ERROR "${table}: mask ${how} expects ${kernel}, but on a CPU with every "
                         "other feature it leaves ${left}")
    endif()
  endif()
  list(FIND x86_names ${kernel} at)
  if(at GREATER refused_until)
    set(refused_until ${at})
  endif()
endforeach()
# A run that expects a kernel has refused every one before it, so each
# kernel that needs a feature must have some run expect a kernel after it.
# The runs are all on x86-64: a kernel of another family that needs a
# feature has none.
foreach(name IN LISTS names)
  list(FIND x86_names ${name} at)
  if(needs_${name} AND (at EQUAL -1 OR NOT at LESS refused_until))
    message(SEND_ERROR "${table}: no run of CI refuses ${name}: add a mask or a qemu model "
                       "that lacks one of its features (${needs_${name}})")
  endif()
endforeach()

# README.md's table, whose rows are | `name` | family | needs, or none |.
# (Read whole: a line of Markdown or C++ may hold what a CMake list splits.)
file(READ "${SOURCE_DIR}/README.md" readme)
string(REGEX MATCH "\n\\| kernel \\| CPU family \\| needs[^\n]*\n\\|[-|: ]+\n(\\|[^\n]*\n)*" found "${readme}")
string(REGEX REPLACE "^\n[^\n]*\n[^\n]*\n" "" found "${found}")
string(REGEX REPLACE "[` ]" "" found "${found}")
string(REPLACE "|none|" "|-|" found "${found}")
string(REGEX REPLACE "\n$" "" found "${found}")
string(REPLACE "\n" ";" readme_rows "${found}")
set(table_rows "")
foreach(name IN LISTS names)
  set(needs "-")
  if(needs_${name})
    string(REPLACE ";" "," needs "${needs_${name}}")
  endif()
  list(APPEND table_rows "|${name}|${family_${name}}|${needs}|")
endforeach()
if(NOT readme_rows STREQUAL table_rows)
  message(SEND_ERROR "README.md: the table of kernels (| kernel | CPU family | needs ...) holds\n"
                     "  ${readme_rows}\nbut ${table} holds\n  ${table_rows}")
endif()

# The comment just above kernel_name()'s declaration.
file(READ "${SOURCE_DIR}/include/zelk/zelk.hpp" header)
string(REGEX MATCH "(//[^\n]*\n)+[^/\n][^\n]*kernel_name\\(\\)" comment "${header}")
string(REGEX MATCHALL "\"[a-z0-9_]+\"" quoted "${comment}")
list(TRANSFORM quoted REPLACE "\"" "")
if(NOT quoted STREQUAL names)
  message(SEND_ERROR "include/zelk/zelk.hpp: the comment on kernel_name() names \"${quoted}\", "
                     "but ${table} has the kernels ${names}")
endif()

# A qemu model shown with the kernel it must get, as the README's command
# line and the toolchain file's example write them.
foreach(file IN ITEMS README.md cmake/toolchain-x86_64-qemu.cmake)
  file(READ "${SOURCE_DIR}/${file}" text)
  string(REGEX MATCHALL "-DZELK_QEMU_CPU=[^ \n]+ -DZELK_EXPECT_KERNEL=[^ \n]+" shown "${text}")
  foreach(pair IN LISTS shown)
    string(REGEX REPLACE "^-DZELK_QEMU_CPU=([^ ]+) -DZELK_EXPECT_KERNEL=(.*)$" "qemu|\\1|\\2" run "${pair}")
    if(NOT run IN_LIST runs)
      message(SEND_ERROR "${file}: ${pair} is not a qemu row of ${table}")
    endif()
  endforeach()
endforeach()
