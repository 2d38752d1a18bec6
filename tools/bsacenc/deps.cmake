# SPDX-License-Identifier: BSD-2-Clause
# bsacenc: the stream writer, and libavformat for MP4/M4A output
# (cmake/libav.cmake; only a minimal build may lack it, and then writes raw
# streams only).
target_link_libraries(bsacenc PRIVATE kqbsac_writer)
include(${PROJECT_SOURCE_DIR}/cmake/libav.cmake)
if(KQ_LIBAV_FOUND)
  target_link_libraries(bsacenc PRIVATE PkgConfig::KQ_LIBAV)
  target_compile_definitions(bsacenc PRIVATE KQ_HAVE_LIBAVFORMAT=1)
endif()
