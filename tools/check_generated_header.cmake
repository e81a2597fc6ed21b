# Fails unless HEADER is what GENERATOR writes, layout aside:
# the header is committed, and this holds it to the generator and to the ICU installed.
# usage: cmake -DGENERATOR=... -DHEADER=... -P check_generated_header.cmake
execute_process(COMMAND "${GENERATOR}" OUTPUT_VARIABLE written RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} failed: ${result}")
endif()
file(READ "${HEADER}" committed)
# clang-format moves only white space in the generator's output.
string(REGEX REPLACE "[ \n]+" "" written "${written}")
string(REGEX REPLACE "[ \n]+" "" committed "${committed}")
if(NOT written STREQUAL committed)
  message(FATAL_ERROR "${HEADER} is not what the generator writes: run `make unicode-tables` and commit the result")
endif()
