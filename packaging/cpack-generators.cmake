# Read by cpack once for each package it makes: the installer takes the zip's files without the
# zip's top folder, under a name of its own.
if(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_OSTREVIN_TOP}-setup")
endif()
# Stripping stamps a Windows program with the time unless told one: this build's, so that both
# packages hold the same bytes.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_OSTREVIN_BUILD_TIME})
endif()
