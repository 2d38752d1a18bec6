# SPDX-License-Identifier: BSD-2-Clause
# The tools' shared sources, as absolute paths in KQ_CLI_SOURCES: listed once
# for kq_cli (CMakeLists.txt) and the web page's module (web/CMakeLists.txt).
set(KQ_CLI_SOURCES
  output_file.cpp
  progress.cpp)
list(TRANSFORM KQ_CLI_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
