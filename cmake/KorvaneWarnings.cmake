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
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  korvane_warnings(${name})
endfunction()

# korvane_program(NAME DIR [LIBS ...]): a program as a thin main over the libraries that
# hold all it does (the libraries the tests link too). Every program has the one shape:
# DIR/main.cpp calls the Run…Program function of its library, which DIR/lib/ holds.
function(korvane_program name dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${dir}/main.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  korvane_warnings(${name})
endfunction()
