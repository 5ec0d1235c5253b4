# Read by cpack when it runs: the package takes the version of the build it
# packs, which may be newer than the configuration.
include("${CPACK_TOOLS_VERSION_FILE}")
set(CPACK_PACKAGE_VERSION "${TOOLS_VERSION}")
set(CPACK_DEBIAN_PACKAGE_VERSION "${TOOLS_VERSION}")
if(CPACK_GENERATOR STREQUAL "ZIP")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${TOOLS_VERSION}-windows-x64")
else()
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${TOOLS_VERSION}-${CPACK_SYSTEM_NAME}")
endif()
