# Install-time step: the two files every Debian package carries in its
# documentation directory: copyright, and changelog.gz, one entry naming the
# version of this build (the project's history itself is its git log).
#
# Expects: source_dir, work_dir, doc_dir (relative to the prefix or absolute),
# version_file, package, maintainer, gzip (program, may be empty).

include("${version_file}")

string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(MAKE_DIRECTORY "${work_dir}")
file(WRITE "${work_dir}/changelog" "\
${package} (${TOOLS_VERSION}) unstable; urgency=medium

  * Built from the project's sources at version ${TOOLS_VERSION}; the
    changes are in the project's history and README.

 -- ${maintainer}  ${date}
")
set(changelog "${work_dir}/changelog")
if(gzip)
  execute_process(COMMAND "${gzip}" -9 -n -c "${work_dir}/changelog"
    OUTPUT_FILE "${work_dir}/changelog.gz" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed on the changelog")
  endif()
  set(changelog "${work_dir}/changelog.gz")
endif()

if(IS_ABSOLUTE "${doc_dir}")
  set(destination "${doc_dir}")
else()
  set(destination "${CMAKE_INSTALL_PREFIX}/${doc_dir}")
endif()
file(INSTALL DESTINATION "${destination}" TYPE FILE FILES "${changelog}"
     "${source_dir}/packaging/copyright")
