# The outside libraries, all from Debian packages (scripts/install-deps.sh).
# Each becomes an imported target named after the library.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.3)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(SQLITE REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(ACL REQUIRED IMPORTED_TARGET libacl)
pkg_check_modules(ZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(DUKTAPE REQUIRED IMPORTED_TARGET duktape)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(nlohmann_json 3.10 REQUIRED)

# Standalone Asio is header-only and ships no package file.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(znt_asio INTERFACE)
target_include_directories(znt_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(znt_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(znt_asio INTERFACE Threads::Threads)

find_program(ZNT_LUA_INTERPRETER lua5.3 REQUIRED)

if(ZNT_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(ZNT_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
