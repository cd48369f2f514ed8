# Assembles the Windows package in STAGE/NAME and packs it into ZIP (see HalvoWindowsPackage.cmake,
# which passes every -D). The zip is reproducible: its entries sorted by name, every file
# dated TIME (seconds since 1970, UTC), read-only for others, with no owner or extra fields.
set(root "${STAGE}/${NAME}")
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${root}/bin" "${root}/lib" "${root}/include" "${root}/driver" "${root}/bindings/dotnet"
     "${root}/docs" "${root}/examples")

file(COPY "${DLL}" DESTINATION "${root}/bin")
if(TOOL)
  file(COPY "${TOOL}" DESTINATION "${root}/bin")
endif()
# The project's own binaries without their symbols and debug information (the exports stay).
# strip writes the time into the PE header: the package's time, not the clock's.
file(GLOB built "${root}/bin/HalvoInterface.dll" "${root}/bin/halvoctl.exe")
foreach(binary IN LISTS built)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "SOURCE_DATE_EPOCH=${TIME}" "${STRIP}" --strip-all "${binary}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${STRIP} failed on ${binary}")
  endif()
endforeach()
file(COPY "${MSVC_LIB}" "${DEF}" "${MINGW_IMPLIB}" DESTINATION "${root}/lib")
# Not the libusb backend's header: the Windows DLL has no such class to link.
file(COPY "${SOURCE_DIR}/HalvoInterface/include/HalvoInterface" DESTINATION "${root}/include"
     PATTERN "LibusbPlatform.h" EXCLUDE)
file(WRITE "${root}/include/README.txt"
"HalvoInterface/halvo.h is the C interface: any compiler, any language (see ../README.txt).
The other headers declare the C++ class HalvoInterface::HalvoDevice. Its objects cross the
DLL's boundary, so a C++ host must be built by the DLL's own compiler, mingw-w64 g++ with
the posix thread model, and link lib/libHalvoInterface.dll.a.
")
# The INF's DriverVer is the package's: its date (TIME) and the project's version. INF files
# are read by Windows with CRLF line ends.
file(READ "${SOURCE_DIR}/packaging/windows/halvo-winusb.inf" inf)
set(ENV{SOURCE_DATE_EPOCH} "${TIME}")
string(TIMESTAMP driver_date "%m/%d/%Y" UTC)
string(REGEX REPLACE "DriverVer *= *[^\r\n]*" "DriverVer   = ${driver_date},${VERSION}.0" inf "${inf}")
string(REPLACE "\r\n" "\n" inf "${inf}")
string(REPLACE "\n" "\r\n" inf "${inf}")
file(WRITE "${root}/driver/halvo-winusb.inf" "${inf}")
file(GLOB dotnet "${SOURCE_DIR}/bindings/dotnet/*")
file(COPY ${dotnet} DESTINATION "${root}/bindings/dotnet")
if(WHEEL)
  file(COPY "${WHEEL}" DESTINATION "${root}/bindings/python")
endif()
set(HALVO_VERSION "${VERSION}")
set(HALVO_ARCH "${ARCH}")
if(ARCH STREQUAL "win32")
  set(HALVO_ARCH_TEXT "32-bit x86")
  set(HALVO_MSVC_ARCH x86)
  set(HALVO_MINGW i686-w64-mingw32)
else()
  set(HALVO_ARCH_TEXT "x64")
  set(HALVO_MSVC_ARCH x64)
  set(HALVO_MINGW x86_64-w64-mingw32)
endif()
configure_file("${SOURCE_DIR}/packaging/windows/README.txt.in" "${root}/README.txt" @ONLY NEWLINE_STYLE CRLF)

# The licences: the project's and those of what the binaries link in, as Windows' editors read
# texts (CRLF).
foreach(text LICENSE THIRD-PARTY-NOTICES.txt)
  if(text STREQUAL "LICENSE")
    file(READ "${SOURCE_DIR}/LICENSE" content)
  else()
    file(READ "${SOURCE_DIR}/packaging/windows/${text}" content)
  endif()
  string(REPLACE "\r\n" "\n" content "${content}")
  string(REPLACE "\n" "\r\n" content "${content}")
  file(WRITE "${root}/${text}" "${content}")
endforeach()

# A small C host and its build lines.
file(COPY "${SOURCE_DIR}/packaging/windows/examples/host.c" DESTINATION "${root}/examples")
configure_file("${SOURCE_DIR}/packaging/windows/examples/README.txt.in" "${root}/examples/README.txt" @ONLY
               NEWLINE_STYLE CRLF)

# The documents that the headers, the bindings and README.txt name, so that the zip points at
# nothing it lacks: docs/*.md, and the README's connection statuses and failure words as
# docs/status-and-failures.md, where the documents' links to those README sections now lead.
# Their other links out of docs/ lead to README.txt or become text that names the source tree's
# file; the dashboard's picture stays out (the Windows tool has no dashboard).
file(READ "${SOURCE_DIR}/README.md" readme)
string(FIND "${readme}" "\n## Connection status\n" from)
string(FIND "${readme}" "\n## The dashboard\n" to)
if(from LESS 0 OR to LESS from)
  message(FATAL_ERROR "README.md has no \"## Connection status\" followed by \"## The dashboard\": "
                      "docs/status-and-failures.md of the Windows package is cut from between them")
endif()
math(EXPR length "${to} - ${from}")
string(SUBSTRING "${readme}" ${from} ${length} sections)
string(REPLACE "](docs/" "](" sections "${sections}")
file(WRITE "${root}/docs/status-and-failures.md"
     "# Connection statuses and failures\n\nFrom the README of HalvoInterface ${VERSION}.\n${sections}")
file(GLOB documents "${SOURCE_DIR}/docs/*.md")
foreach(document IN LISTS documents)
  get_filename_component(document_name "${document}" NAME)
  file(READ "${document}" content)
  string(REPLACE "../README.md#connection-status" "status-and-failures.md#connection-status" content "${content}")
  string(REPLACE "../README.md#why-a-command-fails" "status-and-failures.md#why-a-command-fails" content
         "${content}")
  string(REGEX REPLACE "\\]\\(\\.\\./README\\.md(#[a-z0-9-]*)?\\)" "](<readme>)" content "${content}")
  string(REGEX REPLACE "\\[([^]]*)\\]\\(\\.\\./([^)]*)\\)" "\\1 (\\2 in the source tree)" content "${content}")
  string(REPLACE "](<readme>)" "](../README.txt)" content "${content}")
  string(REGEX REPLACE "!\\[([^]]*)\\]\\(serve\\.png\\)" "(\\1: docs/serve.png in the source tree)" content
         "${content}")
  file(WRITE "${root}/docs/${document_name}" "${content}")
endforeach()

file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE "${STAGE}" "${root}/*")
list(SORT entries)
file(CHMOD_RECURSE "${root}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
foreach(entry IN LISTS entries)
  execute_process(COMMAND touch --no-dereference -d "@${TIME}" "${STAGE}/${entry}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot set the time of ${entry}")
  endif()
endforeach()
list(JOIN entries "\n" listing)
file(WRITE "${STAGE}/entries.txt" "${listing}\n")

get_filename_component(zip_dir "${ZIP}" DIRECTORY)
file(MAKE_DIRECTORY "${zip_dir}")
file(REMOVE "${ZIP}")
# zip writes local time: UTC makes it the same on every machine.
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC "${ZIP_TOOL}" -X -D -q -@ "${ZIP}"
  WORKING_DIRECTORY "${STAGE}" INPUT_FILE "${STAGE}/entries.txt" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "zip failed on ${ZIP}")
endif()
# Beside the zip, what sha256sum -c checks (scripts/package-windows lists both zips).
file(SHA256 "${ZIP}" zip_hash)
get_filename_component(zip_name "${ZIP}" NAME)
file(WRITE "${zip_dir}/SHA256SUMS" "${zip_hash}  ${zip_name}\n")
