# SPDX-License-Identifier: BSD-2-Clause
# bsacenc: the stream writer, and libavformat for MP4/M4A output when it is
# installed (the raw stream output works without it).
target_link_libraries(bsacenc PRIVATE kqbsac_writer)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(BSACENC_AV QUIET IMPORTED_TARGET libavformat libavcodec libavutil)
endif()
if(BSACENC_AV_FOUND)
  target_link_libraries(bsacenc PRIVATE PkgConfig::BSACENC_AV)
  target_compile_definitions(bsacenc PRIVATE KQ_HAVE_LIBAVFORMAT=1)
endif()
