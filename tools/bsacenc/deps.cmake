# SPDX-License-Identifier: BSD-2-Clause
# bsacenc: the stream writer, the tools' shared output handling, and
# libavformat for container output (cmake/libav.cmake; only a minimal build
# may lack it, and then writes raw streams only).
target_sources(bsacenc PRIVATE ${PROJECT_SOURCE_DIR}/tools/cli/output_file.cpp
  ${PROJECT_SOURCE_DIR}/tools/cli/progress.cpp)
target_link_libraries(bsacenc PRIVATE kqbsac_writer)
include(${PROJECT_SOURCE_DIR}/cmake/libav.cmake)
if(KQ_LIBAV_FOUND)
  target_link_libraries(bsacenc PRIVATE PkgConfig::KQ_LIBAV)
  target_compile_definitions(bsacenc PRIVATE KQ_HAVE_LIBAVFORMAT=1)
endif()
# --resample converts through libswresample.
kq_optional(KQ_SWRESAMPLE
  WHAT "bsacenc --resample"
  PACKAGES libswresample-dev
  MODULES libswresample)
if(KQ_SWRESAMPLE_FOUND)
  target_link_libraries(bsacenc PRIVATE PkgConfig::KQ_SWRESAMPLE)
  target_compile_definitions(bsacenc PRIVATE KQ_HAVE_SWRESAMPLE=1)
endif()
