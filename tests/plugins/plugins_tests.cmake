# SPDX-License-Identifier: BSD-2-Clause
# ctest registration of the player plugin tests. They run the real
# frameworks (gst-launch-1.0, gst-inspect-1.0, libvlc) on files they make
# with the built tools. Where the plugins are left out (a minimal or a
# sanitizer build, see plugins/CMakeLists.txt) each test is still
# registered and reports skipped, with the reason.
set(KQ_GST_SUITES inspect decodebin aac seek rate conceal)
set(KQ_VLC_SUITES containers aac conceal ts)

set(KQ_PLUGIN_TESTS_LEFT_OUT "${KQ_PLUGINS_LEFT_OUT}")
if(KQ_PLUGIN_TESTS_LEFT_OUT STREQUAL "" AND NOT (TARGET bsacenc AND TARGET bsacdec AND TARGET kqwav))
  set(KQ_PLUGIN_TESTS_LEFT_OUT "the tools are not built (KQ_BUILD_TOOLS=OFF)")
endif()

# kq_skipped_test(NAME): a test that reports skipped, with the reason.
function(kq_skipped_test name)
  add_test(NAME ${name} COMMAND sh -c "echo 'skipped: ${KQ_PLUGIN_TESTS_LEFT_OUT}'; exit 77")
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()

if(NOT KQ_PLUGIN_TESTS_LEFT_OUT STREQUAL "")
  foreach(suite ${KQ_GST_SUITES})
    kq_skipped_test(gst_${suite})
  endforeach()
  foreach(suite ${KQ_VLC_SUITES})
    kq_skipped_test(vlc_${suite})
  endforeach()
  kq_skipped_test(plugins_install)
  return()
endif()

kq_require_modules(KQ_GST_APP "The GStreamer element's seek test" gstreamer-app-1.0)
add_executable(gst_seek ${PROJECT_SOURCE_DIR}/tests/plugins/gst_seek.c)
target_compile_options(gst_seek PRIVATE ${KQ_WARNINGS})
target_link_libraries(gst_seek PRIVATE PkgConfig::KQ_GST_APP PkgConfig::KQ_GST)

foreach(suite ${KQ_GST_SUITES})
  add_test(NAME gst_${suite}
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/plugins/gst_tests.sh ${suite}
      ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${KQ_GST_PLUGIN_DIR} $<TARGET_FILE:gst_seek>)
  set_tests_properties(gst_${suite} PROPERTIES TIMEOUT 300)
endforeach()

kq_require_modules(KQ_LIBVLC "The VLC module's tests" libvlc>=3.0)
add_executable(vlc_transcode ${PROJECT_SOURCE_DIR}/tests/plugins/vlc_transcode.c)
target_compile_options(vlc_transcode PRIVATE ${KQ_WARNINGS})
target_link_libraries(vlc_transcode PRIVATE PkgConfig::KQ_LIBVLC)

foreach(suite ${KQ_VLC_SUITES})
  add_test(NAME vlc_${suite}
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/plugins/vlc_tests.sh ${suite}
      ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${KQ_VLC_PLUGIN_DIR} $<TARGET_FILE:vlc_transcode>)
  set_tests_properties(vlc_${suite} PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
endforeach()

add_test(NAME plugins_install
  COMMAND bash ${PROJECT_SOURCE_DIR}/tests/plugins/install_tests.sh ${CMAKE_BINARY_DIR}
    ${PROJECT_SOURCE_DIR} ${CMAKE_INSTALL_LIBDIR} $<TARGET_FILE:vlc_transcode>)
set_tests_properties(plugins_install PROPERTIES TIMEOUT 300)
