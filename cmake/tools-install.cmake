# What an installation holds: every program with its manual page and its bash
# completion, and the documentation. A new program needs one line in its own
# CMakeLists.txt:
#
#   tools_install_program(NAME)
#
# which installs the target NAME, man/NAME.1 and completions/NAME.bash
# (each of the two files must exist) and records NAME in the global property
# TOOLS_PROGRAMS, which the installation tests read.

include(GNUInstallDirs)

find_program(TOOLS_GZIP gzip)
find_program(TOOLS_GROFF groff)
mark_as_advanced(TOOLS_GZIP TOOLS_GROFF)

# bash-completion loads a command's completion from this directory the first
# time the command is completed, under the command's own name.
set(TOOLS_INSTALL_COMPLETIONSDIR "${CMAKE_INSTALL_DATADIR}/bash-completion/completions"
    CACHE PATH "Install directory of the bash completions")

function(tools_install_program name)
  set_property(GLOBAL APPEND PROPERTY TOOLS_PROGRAMS ${name})
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  set(page "${PROJECT_SOURCE_DIR}/man/${name}.1")
  set(completion "${PROJECT_SOURCE_DIR}/completions/${name}.bash")
  foreach(file "${page}" "${completion}")
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "tools_install_program(${name}): ${file} is missing")
    endif()
  endforeach()

  if(WIN32)
    # No man or bash there: the page goes as plain text (NAME.txt), rendered
    # with groff where the build host has it, as it stands otherwise.
    install(CODE "
      set(page \"${page}\")
      set(work_dir \"${PROJECT_BINARY_DIR}/install-man\")
      set(man_dir \"${CMAKE_INSTALL_MANDIR}\")
      set(doc_dir \"${CMAKE_INSTALL_DOCDIR}\")
      set(version_file \"${TOOLS_GENERATED_DIR}/version.cmake\")
      set(groff \"${TOOLS_GROFF}\")
      set(man_as_text ON)
      include(\"${PROJECT_SOURCE_DIR}/cmake/install-man.cmake\")
    ")
    return()
  endif()
  install(CODE "
    set(page \"${page}\")
    set(work_dir \"${PROJECT_BINARY_DIR}/install-man\")
    set(man_dir \"${CMAKE_INSTALL_MANDIR}/man1\")
    set(doc_dir \"${CMAKE_INSTALL_DOCDIR}\")
    set(version_file \"${TOOLS_GENERATED_DIR}/version.cmake\")
    set(gzip \"${TOOLS_GZIP}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/install-man.cmake\")
  ")
  install(FILES "${completion}" DESTINATION "${TOOLS_INSTALL_COMPLETIONSDIR}" RENAME ${name})
endfunction()

# The documentation: the script guide and the example scripts, and the
# copyright and changelog files that a Debian package must carry.
# The guide's images go beside it, where its links point.
install(FILES ${PROJECT_SOURCE_DIR}/docs/script-language.md ${PROJECT_SOURCE_DIR}/docs/layout-file.md
        ${PROJECT_SOURCE_DIR}/docs/ato-reverse-graph.svg
        ${PROJECT_SOURCE_DIR}/docs/ato-reverse-timeline.svg
        ${PROJECT_SOURCE_DIR}/docs/ato-reverse-plan.svg
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# Editor support: the Vim and Neovim files, and the VS Code grammar and
# language settings. The page and the VS Code extension, which need more than
# a C++ compiler, are added by cmake/shipped-extras.cmake.
if(WIN32)
  set(TOOLS_INSTALL_EDITORSDIR "editors" CACHE PATH "Install directory of the editor files")
else()
  set(TOOLS_INSTALL_EDITORSDIR "${CMAKE_INSTALL_DATADIR}/${TOOLS_PACKAGE_NAME}/editors"
      CACHE PATH "Install directory of the editor files")
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/editors/vim/ DESTINATION ${TOOLS_INSTALL_EDITORSDIR}/vim)
install(FILES ${PROJECT_SOURCE_DIR}/editors/vscode/syntaxes/layout-script.tmLanguage.json
              ${PROJECT_SOURCE_DIR}/editors/vscode/language-configuration.json
        DESTINATION ${TOOLS_INSTALL_EDITORSDIR}/vscode)
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
          RENAME copyright.txt)
else()
  install(CODE "
    set(source_dir \"${PROJECT_SOURCE_DIR}\")
    set(work_dir \"${PROJECT_BINARY_DIR}/install-doc\")
    set(doc_dir \"${CMAKE_INSTALL_DOCDIR}\")
    set(version_file \"${TOOLS_GENERATED_DIR}/version.cmake\")
    set(package \"${TOOLS_PACKAGE_NAME}\")
    set(maintainer \"${TOOLS_MAINTAINER}\")
    set(gzip \"${TOOLS_GZIP}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/install-changelog.cmake\")
  ")
endif()
