# The fuzz build (preset `fuzz`, docs/fuzzing.md): every library compiled with clang,
# instrumented for libFuzzer's coverage and checked by AddressSanitizer and
# UndefinedBehaviorSanitizer; the targets of fuzz/ add libFuzzer itself when they link.
# _GLIBCXX_ASSERTIONS makes the standard library check what the sanitizers cannot see:
# an empty std::optional read, a vector index out of range.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "KORVANE_BUILD_FUZZ needs clang and its libFuzzer (the preset `fuzz` sets "
                      "CMAKE_CXX_COMPILER=clang++); this build uses ${CMAKE_CXX_COMPILER_ID}")
endif()
if(KORVANE_SANITIZE)
  message(FATAL_ERROR "KORVANE_BUILD_FUZZ brings its own sanitizers: set KORVANE_SANITIZE=OFF")
endif()

add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
  -fno-sanitize-recover=undefined -D_GLIBCXX_ASSERTIONS)
add_link_options(-fsanitize=address,undefined)
