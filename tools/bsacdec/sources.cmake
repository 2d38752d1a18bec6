# SPDX-License-Identifier: BSD-2-Clause
# bsacdec's sources but for main(), as absolute paths in
# KQ_BSACDEC_CORE_SOURCES: listed once for bsacdec_core (CMakeLists.txt)
# and the web page's module (web/CMakeLists.txt).
set(KQ_BSACDEC_CORE_SOURCES
  app.cpp
  asc.cpp
  container_input.cpp
  decode_session.cpp
  frame_trial.cpp
  hex.cpp
  input_probe.cpp
  libav.cpp
  options.cpp
  pcm_sink.cpp
  raw_reader.cpp
  raw_stream.cpp
  stream_report.cpp
  stream_select.cpp
  timeline.cpp
  ts_input.cpp)
list(TRANSFORM KQ_BSACDEC_CORE_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
