# Install-time step for one manual page: the page as it stands in man/, with
# the version of this build in its title line and the guide's path pointing at
# where this installation puts the documentation, compressed as man expects
# in a system directory. Done at install time because only then is the final
# prefix known (`cmake --install --prefix` may change it after configuring).
#
# Expects: page (source file), work_dir (scratch directory in the build tree),
# man_dir and doc_dir (install destinations, relative to the prefix or
# absolute), version_file (from version.cmake), gzip (program, may be empty).
# With man_as_text set (the Windows zip): groff (program, may be empty)
# instead of gzip; the page becomes NAME.txt, rendered as plain text, and
# names the documentation relative to the unpacked folder.

include("${version_file}")

get_filename_component(name "${page}" NAME)
file(READ "${page}" text)

# Title line: `.TH NAME 1 "date" "program x.y" ...`: the version of this build.
string(REGEX REPLACE "^(\\.TH [^ ]+ [^ ]+ \"[^\"]*\" \"[^ \"]+ )[^\"]*\"" "\\1${TOOLS_VERSION}\""
       text "${text}")

# The pages name the documentation where the Debian package installs it;
# another prefix gets its own path.
if(man_as_text)
  # Beside the programs: the names alone ("script-language.md", "examples/").
  string(REPLACE "/usr/share/doc/layoutrun\\-tools/" "" text "${text}")
  set(full_doc_dir "${doc_dir}")
elseif(IS_ABSOLUTE "${doc_dir}")
  set(full_doc_dir "${doc_dir}")
else()
  set(full_doc_dir "${CMAKE_INSTALL_PREFIX}/${doc_dir}")
endif()
string(REPLACE "-" "\\-" roff_doc_dir "${full_doc_dir}")
string(REPLACE "/usr/share/doc/layoutrun\\-tools" "${roff_doc_dir}" text "${text}")

file(MAKE_DIRECTORY "${work_dir}")
file(WRITE "${work_dir}/${name}" "${text}")
set(installed "${work_dir}/${name}")
if(man_as_text)
  get_filename_component(stem "${page}" NAME_WE)
  set(installed "${work_dir}/${stem}.txt")
  if(groff)
    # ASCII without overstriking or escape sequences: any editor shows it.
    execute_process(COMMAND "${groff}" -t -man -Tascii -P-cbou "${work_dir}/${name}"
      OUTPUT_FILE "${installed}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "groff failed on ${name}")
    endif()
  else()
    file(COPY_FILE "${work_dir}/${name}" "${installed}")
  endif()
elseif(gzip)
  # -n: no name or time stamp in the archive, so a rebuild gives the same bytes.
  execute_process(COMMAND "${gzip}" -9 -n -c "${work_dir}/${name}"
    OUTPUT_FILE "${work_dir}/${name}.gz" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${name}")
  endif()
  set(installed "${work_dir}/${name}.gz")
endif()

if(IS_ABSOLUTE "${man_dir}")
  set(destination "${man_dir}")
else()
  set(destination "${CMAKE_INSTALL_PREFIX}/${man_dir}")
endif()
file(INSTALL DESTINATION "${destination}" TYPE FILE FILES "${installed}")
