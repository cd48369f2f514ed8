# Windows builds. Every program is put beside the DLLs it loads (Windows has no rpath), and
# with mingw-w64 the compiler's runtime DLLs are put there too.
if(NOT WIN32)
  return()
endif()

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

if(MINGW)
  # libstdc++ is linked into each binary, libgcc (the unwinder) is shared: on 32-bit x86 a
  # C++ exception can cross between HalvoInterface.dll and its host only when both use the
  # same unwinder, which a static libgcc per module is not. x64 would cope either way; one
  # rule for both keeps the shipped files the same.
  add_link_options(-static-libstdc++ -shared-libgcc)
  # No link time in the PE header: the same sources give the same binaries (the package's
  # zips are reproducible).
  add_link_options(-Wl,--no-insert-timestamp)

  # What the binaries then need beside them: libgcc_s_dw2-1.dll (x86) or libgcc_s_seh-1.dll
  # (x64), and libwinpthread-1.dll.
  set(HALVO_RUNTIME_DLLS "")
  foreach(dll libgcc_s_dw2-1.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${found}" AND EXISTS "${found}")
      list(APPEND HALVO_RUNTIME_DLLS "${found}")
    endif()
  endforeach()
  if(NOT HALVO_RUNTIME_DLLS MATCHES "libgcc_s_" OR NOT HALVO_RUNTIME_DLLS MATCHES "libwinpthread")
    message(FATAL_ERROR "mingw-w64 runtime DLLs not found by ${CMAKE_CXX_COMPILER}: ${HALVO_RUNTIME_DLLS}")
  endif()
  file(COPY ${HALVO_RUNTIME_DLLS} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
endif()
