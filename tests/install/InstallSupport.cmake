# Shared by the scripts that check an installed tree (run with cmake -P).

# halvo_step(WHAT COMMAND... [EXPECT text...]): runs the command; fails the test with its
# output when it fails, or when its standard output lacks one of the EXPECT texts.
function(halvo_step what)
  cmake_parse_arguments(ARG "" "" "COMMAND;EXPECT" ${ARGN})
  execute_process(COMMAND ${ARG_COMMAND} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what}: failed (${result})\n${out}\n${err}")
  endif()
  foreach(text IN LISTS ARG_EXPECT)
    string(FIND "${out}" "${text}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${what}: no \"${text}\" in its output:\n${out}\n${err}")
    endif()
  endforeach()
  message(STATUS "${what}: ok")
endfunction()

# halvo_expect_files(ROOT relative-path...): each file exists under ROOT.
function(halvo_expect_files root)
  foreach(file IN LISTS ARGN)
    if(NOT EXISTS "${root}/${file}")
      message(FATAL_ERROR "not installed: ${file} (under ${root})")
    endif()
  endforeach()
endfunction()
