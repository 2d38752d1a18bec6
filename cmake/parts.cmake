# SPDX-License-Identifier: BSD-2-Clause
# The optional parts of the build. The library needs nothing but the
# compiler; everything else (the tools, the tests, the benchmarks, the
# fuzzers, container input, the player plugins, the Python module) is a
# part, and every part follows one rule, the cache variable
# KQ_WITH_<PART>:
#
#   auto  built when what it needs is found (the default), else left out;
#   on    built, and a configure error naming tools/install-deps.sh when
#         something it needs is missing;
#   off   not built.
#
# A KQ_WITH_<PART> left empty takes the value of KQ_PARTS_DEFAULT (auto;
# the Makefile sets it to on, after installing the packages). Configure ends
# with one table: each part, whether it is built, and why.
#
#   kq_part(<PART> "<what it is>"
#     [PACKAGES <Debian packages that provide what it needs>...]
#     [PARTS <parts it needs>...]
#     [FIND <CMake package>[:<component>,...]...]
#     [MODULES <pkg-config module>[<op><version>]...]
#     [PROGRAMS <program>...]
#     [PYTHON_MODULES <module>...]
#     [TEST_PARTS ...] [TEST_FIND ...] [TEST_MODULES ...] [TEST_PROGRAMS ...]
#     [TEST_PYTHON_MODULES ...]
#     [UNLESS <variable> "<reason>"])
#
# The TEST_ lists are needed only when the part TESTS is built (a part is
# built with its tests or not at all). UNLESS leaves the part out, whatever
# its setting, in a build where <variable> is true (the sanitizer builds,
# which no player can load). kq_part sets KQ_PART_<PART> (TRUE or FALSE) in
# the caller's scope; call it from the top-level CMakeLists.txt so that
# every folder sees the result. What it finds:
#   FIND            find_package(<package> QUIET [COMPONENTS ...]), with its
#                   imported targets;
#   MODULES         one global imported target per module,
#                   PkgConfig::<module> (say PkgConfig::gstreamer-1.0), and
#                   its pkg-config variables under the module's name;
#   PROGRAMS        the path of each in KQ_PROGRAM_<program>;
#   PYTHON_MODULES  modules that ${KQ_PYTHON3} must import.
# Each of them, and pkg-config itself (PkgConfig), counts as absent when
# CMAKE_DISABLE_FIND_PACKAGE_<name> is ON, as find_package does for its
# own: a build can be configured as if any of them were not installed. The
# names are listed in optional-packages.txt in the build folder. The
# Debian packages must also be in tools/install-deps.sh.
include_guard(GLOBAL)

set(KQ_PARTS_DEFAULT auto CACHE STRING
  "The setting of every KQ_WITH_<PART> left empty: auto, on or off")
set_property(CACHE KQ_PARTS_DEFAULT PROPERTY STRINGS auto on off)
set(KQ_PYTHON3 /usr/bin/python3 CACHE FILEPATH
  "The Python 3 that must import the PYTHON_MODULES of the parts")

# kq_dependency_missing(<kind> <item> <result>): sets <result> to the empty
# string when the item is there, to its name otherwise. Each item is
# looked up once per configure.
function(kq_dependency_missing kind item result)
  string(REGEX REPLACE "[<>=:].*$" "" name "${item}")
  get_property(known GLOBAL PROPERTY KQ_DEP_${kind}_${name} SET)
  if(known)
    get_property(missing GLOBAL PROPERTY KQ_DEP_${kind}_${name})
    set(${result} "${missing}" PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY KQ_OPTIONAL_PACKAGES ${name})
  set(missing "")
  if(CMAKE_DISABLE_FIND_PACKAGE_${name})
    set(missing ${name})
  elseif(kind STREQUAL "FIND")
    string(REGEX MATCH ":(.*)$" _ "${item}")
    if(CMAKE_MATCH_1)
      string(REPLACE "," ";" components "${CMAKE_MATCH_1}")
      find_package(${name} QUIET COMPONENTS ${components})
    else()
      find_package(${name} QUIET)
    endif()
    if(NOT ${name}_FOUND)
      set(missing ${name})
    endif()
  elseif(kind STREQUAL "MODULES")
    set_property(GLOBAL APPEND PROPERTY KQ_OPTIONAL_PACKAGES PkgConfig)
    find_package(PkgConfig QUIET)
    if(NOT PkgConfig_FOUND)
      set(missing "${name} (no pkg-config)")
    else()
      pkg_check_modules(${name} QUIET IMPORTED_TARGET GLOBAL "${item}")
      if(NOT TARGET PkgConfig::${name})
        set(missing "${item}")
      endif()
    endif()
  elseif(kind STREQUAL "PROGRAMS")
    find_program(KQ_PROGRAM_${name} ${name})
    if(NOT KQ_PROGRAM_${name})
      set(missing ${name})
    endif()
  elseif(kind STREQUAL "PYTHON_MODULES")
    execute_process(COMMAND ${KQ_PYTHON3} -c "import ${name}" RESULT_VARIABLE rc
      OUTPUT_QUIET ERROR_QUIET)
    if(NOT rc EQUAL 0)
      set(missing "${name} (Python module)")
    endif()
  endif()
  set_property(GLOBAL PROPERTY KQ_DEP_${kind}_${name} "${missing}")
  set(${result} "${missing}" PARENT_SCOPE)
endfunction()

function(kq_part part what)
  set(kinds FIND MODULES PROGRAMS PYTHON_MODULES)
  set(lists PACKAGES PARTS ${kinds} TEST_PARTS)
  foreach(kind ${kinds})
    list(APPEND lists TEST_${kind})
  endforeach()
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "${lists};UNLESS")

  set(setting "${KQ_WITH_${part}}")
  if(setting STREQUAL "")
    set(setting "${KQ_PARTS_DEFAULT}")
  endif()
  string(TOLOWER "${setting}" setting)
  set(KQ_WITH_${part} "" CACHE STRING "${what}: auto, on or off (empty: KQ_PARTS_DEFAULT)")
  set_property(CACHE KQ_WITH_${part} PROPERTY STRINGS "" auto on off)
  if(NOT setting MATCHES "^(auto|on|off)$")
    message(FATAL_ERROR "KQ_WITH_${part}=${setting}: the setting is auto, on or off")
  endif()

  set(built FALSE)
  set(missing "")
  set(ruled_out FALSE)
  if(arg_UNLESS)
    list(GET arg_UNLESS 0 unless_var)
    list(GET arg_UNLESS 1 unless_reason)
    set(ruled_out ${${unless_var}})
  endif()
  if(setting STREQUAL "off")
    set(why "off")
  elseif(ruled_out)
    set(why "${unless_reason}")
  else()
    set(needed_parts ${arg_PARTS})
    if(KQ_PART_TESTS)
      list(APPEND needed_parts ${arg_TEST_PARTS})
    endif()
    # A part that needs one which is not built is left out, whatever its
    # setting: the needed part's own row says why.
    set(parts_left_out "")
    foreach(p ${needed_parts})
      if(NOT KQ_PART_${p})
        list(APPEND parts_left_out ${p})
      endif()
    endforeach()
    foreach(kind ${kinds})
      set(items ${arg_${kind}})
      if(KQ_PART_TESTS)
        list(APPEND items ${arg_TEST_${kind}})
      endif()
      foreach(item ${items})
        kq_dependency_missing(${kind} "${item}" m)
        if(m)
          list(APPEND missing "${m}")
        endif()
      endforeach()
    endforeach()
    if(parts_left_out)
      string(REPLACE ";" ", " parts_text "${parts_left_out}")
      set(why "needs the part ${parts_text}, which is not built")
    elseif(missing)
      string(REPLACE ";" ", " missing_text "${missing}")
      set(why "missing ${missing_text}")
      if(arg_PACKAGES)
        string(REPLACE ";" " " packages "${arg_PACKAGES}")
        string(APPEND why " (Debian: ${packages})")
      endif()
      if(setting STREQUAL "on")
        # Configuring goes on so that every missing part is reported, but
        # nothing is generated.
        message(SEND_ERROR "KQ_WITH_${part}=on: ${what}: ${why}.\n"
          "Run tools/install-deps.sh, which installs the missing Debian packages (or prints "
          "the apt-get line to run as root), or configure with -DKQ_WITH_${part}=auto to "
          "leave the part out when it cannot be built.")
      endif()
    else()
      set(built TRUE)
      set(why "")
    endif()
  endif()

  set(KQ_PART_${part} ${built} PARENT_SCOPE)
  set_property(GLOBAL APPEND PROPERTY KQ_PARTS ${part})
  set_property(GLOBAL PROPERTY KQ_PART_${part}_ROW "${setting}" "${built}" "${what}")
  set_property(GLOBAL PROPERTY KQ_PART_${part}_WHY "${why}")
endfunction()

# kq_part_note(<PART> "<note>"): adds a note to the part's row of the
# summary (say, what a sanitizer build leaves out of it).
function(kq_part_note part note)
  get_property(why GLOBAL PROPERTY KQ_PART_${part}_WHY)
  if(why)
    string(APPEND why "; ")
  endif()
  set_property(GLOBAL PROPERTY KQ_PART_${part}_WHY "${why}${note}")
endfunction()

# kq_parts_summary(): the table at the end of configure, and the names of
# everything optional that was looked up (optional-packages.txt).
function(kq_parts_summary)
  get_property(parts GLOBAL PROPERTY KQ_PARTS)
  message(STATUS "")
  message(STATUS "kqbsac ${PROJECT_VERSION} parts (KQ_WITH_<PART>=auto|on|off):")
  message(STATUS "  part            setting  built  what, and why")
  foreach(part ${parts})
    get_property(row GLOBAL PROPERTY KQ_PART_${part}_ROW)
    get_property(why GLOBAL PROPERTY KQ_PART_${part}_WHY)
    list(GET row 0 setting)
    list(GET row 1 built)
    list(GET row 2 what)
    if(built)
      set(built yes)
    else()
      set(built no)
    endif()
    set(line "${part}                ")
    string(SUBSTRING "${line}" 0 16 line)
    set(col "${setting}         ")
    string(SUBSTRING "${col}" 0 9 col)
    string(APPEND line "${col}")
    set(col "${built}       ")
    string(SUBSTRING "${col}" 0 7 col)
    string(APPEND line "${col}${what}")
    if(why)
      string(APPEND line ": ${why}")
    endif()
    message(STATUS "  ${line}")
  endforeach()
  message(STATUS "")
  get_property(packages GLOBAL PROPERTY KQ_OPTIONAL_PACKAGES)
  list(REMOVE_DUPLICATES packages)
  string(REPLACE ";" "\n" packages "${packages}")
  file(WRITE ${CMAKE_BINARY_DIR}/optional-packages.txt "${packages}\n")
  string(REPLACE ";" "\n" parts "${parts}")
  file(WRITE ${CMAKE_BINARY_DIR}/parts.txt "${parts}\n")
endfunction()
