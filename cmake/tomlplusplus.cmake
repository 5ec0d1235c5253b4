# The layout file's reader uses toml++ (Debian: libtomlplusplus-dev), which is
# header-only. On the host its headers are used where they are; for Windows
# and WebAssembly only a copy of its own headers goes on the include path,
# never the host's /usr/include, as with CLI11 and nlohmann-json.
# Defines the target tools_tomlplusplus where the headers are found.
find_path(TOOLS_TOMLPLUSPLUS_INCLUDE toml++/toml.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
if(TOOLS_TOMLPLUSPLUS_INCLUDE)
  add_library(tools_tomlplusplus INTERFACE)
  set(include ${TOOLS_TOMLPLUSPLUS_INCLUDE})
  if(CMAKE_CROSSCOMPILING)
    set(include ${PROJECT_BINARY_DIR}/toml-include)
    file(COPY ${TOOLS_TOMLPLUSPLUS_INCLUDE}/toml++ DESTINATION ${include})
  endif()
  # Its headers are not ours to keep free of warnings.
  target_include_directories(tools_tomlplusplus SYSTEM INTERFACE ${include})
endif()
