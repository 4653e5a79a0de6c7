# Every outside library, as an imported target. Debian packages: scripts/install-deps.sh.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(date REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(CLI11 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(PostgreSQL REQUIRED)
# CUPS: the ERP classes print through it.
find_package(Cups REQUIRED)
# Boost.Asio and Boost.Beast, header-only: the application server's HTTP listener. Every
# unit that includes them must see the same definitions, so they come with this target.
find_package(Boost 1.74 REQUIRED)
add_library(korvane_beast INTERFACE)
target_link_libraries(korvane_beast INTERFACE Boost::headers Threads::Threads)
target_compile_definitions(korvane_beast INTERFACE BOOST_BEAST_USE_STD_STRING_VIEW)
if(KORVANE_BUILD_QT)
  find_package(Qt6 REQUIRED COMPONENTS Core Widgets Test Network)
  find_package(Qt6Keychain REQUIRED)
elseif(KORVANE_BUILD_TESTS OR KORVANE_BUILD_BENCH)
  message(FATAL_ERROR "The tests and benchmarks need the Qt programs: set KORVANE_BUILD_QT=ON, or "
                      "KORVANE_BUILD_TESTS=OFF and KORVANE_BUILD_BENCH=OFF")
endif()
if(KORVANE_BUILD_TESTS)
  find_package(GTest REQUIRED)
  find_package(ZLIB REQUIRED)
endif()
if(KORVANE_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# cpp-httplib: every unit that includes httplib.h must see the same definitions, so
# they come from pkg-config for every target that links this one.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_library(korvane_httplib INTERFACE)
target_link_libraries(korvane_httplib INTERFACE PkgConfig::HTTPLIB OpenSSL::SSL OpenSSL::Crypto Threads::Threads)

# SOCI ships no CMake package on Debian. It serves Oracle only, whose backend it opens by
# name at run time; SQLite and PostgreSQL are reached through their own libraries, and
# ODBC through the driver manager (unixODBC here, odbc32 on Windows).
find_path(SOCI_INCLUDE_DIR soci/soci.h REQUIRED)
find_library(SOCI_CORE soci_core REQUIRED)
add_library(korvane_soci INTERFACE)
target_include_directories(korvane_soci SYSTEM INTERFACE ${SOCI_INCLUDE_DIR})
target_link_libraries(korvane_soci INTERFACE ${SOCI_CORE} ${CMAKE_DL_LIBS} Threads::Threads)
find_package(ODBC REQUIRED)
