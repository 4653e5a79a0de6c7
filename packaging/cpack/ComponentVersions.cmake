# Read by cpack before it makes the packages: puts this folder first on the module path, so
# that the Debian generator reads Internal/CPack/CPackDeb.cmake from here for each package.
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
