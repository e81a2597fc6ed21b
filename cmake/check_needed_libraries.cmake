# Fails unless the shared libraries that PROGRAM's dynamic section names are the C library and, where
# the target's C library asks for it (armhf), the dynamic loader that the program names as its
# interpreter, which every program loads anyway: read by READELF from the file, never run, so that
# a cross build checks its own. Anything of the C++ runtime that the program comes to call shows up
# here as libstdc++ (or libc++, libgcc_s, libm).
# Usage: cmake -DREADELF=readelf -DPROGRAM=build/release/dice -P check_needed_libraries.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${READELF}" --program-headers --dynamic --wide "${PROGRAM}"
  OUTPUT_VARIABLE headers RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${READELF} could not read ${PROGRAM}: ${result}")
endif()
set(loader "")
if(headers MATCHES "Requesting program interpreter: [^]\n]*/([^]\n/]+)\\]")
  set(loader "${CMAKE_MATCH_1}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" entries "${headers}")
set(needed "")
set(others "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" library "${entry}")
  list(APPEND needed "${library}")
  if(NOT library STREQUAL "libc.so.6" AND NOT library STREQUAL loader)
    list(APPEND others "${library}")
  endif()
endforeach()
if(NOT "libc.so.6" IN_LIST needed OR others)
  message(FATAL_ERROR "${PROGRAM} loads \"${needed}\": it must load the C library, libc.so.6, and nothing else")
endif()
message(STATUS "${PROGRAM} loads ${needed}")
