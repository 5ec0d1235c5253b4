# What the package and the zip carry beside the programs that this build's
# compiler does not make: the page (web/, one self-contained index.html) and
# the VS Code extension (editors/vscode, a .vsix). The page needs the
# WebAssembly build of the engine (emscripten, with Node.js's acorn) and npm,
# the extension npm. Where their tools are found, `cpack` builds them first
# (the target tools_extras, from cmake/cpack-project.cmake) and the package
# holds them; configure says which is left out otherwise, and why.
#
# The page is made as the README's web commands make it, in the WebAssembly
# build tree TOOLS_WEB_BUILD_DIR (by default the README's own, build-wasm in
# the source tree), so a page the README's commands or .ci/wasm-test.sh made is
# brought up to date there rather than built again from nothing. The
# extension is packaged in editors/vscode (npm ci, npm run package), where the
# README says it is.
#
#   -DTOOLS_WEB_PAGE=FILE   a page made elsewhere, installed as it is
#   -DTOOLS_BUILD_WEB_PAGE=AUTO|ON|OFF, -DTOOLS_BUILD_VSIX=AUTO|ON|OFF
#       AUTO (the default): made where their tools are found, looked for
#       again at every configure; ON: an error where they are missing.

find_program(TOOLS_NODE node)
find_program(TOOLS_NPM npm)
find_program(TOOLS_EMCMAKE emcmake)
mark_as_advanced(TOOLS_NODE TOOLS_NPM TOOLS_EMCMAKE)
include(${CMAKE_CURRENT_LIST_DIR}/node-acorn.cmake)

set(tools_extras)       # targets cpack builds first
set(tools_left_out)     # what the package goes without, and why (no semicolons)

# The page.
set(TOOLS_WEB_PAGE "" CACHE FILEPATH "A page made elsewhere (index.html) to install as it is")
set(TOOLS_WEB_BUILD_DIR "${PROJECT_SOURCE_DIR}/build-wasm" CACHE PATH
    "The WebAssembly build tree the page is made in (the README's web commands use build-wasm)")
set(web_missing)
if(NOT TOOLS_EMCMAKE)
  list(APPEND web_missing emscripten)
else()
  tools_find_acorn(web_node_path)
  if(NOT web_node_path)
    list(APPEND web_missing node-acorn)
  endif()
endif()
if(NOT TOOLS_NODE OR NOT TOOLS_NPM)
  list(APPEND web_missing "Node.js and npm")
endif()
if(NOT TOOLS_COMPANIONS)
  list(APPEND web_missing "CLI11, nlohmann-json and toml++")
endif()
set(TOOLS_BUILD_WEB_PAGE AUTO CACHE STRING
    "Make the page (web/) for the package: AUTO (where emscripten, node-acorn and npm are found), ON, OFF")
set_property(CACHE TOOLS_BUILD_WEB_PAGE PROPERTY STRINGS AUTO ON OFF)
set(web_build ${TOOLS_BUILD_WEB_PAGE})
if(web_build STREQUAL "AUTO")
  set(web_build ON)
  if(web_missing)
    set(web_build OFF)
  endif()
endif()
set(web_install_dir ${CMAKE_INSTALL_DOCDIR}/web)
if(TOOLS_WEB_PAGE)
  if(NOT EXISTS "${TOOLS_WEB_PAGE}")
    message(FATAL_ERROR "TOOLS_WEB_PAGE: ${TOOLS_WEB_PAGE} does not exist")
  endif()
  install(FILES "${TOOLS_WEB_PAGE}" DESTINATION ${web_install_dir} RENAME index.html)
  message(STATUS "The package holds the page ${TOOLS_WEB_PAGE} as web/index.html")
elseif(web_build)
  if(web_missing)
    list(JOIN web_missing ", " missing)
    message(FATAL_ERROR "TOOLS_BUILD_WEB_PAGE: the page cannot be made without ${missing}")
  endif()
  set(web_page ${TOOLS_WEB_BUILD_DIR}/web/page/index.html)
  add_custom_target(tools_web_page
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DBUILD_DIR=${TOOLS_WEB_BUILD_DIR}
            -DGENERATOR=${CMAKE_GENERATOR} -DEMCMAKE=${TOOLS_EMCMAKE} -DNODE=${TOOLS_NODE}
            -DNPM=${TOOLS_NPM} -P ${PROJECT_SOURCE_DIR}/cmake/build-web-page.cmake
    COMMENT "The page, in ${TOOLS_WEB_BUILD_DIR}" USES_TERMINAL VERBATIM)
  list(APPEND tools_extras tools_web_page)
  # OPTIONAL: `cmake --install` of a tree where it was never built goes without it.
  install(FILES ${web_page} DESTINATION ${web_install_dir} OPTIONAL)
  message(STATUS "The package holds the page web/index.html, made in ${TOOLS_WEB_BUILD_DIR}")
else()
  if(web_missing)
    list(JOIN web_missing ", " missing)
    list(APPEND tools_left_out "the page web/index.html: it needs ${missing} (Debian: \
apt-get install emscripten node-acorn npm libcli11-dev nlohmann-json3-dev libtomlplusplus-dev)")
  else()
    list(APPEND tools_left_out "the page web/index.html: TOOLS_BUILD_WEB_PAGE is ${TOOLS_BUILD_WEB_PAGE}")
  endif()
endif()

# The VS Code extension, named as vsce names it: NAME-VERSION.vsix.
set(vscode_dir ${PROJECT_SOURCE_DIR}/editors/vscode)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vscode_dir}/package.json)
file(READ ${vscode_dir}/package.json vscode_manifest)
string(JSON vscode_name GET "${vscode_manifest}" name)
string(JSON vscode_version GET "${vscode_manifest}" version)
set(vsix ${vscode_dir}/${vscode_name}-${vscode_version}.vsix)
set(TOOLS_BUILD_VSIX AUTO CACHE STRING
    "Package the VS Code extension (editors/vscode) for the package: AUTO (where npm is found), ON, OFF")
set_property(CACHE TOOLS_BUILD_VSIX PROPERTY STRINGS AUTO ON OFF)
set(vsix_build ${TOOLS_BUILD_VSIX})
if(vsix_build STREQUAL "AUTO")
  set(vsix_build ON)
  if(NOT TOOLS_NPM)
    set(vsix_build OFF)
  endif()
endif()
if(vsix_build)
  if(NOT TOOLS_NPM)
    message(FATAL_ERROR "TOOLS_BUILD_VSIX: the extension cannot be packaged without npm")
  endif()
  # Its sources: the files at its top and under src/ and syntaxes/ (not
  # node_modules/ and out/, which npm and the compiler fill).
  file(GLOB vscode_sources LIST_DIRECTORIES false CONFIGURE_DEPENDS ${vscode_dir}/* ${vscode_dir}/.*)
  list(FILTER vscode_sources EXCLUDE REGEX "\\.vsix$")
  file(GLOB_RECURSE vscode_trees CONFIGURE_DEPENDS ${vscode_dir}/src/* ${vscode_dir}/syntaxes/*)
  add_custom_command(OUTPUT ${vsix}
    COMMAND ${TOOLS_NPM} ci --no-audit --no-fund
    COMMAND ${TOOLS_NPM} run package
    WORKING_DIRECTORY ${vscode_dir}
    DEPENDS ${vscode_sources} ${vscode_trees}
    COMMENT "The VS Code extension, ${vscode_name}-${vscode_version}.vsix, in editors/vscode"
    USES_TERMINAL VERBATIM)
  add_custom_target(tools_vsix DEPENDS ${vsix})
  list(APPEND tools_extras tools_vsix)
  install(FILES ${vsix} DESTINATION ${TOOLS_INSTALL_EDITORSDIR}/vscode OPTIONAL)
  message(STATUS "The package holds the VS Code extension ${vscode_name}-${vscode_version}.vsix")
else()
  if(TOOLS_NPM)
    list(APPEND tools_left_out "the VS Code extension .vsix: TOOLS_BUILD_VSIX is ${TOOLS_BUILD_VSIX}")
  else()
    list(APPEND tools_left_out "the VS Code extension .vsix: it needs npm (Debian: apt-get install npm)")
  endif()
endif()

# Read by cpack (cmake/cpack-project.cmake), which builds them first.
set(CPACK_TOOLS_BUILD_DIR ${PROJECT_BINARY_DIR})
set(CPACK_TOOLS_EXTRAS_TARGET "")
if(tools_extras)
  add_custom_target(tools_extras)
  add_dependencies(tools_extras ${tools_extras})
  set(CPACK_TOOLS_EXTRAS_TARGET tools_extras)
endif()
foreach(item ${tools_left_out})
  message(NOTICE "The package will leave out ${item}.")
endforeach()
