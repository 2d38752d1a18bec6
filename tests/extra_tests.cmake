# SPDX-License-Identifier: BSD-2-Clause
# Tests of the built artefacts beyond the unit tests: the exported symbols
# of the shared library, the public header in C and C++, and an installed
# copy used by a C host through pkg-config and through the CMake package.
set(KQ_HOST_FLAGS "")
if(KQ_SANITIZE)
  set(KQ_HOST_FLAGS -fsanitize=address,undefined)
endif()

add_test(NAME shared_library_exports
  COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/check_exports.sh
    $<TARGET_FILE:kqbsac> ${PROJECT_SOURCE_DIR}/cmake/exports.map)

add_test(NAME public_header_c99
  COMMAND ${CMAKE_C_COMPILER} -std=c99 -Wall -Wextra -Werror -pedantic -fsyntax-only
    -x c ${PROJECT_SOURCE_DIR}/include/kqbsac.h)
add_test(NAME public_header_cxx
  COMMAND ${CMAKE_CXX_COMPILER} -std=c++11 -Wall -Wextra -Werror -pedantic -fsyntax-only
    -x c++ ${PROJECT_SOURCE_DIR}/include/kqbsac.h)

add_test(NAME install_and_host
  COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/check_install.sh
    ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${CMAKE_C_COMPILER} ${KQ_HOST_FLAGS})
