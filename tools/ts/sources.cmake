# SPDX-License-Identifier: BSD-2-Clause
# The transport-stream reader's sources, as absolute paths in KQ_TS_SOURCES:
# listed once for kqts (CMakeLists.txt) and the web page's module
# (web/CMakeLists.txt).
set(KQ_TS_SOURCES
  ts_demux.cpp
  ts_timeline.cpp
  kqts.cpp)
list(TRANSFORM KQ_TS_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
