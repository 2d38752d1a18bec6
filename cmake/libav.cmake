# SPDX-License-Identifier: BSD-2-Clause
# libavformat, libavcodec and libavutil: container input of bsacdec (its
# headers only; bsacdec loads the library when it opens a container) and
# MP4/M4A output of bsacenc. Gives the imported target PkgConfig::KQ_LIBAV
# and KQ_LIBAV_FOUND (see optional.cmake).
include_guard(GLOBAL)
include(${PROJECT_SOURCE_DIR}/cmake/optional.cmake)
kq_optional(KQ_LIBAV
  WHAT "container input and output (bsacdec, bsacenc)"
  PACKAGES libavformat-dev libavcodec-dev libavutil-dev
  MODULES libavformat libavcodec libavutil)
