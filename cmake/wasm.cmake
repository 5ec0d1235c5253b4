# The WebAssembly build (emcmake cmake -S . -B build-wasm): layoutrun and
# layoutcheck as Node.js programs over the real file system, and the page's
# engine (web/engine). CLI11 and nlohmann-json are header-only: their host
# packages are used, but only their own headers are put on the include path,
# never the host's /usr/include.
foreach(pkg CLI11 nlohmann_json)
  foreach(dir /usr/share/cmake/${pkg} /usr/lib/cmake/${pkg})
    if(NOT ${pkg}_DIR AND EXISTS ${dir}/${pkg}Config.cmake)
      set(${pkg}_DIR ${dir} CACHE PATH "The host's ${pkg} package")
    endif()
  endforeach()
endforeach()

# Every link runs with acorn's folder on NODE_PATH (cmake/node-acorn.cmake),
# so the build does not depend on the caller's environment.
include(${CMAKE_CURRENT_LIST_DIR}/node-acorn.cmake)
tools_find_acorn(tools_node_path "${EMSCRIPTEN_ROOT_PATH}")
if(NOT tools_node_path)
  message(FATAL_ERROR "emscripten needs the Node.js package acorn, found nowhere "
                      "(Debian: apt-get install node-acorn)")
endif()
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${tools_node_path})

# After find_package: the header-only targets see a copy of their headers.
function(tools_wasm_header_only)
  set(include ${PROJECT_BINARY_DIR}/wasm-include)
  foreach(pair "CLI11::CLI11;CLI" "nlohmann_json::nlohmann_json;nlohmann")
    list(GET pair 0 target)
    list(GET pair 1 folder)
    get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
    list(GET dirs 0 from)
    file(COPY ${from}/${folder} DESTINATION ${include})
    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${include})
  endforeach()
endfunction()

# The programs run under Node.js with the host's files (NODERAWFS), compiled
# at start (Node.js's fetch cannot read a file path), with the memory they
# need. Called once the programs are defined.
function(tools_wasm_node_programs)
  foreach(program ${ARGN})
    target_link_options(${program} PRIVATE -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1
                        -sWASM_ASYNC_COMPILATION=0 -sENVIRONMENT=node)
  endforeach()
endfunction()

# The engine reports a stopped run by throwing (emu_stop): exceptions are caught.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
