# The Windows build of the tool, run under Wine (or natively) as a user runs it: its exit
# code and its output for the commands whose code differs by platform (the console, the
# clock of time-outs and intervals, the native device list through SetupAPI).

# halvoctl_run(NAME EXIT code EXPECT regex [INPUT file] ARGS args...)
function(halvoctl_run name)
  cmake_parse_arguments(ARG "" "EXIT;EXPECT;INPUT" "ARGS" ${ARGN})
  string(REPLACE ";" "," args "${ARG_ARGS}")
  add_test(NAME HalvoctlOnWindows.${name}
    COMMAND ${CMAKE_COMMAND} "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
            "-DTOOL=$<TARGET_FILE:halvoctl>" "-DARGS=${args}" "-DEXIT=${ARG_EXIT}"
            "-DEXPECT=${ARG_EXPECT}" "-DINPUT=${ARG_INPUT}"
            -P ${CMAKE_CURRENT_SOURCE_DIR}/RunTool.cmake
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  # The Windows tests put a fake device in the prefix's registry; the native list must not
  # meet it.
  set_tests_properties(HalvoctlOnWindows.${name} PROPERTIES
    LABELS "cli;windows" RESOURCE_LOCK wine-registry TIMEOUT 120)
endfunction()

file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/silent-readings.json [[{"devices":[{"silent":["0xD6"]}]}]])
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/set-then-get.txt "set 42 --write\nget\n")

halvoctl_run(SimInfo EXIT 0 ARGS --sim info
  EXPECT "summary +PROFI Inductance FULL HP 1\\.03\n.*status +0, connected")
halvoctl_run(SimTemperaturesAsJson EXIT 0 ARGS --sim --json temp
  EXPECT "\"ok\":true,\"t1\":10000,\"t2\":65535,\"t3\":0")
halvoctl_run(ShellKeepsOneObject EXIT 0 INPUT set-then-get.txt ARGS --sim --json shell
  EXPECT "\"value\":42,\"set\":true")
halvoctl_run(MonitorStopsAfterCount EXIT 0 ARGS --sim monitor --count 3 --interval 10 --format csv
  EXPECT "input,error\n[^\n]*,10000,65535,0,true,\n[^\n]*,10000,65535,0,true,\n[^\n]*,10000,65535,0,true,\n$")
halvoctl_run(SilentDeviceTimesOut EXIT 1 ARGS --sim=silent-readings.json --timeout 30 --trace temp
  EXPECT "< timeout \\+[0-9]+\\.[0-9][0-9][0-9] ms\nhalvoctl: temp: no reply within 30 ms: check that the device is powered and connected")
halvoctl_run(SilentDeviceSaysWhyInJson EXIT 1 ARGS --sim=silent-readings.json --timeout 30 --json temp
  EXPECT "{\"ok\":false,\"error\":{\"kind\":\"timeout\",\"after_ms\":30,\"message\":\"no reply within 30 ms")
halvoctl_run(MonitorShowsWhyAReadingFailed EXIT 1
  ARGS --sim=silent-readings.json --timeout 30 monitor --count 2 --interval 1 --format csv
  EXPECT "input,error\n[^\n]*,false,,,,,timeout\n[^\n]*,false,,,,,timeout\n.*every reading failed \\(2 of 2\\)")
halvoctl_run(NoDeviceIsExitCodeThree EXIT 3 ARGS info
  EXPECT "no device found at index 0 \\(status 2\\)")
halvoctl_run(BadOptionIsExitCodeTwo EXIT 2 ARGS --sim --timeout 0 info
  EXPECT "--timeout: 0 is not a whole number from 1 to 60000 \\(the read time-out in milliseconds\\), e\\.g\\. --timeout 2000")
halvoctl_run(DoctorWithoutDeviceSaysWhatToDo EXIT 1 ARGS doctor
  EXPECT "FAIL USB devices: SetupAPI lists no present device of vendor 04D8\\. Fix: plug the device in[^\n]*\n.*FAIL devices: the library finds no device\\. Fix: ")
halvoctl_run(DoctorOnASimulatedDevice EXIT 0 ARGS --sim doctor
  EXPECT "ok   device 0 temp: reply 0xD7, 64 bytes \\(0xD6\\), [0-9.]+ / [0-9.]+ / [0-9.]+ ms")
