# Packages of every installed program with its documentation: `cpack` in a
# build tree gives one Debian package (a zip in a Windows cross-build), with
# the page and the VS Code extension where they can be made
# (shipped-extras.cmake). CI configures the package build with Debian's
# hardening flags (.ci/deb-test.sh).

set(CPACK_PACKAGE_NAME ${TOOLS_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "layoutrun-tools developers")
set(CPACK_PACKAGE_CONTACT "${TOOLS_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop tools for a model railway layout controller")
set(CPACK_PACKAGE_DESCRIPTION "\
Command-line tools for a small controller that runs a model railway layout
automatically. layoutrun runs the controller's operation logic on a desktop:
the built-in operation patterns and scripts in the controller's plain-text
script language, checked and then executed, with every actuator command
printed as a trace line and sensor readings drawn from a seeded random
source, so that every run can be repeated. layoutcheck checks scripts before
they run: every error the controller would stop at, warnings, and a run of
every seed with the seeds that never come home and what ran. tonepack builds
the image for the controller's sound EEPROM from 8-bit mono WAV files, and
tonetool inspects, plays, unpacks and cuts such images.")
set(CPACK_STRIP_FILES ON)
# The version comes from the build (cmake/version.cmake), which may be newer
# than this configuration: cpack-project.cmake reads it when cpack runs.
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack-project.cmake)
set(CPACK_TOOLS_VERSION_FILE ${TOOLS_GENERATED_DIR}/version.cmake)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()

# Debian: name_version_architecture.deb; dependencies from the binaries.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# No Homepage field: the project has no public site.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

include(CPack)
