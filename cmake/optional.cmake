# SPDX-License-Identifier: BSD-2-Clause
# Optional components: parts of the project that need a Debian package
# beyond the compiler and the test framework (container input through
# libavformat, ffmpeg for the container tests, the player plugins).
#
# The rule: a normal build has every component. When one is missing, the
# configuration stops with a message that names tools/install-deps.sh (which
# installs the missing packages) and KQ_MINIMAL=1. Only a minimal build
# (-DKQ_MINIMAL=ON, `make ... KQ_MINIMAL=1`) goes on without it, with one
# status line that says which component is left out; the tests that need
# it then report themselves skipped. A minimal build still uses what it
# finds.
#
#   kq_optional(<prefix>
#     WHAT "<component, as the messages name it>"
#     PACKAGES <Debian packages that provide it...>
#     [MODULES <pkg-config modules...>]
#     [PROGRAMS <programs...>])
#
# Sets <prefix>_FOUND (TRUE or FALSE) in the caller's scope. With MODULES it
# creates the global imported target PkgConfig::<prefix> and the usual
# pkg-config variables (<prefix>_INCLUDE_DIRS, <prefix>_<module>_VERSION, ...);
# with PROGRAMS it sets <prefix>_<program> to each program's path. Checking
# the same prefix again reuses the first result and says nothing, so a
# component used by a tool and by its tests may be checked in both places.
# The Debian packages must also be in tools/install-deps.sh.
include_guard(GLOBAL)

option(KQ_MINIMAL "Build without the optional components that are not installed" OFF)

function(kq_optional prefix)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "WHAT" "PACKAGES;MODULES;PROGRAMS")
  if(NOT arg_WHAT OR NOT arg_PACKAGES OR NOT (arg_MODULES OR arg_PROGRAMS))
    message(FATAL_ERROR "kq_optional(${prefix}): WHAT, PACKAGES and MODULES or PROGRAMS are needed")
  endif()

  get_property(checked GLOBAL PROPERTY KQ_OPTIONAL_CHECKED_${prefix})
  set(missing "")
  if(arg_MODULES)
    find_package(PkgConfig QUIET)
    if(NOT checked AND PkgConfig_FOUND)
      pkg_check_modules(${prefix} QUIET IMPORTED_TARGET GLOBAL ${arg_MODULES})
    endif()
    if(NOT PkgConfig_FOUND)
      list(APPEND missing pkg-config)
    elseif(NOT TARGET PkgConfig::${prefix})
      list(APPEND missing ${arg_MODULES})
    endif()
  endif()
  foreach(program ${arg_PROGRAMS})
    find_program(${prefix}_${program} ${program})
    if(NOT ${prefix}_${program})
      list(APPEND missing ${program})
    endif()
  endforeach()

  if(missing)
    set(${prefix}_FOUND FALSE PARENT_SCOPE)
  else()
    set(${prefix}_FOUND TRUE PARENT_SCOPE)
  endif()
  if(checked)
    return()
  endif()
  set_property(GLOBAL PROPERTY KQ_OPTIONAL_CHECKED_${prefix} TRUE)
  if(NOT missing)
    return()
  endif()

  string(REPLACE ";" " " packages "${arg_PACKAGES}")
  string(REPLACE ";" ", " missing "${missing}")
  if(KQ_MINIMAL)
    message(STATUS "minimal build: without ${arg_WHAT} (missing ${missing}; Debian: ${packages})")
  else()
    message(FATAL_ERROR
      "${arg_WHAT}: not found: ${missing} (Debian packages: ${packages}).\n"
      "Run tools/install-deps.sh (make runs it first), which installs the missing packages "
      "or prints the apt-get line to run as root; or build without it: make demo KQ_MINIMAL=1 "
      "(cmake -DKQ_MINIMAL=ON).")
  endif()
endfunction()
