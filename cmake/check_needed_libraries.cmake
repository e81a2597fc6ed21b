# Fails unless the shared libraries that PROGRAM's dynamic section names are exactly the C library,
# as READELF reads them from the file: a program of any architecture, never run, so that a cross
# build checks its own. Anything of the C++ runtime that the program comes to call shows up here
# as libstdc++ (or libc++, libgcc_s, libm).
# Usage: cmake -DREADELF=readelf -DPROGRAM=build/release/dice -P check_needed_libraries.cmake
execute_process(COMMAND "${READELF}" --dynamic --wide "${PROGRAM}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${READELF} could not read ${PROGRAM}: ${result}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" entries "${dynamic}")
set(needed "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" library "${entry}")
  list(APPEND needed "${library}")
endforeach()
if(NOT needed STREQUAL "libc.so.6")
  message(FATAL_ERROR "${PROGRAM} loads \"${needed}\"; it must load the C library, libc.so.6, and nothing else")
endif()
message(STATUS "${PROGRAM} loads ${needed}")
