# SPDX-License-Identifier: BSD-2-Clause
# Installation: the shared library (versioned SONAME), the public header, a
# pkg-config file, a CMake package and the licence and documents, so that a
# host finds the library with
# `pkg-config --cflags --libs kqbsac` or `find_package(kqbsac)` and links
# the target kqbsac::kqbsac. The tools, the plugins and the Python module
# install themselves, each in its own folder's CMakeLists.txt.
include(CMakePackageConfigHelpers)

set(KQ_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kqbsac)

install(TARGETS kqbsac EXPORT kqbsacTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/kqbsac.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The licence and the documents, under share/doc/kqbsac.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NEWS.md
  ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kqbsac)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kqbsac/docs
  FILES_MATCHING PATTERN "*.md")

install(EXPORT kqbsacTargets NAMESPACE kqbsac:: FILE kqbsacTargets.cmake
  DESTINATION ${KQ_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/kqbsacConfig.cmake.in
  ${CMAKE_BINARY_DIR}/kqbsacConfig.cmake INSTALL_DESTINATION ${KQ_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/kqbsacConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/kqbsacConfig.cmake ${CMAKE_BINARY_DIR}/kqbsacConfigVersion.cmake
  DESTINATION ${KQ_CMAKE_DIR})

# The pkg-config file is written when installing, so that it names the
# prefix actually installed to (`cmake --install --prefix` may differ from
# the prefix the build was configured with). It is made in a folder of its
# prefix's own, so that installs of one build to two prefixes at once (the
# tests do that) cannot hand each other their file.
install(CODE "
  set(KQ_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(KQ_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(KQ_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(KQ_VERSION \"${PROJECT_VERSION}\")
  string(MD5 KQ_PREFIX_KEY \"\${CMAKE_INSTALL_PREFIX}\")
  set(KQ_PC_DIR \"${CMAKE_BINARY_DIR}/pkgconfig/\${KQ_PREFIX_KEY}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/kqbsac.pc.in\"
                 \"\${KQ_PC_DIR}/kqbsac.pc\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\"
       TYPE FILE FILES \"\${KQ_PC_DIR}/kqbsac.pc\")
")
