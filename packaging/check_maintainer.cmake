# Read by cpack before it packs: a package needs a maintainer, and none is made up.
if(CPACK_DEBIAN_PACKAGE_MAINTAINER STREQUAL "")
  message(FATAL_ERROR
    "The Debian package needs a maintainer. Set DEBFULLNAME (a name) and DEBEMAIL (an address), as "
    "for Debian's own tools, or configure with -DDICE_PACKAGE_MAINTAINER=\"Name <address>\"; then "
    "run `make package` again.")
endif()
