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
# Our own maintainer scripts: ldconfig as CPack's would, and the udev rule reloaded. The rule,
# when it is installed under /etc, is a configuration file the administrator may change.
set(halvo_control ${PROJECT_SOURCE_DIR}/packaging/debian/postinst ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
if(HALVO_UDEV_RULES_DIR MATCHES "^/etc/")
  file(WRITE ${PROJECT_BINARY_DIR}/package/conffiles "${HALVO_UDEV_RULES_DIR}/70-halvo.rules\n")
  list(APPEND halvo_control ${PROJECT_BINARY_DIR}/package/conffiles)
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${halvo_control}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
