# Turns the dashboard's page into a C++ source: cmake -DINPUT=page.html -DOUTPUT=file.cpp -P EmbedPage.cmake
# The bytes go in as a character array, so that no quoting of the page matters.
file(READ "${INPUT}" bytes HEX)
string(LENGTH "${bytes}" hexLength)
math(EXPR size "${hexLength} / 2")
# Thirty-two bytes a line, then each byte as a character literal.
string(REPEAT "[0-9a-f]" 64 line)
string(REGEX REPLACE "(${line})" "\\1\n" chars "${bytes}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," chars "${chars}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from page.html by EmbedPage.cmake; edit the page, not this file.
#include \"Page.h\"

namespace halvoctl {
namespace serve {
namespace {
const char kPage[${size} + 1] = {
${chars}'\\0'};
}  // namespace

std::string_view PageHtml() { return std::string_view(kPage, ${size}); }

}  // namespace serve
}  // namespace halvoctl
")
# Unchanged output keeps its time stamp: nothing is rebuilt for nothing.
execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${OUTPUT}.tmp" "${OUTPUT}")
file(REMOVE "${OUTPUT}.tmp")
