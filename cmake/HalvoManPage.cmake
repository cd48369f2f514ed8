# halvoctl.1, the manual page, made from `halvoctl --help` by help2man when the build has it
# (Debian's help2man); installed with the tool, compressed as man pages are.
find_program(HALVO_HELP2MAN help2man)
find_program(HALVO_GZIP gzip)
# Only a build that is installed makes it: native, without sanitizers or fuzzing instruments,
# whose halvoctl runs here as it is.
if(NOT HALVO_HELP2MAN OR NOT HALVO_GZIP OR CMAKE_CROSSCOMPILING OR HALVO_FUZZ OR NOT HALVO_SANITIZE STREQUAL "")
  message(STATUS "halvoctl's manual page: not made (it needs help2man and gzip, and a native build without sanitizers)")
  return()
endif()
set(halvo_man ${PROJECT_BINARY_DIR}/package/halvoctl.1)
add_custom_command(OUTPUT ${halvo_man}.gz
  COMMAND ${HALVO_HELP2MAN} --no-info --section=1 --version-string=${PROJECT_VERSION}
          "--name=control 04D8:00DF USB devices and simulated ones" --output=${halvo_man} $<TARGET_FILE:halvoctl>
  COMMAND ${HALVO_GZIP} -9nf ${halvo_man}
  DEPENDS halvoctl
  COMMENT "halvoctl's manual page"
  VERBATIM)
add_custom_target(halvoctl_man ALL DEPENDS ${halvo_man}.gz)
install(FILES ${halvo_man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Tool)
