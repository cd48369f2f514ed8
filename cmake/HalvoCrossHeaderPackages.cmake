# Header-only packages of the build machine (Debian's CLI11 and nlohmann-json) for cross
# builds. Their own package files point at /usr/include, which also holds the build machine's
# C library headers that a cross compiler must never see. So each is copied into the build
# tree and found from there under its usual name and target:
#   find_package(CLI11 CONFIG REQUIRED)           -> CLI11::CLI11
#   find_package(nlohmann_json CONFIG REQUIRED)   -> nlohmann_json::nlohmann_json
# work unchanged in native and cross builds. HALVO_HOST_INCLUDE_DIR says where they are.
if(NOT CMAKE_CROSSCOMPILING)
  return()
endif()

set(HALVO_HOST_INCLUDE_DIR /usr/include CACHE PATH
    "Where cross builds take header-only packages (CLI11, nlohmann-json) from")

# halvo_stage_header_package(PACKAGE TARGET SUBDIR)
function(halvo_stage_header_package package target subdir)
  set(source "${HALVO_HOST_INCLUDE_DIR}/${subdir}")
  if(NOT IS_DIRECTORY "${source}")
    return()
  endif()
  set(include "${CMAKE_BINARY_DIR}/host-headers/${package}")
  file(COPY "${source}" DESTINATION "${include}")

  # The version the build machine's own package files give, if they say.
  set(version "0")
  file(GLOB host_version_files
       /usr/share/cmake/${package}/${package}ConfigVersion.cmake
       /usr/lib/cmake/${package}/${package}ConfigVersion.cmake
       /usr/share/${package}/cmake/${package}ConfigVersion.cmake)
  foreach(file IN LISTS host_version_files)
    file(STRINGS "${file}" line REGEX "set\\(PACKAGE_VERSION \"[^\"]+\"\\)")
    if(line MATCHES "\"([^\"]+)\"")
      set(version "${CMAKE_MATCH_1}")
      break()
    endif()
  endforeach()

  set(config "${CMAKE_BINARY_DIR}/host-packages/${package}")
  file(WRITE "${config}/${package}Config.cmake"
       "if(NOT TARGET ${target})\n"
       "  add_library(${target} INTERFACE IMPORTED)\n"
       "  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES \"${include}\")\n"
       "endif()\n")
  file(WRITE "${config}/${package}ConfigVersion.cmake"
       "set(PACKAGE_VERSION \"${version}\")\n"
       "set(PACKAGE_VERSION_COMPATIBLE TRUE)\n"
       "if(PACKAGE_FIND_VERSION AND PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)\n"
       "  set(PACKAGE_VERSION_COMPATIBLE FALSE)\n"
       "endif()\n"
       "if(PACKAGE_FIND_VERSION STREQUAL PACKAGE_VERSION)\n"
       "  set(PACKAGE_VERSION_EXACT TRUE)\n"
       "endif()\n")
  set(${package}_DIR "${config}" CACHE PATH "${package}, staged for the cross build" FORCE)
endfunction()

halvo_stage_header_package(CLI11 CLI11::CLI11 CLI)
halvo_stage_header_package(nlohmann_json nlohmann_json::nlohmann_json nlohmann)
