#include "connection_url/schemes.h"

#include <array>
#include <string>

#include "lib/ascii_case.h"

namespace velmo::connection_url {
namespace {

using storage::DbKind;
using storage::SslMode;

constexpr std::array kSchemes = {
    Scheme{"postgresql", DbKind::Postgres},
    Scheme{"postgres", DbKind::Postgres},
    Scheme{"cockroachdb", DbKind::CockroachDb},
    Scheme{"cockroach", DbKind::CockroachDb},
    Scheme{"mysql", DbKind::MySql},
    Scheme{"mariadb", DbKind::MariaDb},
    Scheme{"tidb", DbKind::TiDb},
    Scheme{"sqlite", DbKind::Sqlite},
    Scheme{"sqlite3", DbKind::Sqlite},
    Scheme{"duckdb", DbKind::DuckDb},
    Scheme{"clickhouse", DbKind::ClickHouse},
    Scheme{"clickhouse+http", DbKind::ClickHouse},
    Scheme{"clickhouse+https", DbKind::ClickHouse, true},
    Scheme{"mongodb", DbKind::MongoDb},
    Scheme{"mongodb+srv", DbKind::MongoDb},
    Scheme{"redis", DbKind::Redis},
    Scheme{"rediss", DbKind::Redis, true},
    Scheme{"valkey", DbKind::Valkey},
    Scheme{"valkeys", DbKind::Valkey, true},
    Scheme{"sqlserver", DbKind::SqlServer},
    Scheme{"mssql", DbKind::SqlServer},
};

}  // namespace

std::optional<Scheme> find_scheme(std::string_view name) {
    for (const auto& scheme : kSchemes)
        if (scheme.name == name) return scheme;
    return std::nullopt;
}

std::string_view scheme_name(DbKind kind, bool tls) {
    switch (kind) {
        case DbKind::MySql:
            return "mysql";
        case DbKind::MariaDb:
            return "mariadb";
        case DbKind::TiDb:
            return "tidb";
        case DbKind::Postgres:
            return "postgresql";
        case DbKind::CockroachDb:
            return "cockroachdb";
        case DbKind::Sqlite:
            return "sqlite";
        case DbKind::DuckDb:
            return "duckdb";
        case DbKind::ClickHouse:
            return "clickhouse";
        case DbKind::MongoDb:
            return "mongodb";
        case DbKind::Redis:
            return tls ? "rediss" : "redis";
        case DbKind::Valkey:
            return tls ? "valkeys" : "valkey";
        case DbKind::SqlServer:
            return "sqlserver";
    }
    return "postgresql";
}

std::optional<SslMode> libpq_ssl_mode(std::string_view word) {
    const auto w = lib::ascii_lower(word);
    if (w == "disable") return SslMode::Disabled;
    if (w == "allow" || w == "prefer") return SslMode::Preferred;
    if (w == "require") return SslMode::Required;
    if (w == "verify-ca") return SslMode::VerifyCa;
    if (w == "verify-full") return SslMode::VerifyIdentity;
    return std::nullopt;
}

std::string_view libpq_ssl_word(SslMode mode) {
    switch (mode) {
        case SslMode::Disabled:
            return "disable";
        case SslMode::Preferred:
            return "prefer";
        case SslMode::Required:
            return "require";
        case SslMode::VerifyCa:
            return "verify-ca";
        case SslMode::VerifyIdentity:
            return "verify-full";
    }
    return "prefer";
}

std::optional<SslMode> mysql_ssl_mode(std::string_view word) {
    const auto w = lib::ascii_lower(word);
    if (w == "disabled") return SslMode::Disabled;
    if (w == "preferred") return SslMode::Preferred;
    if (w == "required") return SslMode::Required;
    if (w == "verify_ca") return SslMode::VerifyCa;
    if (w == "verify_identity") return SslMode::VerifyIdentity;
    return std::nullopt;
}

std::string_view mysql_ssl_word(SslMode mode) {
    switch (mode) {
        case SslMode::Disabled:
            return "DISABLED";
        case SslMode::Preferred:
            return "PREFERRED";
        case SslMode::Required:
            return "REQUIRED";
        case SslMode::VerifyCa:
            return "VERIFY_CA";
        case SslMode::VerifyIdentity:
            return "VERIFY_IDENTITY";
    }
    return "PREFERRED";
}

bool is_file_kind(DbKind kind) {
    return kind == DbKind::Sqlite || kind == DbKind::DuckDb;
}

}  // namespace velmo::connection_url
