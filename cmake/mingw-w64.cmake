# Cross-build for 64-bit Windows with Debian's mingw-w64 compilers
# (g++-mingw-w64-x86-64-posix: the POSIX thread model, so std::thread works):
#
#   cmake -S . -B build-win -G Ninja --toolchain cmake/mingw-w64.cmake
#
# The programs are linked statically, so each .exe runs without any DLL beside
# it. Tests run the programs under wine.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(MINGW_WINE NAMES wine wine64)
if(MINGW_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MINGW_WINE})
endif()

# Libraries and headers come from the Windows sysroot only: the host's
# /usr/include would shadow the Windows C library. The two header-only
# libraries the companions use (CLI11, nlohmann-json) are the exception:
# their Debian packages work for any target, so a small root in the build
# tree links just those two in, and their CMake package files with them.
set(mingw_header_root ${CMAKE_BINARY_DIR}/mingw-w64-header-only)
foreach(path include/CLI include/nlohmann share/cmake/CLI11 share/cmake/nlohmann_json)
  if(EXISTS /usr/${path} AND NOT EXISTS ${mingw_header_root}/${path})
    get_filename_component(parent ${mingw_header_root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK /usr/${path} ${mingw_header_root}/${path} SYMBOLIC)
  endif()
endforeach()

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet} ${mingw_header_root})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
