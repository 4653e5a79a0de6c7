# Read by cpack's Debian generator once per package (CPACK_DEB_PACKAGE_COMPONENT names it):
# the package takes the version of its component, CPACK_DEBIAN_<COMPONENT>_VERSION, then
# CMake's own module builds it.
string(TOUPPER "${CPACK_DEB_PACKAGE_COMPONENT}" korvane_component)
if(DEFINED CPACK_DEBIAN_${korvane_component}_VERSION)
  set(CPACK_DEBIAN_PACKAGE_VERSION ${CPACK_DEBIAN_${korvane_component}_VERSION})
else()
  unset(CPACK_DEBIAN_PACKAGE_VERSION)
endif()
include(${CMAKE_ROOT}/Modules/Internal/CPack/CPackDeb.cmake)
