# SPDX-License-Identifier: BSD-2-Clause
# Fuzz targets. With KQ_FUZZ (clang) each fuzz/fuzz_<name>.cpp becomes a
# libFuzzer binary fuzz_<name>; in every other build it becomes replay_<name>,
# which the test suite runs over the checked-in corpus and crash reproducers.
file(GLOB KQ_FUZZ_TARGETS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/fuzz_*.cpp)
# Targets that read with a tool's library link it (the fuzz build builds no
# tools, but it builds the libraries).
set(KQ_FUZZ_LIBS_ts kqts)
foreach(src ${KQ_FUZZ_TARGETS})
  get_filename_component(fname ${src} NAME_WE)
  string(REGEX REPLACE "^fuzz_" "" name ${fname})
  if(KQ_FUZZ)
    add_executable(fuzz_${name} ${src})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tools)
    target_link_libraries(fuzz_${name} PRIVATE kqbsac_static ${KQ_FUZZ_LIBS_${name}})
  elseif(KQ_BUILD_TESTS)
    add_executable(replay_${name} ${src} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    target_compile_options(replay_${name} PRIVATE ${KQ_WARNINGS})
    target_include_directories(replay_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tools)
    target_link_libraries(replay_${name} PRIVATE kqbsac_static ${KQ_FUZZ_LIBS_${name}})
    add_test(NAME fuzz_replay_${name}
      COMMAND replay_${name} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name}
              ${PROJECT_SOURCE_DIR}/fuzz/regressions/${name})
  endif()
endforeach()

# The seed corpora come from the stream writer: `make fuzz-seeds` rewrites
# fuzz/corpus with this program's output.
if(TARGET kqbsac_writer AND KQ_BUILD_TESTS AND NOT KQ_FUZZ)
  add_executable(fuzz_seeds ${PROJECT_SOURCE_DIR}/fuzz/make_seeds.cpp)
  target_compile_options(fuzz_seeds PRIVATE ${KQ_WARNINGS})
  target_include_directories(fuzz_seeds PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(fuzz_seeds PRIVATE kqbsac_writer)
endif()
