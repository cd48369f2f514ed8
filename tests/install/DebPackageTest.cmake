# Makes the Debian package of the build under test (cpack -G DEB), checks what it holds and
# what it depends on, unpacks it and runs halvoctl and a Python script from the unpacked tree.
#   cmake -DBUILD_DIR= -DWORK_DIR= -DCPACK= -DCONSUMER_DIR= -DPYTHON= -DLIBRARY_FILE= -DVERSION=
#         [-DUDEV_RULES_DIR=/etc/udev/rules.d] -P DebPackageTest.cmake
include(${CMAKE_CURRENT_LIST_DIR}/InstallSupport.cmake)

file(REMOVE_RECURSE "${WORK_DIR}")
halvo_step("cpack -G DEB" COMMAND ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR})
file(GLOB packages "${WORK_DIR}/*.deb")
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one .deb in ${WORK_DIR}, found: ${packages}")
endif()

halvo_step("the package's files" COMMAND dpkg-deb --contents ${packages}
  EXPECT ./usr/include/HalvoInterface/halvo.h ./usr/include/HalvoInterface/HalvoDevice.h
         ./usr/lib/${LIBRARY_FILE} ./usr/bin/halvoctl
         ./usr/lib/cmake/HalvoInterface/HalvoInterfaceConfig.cmake
         ./usr/lib/cmake/HalvoInterface/HalvoInterfaceConfigVersion.cmake
         ./usr/lib/pkgconfig/halvointerface.pc ./usr/lib/python3/dist-packages/halvo/__init__.py
         ./usr/lib/python3/dist-packages/halvo/_installed.py)
if(UDEV_RULES_DIR MATCHES "^/etc/")
  halvo_step("the udev rule, a configuration file" COMMAND dpkg-deb --info ${packages} conffiles
    EXPECT "${UDEV_RULES_DIR}/70-halvo.rules")
endif()
halvo_step("its scripts reload the udev rules" COMMAND dpkg-deb --info ${packages} postinst EXPECT "udevadm control --reload-rules" "ldconfig")
halvo_step("the package's fields" COMMAND dpkg-deb --field ${packages} Package Version Depends
  EXPECT "Package: halvointerface" "Version: ${VERSION}" "libc6" "libstdc++6")

set(tree "${WORK_DIR}/unpacked")
halvo_step("unpack" COMMAND dpkg-deb --extract ${packages} ${tree})
halvo_step("halvoctl from the package" COMMAND ${tree}/usr/bin/halvoctl --sim info EXPECT "PROFI Inductance FULL HP 1.03")
halvo_step("Python from the package" COMMAND ${CMAKE_COMMAND} -E env --unset=HALVO_LIBRARY
  PYTHONPATH=${tree}/usr/lib/python3/dist-packages PYTHONDONTWRITEBYTECODE=1 ${PYTHON} ${CONSUMER_DIR}/consumer.py
  EXPECT "python: PROFI Inductance FULL HP 1.03, 10000 65535 0")
