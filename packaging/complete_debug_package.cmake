# Run by cpack after it has made the packages (CPACK_POST_BUILD_SCRIPTS). CMake 3.25 writes the
# debug package's md5sums with the build machine's absolute staging path, which dpkg cannot check
# and which differs from one build directory to the next, and gives the package no copyright or
# changelog. This repacks it as Debian's own debug packages are: md5sums relative to the root, and
# /usr/share/doc/<name>-dbgsym a link to the documents of the package it belongs to, which it
# depends on in that very version.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "/${CPACK_PACKAGE_NAME}-dbgsym_[^/]*\\.ddeb$")
    continue()
  endif()
  set(root "${package}.contents")
  file(REMOVE_RECURSE "${root}")
  execute_process(COMMAND dpkg-deb --raw-extract "${package}" "${root}" COMMAND_ERROR_IS_FATAL ANY)

  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${root}" "${root}/usr/*")
  list(SORT files)
  set(md5sums "")
  foreach(file IN LISTS files)
    file(MD5 "${root}/${file}" sum)
    string(APPEND md5sums "${sum}  ${file}\n")
  endforeach()
  file(WRITE "${root}/DEBIAN/md5sums" "${md5sums}")

  file(MAKE_DIRECTORY "${root}/usr/share/doc")
  file(CHMOD "${root}/usr/share" "${root}/usr/share/doc" PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  file(CHMOD "${root}/DEBIAN/md5sums" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(CREATE_LINK "${CPACK_PACKAGE_NAME}" "${root}/usr/share/doc/${CPACK_PACKAGE_NAME}-dbgsym" SYMBOLIC)
  # What was just made would carry this moment's time; a reproducible build gives every entry the
  # source's time, as cpack did.
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND find "${root}" -exec touch --no-dereference --date=@$ENV{SOURCE_DATE_EPOCH} {} +
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build "${root}" "${package}"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${root}")
endforeach()
