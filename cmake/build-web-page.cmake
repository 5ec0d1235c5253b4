# The page, made as the README's web commands make it (cmake -P, from the
# target tools_web_page of cmake/shipped-extras.cmake):
#
#   emcmake cmake -S SOURCE_DIR -B BUILD_DIR ... (only where BUILD_DIR has no cache yet)
#   cmake --build BUILD_DIR --target layoutengine
#   (cd web && npm ci)   (only where web/node_modules is older than the lockfile)
#   node web/build.mjs --engine BUILD_DIR/web/engine/layoutengine.js --out BUILD_DIR/web/page
#
# Input: SOURCE_DIR, BUILD_DIR, GENERATOR, EMCMAKE, NODE, NPM.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "The page: '${command}' failed (${result})")
  endif()
endfunction()

if(NOT EXISTS ${BUILD_DIR}/CMakeCache.txt)
  # The flags of the calling build (Debian's hardening flags for the package,
  # say) are for its own compiler, not for emscripten's.
  run(${CMAKE_COMMAND} -E env --unset=CFLAGS --unset=CXXFLAGS --unset=CPPFLAGS --unset=LDFLAGS
      ${EMCMAKE} ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR} -G ${GENERATOR}
      -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF)
endif()
run(${CMAKE_COMMAND} --build ${BUILD_DIR} --target layoutengine)

set(web ${SOURCE_DIR}/web)
set(installed ${web}/node_modules/.package-lock.json)
if(NOT EXISTS ${installed} OR ${web}/package-lock.json IS_NEWER_THAN ${installed}
   OR ${web}/package.json IS_NEWER_THAN ${installed})
  execute_process(COMMAND ${NPM} ci --no-audit --no-fund WORKING_DIRECTORY ${web} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "The page: 'npm ci' in ${web} failed (${result})")
  endif()
endif()
run(${NODE} ${web}/build.mjs --engine ${BUILD_DIR}/web/engine/layoutengine.js --out ${BUILD_DIR}/web/page)
