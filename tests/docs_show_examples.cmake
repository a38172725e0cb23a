# docs/api.md shows examples/orbit.cpp whole: an edit to the example that the manual misses fails here.
file(READ ${SOURCE_DIR}/examples/orbit.cpp example)
file(READ ${SOURCE_DIR}/docs/api.md manual)
string(FIND "${manual}" "```cpp\n${example}```\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "docs/api.md does not show examples/orbit.cpp as it stands")
endif()
