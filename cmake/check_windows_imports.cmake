# Fails unless PROGRAM, a Windows program, imports from KERNEL32 and msvcrt alone: the two DLLs
# every Windows has, so that the game runs on a machine with nothing installed. Run with
# -DOBJDUMP=<the toolchain's objdump> -DPROGRAM=<dice.exe>.
execute_process(COMMAND "${OBJDUMP}" -p "${PROGRAM}" OUTPUT_VARIABLE headers RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} could not read ${PROGRAM}")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${headers}")
string(REPLACE "DLL Name: " "" imports "${imports}")
string(TOLOWER "${imports}" imports)
list(SORT imports)
if(NOT imports STREQUAL "kernel32.dll;msvcrt.dll")
  message(FATAL_ERROR "${PROGRAM} imports ${imports}, not kernel32.dll and msvcrt.dll alone")
endif()
