# What `cmake --install` puts in place: the headers, the library, halvoctl, the CMake package
# (find_package(HalvoInterface CONFIG) -> HalvoInterface::HalvoInterface), the pkg-config file
# halvointerface.pc and the Python package. Every file finds the others by relative paths, so
# that the tree works wherever it is put (DESTDIR, --prefix, the Debian package).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(HALVO_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/HalvoInterface" CACHE STRING
  "Where the CMake package goes, relative to the prefix")
set(HALVO_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig" CACHE STRING
  "Where halvointerface.pc goes, relative to the prefix")
# Debian's python3 looks in /usr/lib/python3/dist-packages, whatever the library folder.
set(HALVO_INSTALL_PYTHONDIR "lib/python3/dist-packages" CACHE STRING
  "Where the Python package halvo goes, relative to the prefix")

# `from` -> `to`, both relative to the prefix (or absolute), as a relative path.
function(halvo_relative_path out from to)
  foreach(dir from to)
    if(NOT IS_ABSOLUTE "${${dir}}")
      set(${dir} "/prefix/${${dir}}")
    endif()
  endforeach()
  file(RELATIVE_PATH path "${from}" "${to}")
  string(REGEX REPLACE "/$" "" path "${path}")
  if(path STREQUAL "")
    set(path ".")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

install(TARGETS HalvoInterface EXPORT HalvoInterfaceTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/HalvoInterface/include/HalvoInterface
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(TARGET halvoctl)
  if(UNIX AND NOT APPLE)
    halvo_relative_path(bin_to_lib "${CMAKE_INSTALL_BINDIR}" "${CMAKE_INSTALL_LIBDIR}")
    set_target_properties(halvoctl PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
  endif()
  install(TARGETS halvoctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The CMake package. A static library's hosts link its private dependencies themselves; the
# header-only JSON reader is needed by none of them.
set(HALVO_PACKAGE_STATIC OFF)
if(NOT BUILD_SHARED_LIBS)
  set(HALVO_PACKAGE_STATIC ON)
endif()
install(EXPORT HalvoInterfaceTargets NAMESPACE HalvoInterface:: DESTINATION ${HALVO_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/HalvoInterfaceConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/HalvoInterfaceConfig.cmake
  INSTALL_DESTINATION ${HALVO_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/HalvoInterfaceConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/HalvoInterfaceConfig.cmake
              ${PROJECT_BINARY_DIR}/package/HalvoInterfaceConfigVersion.cmake
  DESTINATION ${HALVO_INSTALL_CMAKEDIR})

# The pkg-config file, its prefix found from its own place.
halvo_relative_path(HALVO_PC_TO_PREFIX "${HALVO_INSTALL_PKGCONFIGDIR}" "")
set(HALVO_PC_CFLAGS "")
set(HALVO_PC_REQUIRES_PRIVATE "")
set(HALVO_PC_LIBS_PRIVATE "-pthread")
if(HALVO_PACKAGE_STATIC)
  set(HALVO_PC_CFLAGS " -DHALVO_INTERFACE_STATIC")
  # C hosts link the static library with the C compiler: the C++ runtime comes along.
  set(HALVO_PC_LIBS_PRIVATE "-lstdc++ -lm -pthread")
endif()
# Only a static library needs libusb's own pkg-config file at the host's build.
if(HALVO_PACKAGE_STATIC AND HALVO_WITH_LIBUSB)
  set(HALVO_PC_REQUIRES_PRIVATE "libusb-1.0")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/halvointerface.pc.in ${PROJECT_BINARY_DIR}/package/halvointerface.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/halvointerface.pc DESTINATION ${HALVO_INSTALL_PKGCONFIGDIR})

# The Python package, told where the library is relative to itself. It needs the shared
# library: a static build installs no Python package.
if(BUILD_SHARED_LIBS)
  if(WIN32)
    halvo_relative_path(python_to_library "${HALVO_INSTALL_PYTHONDIR}/halvo" "${CMAKE_INSTALL_BINDIR}")
    set(library_name "$<TARGET_FILE_NAME:HalvoInterface>")
  else()
    halvo_relative_path(python_to_library "${HALVO_INSTALL_PYTHONDIR}/halvo" "${CMAKE_INSTALL_LIBDIR}")
    set(library_name "$<TARGET_SONAME_FILE_NAME:HalvoInterface>")
  endif()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/package/_installed.py CONTENT
"\"\"\"Written by cmake --install: where the library is, relative to this package.\"\"\"
LIBRARY = \"${python_to_library}/${library_name}\"
")
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/halvo DESTINATION ${HALVO_INSTALL_PYTHONDIR}
    PATTERN "__pycache__" EXCLUDE)
  install(FILES ${PROJECT_BINARY_DIR}/package/_installed.py DESTINATION ${HALVO_INSTALL_PYTHONDIR}/halvo)
endif()
