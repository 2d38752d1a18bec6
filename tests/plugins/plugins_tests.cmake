# SPDX-License-Identifier: BSD-2-Clause
# ctest registration of the player plugin tests. They run the real
# frameworks (gst-launch-1.0, gst-inspect-1.0, libvlc) on files they make
# with the built tools and ffmpeg. Where a plugin or something its tests
# need is left out (a sanitizer build, or a minimal build without the
# packages; see plugins/CMakeLists.txt) each of its tests is still
# registered and reports skipped, with the reason.
set(KQ_GST_SUITES inspect decodebin aac seek rate conceal)
set(KQ_VLC_SUITES containers flush aac conceal ts)

# kq_skipped_tests(REASON NAME...): tests that report skipped, with the reason.
function(kq_skipped_tests reason)
  foreach(name ${ARGN})
    add_test(NAME ${name} COMMAND sh -c "echo \"skipped: $1\"; exit 77" sh "${reason}")
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
  endforeach()
endfunction()

# kq_plugin_suites(NAME LEFT_OUT PLUGIN PROGRAM LINK <libraries...>
#   SUITES <suites...>): a test NAME_<suite> for each suite, which runs
# tests/plugins/NAME_tests.sh on the folder of the plugin target PLUGIN
# with the test program PROGRAM (tests/plugins/PROGRAM.c, linked with the
# libraries); where LEFT_OUT gives a reason, the tests report skipped.
function(kq_plugin_suites name left_out plugin program)
  cmake_parse_arguments(PARSE_ARGV 4 arg "" "" "LINK;SUITES")
  if(NOT left_out STREQUAL "")
    list(TRANSFORM arg_SUITES PREPEND ${name}_ OUTPUT_VARIABLE tests)
    kq_skipped_tests("${left_out}" ${tests})
    return()
  endif()
  add_executable(${program} ${PROJECT_SOURCE_DIR}/tests/plugins/${program}.c)
  target_compile_options(${program} PRIVATE ${KQ_WARNINGS})
  target_link_libraries(${program} PRIVATE ${arg_LINK})
  foreach(suite ${arg_SUITES})
    add_test(NAME ${name}_${suite}
      COMMAND bash ${PROJECT_SOURCE_DIR}/tests/plugins/${name}_tests.sh ${suite}
        ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR} $<TARGET_FILE_DIR:${plugin}>
        $<TARGET_FILE:${program}>)
    set_tests_properties(${name}_${suite} PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()

# What both need: the tools that make the files and the reference, ffmpeg
# for the remuxing and the AAC-LC files, python3 for the checks.
set(KQ_PLUGIN_TESTS_LEFT_OUT "")
if(NOT (TARGET bsacenc AND TARGET bsacdec AND TARGET kqwav))
  set(KQ_PLUGIN_TESTS_LEFT_OUT "the tools are not built (KQ_BUILD_TOOLS=OFF, or no libavformat)")
else()
  kq_optional(KQ_FFMPEG WHAT "the container tests' ffmpeg and ffprobe" PACKAGES ffmpeg
    PROGRAMS ffmpeg ffprobe)
  kq_optional(KQ_PYTHON3 WHAT "the plugin tests' PCM checks" PACKAGES python3 PROGRAMS python3)
  if(NOT KQ_FFMPEG_FOUND OR NOT KQ_PYTHON3_FOUND)
    set(KQ_PLUGIN_TESTS_LEFT_OUT "minimal build without ffmpeg or python3")
  endif()
endif()

set(KQ_GST_TESTS_LEFT_OUT "${KQ_GST_LEFT_OUT}")
if(KQ_GST_TESTS_LEFT_OUT STREQUAL "")
  set(KQ_GST_TESTS_LEFT_OUT "${KQ_PLUGIN_TESTS_LEFT_OUT}")
endif()
if(KQ_GST_TESTS_LEFT_OUT STREQUAL "")
  kq_optional(KQ_GST_APP WHAT "the GStreamer element's seek test"
    PACKAGES libgstreamer-plugins-base1.0-dev MODULES gstreamer-app-1.0)
  kq_optional(KQ_GST_TOOLS WHAT "the GStreamer element's tests" PACKAGES gstreamer1.0-tools
    PROGRAMS gst-launch-1.0 gst-inspect-1.0)
  if(NOT KQ_GST_APP_FOUND OR NOT KQ_GST_TOOLS_FOUND)
    set(KQ_GST_TESTS_LEFT_OUT "minimal build without gstreamer1.0-tools or gstreamer-app-1.0")
  endif()
endif()

set(KQ_VLC_TESTS_LEFT_OUT "${KQ_VLC_LEFT_OUT}")
if(KQ_VLC_TESTS_LEFT_OUT STREQUAL "")
  set(KQ_VLC_TESTS_LEFT_OUT "${KQ_PLUGIN_TESTS_LEFT_OUT}")
endif()
if(KQ_VLC_TESTS_LEFT_OUT STREQUAL "")
  kq_optional(KQ_LIBVLC WHAT "the VLC module's tests" PACKAGES libvlc-dev MODULES libvlc>=3.0)
  if(NOT KQ_LIBVLC_FOUND)
    set(KQ_VLC_TESTS_LEFT_OUT "minimal build without libvlc-dev")
  endif()
endif()

kq_plugin_suites(gst "${KQ_GST_TESTS_LEFT_OUT}" gstkqbsac gst_seek
  LINK PkgConfig::KQ_GST_APP PkgConfig::KQ_GST SUITES ${KQ_GST_SUITES})
kq_plugin_suites(vlc "${KQ_VLC_TESTS_LEFT_OUT}" kqbsac_plugin vlc_transcode
  LINK PkgConfig::KQ_LIBVLC SUITES ${KQ_VLC_SUITES})

# The element in a GstHarness, its source built into the test program: it
# runs in the normal and in the AddressSanitizer build (where it is the one
# test of the element's code); ThreadSanitizer would need GStreamer built
# with it, so that build only registers it.
set(KQ_HARNESS_LEFT_OUT "${KQ_PLUGIN_TESTS_LEFT_OUT}")
if(KQ_TSAN OR KQ_FUZZ)
  set(KQ_HARNESS_LEFT_OUT "ThreadSanitizer build: GStreamer is not instrumented")
elseif(KQ_HARNESS_LEFT_OUT STREQUAL "" AND NOT KQ_GST_FOUND)
  set(KQ_HARNESS_LEFT_OUT "minimal build without GStreamer's development files")
endif()
if(KQ_HARNESS_LEFT_OUT STREQUAL "")
  kq_optional(KQ_GST_CHECK WHAT "the GStreamer element's harness test"
    PACKAGES libgstreamer1.0-dev MODULES gstreamer-check-1.0)
  if(NOT KQ_GST_CHECK_FOUND)
    set(KQ_HARNESS_LEFT_OUT "minimal build without gstreamer-check-1.0")
  endif()
endif()
if(KQ_HARNESS_LEFT_OUT STREQUAL "")
  add_executable(gst_harness ${PROJECT_SOURCE_DIR}/tests/plugins/gst_harness.c
    ${PROJECT_SOURCE_DIR}/plugins/gstreamer/gstkqbsacdec.c)
  target_compile_options(gst_harness PRIVATE ${KQ_WARNINGS})
  target_compile_definitions(gst_harness PRIVATE PACKAGE="kqbsac")
  target_include_directories(gst_harness PRIVATE ${PROJECT_SOURCE_DIR}/tools)
  target_link_libraries(gst_harness PRIVATE kqbsac PkgConfig::KQ_GST_CHECK PkgConfig::KQ_GST)
  add_test(NAME gst_harness
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/plugins/gst_tests.sh harness
      ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}
      $<TARGET_FILE:gst_harness>)
  set_tests_properties(gst_harness PROPERTIES TIMEOUT 300)
else()
  kq_skipped_tests("${KQ_HARNESS_LEFT_OUT}" gst_harness)
endif()

# The installed plugins, both at once; the same streams through bsacdec and
# both plugins (hosts_tests.sh).
set(KQ_HOSTS_SUITES garbage unit20)
if(KQ_GST_TESTS_LEFT_OUT STREQUAL "" AND KQ_VLC_TESTS_LEFT_OUT STREQUAL "")
  add_test(NAME plugins_install
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/plugins/install_tests.sh ${CMAKE_BINARY_DIR}
      ${PROJECT_SOURCE_DIR} ${CMAKE_INSTALL_LIBDIR} $<TARGET_FILE:vlc_transcode>)
  set_tests_properties(plugins_install PROPERTIES TIMEOUT 300)
  foreach(suite ${KQ_HOSTS_SUITES})
    add_test(NAME hosts_${suite}
      COMMAND bash ${PROJECT_SOURCE_DIR}/tests/plugins/hosts_tests.sh ${suite} ${CMAKE_BINARY_DIR}
        ${PROJECT_SOURCE_DIR} $<TARGET_FILE_DIR:gstkqbsac> $<TARGET_FILE_DIR:kqbsac_plugin>
        $<TARGET_FILE:vlc_transcode>)
    set_tests_properties(hosts_${suite} PROPERTIES TIMEOUT 300)
  endforeach()
else()
  if(NOT KQ_GST_TESTS_LEFT_OUT STREQUAL "")
    set(KQ_HOSTS_LEFT_OUT "${KQ_GST_TESTS_LEFT_OUT}")
  else()
    set(KQ_HOSTS_LEFT_OUT "${KQ_VLC_TESTS_LEFT_OUT}")
  endif()
  list(TRANSFORM KQ_HOSTS_SUITES PREPEND hosts_ OUTPUT_VARIABLE KQ_HOSTS_TESTS)
  kq_skipped_tests("${KQ_HOSTS_LEFT_OUT}" plugins_install ${KQ_HOSTS_TESTS})
endif()
