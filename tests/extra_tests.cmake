# SPDX-License-Identifier: BSD-2-Clause
# Tests of the built artefacts beyond the unit tests: the exported symbols
# of the shared library, the public header in C and C++, an installed copy
# used by the C example hosts through pkg-config and through the CMake
# package, and examples/decode_raw run on streams the encoder makes.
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

# The installed hosts decode a stream that the built tools make.
if(TARGET bsacenc AND TARGET kqwav)
  add_test(NAME install_and_host
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/check_install.sh
      ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${CMAKE_C_COMPILER} ${KQ_HOST_FLAGS})
endif()

# examples/decode_raw.c, built as a host builds it (C99, the shared library,
# the public header only) and checked against bsacdec.
if(TARGET bsacenc AND TARGET bsacdec AND TARGET kqwav)
  add_executable(decode_raw ${PROJECT_SOURCE_DIR}/examples/decode_raw.c)
  target_compile_options(decode_raw PRIVATE -std=c99 -pedantic ${KQ_WARNINGS})
  target_link_libraries(decode_raw PRIVATE kqbsac)
  add_test(NAME example_decode_raw
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/examples/check_decode_raw.sh
      ${CMAKE_BINARY_DIR} $<TARGET_FILE:decode_raw>)
endif()
