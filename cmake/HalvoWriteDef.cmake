# cmake -DEXPORTS=all.def -DHEADER=halvo.h -DLIBRARY=HalvoInterface.dll -DOUTPUT=HalvoInterface.def -P HalvoWriteDef.cmake
# Keeps, of the DLL's exports (the linker's .def), the C interface's: the plain names that
# halvo.h declares. Each name must be both declared and exported, or the DLL and its header
# disagree and no import library made from them would link every host.
file(STRINGS "${EXPORTS}" export_lines REGEX "^[ \t]+halvo_[A-Za-z0-9_]+")
set(exported "")
foreach(line IN LISTS export_lines)
  string(REGEX MATCH "halvo_[A-Za-z0-9_]+" name "${line}")
  list(APPEND exported "${name}")
endforeach()

file(READ "${HEADER}" header)
string(REGEX MATCHALL "HALVO_CALL[ \t\r\n]+halvo_[A-Za-z0-9_]+[ \t]*\\(" declarations "${header}")
set(declared "")
foreach(declaration IN LISTS declarations)
  string(REGEX MATCH "halvo_[A-Za-z0-9_]+" name "${declaration}")
  list(APPEND declared "${name}")
endforeach()

list(SORT exported)
list(SORT declared)
list(REMOVE_DUPLICATES exported)
list(REMOVE_DUPLICATES declared)
if(NOT declared)
  message(FATAL_ERROR "no function found in ${HEADER}: its declarations must read 'HALVO_API type HALVO_CALL name('")
endif()
set(missing ${declared})
list(REMOVE_ITEM missing ${exported})
set(undeclared ${exported})
list(REMOVE_ITEM undeclared ${declared})
if(missing OR undeclared)
  message(FATAL_ERROR "${LIBRARY} and halvo.h disagree: declared, not exported: ${missing}; "
                      "exported, not declared: ${undeclared}. Give every C function HALVO_API and a declaration in halvo.h.")
endif()

set(text "; The C interface of ${LIBRARY} (halvo.h): cdecl functions exported under their plain names.\n")
string(APPEND text "; Written from the DLL's exports; llvm-dlltool or MSVC's lib.exe make an import library of it.\n")
string(APPEND text "LIBRARY ${LIBRARY}\nEXPORTS\n")
foreach(name IN LISTS exported)
  string(APPEND text "    ${name}\n")
endforeach()
file(WRITE "${OUTPUT}" "${text}")
