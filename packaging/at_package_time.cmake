# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE).

# A package needs a maintainer, and none is made up.
if(CPACK_DEBIAN_PACKAGE_MAINTAINER STREQUAL "")
  message(FATAL_ERROR
    "The Debian package needs a maintainer. Set DEBFULLNAME (a name) and DEBEMAIL (an address), as "
    "for Debian's own tools, or configure with -DDICE_PACKAGE_MAINTAINER=\"Name <address>\"; then "
    "run `make package` again.")
endif()

# cpack dates every file in the package SOURCE_DATE_EPOCH, or now when it is unset, and then no two
# packages are alike. The time of the source's last commit stands in for it.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "" AND NOT CPACK_DICE_SOURCE_DATE_EPOCH STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_DICE_SOURCE_DATE_EPOCH}")
endif()
