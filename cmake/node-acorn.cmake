# emscripten's last link step runs its JavaScript optimizer under Node.js,
# which needs the acorn parser. Debian keeps it (node-acorn) in
# /usr/share/nodejs, where Debian's own Node.js looks but another Node.js (a
# newer one from elsewhere) does not; an emscripten that brings its own keeps
# it in its node_modules.
#
#   tools_find_acorn(VAR [EMSCRIPTEN_ROOT])
#
# sets VAR to the NODE_PATH (folders joined with ':') under which acorn is
# found, empty where it is found nowhere. Folders already on NODE_PATH count
# first.
function(tools_find_acorn var)
  string(REPLACE ":" ";" from_env "$ENV{NODE_PATH}")
  set(candidates ${from_env})
  foreach(root ${ARGN})
    list(APPEND candidates ${root}/node_modules)
  endforeach()
  list(APPEND candidates /usr/share/nodejs /usr/lib/nodejs /usr/lib/node_modules
       /usr/local/lib/node_modules)
  set(found)
  foreach(dir ${candidates})
    if(EXISTS ${dir}/acorn/package.json)
      list(APPEND found ${dir})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES found)
  string(REPLACE ";" ":" found "${found}")
  set(${var} "${found}" PARENT_SCOPE)
endfunction()
