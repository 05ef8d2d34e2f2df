# The Windows folder a user unzips: the two programs, the DLLs and plugins they load (installed by
# windows-runtime.cmake) and a short README.txt. "cpack" in the build folder makes
# ostrevin-<version>-win64.zip and, with makensis present (Debian's nsis), the per-user installer
# ostrevin-<version>-win64-setup.exe of the same files (packaging/nsis); after each, the winget
# manifests of what is there are written into winget/ (packaging/winget).
set(OSTREVIN_HOME_PAGE "https://ostrevin.org/")
set(OSTREVIN_RELEASE_URL "${OSTREVIN_HOME_PAGE}download/${PROJECT_VERSION}/" CACHE STRING
    "Where the packages will be downloaded from, as the winget manifests name them")
set(OSTREVIN_LICENSE "All rights reserved" CACHE STRING "The license the winget manifests name")
configure_file(${PROJECT_SOURCE_DIR}/packaging/README.txt ${CMAKE_BINARY_DIR}/README.txt NEWLINE_STYLE CRLF @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/README.txt DESTINATION .)

set(CPACK_PACKAGE_NAME ostrevin)
set(CPACK_PACKAGE_VENDOR "the Ostrevin developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Batch job lists for VirtualDub")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ostrevin-${PROJECT_VERSION}-win64)
set(CPACK_OSTREVIN_TOP ${CPACK_PACKAGE_FILE_NAME})
string(TIMESTAMP CPACK_OSTREVIN_BUILD_TIME "%s" UTC)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Ostrevin)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Ostrevin)
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_GENERATOR ZIP)
# What differs between the zip and the installer, read by cpack for each.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack-generators.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/winget/manifests.cmake)
set(CPACK_OSTREVIN_WINGET_TEMPLATES ${PROJECT_SOURCE_DIR}/packaging/winget)
set(CPACK_OSTREVIN_WINGET_FOLDER ${CMAKE_BINARY_DIR}/winget)
set(CPACK_OSTREVIN_PACKAGE_FOLDER ${CMAKE_BINARY_DIR})
set(CPACK_OSTREVIN_RELEASE_URL ${OSTREVIN_RELEASE_URL})
set(CPACK_OSTREVIN_LICENSE ${OSTREVIN_LICENSE})
set(CPACK_OSTREVIN_HOME_PAGE ${OSTREVIN_HOME_PAGE})
find_program(OSTREVIN_MAKENSIS makensis)
if(OSTREVIN_MAKENSIS)
  list(APPEND CPACK_GENERATOR NSIS)
  list(APPEND CMAKE_MODULE_PATH ${PROJECT_SOURCE_DIR}/packaging/nsis)  # its NSIS.template.in
  set(CPACK_NSIS_EXECUTABLE ${OSTREVIN_MAKENSIS})
  set(CPACK_NSIS_DISPLAY_NAME Ostrevin)
  set(CPACK_NSIS_PACKAGE_NAME Ostrevin)
  set(CPACK_NSIS_URL_INFO_ABOUT ${OSTREVIN_HOME_PAGE})
  set(CPACK_NSIS_MUI_ICON ${CMAKE_BINARY_DIR}/ui/icon/ostrevin.ico)
endif()
include(CPack)
