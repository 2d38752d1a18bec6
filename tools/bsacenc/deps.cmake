# SPDX-License-Identifier: BSD-2-Clause
# bsacenc: the stream writer, the tools' shared output handling, and
# libavformat for container output when it is installed (the raw stream
# output works without it).
target_sources(bsacenc PRIVATE ${PROJECT_SOURCE_DIR}/tools/cli/output_file.cpp)
target_link_libraries(bsacenc PRIVATE kqbsac_writer)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(BSACENC_AV QUIET IMPORTED_TARGET libavformat libavcodec libavutil)
endif()
if(BSACENC_AV_FOUND)
  target_link_libraries(bsacenc PRIVATE PkgConfig::BSACENC_AV)
  target_compile_definitions(bsacenc PRIVATE KQ_HAVE_LIBAVFORMAT=1)
endif()
