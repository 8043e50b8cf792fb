# Libraries every area may link; all come from Debian except DuckDB (npm cache, .deps/duckdb).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_package(SQLite3 REQUIRED)
find_package(PostgreSQL REQUIRED)
find_package(CURL REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Svg Test)

pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(MARIADB REQUIRED IMPORTED_TARGET libmariadb)
pkg_check_modules(TREESITTER REQUIRED IMPORTED_TARGET tree-sitter)
pkg_check_modules(LIBSSH REQUIRED IMPORTED_TARGET libssh)
pkg_check_modules(MONGOC REQUIRED IMPORTED_TARGET libmongoc-1.0)

set(VELMO_DEPS_DIR ${PROJECT_SOURCE_DIR}/.deps)
if(EXISTS ${VELMO_DEPS_DIR}/duckdb/lib/libduckdb.so)
  add_library(velmo_duckdb_c SHARED IMPORTED GLOBAL)
  set_target_properties(velmo_duckdb_c PROPERTIES
    IMPORTED_LOCATION ${VELMO_DEPS_DIR}/duckdb/lib/libduckdb.so
    IMPORTED_NO_SONAME ON
    INTERFACE_INCLUDE_DIRECTORIES ${VELMO_DEPS_DIR}/duckdb/include)
endif()
