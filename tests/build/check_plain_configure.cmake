# SPDX-License-Identifier: BSD-2-Clause
# Configures the source tree SOURCE in SCRATCH as a user would who has none
# of the optional packages: every name that the configure of BUILD looked up
# (its optional-packages.txt) is hidden with CMAKE_DISABLE_FIND_PACKAGE_<name>.
# The configure must succeed and end with the table of parts, one row for
# each part of BUILD (parts.txt), with the tests left out for want of
# GoogleTest; the library must build; and the same configure with
# KQ_WITH_TESTS=on must fail, naming tools/install-deps.sh.
foreach(var SOURCE BUILD SCRATCH GENERATOR CC CXX)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_plain_configure: -D${var}= is needed")
  endif()
endforeach()
file(STRINGS ${BUILD}/optional-packages.txt packages)
file(STRINGS ${BUILD}/parts.txt parts)
if(NOT packages OR NOT parts)
  message(FATAL_ERROR "${BUILD} lists no optional packages or no parts")
endif()
set(hidden "")
foreach(package ${packages})
  list(APPEND hidden -DCMAKE_DISABLE_FIND_PACKAGE_${package}=ON)
endforeach()

file(REMOVE_RECURSE ${SCRATCH})
set(configure ${CMAKE_COMMAND} -S ${SOURCE} -B ${SCRATCH} -G ${GENERATOR}
  -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release ${hidden})
execute_process(COMMAND ${configure} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the configure without optional packages failed (${rc}):\n${out}\n${err}")
endif()
if(NOT out MATCHES "parts \\(KQ_WITH_<PART>=auto\\|on\\|off\\):")
  message(FATAL_ERROR "the configure printed no table of parts:\n${out}")
endif()
foreach(part ${parts})
  if(NOT out MATCHES "-- +${part} +auto +(yes|no) ")
    message(FATAL_ERROR "the table has no row for the part ${part}:\n${out}")
  endif()
endforeach()
if(NOT out MATCHES "-- +TESTS +auto +no +[^\n]*missing GTest")
  message(FATAL_ERROR "the tests were not left out for want of GoogleTest:\n${out}")
endif()
message(STATUS "${out}")

execute_process(COMMAND ${CMAKE_COMMAND} --build ${SCRATCH} --target kqbsac --parallel 4
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(GLOB libraries ${SCRATCH}/libkqbsac.so.*)
if(NOT rc EQUAL 0 OR NOT libraries)
  message(FATAL_ERROR "the library did not build without optional packages (${rc}):\n${out}\n${err}")
endif()

execute_process(COMMAND ${configure} -DKQ_WITH_TESTS=on
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "KQ_WITH_TESTS=on: .*tools/install-deps.sh")
  message(FATAL_ERROR "KQ_WITH_TESTS=on without GoogleTest did not fail naming "
    "tools/install-deps.sh (${rc}):\n${out}\n${err}")
endif()
file(REMOVE_RECURSE ${SCRATCH})
