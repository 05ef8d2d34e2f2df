# Runs a QtTest program built for Windows under Wine and shows its report: a Windows program
# hands QtTest's output to the debugger unless it is told to write a file.
#   cmake -DEMULATOR=wine -DPROGRAM=x.exe -DREPORT=x.txt [-DARGS=a;b] -P run-wine-test.cmake
file(REMOVE ${REPORT})
execute_process(COMMAND ${EMULATOR} ${PROGRAM} -o ${REPORT},txt ${ARGS} RESULT_VARIABLE rc)
if(EXISTS ${REPORT})
  file(READ ${REPORT} report)
  message("${report}")
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ended with ${rc}")
endif()
