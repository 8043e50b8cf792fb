# Libraries every area may link; all come from Debian except DuckDB (npm cache, .deps/duckdb).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
include(velmo_lazy_libraries)
# SQLite and tree-sitter serve files and editors the first window does not open: they load at
# their first call too.
add_library(SQLite::SQLite3 INTERFACE IMPORTED)
find_package(SQLite3 REQUIRED)
set_property(TARGET SQLite::SQLite3 PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${SQLite3_INCLUDE_DIRS})
velmo_lazy_imported(SQLite::SQLite3 sqlite ${SQLite3_LIBRARIES} PREFIXES sqlite3_)
# OpenSSL serves connections (TLS, SSH keys, sign-ins), never the first window: it loads at its
# first call too.
add_library(OpenSSL::Crypto INTERFACE IMPORTED)
add_library(OpenSSL::SSL INTERFACE IMPORTED)
find_package(OpenSSL 3 REQUIRED)
foreach(part Crypto SSL)
  set_property(TARGET OpenSSL::${part} PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${OPENSSL_INCLUDE_DIR})
endforeach()
velmo_lazy_imported(OpenSSL::Crypto crypto ${OPENSSL_CRYPTO_LIBRARY}
                    PREFIXES ASN1_ BIO_ CONF_ CRYPTO_ ERR_ EVP_ HMAC OPENSSL_ OSSL_ PEM_ PKCS RAND_ SHA
                             X509 a2i_ d2i_ i2d_)
velmo_lazy_imported(OpenSSL::SSL ssl ${OPENSSL_SSL_LIBRARY} PREFIXES SSL_ TLS_ DTLS OPENSSL_)
set_property(TARGET OpenSSL::SSL APPEND PROPERTY INTERFACE_LINK_LIBRARIES OpenSSL::Crypto)
# libpq and libcurl (each with Kerberos, LDAP and more behind it) load at their first call; their
# targets are made here so that the find modules only fill in where the files are.
add_library(PostgreSQL::PostgreSQL INTERFACE IMPORTED)
add_library(CURL::libcurl INTERFACE IMPORTED)
find_package(PostgreSQL REQUIRED)
find_package(CURL REQUIRED)
set_property(TARGET PostgreSQL::PostgreSQL PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${PostgreSQL_INCLUDE_DIRS})
set_property(TARGET CURL::libcurl PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${CURL_INCLUDE_DIRS})
velmo_lazy_imported(PostgreSQL::PostgreSQL pq ${PostgreSQL_LIBRARIES} PREFIXES PQ lo_ pg_)
velmo_lazy_imported(CURL::libcurl curl ${CURL_LIBRARIES} PREFIXES curl_)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Svg Test)
# QScintilla for Qt 6 from Debian (libqscintilla2-qt6-dev), with Qt PrintSupport behind it, serves
# the editors, which the first window has none of: it loads when the first editor is made. Its
# data (meta objects, type information) cannot go through call stubs, so the areas connect its
# signals by name and tell its lexers apart with inherits(). The prefix takes the members of every
# Qsci class and leaves out the standard library's code the library carries.
find_library(VELMO_QSCINTILLA_LIBRARY NAMES qscintilla2_qt6 REQUIRED)
find_path(VELMO_QSCINTILLA_INCLUDE_DIR Qsci/qsciscintilla.h PATH_SUFFIXES x86_64-linux-gnu/qt6 qt6 REQUIRED)
add_library(velmo_qscintilla INTERFACE IMPORTED)
set_property(TARGET velmo_qscintilla PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${VELMO_QSCINTILLA_INCLUDE_DIR})
# UBSan's vptr check names the type information of each class it checks a call on, which call
# stubs cannot give: a build with that check links the library itself.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*(undefined|vptr)")
  set_property(TARGET velmo_qscintilla PROPERTY INTERFACE_LINK_LIBRARIES ${VELMO_QSCINTILLA_LIBRARY})
else()
  velmo_lazy_imported(velmo_qscintilla qscintilla ${VELMO_QSCINTILLA_LIBRARY} PREFIXES "_ZNK?[0-9]+Qsci")
endif()
set_property(TARGET velmo_qscintilla APPEND PROPERTY INTERFACE_LINK_LIBRARIES Qt6::Widgets)

pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
# GIO (with libmount, SELinux and more behind it) serves the desktop's colour scheme, read on a
# thread of its own, and the keyring's bus check: it loads at its first call, off the start's path. GLib itself stays
# linked; Qt loads it anyway.
velmo_lazy_library(velmo_lazy_gobject NAME gobject LIBRARY ${pkgcfg_lib_GIO_gobject-2.0} PREFIXES g_object_)
velmo_lazy_imported(PkgConfig::GIO gio ${pkgcfg_lib_GIO_gio-2.0} PREFIXES g_settings_ g_bus_ g_dbus_)
set_property(TARGET PkgConfig::GIO APPEND PROPERTY INTERFACE_LINK_LIBRARIES velmo_lazy_gobject
                                                                            ${pkgcfg_lib_GIO_glib-2.0})
# The Secret Service client (with libgcrypt behind it) loads when a password is first read or
# stored.
velmo_lazy_imported(PkgConfig::LIBSECRET secret ${pkgcfg_lib_LIBSECRET_secret-1} PREFIXES secret_)
set_property(TARGET PkgConfig::LIBSECRET APPEND PROPERTY INTERFACE_LINK_LIBRARIES PkgConfig::GIO)
# libxcb, which Qt's X11 platform has loaded already where it is called: bringing a window
# forward from another virtual desktop asks the window manager directly.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
velmo_lazy_imported(PkgConfig::XCB xcb ${pkgcfg_lib_XCB_xcb} PREFIXES xcb_)
# Fontconfig, which Qt loads anyway: the start reads its configuration before Qt asks for it.
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(MARIADB REQUIRED IMPORTED_TARGET libmariadb)
pkg_check_modules(TREESITTER REQUIRED IMPORTED_TARGET tree-sitter)
velmo_lazy_imported(PkgConfig::TREESITTER treesitter ${pkgcfg_lib_TREESITTER_tree-sitter} PREFIXES ts_)
pkg_check_modules(LIBSSH REQUIRED IMPORTED_TARGET libssh)
# The MariaDB client and libssh (with Kerberos behind it) load when a connection first needs them.
velmo_lazy_imported(PkgConfig::MARIADB mariadb ${pkgcfg_lib_MARIADB_mariadb} PREFIXES mysql_ mariadb_)
velmo_lazy_imported(PkgConfig::LIBSSH ssh ${pkgcfg_lib_LIBSSH_ssh} PREFIXES ssh_ sftp_)
# The reference Argon2 (with its BLAKE2b inside) derives the keys of PuTTY key files: it loads
# when such a file is first opened.
pkg_check_modules(ARGON2 REQUIRED IMPORTED_TARGET libargon2)
velmo_lazy_imported(PkgConfig::ARGON2 argon2 ${pkgcfg_lib_ARGON2_argon2} PREFIXES argon2)
pkg_check_modules(MONGOC REQUIRED IMPORTED_TARGET libmongoc-1.0)
# The MongoDB driver and its BSON library load when a MongoDB connection first calls them.
velmo_lazy_library(velmo_lazy_bson NAME bson LIBRARY ${pkgcfg_lib_MONGOC_bson-1.0} PREFIXES bson_ bcon)
velmo_lazy_imported(PkgConfig::MONGOC mongoc ${pkgcfg_lib_MONGOC_mongoc-1.0} PREFIXES mongoc_)
set_property(TARGET PkgConfig::MONGOC APPEND PROPERTY INTERFACE_LINK_LIBRARIES velmo_lazy_bson)

set(VELMO_DEPS_DIR ${PROJECT_SOURCE_DIR}/.deps)
if(EXISTS ${VELMO_DEPS_DIR}/duckdb/lib/libduckdb.so)
  # The embedded DuckDB engine (70 MB, no soname) loads from its path when a DuckDB file opens.
  velmo_lazy_library(velmo_duckdb_c NAME duckdb LIBRARY ${VELMO_DEPS_DIR}/duckdb/lib/libduckdb.so
                     PREFIXES duckdb_)
  target_include_directories(velmo_duckdb_c INTERFACE ${VELMO_DEPS_DIR}/duckdb/include)
endif()
