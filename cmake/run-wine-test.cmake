# Runs a QtTest program built for Windows under Wine and shows its report: a Windows program
# hands QtTest's output to the debugger unless it is told to write a file.
#   cmake -DEMULATOR=wine -DPROGRAM=x.exe -DREPORT=x.txt [-DARGS=a;b] [-DLOGPIXELS=144 -DFONTS=dir]
#         -P run-wine-test.cmake
# LOGPIXELS: the program runs on Windows' own platform, without a display (Wine's null graphics
# driver), its prefix set to that many dots per inch (96 is 100%) with the fonts of FONTS
# installed, as Windows has them.
file(REMOVE ${REPORT})
if(DEFINED LOGPIXELS)
  set(made $ENV{WINEPREFIX}/logpixels-${LOGPIXELS})
  if(NOT EXISTS ${made})
    execute_process(COMMAND ${EMULATOR} wineboot -i OUTPUT_QUIET ERROR_QUIET)
    execute_process(COMMAND ${EMULATOR} winecfg /v win10 OUTPUT_QUIET ERROR_QUIET)
    execute_process(COMMAND ${EMULATOR} reg add "HKCU\\Software\\Wine\\Drivers" /v Graphics /d null /f
                    OUTPUT_QUIET ERROR_QUIET)
    execute_process(COMMAND ${EMULATOR} reg add "HKCU\\Control Panel\\Desktop" /v LogPixels /t REG_DWORD
                            /d ${LOGPIXELS} /f OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE set)
    if(NOT set EQUAL 0)
      message(FATAL_ERROR "the prefix $ENV{WINEPREFIX} took no LogPixels")
    endif()
    file(GLOB faces ${FONTS}/*)
    file(COPY ${faces} DESTINATION $ENV{WINEPREFIX}/drive_c/windows/Fonts)
    file(TOUCH ${made})
  endif()
endif()
execute_process(COMMAND ${EMULATOR} ${PROGRAM} -o ${REPORT},txt ${ARGS} RESULT_VARIABLE rc)
if(EXISTS ${REPORT})
  file(READ ${REPORT} report)
  message("${report}")
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ended with ${rc}")
endif()
