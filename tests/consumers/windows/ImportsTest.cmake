# cmake -DZIP=... -DNAME=<top folder> -DWORK_DIR=... -DOBJDUMP=objdump -P ImportsTest.cmake
# The package's binaries import Windows' own DLLs only, besides HalvoInterface.dll beside
# them: a host that loads the DLL by its full path gets no help finding anything else
# (Windows never looks in the DLL's own folder for the DLLs it imports: status c0000135).
# Wine does look there, so a run under Wine cannot show it; the import tables can.
cmake_policy(SET CMP0057 NEW)  # if(IN_LIST)
set(system_dlls advapi32.dll bcrypt.dll kernel32.dll msvcrt.dll ntdll.dll ole32.dll setupapi.dll
    shell32.dll ucrtbase.dll user32.dll winusb.dll ws2_32.dll)

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${ZIP}" WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot unpack ${ZIP}")
endif()
set(bin "${WORK_DIR}/${NAME}/bin")
file(GLOB binaries RELATIVE "${bin}" "${bin}/*.dll" "${bin}/*.exe")
if(NOT binaries MATCHES "HalvoInterface.dll" OR NOT binaries MATCHES "halvoctl.exe")
  message(FATAL_ERROR "bin/ lacks HalvoInterface.dll or halvoctl.exe: ${binaries}")
endif()

set(problems "")
foreach(binary IN LISTS binaries)
  execute_process(COMMAND "${OBJDUMP}" -p "${bin}/${binary}" OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${OBJDUMP} -p ${binary} failed")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" names "${listing}")
  set(imported "")
  foreach(entry IN LISTS names)
    string(REGEX REPLACE "DLL Name: " "" dll "${entry}")
    string(TOLOWER "${dll}" dll)
    list(APPEND imported "${dll}")
    if(NOT dll IN_LIST system_dlls AND NOT dll STREQUAL "halvointerface.dll")
      string(APPEND problems "\n  ${binary} imports ${dll}, which is not part of Windows")
    endif()
  endforeach()
  message("${binary} imports: ${imported}")
endforeach()
if(problems)
  message(FATAL_ERROR "the package's binaries need DLLs that Windows does not have:${problems}")
endif()
