# SPDX-License-Identifier: BSD-2-Clause
# Tests of the command-line tools: the unit tests of bsacdec's parts link its
# object library into kqbsac_tests; the end-to-end tests run the built
# programs and ffmpeg/ffprobe. A test reports 77, a skip, when the shared
# vectors are missing, or in a minimal build when a package it needs is
# missing; in a full build a missing package fails it.
include(${PROJECT_SOURCE_DIR}/tools/bsacdec/core.cmake)
target_link_libraries(kqbsac_tests PRIVATE bsacdec_core)
# The container tests write their files with libavformat itself.
if(KQ_LIBAV_FOUND)
  target_link_libraries(kqbsac_tests PRIVATE PkgConfig::KQ_LIBAV)
endif()
kq_optional(KQ_FFMPEG
  WHAT "the container tests' ffmpeg and ffprobe"
  PACKAGES ffmpeg
  PROGRAMS ffmpeg ffprobe)

if(TARGET bsacdec)
  set(KQ_E2E ${PROJECT_SOURCE_DIR}/tests/tools/bsacdec_e2e.sh)
  foreach(suite errors raw containers pipe)
    add_test(NAME bsacdec_e2e_${suite}
      COMMAND bash ${KQ_E2E} ${suite} ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
    set_tests_properties(bsacdec_e2e_${suite} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300
      ENVIRONMENT "KQ_MINIMAL=$<BOOL:${KQ_MINIMAL}>;KQ_VECTOR_DIR=${KQ_VECTOR_DIR}")
  endforeach()
endif()
