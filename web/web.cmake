# SPDX-License-Identifier: BSD-2-Clause
# The web page (web/, the part WEB): its decoder module is built by
# emscripten's toolchain as a project of its own (web/CMakeLists.txt) in
# BUILD/web, which then holds the whole page: index.html, kqbsac.js and
# kqbsac.wasm. Its tests drive the built page in a headless Chromium
# (tests/web), found on PATH or named by -DKQ_PROGRAM_chromium=....
include_guard(GLOBAL)
if(NOT KQ_PART_WEB)
  return()
endif()

set(KQ_EMSCRIPTEN_TOOLCHAIN "" CACHE FILEPATH "emscripten's CMake toolchain file")
if(NOT KQ_EMSCRIPTEN_TOOLCHAIN)
  # emcc is a link into emscripten's folder, which holds the toolchain.
  get_filename_component(emcc_real ${KQ_PROGRAM_emcc} REALPATH)
  get_filename_component(emscripten_root ${emcc_real} DIRECTORY)
  set(toolchain ${emscripten_root}/cmake/Modules/Platform/Emscripten.cmake)
  if(NOT EXISTS ${toolchain})
    message(FATAL_ERROR "the web page: no Emscripten.cmake beside ${KQ_PROGRAM_emcc}; "
                        "name it with -DKQ_EMSCRIPTEN_TOOLCHAIN=FILE")
  endif()
  set(KQ_EMSCRIPTEN_TOOLCHAIN ${toolchain} CACHE FILEPATH "emscripten's CMake toolchain file"
    FORCE)
endif()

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

if(KQ_PART_TESTS)
  foreach(suite decode page)
    add_test(NAME web_${suite}
      COMMAND ${KQ_PROGRAM_python3} ${PROJECT_SOURCE_DIR}/tests/web/test_page.py ${suite}
              ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/web)
    set_tests_properties(web_${suite} PROPERTIES TIMEOUT 300
      ENVIRONMENT "KQ_CHROMIUM=${KQ_PROGRAM_chromium}")
  endforeach()
endif()
