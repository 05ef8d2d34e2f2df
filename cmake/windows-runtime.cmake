# What the Windows programs load besides themselves: the Qt DLLs, the plugins (the platform, the
# style, and "offscreen" for the tests) and the mingw runtime DLLs. They are copied once into the
# folder every program is built in, so that the programs and tests run there under Wine as they
# do installed, and installed beside the programs.
get_target_property(_qt_core Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT _qt_core)
  get_target_property(_qt_core Qt6::Core LOCATION)
endif()
get_filename_component(_qt_bin "${_qt_core}" DIRECTORY)
get_filename_component(_qt_prefix "${_qt_bin}" DIRECTORY)
find_program(OSTREVIN_MINGW_STRIP NAMES x86_64-w64-mingw32-strip REQUIRED)

set(_runtime_dir ${CMAKE_BINARY_DIR}/bin)
set(OSTREVIN_WINDOWS_DLLS)
set(OSTREVIN_WINDOWS_PLUGINS)
foreach(_dll Qt6Core Qt6Gui Qt6Widgets)
  list(APPEND OSTREVIN_WINDOWS_DLLS ${_qt_bin}/${_dll}.dll)
endforeach()
# Qt 6.7 and later hold the windowsvista and windows11 styles in one plugin; 6.4 has its own.
if(EXISTS ${_qt_prefix}/plugins/styles/qmodernwindowsstyle.dll)
  set(OSTREVIN_WINDOWS_STYLE_PLUGIN styles/qmodernwindowsstyle)
else()
  set(OSTREVIN_WINDOWS_STYLE_PLUGIN styles/qwindowsvistastyle)
endif()
list(APPEND OSTREVIN_WINDOWS_PLUGINS platforms/qwindows ${OSTREVIN_WINDOWS_STYLE_PLUGIN})

file(MAKE_DIRECTORY ${_runtime_dir}/platforms ${_runtime_dir}/styles)
foreach(_file ${OSTREVIN_WINDOWS_DLLS} ${_qt_bin}/Qt6Test.dll)
  file(COPY ${_file} DESTINATION ${_runtime_dir})
endforeach()
foreach(_plugin ${OSTREVIN_WINDOWS_PLUGINS} platforms/qoffscreen)
  get_filename_component(_sub ${_plugin} DIRECTORY)
  file(COPY ${_qt_prefix}/plugins/${_plugin}.dll DESTINATION ${_runtime_dir}/${_sub})
endforeach()
# The runtime DLLs as the compiler ships them carry their debugging information (libstdc++ is
# 23 MB): stripped copies, made once.
set(OSTREVIN_WINDOWS_RUNTIME)
foreach(_name libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  if(NOT EXISTS ${_runtime_dir}/${_name})
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_name} OUTPUT_VARIABLE _dll
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    if(NOT IS_ABSOLUTE "${_dll}")
      message(FATAL_ERROR "The compiler's ${_name} was not found")
    endif()
    execute_process(COMMAND ${OSTREVIN_MINGW_STRIP} --strip-unneeded ${_dll} -o ${_runtime_dir}/${_name}
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
  list(APPEND OSTREVIN_WINDOWS_RUNTIME ${_runtime_dir}/${_name})
endforeach()

install(FILES ${OSTREVIN_WINDOWS_DLLS} ${OSTREVIN_WINDOWS_RUNTIME} DESTINATION .)
foreach(_plugin ${OSTREVIN_WINDOWS_PLUGINS})
  get_filename_component(_sub ${_plugin} DIRECTORY)
  install(FILES ${_qt_prefix}/plugins/${_plugin}.dll DESTINATION ${_sub})
endforeach()
