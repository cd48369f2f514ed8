# Runs the tool once and judges the run by its exit code and by what it printed (standard
# output and error together, with Linux line ends):
#   cmake -DTOOL=path -DARGS=a,b,... -DEXIT=code -DEXPECT=regex [-DINPUT=file] [-DEMULATOR=wine]
#         -P RunTool.cmake
# Under an emulator a crash can still end with exit code 0, so the output counts as much as
# the code.
string(REPLACE "," ";" args "${ARGS}")
set(input)
if(INPUT)
  set(input INPUT_FILE "${INPUT}")
endif()
execute_process(COMMAND ${EMULATOR} "${TOOL}" ${args}
  ${input}
  RESULT_VARIABLE code
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output
  TIMEOUT 60)
string(REPLACE "\r" "" output "${output}")
if(NOT code STREQUAL EXIT OR NOT output MATCHES "${EXPECT}")
  message(FATAL_ERROR "halvoctl ${args}: exit code ${code} (expected ${EXIT}), output\n${output}\n"
                      "expected to match: ${EXPECT}")
endif()
