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

# The PCM bsacdec makes of the frozen streams (tests/data/baseline), in full
# and at a lower rate, must keep the digests recorded beside them.
if(TARGET bsacdec)
  kq_optional(KQ_PYTHON3 WHAT "the PCM checks of the digest and plugin tests" PACKAGES python3
    PROGRAMS python3)
  if(KQ_PYTHON3_FOUND)
    add_test(NAME pcm_digests
      COMMAND ${KQ_PYTHON3_python3} ${PROJECT_SOURCE_DIR}/tools/pcm_digest.py
        --build ${CMAKE_BINARY_DIR} --check ${PROJECT_SOURCE_DIR}/tests/data/baseline/digests.txt)
  endif()
endif()

# bsacenc and bsacdec together, on files the tests make (tools_e2e.sh); a
# full build has every program and package they need.
if(TARGET bsacdec AND TARGET bsacenc AND TARGET kqmux AND KQ_FFMPEG_FOUND)
  foreach(suite safety gapless conceal cli batch hostile pipes install)
    add_test(NAME tools_e2e_${suite}
      COMMAND bash ${PROJECT_SOURCE_DIR}/tests/tools/tools_e2e.sh ${suite} ${CMAKE_BINARY_DIR}
              ${PROJECT_SOURCE_DIR})
    set_tests_properties(tools_e2e_${suite} PROPERTIES TIMEOUT 300)
  endforeach()
elseif(KQ_MINIMAL AND TARGET bsacdec)
  # A minimal build without libavformat or ffmpeg reports them as skipped.
  foreach(suite safety gapless conceal cli batch hostile pipes install)
    add_test(NAME tools_e2e_${suite} COMMAND sh -c
      "echo 'SKIP: minimal build without libavformat or ffmpeg'; exit 77")
    set_tests_properties(tools_e2e_${suite} PROPERTIES SKIP_RETURN_CODE 77)
  endforeach()
endif()

# The transport-stream tests run the built bsacdec and bsacenc.
if(TARGET bsacdec AND TARGET bsacenc)
  target_compile_definitions(kqbsac_tests PRIVATE
    KQ_BSACDEC_PATH="$<TARGET_FILE:bsacdec>" KQ_BSACENC_PATH="$<TARGET_FILE:bsacenc>")
  add_dependencies(kqbsac_tests bsacdec bsacenc)
endif()
