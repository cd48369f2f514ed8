# A host of another build, made and run the way a Windows developer does: from the unpacked
# package alone (its include/, lib/ and bin/), never from the build tree.
#   cmake -DZIP=... -DNAME=<top folder> -DWORK_DIR=... -DHOST=msvc|mingw|by_path|example|halvoctl -DSOURCE=host source
#         -DTRIPLE=i686|x86_64 -DEMULATOR=wine [-DCLANG= -DLLD_LINK= -DDLLTOOL=] [-DCXX=]
#         [-DCC=] [-DARGS=a,b -DEXPECT=regex] -P ZipConsumerTest.cmake
# HOST msvc: C for the MSVC ABI (clang, lld-link, the package's HalvoInterface.lib), no C
# runtime. HOST mingw: C++ with the DLL's compiler and the package's mingw import library, linked
# statically (nothing but the package's bin/ beside it).
# The host goes into the package's bin/, beside the DLLs, and must report "N checks, 0 failed".
# HOST halvoctl: the package's own bin/halvoctl.exe, run with ARGS; its output must match EXPECT.
# HOST by_path: a C host of mingw-w64 (CC) in a folder of its own, which loads bin/HalvoInterface.dll
# by its full path, with no PATH to the package.
# HOST example: the package's examples/host.c, built by CC as its README says, run in bin/; its
# output must match EXPECT.
function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    message(FATAL_ERROR "${what} failed (${failed}):\n${ARGN}\n${out}")
  endif()
endfunction()

get_filename_component(ZIP "${ZIP}" ABSOLUTE)
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
if(NOT EXISTS "${ZIP}")
  message(FATAL_ERROR "no package at ${ZIP}: build the target halvo_windows_package")
endif()
run_step("unpacking ${ZIP}" ${CMAKE_COMMAND} -E chdir "${WORK_DIR}" ${CMAKE_COMMAND} -E tar xf "${ZIP}")
set(root "${WORK_DIR}/${NAME}")
set(run_dir "${root}/bin")

if(HOST STREQUAL "msvc")
  # kernel32's import library, from its names: the host has no SDK. On 32-bit x86 its
  # functions are stdcall, decorated with the bytes of their arguments.
  if(TRIPLE STREQUAL "i686")
    set(kernel32 "GetStdHandle@4\n    WriteFile@20\n    ExitProcess@4")
    set(machine i386)
  else()
    set(kernel32 "GetStdHandle\n    WriteFile\n    ExitProcess")
    set(machine i386:x86-64)
  endif()
  file(WRITE "${WORK_DIR}/kernel32.def" "LIBRARY kernel32.dll\nEXPORTS\n    ${kernel32}\n")
  run_step("kernel32.lib" "${DLLTOOL}" -m ${machine} -k -d "${WORK_DIR}/kernel32.def" -l "${WORK_DIR}/kernel32.lib")
  run_step("compiling the MSVC-ABI host" "${CLANG}" --target=${TRIPLE}-pc-windows-msvc -std=c99
    -ffreestanding -fno-builtin -fno-stack-protector -mno-stack-arg-probe -O1
    -Wall -Wextra -Wpedantic -Werror "-I${root}/include" -c "${SOURCE}" -o "${WORK_DIR}/host.obj")
  set(exe "${root}/bin/MsvcHost.exe")
  run_step("linking the MSVC-ABI host" "${LLD_LINK}" /nologo /entry:host_main /subsystem:console /nodefaultlib
    "/out:${exe}" "${WORK_DIR}/host.obj" "${root}/lib/HalvoInterface.lib" "${WORK_DIR}/kernel32.lib")
elseif(HOST STREQUAL "mingw")
  set(exe "${root}/bin/MingwHost.exe")
  run_step("building the mingw-w64 C++ host" "${CXX}" -std=c++17 -Wall -Wextra -Wpedantic -Werror
    "-I${root}/include" "${SOURCE}" "${root}/lib/libHalvoInterface.dll.a"
    -static -o "${exe}")
elseif(HOST STREQUAL "by_path")
  set(run_dir "${WORK_DIR}/elsewhere")
  file(MAKE_DIRECTORY "${run_dir}")
  set(exe "${run_dir}/LoadByPathHost.exe")
  run_step("building the host that loads by path" "${CC}" -std=c99 -Wall -Wextra -Wpedantic -Werror
    "${SOURCE}" -static -lversion -o "${exe}")
  # The paths as Windows programs see them under Wine: drive Z: is the root.
  string(REPLACE "/" "\\" bin "Z:${root}/bin")
  set(ARGS "${bin}\\HalvoInterface.dll,${bin}\\halvoctl.exe")
elseif(HOST STREQUAL "example")
  # The package's own example, built by the mingw-w64 line of its examples/README.txt (with
  # this build's compiler in place of the one named there) from the package's top folder.
  file(STRINGS "${root}/examples/README.txt" build_line REGEX "mingw32-gcc .*examples/host\\.c")
  if(NOT build_line)
    message(FATAL_ERROR "examples/README.txt has no mingw-w64 build line for examples/host.c")
  endif()
  string(STRIP "${build_line}" build_line)
  separate_arguments(build_arguments UNIX_COMMAND "${build_line}")
  list(REMOVE_AT build_arguments 0)
  run_step("building examples/host.c by its README's line" ${CMAKE_COMMAND} -E chdir "${root}" "${CC}"
    ${build_arguments} -Werror)
  file(RENAME "${root}/host.exe" "${root}/bin/host.exe")
  set(exe "${root}/bin/host.exe")
elseif(HOST STREQUAL "halvoctl")
  set(exe "${root}/bin/halvoctl.exe")
else()
  message(FATAL_ERROR "HOST must be msvc, mingw, by_path, example or halvoctl, not '${HOST}'")
endif()
if(NOT DEFINED EXPECT)
  set(EXPECT "[1-9][0-9]* checks, 0 failed")
endif()
string(REPLACE "," ";" ARGS "${ARGS}")

# Only Windows' own folders on the search path.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=WINEPATH PATH=/usr/bin:/bin ${EMULATOR} "${exe}" ${ARGS}
  WORKING_DIRECTORY "${run_dir}" TIMEOUT 60
  RESULT_VARIABLE exit_code OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
# Under Wine a crash can end with exit code 0: the count must be there too.
if(NOT exit_code EQUAL 0 OR NOT out MATCHES "${EXPECT}")
  message(FATAL_ERROR "${exe} failed (exit ${exit_code})")
endif()
