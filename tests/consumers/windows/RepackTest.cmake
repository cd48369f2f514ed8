# cmake <HALVO_WINDOWS_ZIP_ARGUMENTS> -DORIGINAL=the built zip -DWORK_DIR=... -DPACKER=HalvoWindowsZip.cmake -P RepackTest.cmake
# Packs the same files again, later and elsewhere: the zip must come out byte for byte the
# same, or its dates, order or attributes depend on when and where it was made.
file(REMOVE_RECURSE "${WORK_DIR}")
set(STAGE "${WORK_DIR}/stage")
set(ZIP "${WORK_DIR}/again.zip")
include("${PACKER}")
file(SHA256 "${ORIGINAL}" original_hash)
file(SHA256 "${ZIP}" again_hash)
if(NOT original_hash STREQUAL again_hash)
  message(FATAL_ERROR "packed again, ${ZIP} differs from ${ORIGINAL}: compare them with unzip -Z -v")
endif()
message("the same zip again: ${again_hash}")
