# Fails unless the latest entry of the Debian changelog CHANGELOG is of version VERSION, or of a
# build after it between releases (VERSION+gitDATE.HASH, which scripts/version writes into a copy).
# Usage: cmake -DVERSION=1.0.0 -DCHANGELOG=debian/changelog -P check_changelog_version.cmake
file(STRINGS "${CHANGELOG}" first_line LIMIT_COUNT 1)
if(NOT first_line MATCHES "^[a-z0-9.+-]+ \\(([^)]+)\\) ")
  message(FATAL_ERROR "${CHANGELOG} does not begin with an entry: ${first_line}")
endif()
set(entry "${CMAKE_MATCH_1}")
string(REGEX REPLACE "\\+git[0-9]+\\.[0-9a-f]+$" "" release "${entry}")
if(NOT release STREQUAL VERSION)
  message(FATAL_ERROR "${CHANGELOG}'s latest entry is of version ${entry}, the project's is ${VERSION}: "
                      "give the changelog an entry for the release")
endif()
