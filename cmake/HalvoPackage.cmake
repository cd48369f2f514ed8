# The Debian packages are built by dpkg-buildpackage from packaging/debian/ (see
# packaging/debian/build-packages); `cmake --build build --target deb` runs it for this source
# tree and leaves the packages in build/deb/.
find_program(HALVO_DPKG_BUILDPACKAGE dpkg-buildpackage)
if(HALVO_DPKG_BUILDPACKAGE AND NOT CMAKE_CROSSCOMPILING)
  add_custom_target(deb
    COMMAND ${PROJECT_SOURCE_DIR}/packaging/debian/build-packages ${PROJECT_BINARY_DIR}/deb
    COMMENT "Debian packages into ${PROJECT_BINARY_DIR}/deb"
    USES_TERMINAL VERBATIM)
endif()
