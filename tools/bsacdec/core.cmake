# SPDX-License-Identifier: BSD-2-Clause
# The parts of bsacdec other than main(): one object library, linked into
# the bsacdec program and into the unit tests. Container input comes from
# libavformat (cmake/libav.cmake: a configure error when its headers are
# missing, except in a minimal build); the library itself is loaded at run
# time, when a container is opened, so raw streams decode without it.
include_guard(GLOBAL)
include(${PROJECT_SOURCE_DIR}/cmake/libav.cmake)

file(GLOB BSACDEC_CORE_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/bsacdec/*.cpp)
list(REMOVE_ITEM BSACDEC_CORE_SOURCES ${PROJECT_SOURCE_DIR}/tools/bsacdec/main.cpp)
add_library(bsacdec_core OBJECT ${BSACDEC_CORE_SOURCES})
target_compile_options(bsacdec_core PRIVATE ${KQ_WARNINGS})
target_include_directories(bsacdec_core PUBLIC
  ${PROJECT_SOURCE_DIR}/tools ${PROJECT_SOURCE_DIR}/include)
target_sources(bsacdec_core PRIVATE ${PROJECT_SOURCE_DIR}/tools/cli/output_file.cpp
  ${PROJECT_SOURCE_DIR}/tools/cli/progress.cpp)
target_link_libraries(bsacdec_core PUBLIC kqts)
if(KQ_LIBAV_FOUND)
  target_compile_definitions(bsacdec_core PUBLIC KQ_HAVE_LIBAV=1)
  target_include_directories(bsacdec_core PUBLIC
    $<TARGET_PROPERTY:PkgConfig::KQ_LIBAV,INTERFACE_INCLUDE_DIRECTORIES>)
  target_link_libraries(bsacdec_core PUBLIC ${CMAKE_DL_LIBS})
  message(STATUS "bsacdec: container input through libavformat ${KQ_LIBAV_libavformat_VERSION}")
endif()
