# Read by cpack when it runs, once for each generator.

# The page and the VS Code extension (cmake/shipped-extras.cmake) are made
# first, where configure found their tools, so that the package holds them.
# The programs are brought up to date in the same build: when it configures
# again, the version is worked out again, and the programs must say the
# version the package carries.
if(CPACK_TOOLS_EXTRAS_TARGET AND NOT tools_extras_built)
  message(STATUS "cpack: making the page and the VS Code extension first (target ${CPACK_TOOLS_EXTRAS_TARGET})")
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${CPACK_TOOLS_BUILD_DIR} --target all ${CPACK_TOOLS_EXTRAS_TARGET}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cpack: the build of ${CPACK_TOOLS_EXTRAS_TARGET} failed; the package would lack what it should hold")
  endif()
  set(tools_extras_built ON)
endif()

# The package takes the version of the build it
# packs, which may be newer than the configuration.
include("${CPACK_TOOLS_VERSION_FILE}")
set(CPACK_PACKAGE_VERSION "${TOOLS_VERSION}")
set(CPACK_DEBIAN_PACKAGE_VERSION "${TOOLS_VERSION}")
if(CPACK_GENERATOR STREQUAL "ZIP")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${TOOLS_VERSION}-windows-x64")
else()
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${TOOLS_VERSION}-${CPACK_SYSTEM_NAME}")
endif()
