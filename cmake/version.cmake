# Writes the version of this build into OUTPUT_DIR: version.h for the
# programs (TOOLS_VERSION) and version.cmake for packaging (the same text).
# Run at every build, not only at configure time, so that a commit or an edit
# after configuring still shows in the version; each file is rewritten only
# when its text changes, so an unchanged version rebuilds nothing.
#
# The version is the project version, and when the source is a git checkout:
#   1.0                 built from the tag v1.0 with no local edits
#   1.0+3.g1a2b3c4      three commits after the tag v1.0
#   1.0+g1a2b3c4        a commit with no v1.0 tag before it
#   ... .dirty          tracked files edited since that commit
# Only '+' and '.' join the parts, so the text is also a valid Debian package
# version that sorts after the plain release.
#
# Usage: cmake -DSOURCE_DIR=... -DOUTPUT_DIR=... -DPROJECT_VERSION=...
#              [-DGIT_EXECUTABLE=...] -P version.cmake

set(version "${PROJECT_VERSION}")

if(GIT_EXECUTABLE)
  # A source tree unpacked inside some other git checkout must not take that
  # checkout's commit: only the source directory's own repository counts.
  execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --show-toplevel
    WORKING_DIRECTORY "${SOURCE_DIR}"
    OUTPUT_VARIABLE toplevel OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status ERROR_QUIET)
  if(status EQUAL 0)
    file(REAL_PATH "${toplevel}" toplevel)
    file(REAL_PATH "${SOURCE_DIR}" source)
  endif()
  if(status EQUAL 0 AND toplevel STREQUAL source)
    execute_process(COMMAND "${GIT_EXECUTABLE}" describe --tags --match "v${PROJECT_VERSION}"
                            --always --dirty --abbrev=8
      WORKING_DIRECTORY "${SOURCE_DIR}"
      OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE status ERROR_QUIET)
    if(status EQUAL 0 AND described)
      set(dirty "")
      if(described MATCHES "^(.*)-dirty$")
        set(described "${CMAKE_MATCH_1}")
        set(dirty "dirty")
      endif()
      if(described STREQUAL "v${PROJECT_VERSION}")
        set(local "")
      elseif(described MATCHES "^v${PROJECT_VERSION}-([0-9]+)-(g[0-9a-f]+)$")
        set(local "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
      elseif(described MATCHES "^[0-9a-f]+$")
        set(local "g${described}")
      else()
        set(local "")
      endif()
      if(local AND dirty)
        string(APPEND local ".${dirty}")
      elseif(dirty)
        set(local "${dirty}")
      endif()
      if(local)
        string(APPEND version "+${local}")
      endif()
    endif()
  endif()
endif()

file(MAKE_DIRECTORY "${OUTPUT_DIR}")
function(write_if_changed path text)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${text}")
endfunction()

write_if_changed("${OUTPUT_DIR}/version.h"
"// Generated at build time from the project version and the git commit.
#pragma once
#define TOOLS_VERSION \"${version}\"
")
write_if_changed("${OUTPUT_DIR}/version.cmake"
"# Generated at build time: the version of the programs in this build.
set(TOOLS_VERSION \"${version}\")
")
