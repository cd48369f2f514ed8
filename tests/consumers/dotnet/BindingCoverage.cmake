# cmake -DHEADER=halvo.h -DNATIVE=bindings/dotnet/Native.cs -DFUNCTIONS=cmake/HalvoCFunctions.cmake -P BindingCoverage.cmake
# The C# binding declares every function of the C interface, and nothing it does not have: a
# function added to halvo.h fails here until Native.cs (and the Device around it) has it.
include("${FUNCTIONS}")
halvo_c_functions(declared "${HEADER}")
file(READ "${NATIVE}" text)
string(REGEX MATCHALL "extern[^(;]*[ \t]halvo_[A-Za-z0-9_]+\\(" imports "${text}")
set(bound "")
foreach(import IN LISTS imports)
  string(REGEX MATCH "halvo_[A-Za-z0-9_]+" name "${import}")
  list(APPEND bound "${name}")
endforeach()
halvo_name_differences(disagreements bound "Not in ${NATIVE}" declared "Not in halvo.h")
if(disagreements)
  message(FATAL_ERROR "the C# binding and halvo.h disagree.${disagreements}")
endif()
list(LENGTH bound count)
message("the C# binding declares all ${count} functions of halvo.h")
