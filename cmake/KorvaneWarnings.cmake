# Warnings for our own targets, and the helper that turns a folder into a library.
function(korvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wformat=2
    -Wimplicit-fallthrough)
endfunction()

# korvane_module(NAME DIR [LIBS ...]): a static library of every .cpp below DIR,
# with the source root on its include path so headers are included as "platform/json/…".
function(korvane_module name dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  if(NOT IS_ABSOLUTE ${dir})
    set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    korvane_warnings(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
endfunction()
