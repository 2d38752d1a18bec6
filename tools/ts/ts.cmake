# SPDX-License-Identifier: BSD-2-Clause
# kqts: the transport-stream reader (T-DMB carriage: PAT, PMT, IOD, object
# descriptors, SL packets in PES) and the damage-proof time line, built
# once as a position-independent static library with a C interface
# (kqts.h), for bsacdec, the GStreamer plugin, the fuzz target, the
# benchmark and the tests. It needs nothing but the C++ runtime.
add_library(kqts STATIC
  ${PROJECT_SOURCE_DIR}/tools/ts/ts_demux.cpp
  ${PROJECT_SOURCE_DIR}/tools/ts/ts_timeline.cpp
  ${PROJECT_SOURCE_DIR}/tools/ts/kqts.cpp)
target_include_directories(kqts PUBLIC ${PROJECT_SOURCE_DIR}/tools)
target_compile_options(kqts PRIVATE ${KQ_WARNINGS})
set_target_properties(kqts PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
