# SPDX-License-Identifier: BSD-2-Clause
# Tests of the command-line tools: the unit tests of bsacdec's parts link its
# object library into kqbsac_tests; the end-to-end tests run the built
# programs (and ffmpeg/ffprobe where installed) and report 77, a skip, when
# something they need is missing.
include(${PROJECT_SOURCE_DIR}/tools/bsacdec/core.cmake)
target_link_libraries(kqbsac_tests PRIVATE bsacdec_core)
# The container tests write their files with libavformat itself.
if(BSACDEC_LIBAV_FOUND)
  target_link_libraries(kqbsac_tests PRIVATE PkgConfig::BSACDEC_LIBAV)
endif()

if(TARGET bsacdec)
  set(KQ_E2E ${PROJECT_SOURCE_DIR}/tests/tools/bsacdec_e2e.sh)
  foreach(suite errors raw containers pipe)
    add_test(NAME bsacdec_e2e_${suite}
      COMMAND bash ${KQ_E2E} ${suite} ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
    set_tests_properties(bsacdec_e2e_${suite} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  endforeach()
endif()

# The transport-stream tests run the built bsacdec and bsacenc.
if(TARGET bsacdec AND TARGET bsacenc)
  target_compile_definitions(kqbsac_tests PRIVATE
    KQ_BSACDEC_PATH="$<TARGET_FILE:bsacdec>" KQ_BSACENC_PATH="$<TARGET_FILE:bsacenc>")
  add_dependencies(kqbsac_tests bsacdec bsacenc)
endif()
