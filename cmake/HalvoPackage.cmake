# `cpack -G DEB` in the build folder makes a Debian package of what `cmake --install` puts in
# place, under /usr.
set(CPACK_PACKAGE_NAME "halvointerface")
set(CPACK_PACKAGE_VENDOR "HalvoInterface developers")
set(CPACK_PACKAGE_CONTACT "HalvoInterface developers <halvo@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "The HalvoInterface library (C++ and C interfaces), the halvoctl command-line tool and the Python package halvo, for the USB device 04D8:00DF.")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION "libs")
# The run-time dependencies from what the binaries link (libc, libstdc++, ...), and the
# ldconfig trigger for the shared library.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3")
include(CPack)
