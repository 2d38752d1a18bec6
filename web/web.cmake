# SPDX-License-Identifier: BSD-2-Clause
# The web page (web/): its decoder module is built by emscripten's
# toolchain as a project of its own (web/CMakeLists.txt) in BUILD/web, which
# then holds the whole page: index.html, kqbsac.js and kqbsac.wasm. Its
# tests drive the built page in a headless Chromium (tests/web).
#
# KQ_WITH_WEB: auto builds the page when em++ (Debian: emscripten) and a
# Chromium for its tests are found and says so in one line either way; on
# requires them; off leaves the page out. The sanitizer and fuzz builds
# leave it out: it is no native code.
include_guard(GLOBAL)
set(KQ_WITH_WEB auto CACHE STRING "Build the web page: auto, on or off")
set_property(CACHE KQ_WITH_WEB PROPERTY STRINGS auto on off)
if(NOT KQ_WITH_WEB MATCHES "^(auto|on|off)$")
  message(FATAL_ERROR "KQ_WITH_WEB is auto, on or off, not '${KQ_WITH_WEB}'")
endif()

set(KQ_WEB_FOUND FALSE)
if(KQ_WITH_WEB STREQUAL "off" OR KQ_SANITIZE OR KQ_TSAN OR KQ_FUZZ)
  message(STATUS "web page: off")
  return()
endif()

find_program(KQ_EMXX em++)
find_program(KQ_CHROMIUM NAMES chromium chromium-browser google-chrome
  DOC "The Chromium the web page's tests run in")
find_package(Python3 COMPONENTS Interpreter QUIET)
set(KQ_EMSCRIPTEN_TOOLCHAIN "" CACHE FILEPATH "emscripten's CMake toolchain file")
if(KQ_EMXX AND NOT KQ_EMSCRIPTEN_TOOLCHAIN)
  # em++ is a link into emscripten's folder, which holds the toolchain.
  get_filename_component(emxx_real ${KQ_EMXX} REALPATH)
  get_filename_component(emscripten_root ${emxx_real} DIRECTORY)
  if(EXISTS ${emscripten_root}/cmake/Modules/Platform/Emscripten.cmake)
    set(KQ_EMSCRIPTEN_TOOLCHAIN ${emscripten_root}/cmake/Modules/Platform/Emscripten.cmake
      CACHE FILEPATH "emscripten's CMake toolchain file" FORCE)
  endif()
endif()
set(missing "")
if(NOT KQ_EMSCRIPTEN_TOOLCHAIN)
  list(APPEND missing "em++ and its toolchain file")
endif()
if(NOT KQ_CHROMIUM)
  list(APPEND missing chromium)
endif()
if(NOT Python3_FOUND)
  list(APPEND missing python3)
endif()
if(missing)
  string(REPLACE ";" ", " missing "${missing}")
  if(KQ_WITH_WEB STREQUAL "on")
    message(FATAL_ERROR "the web page (KQ_WITH_WEB=on): not found: ${missing} (Debian packages: "
                        "emscripten chromium; tools/install-deps.sh installs them)")
  endif()
  message(STATUS "web page: left out, missing ${missing} (Debian: emscripten chromium; "
                 "tools/install-deps.sh installs them)")
  return()
endif()
set(KQ_WEB_FOUND TRUE)
message(STATUS "web page: on (${KQ_EMXX}; tests in ${KQ_CHROMIUM})")

# emscripten's optimiser runs under Debian's Node, whose modules are found
# through NODE_PATH even when another node comes first on PATH.
set(KQ_WEB_ENV ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
include(ExternalProject)
ExternalProject_Add(web
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/web
  BINARY_DIR ${CMAKE_BINARY_DIR}/web
  CONFIGURE_COMMAND ${KQ_WEB_ENV} ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR}/web
    -B ${CMAKE_BINARY_DIR}/web -DCMAKE_TOOLCHAIN_FILE=${KQ_EMSCRIPTEN_TOOLCHAIN}
    -DCMAKE_BUILD_TYPE=Release
  BUILD_COMMAND ${KQ_WEB_ENV} ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR}/web -j 4
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON)

if(KQ_BUILD_TESTS AND TARGET bsacdec AND TARGET bsacenc AND TARGET kqmux AND TARGET kqwav)
  foreach(suite decode page)
    add_test(NAME web_${suite}
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/web/test_page.py ${suite}
              ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/web)
    set_tests_properties(web_${suite} PROPERTIES TIMEOUT 300
      ENVIRONMENT "KQ_CHROMIUM=${KQ_CHROMIUM}")
  endforeach()
endif()
