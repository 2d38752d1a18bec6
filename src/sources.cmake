# SPDX-License-Identifier: BSD-2-Clause
# The library's sources, as absolute paths in KQ_LIBRARY_SOURCES: listed
# once for the library (CMakeLists.txt) and the web page's module
# (web/CMakeLists.txt).
set(KQ_LIBRARY_SOURCES
  api/api.cpp
  api/deliver.cpp
  api/intake.cpp
  api/setup.cpp
  bitstream/bit_writer.cpp
  bsac/layer_engine.cpp
  bsac/layer_kernels.cpp
  bsac/layer_layout.cpp
  bsac/layered_decoder.cpp
  bsac/short_interleave.cpp
  bsac/x86/layer_kernels_v3.cpp
  bsac/x86/plane_walk_v3.cpp
  common/alloc.cpp
  common/cpu_level.cpp
  common/decode_count.cpp
  config/config_reader.cpp
  config/stream_config.cpp
  filterbank/imdct.cpp
  filterbank/window_overlap.cpp
  filterbank/x86/imdct_avx2.cpp
  filterbank/x86/window_overlap_v3.cpp
  frame/decode_frame.cpp
  frame/frame_header_parser.cpp
  frame/tns_filter.cpp
  spectral/dequantize.cpp
  spectral/intensity_stereo.cpp
  spectral/ms_stereo.cpp
  spectral/noise_substitution.cpp
  spectral/x86/dequantize_v3.cpp
  tables/band_tables.cpp
  tables/bsac_models.cpp
  tables/dequant_tables.cpp
  tables/filterbank_tables.cpp
  tables/tns_tables.cpp)
list(TRANSFORM KQ_LIBRARY_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
