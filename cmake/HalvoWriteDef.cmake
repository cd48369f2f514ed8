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

include("${CMAKE_CURRENT_LIST_DIR}/HalvoCFunctions.cmake")
halvo_c_functions(declared "${HEADER}")
list(SORT exported)
list(REMOVE_DUPLICATES exported)
halvo_name_differences(disagreements exported "declared, not exported" declared "exported, not declared")
if(disagreements)
  message(FATAL_ERROR "${LIBRARY} and halvo.h disagree:${disagreements} "
                      "Give every C function HALVO_API, HALVO_CALL and a declaration in halvo.h.")
endif()

set(text "; The C interface of ${LIBRARY} (halvo.h): cdecl functions exported under their plain names.\n")
string(APPEND text "; Written from the DLL's exports; llvm-dlltool or MSVC's lib.exe make an import library of it.\n")
string(APPEND text "LIBRARY ${LIBRARY}\nEXPORTS\n")
foreach(name IN LISTS exported)
  string(APPEND text "    ${name}\n")
endforeach()
file(WRITE "${OUTPUT}" "${text}")
