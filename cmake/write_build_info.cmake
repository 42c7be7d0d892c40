# Writes OUTPUT, the definitions of version.h: the project's version, and the
# commit when the sources are a git checkout ("-modified" when tracked files
# differ from it). Run at every build; the file changes only when they do.
#   cmake -DSOURCE_DIR=... -DVERSION=... -DOUTPUT=... -P write_build_info.cmake
set(commit "")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed)
    set(commit "")
  else()
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
      OUTPUT_VARIABLE changes OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(changes)
      string(APPEND commit "-modified")
    endif()
  endif()
endif()
set(text "// Written by cmake/write_build_info.cmake at build time.
#include \"version/version.h\"

namespace quorvel {
std::string_view ProgramVersion() { return \"${VERSION}\"; }
std::string_view SourceCommit() { return \"${commit}\"; }
}  // namespace quorvel
")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
