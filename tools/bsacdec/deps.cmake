# SPDX-License-Identifier: BSD-2-Clause
# bsacdec links the shared decoder library through its public header only;
# everything but main() lives in bsacdec_core (see core.cmake).
include(${PROJECT_SOURCE_DIR}/tools/bsacdec/core.cmake)
set_property(TARGET bsacdec PROPERTY SOURCES ${PROJECT_SOURCE_DIR}/tools/bsacdec/main.cpp)
target_link_libraries(bsacdec PRIVATE bsacdec_core kqbsac)

# kqwav: the demo's and the end-to-end tests' sample generator and SNR
# measure (reuses the writer's WAV reading and writing).
if(TARGET kqbsac_writer)
  add_executable(kqwav ${PROJECT_SOURCE_DIR}/tools/wavtool/kqwav.cpp)
  target_compile_options(kqwav PRIVATE ${KQ_WARNINGS})
  target_include_directories(kqwav PRIVATE ${PROJECT_SOURCE_DIR}/tools)
  target_link_libraries(kqwav PRIVATE kqbsac_writer)
endif()

# kqmux: the end-to-end tests' own container writer and reader (edits,
# empty packets, timestamp gaps), through libavformat.
if(KQ_LIBAV_FOUND)
  add_executable(kqmux ${PROJECT_SOURCE_DIR}/tools/wavtool/kqmux.cpp)
  target_compile_options(kqmux PRIVATE ${KQ_WARNINGS})
  target_include_directories(kqmux PRIVATE
    ${PROJECT_SOURCE_DIR}/tools ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(kqmux PRIVATE PkgConfig::KQ_LIBAV)
endif()
