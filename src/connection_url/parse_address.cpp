/*
 * Reads typed or pasted text into connection settings, or returns a translated message saying why
 * it cannot. Text without "://" may only be a database file path; otherwise the scheme decides the
 * kind, and file kinds leave through file_address. Server addresses are split once, then
 * apply_hosts, apply_path and apply_query fill the same result in that order, so a query parameter
 * can replace what the earlier parts set. The first error ends the parse, and the partly filled
 * result is dropped.
 */
#include "connection_url/parse_address.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>

#include "connection_url/address_text.h"
#include "connection_url/schemes.h"
#include "connection_url/url_parts.h"
#include "lib/ascii_case.h"
#include "lib/i18n.h"
#include "storage/text_trim.h"

namespace velmo::connection_url {
namespace {

namespace i18n = lib::i18n;
using storage::DbKind;
using storage::SslMode;
using Result = std::expected<ParsedConnectionAddress, std::string>;

bool truthy(std::string_view value) {
    const auto v = lib::ascii_lower(value);
    return v == "true" || v == "1" || v == "yes";
}

// Not the opposite of truthy: "maybe" is neither. Parameters such as secure test both and refuse
// such a word, while those tested with truthy alone take it as false.
bool falsy(std::string_view value) {
    const auto v = lib::ascii_lower(value);
    return v == "false" || v == "0" || v == "no";
}

std::string bad_value(std::string_view key, std::string_view value) {
    return i18n::t("connection.connection_url.bad_value", {{"key", key}, {"value", value}});
}

// Goes by the text after the last dot, in any letter case: "shop.old.SQLITE3" is SQLite and
// "shop.ddb" is DuckDB. A dot in a folder name does not mislead it, since "/a.db/file" gives
// "db/file", which matches nothing.
std::optional<DbKind> file_kind_of(std::string_view path) {
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const auto ext = lib::ascii_lower(path.substr(dot + 1));
    for (const char* e : {"db", "sqlite", "sqlite3", "db3", "s3db", "sl3"})
        if (ext == e) return DbKind::Sqlite;
    if (ext == "duckdb" || ext == "ddb") return DbKind::DuckDb;
    return std::nullopt;
}

// A bare path, as typed, dragged or pasted (quotes around it are dropped).
std::optional<ParsedConnectionAddress> bare_file(std::string_view text) {
    // Quotes are dropped only as a matching pair, and the length test keeps a lone quote character
    // from counting as both ends.
    if (text.size() >= 2 && ((text.front() == '"' && text.back() == '"') ||
                             (text.front() == '\'' && text.back() == '\'')))
        text = text.substr(1, text.size() - 2);
    // The system would open the file named by the part before a NUL.
    if (text.empty() || text.find_first_of(std::string_view("\n\0", 2)) != std::string_view::npos)
        return std::nullopt;
    const auto kind = file_kind_of(text);
    if (!kind) return std::nullopt;
    ParsedConnectionAddress out;
    out.kind = *kind;
    out.path = std::filesystem::path(std::string(text));
    return out;
}

// The text must contain "://", which the caller has checked; the offset computed from find relies
// on it.
Result file_address(DbKind kind, std::string_view text) {
    std::string_view rest = text.substr(text.find("://") + 3);
    if (const auto q = rest.find('?'); q != std::string_view::npos) rest = rest.substr(0, q);
    if (auto refused = raw_control_refusal(rest)) return std::unexpected(std::move(*refused));
    // "sqlite:///C:/data/app.db" names a drive path; "/d:x.db" and the escaped "/D%3A/x.db" are
    // files at the root.
    if (rest.size() >= 3 && rest[0] == '/' && std::isalpha(static_cast<unsigned char>(rest[1])) &&
        rest[2] == ':' && (rest.size() == 3 || rest[3] == '/' || rest[3] == '\\'))
        rest.remove_prefix(1);
    // Decoding comes after the drive test above, which has to see the escapes: "/C:/x.db" has lost
    // its slash by now, while "/D%3A/x.db" keeps it and becomes "/D:/x.db".
    auto decoded = percent_decode(rest);
    if (!decoded)
        return std::unexpected(i18n::t("connection.connection_url.bad_escape", {{"part", rest}}));
    std::string path = std::move(*decoded);
    if (path.empty()) return std::unexpected(i18n::t("connection.connection_url.no_file"));
    // The system would open the file named by the part before an escaped NUL.
    if (path.find('\0') != std::string::npos)
        return std::unexpected(i18n::t("connection.connection_url.file_path_nul"));
    ParsedConnectionAddress out;
    out.kind = kind;
    out.path = std::filesystem::path(path);
    return out;
}

// Tries libpq's words first and MySQL's second, so either vocabulary works in sslmode whatever the
// kind. An unknown word is an error and leaves the address unchanged.
std::expected<void, std::string> set_libpq_mode(ParsedConnectionAddress& out, std::string_view key,
                                                std::string_view value) {
    auto mode = libpq_ssl_mode(value);
    if (!mode) mode = mysql_ssl_mode(value);
    if (!mode) return std::unexpected(bad_value(key, value));
    out.ssl_mode = mode;
    return {};
}

// Puts a colon before the text and reads it as an address with an empty host, so a port in the
// query meets the same checks as one after the host.
std::expected<void, std::string> apply_port(ParsedConnectionAddress& out, std::string_view text) {
    auto host_port = split_host_port(fmt::format(":{}", text));
    if (!host_port) return std::unexpected(host_port.error());
    out.port = host_port->port;
    return {};
}

// The server part: one host for every kind but MongoDB, which may list several.
std::expected<void, std::string> apply_hosts(ParsedConnectionAddress& out, const UrlParts& parts) {
    const std::string_view hosts = parts.hosts;
    // The comma is looked for before decoding, so an escaped "%2C" does not make a list; it goes
    // to the single-host branch below.
    if (hosts.find(',') != std::string_view::npos) {
        if (out.kind != DbKind::MongoDb)
            return std::unexpected(
                i18n::t("connection.connection_url.one_host", {{"hosts", hosts}}));
        // An SRV address names one DNS record, and the servers come from the lookup.
        if (out.mongo_srv)
            return std::unexpected(i18n::t("connection.connection_url.srv_one_host"));
        auto decoded = percent_decode(hosts);
        // An escaped separator would split the list otherwise once decoded: it cannot be read
        // with certainty.
        const bool escaped_separator = [&] {
            // Looks for escaped ",", ":", "[" and "]". "a%2Cb,c" lists two hosts, but decoded it
            // would be "a,b,c" and read as three. The bound i + 2 keeps both hex digits inside the
            // text.
            for (std::size_t i = 0; i + 2 < hosts.size(); ++i) {
                if (hosts[i] != '%') continue;
                const std::string code = lib::ascii_upper(hosts.substr(i + 1, 2));
                if (code == "2C" || code == "3A" || code == "5B" || code == "5D") return true;
            }
            return false;
        }();
        if (!decoded || escaped_separator)
            return std::unexpected(
                i18n::t("connection.connection_url.bad_escape", {{"part", hosts}}));
        // Each entry must still be a valid host and port.
        std::string_view rest = hosts;
        // The split entries are only checked, not kept.
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            auto entry = split_host_port(rest.substr(0, comma));
            if (!entry) return std::unexpected(entry.error());
            rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        }
        // The whole list is stored as one host text with its ports inside, and the port field
        // stays unset. address_of recognises such a list by its comma.
        out.host = std::move(*decoded);
        return {};
    }
    auto host_port = split_host_port(hosts);
    if (!host_port) return std::unexpected(host_port.error());
    // A MongoDB host holding an escaped comma would be written back as a seed list.
    if (out.kind == DbKind::MongoDb && host_port->host.find(',') != std::string::npos)
        return std::unexpected(i18n::t("connection.connection_url.bad_escape", {{"part", hosts}}));
    // With SRV the ports come from DNS as well, so one written here is refused.
    if (out.mongo_srv && host_port->port)
        return std::unexpected(i18n::t("connection.connection_url.srv_no_port"));
    out.host = std::move(host_port->host);
    out.port = host_port->port;
    return {};
}

std::expected<void, std::string> apply_query(ParsedConnectionAddress& out, const UrlParts& parts,
                                             bool tls_scheme) {
    // The loop only collects these values, and the mode is worked out after it. That way the order
    // in the address does not matter: "skip_verify=true&secure=true" means the same as the
    // reverse.
    std::optional<std::string> encrypt;
    bool trust_server_certificate = false;
    // A ClickHouse TLS scheme counts as secure=true until a secure parameter in the query says
    // otherwise.
    std::optional<bool> secure =
        tls_scheme && out.kind == DbKind::ClickHouse ? std::optional<bool>(true) : std::nullopt;
    bool skip_verify = false;
    std::optional<bool> mongo_tls;
    bool allow_invalid_certificates = false;
    bool allow_invalid_hostnames = false;
    std::optional<SslMode> explicit_mode;
    std::string mongo_options;

    for (const auto& [key, value] : parts.query) {
        const auto k = lib::ascii_lower(key);
        if (k == "sslmode") {
            // set_libpq_mode writes into an address, so a throwaway one receives the mode. It is
            // kept apart in explicit_mode because it has to outrank the kind's own parameters.
            ParsedConnectionAddress probe;
            if (auto ok = set_libpq_mode(probe, key, value); !ok) return ok;
            explicit_mode = probe.ssl_mode;
            continue;
        }
        switch (out.kind) {
            case DbKind::Postgres:
            case DbKind::CockroachDb:
                // libpq takes the URI's parts as parameters too; these win.
                if (k == "user")
                    out.user = value;
                else if (k == "password")
                    out.password = value;
                else if (k == "dbname")
                    out.database = value;
                else if (k == "host") {
                    // This host has not been through split_host_port, so it needs a check of its
                    // own before it replaces the one from the address.
                    if (!is_host_text(value))
                        return std::unexpected(
                            i18n::t("connection.connection_url.bad_host", {{"host", value}}));
                    out.host = value;
                } else if (k == "port") {
                    if (auto ok = apply_port(out, value); !ok) return ok;
                }
                break;
            case DbKind::MySql:
            case DbKind::MariaDb:
            case DbKind::TiDb:
                if (k == "ssl-mode" || k == "ssl_mode") {
                    auto mode = mysql_ssl_mode(value);
                    if (!mode) return std::unexpected(bad_value(key, value));
                    explicit_mode = mode;
                }
                break;
            case DbKind::ClickHouse:
                if (k == "secure") {
                    if (truthy(value))
                        secure = true;
                    else if (falsy(value))
                        secure = false;
                    else
                        return std::unexpected(bad_value(key, value));
                } else if (k == "skip_verify") {
                    // Any word other than a true one leaves certificate verification on.
                    skip_verify = truthy(value);
                } else if (k == "database") {
                    out.database = value;
                }
                break;
            case DbKind::SqlServer:
                // encrypt is kept as lower-case text because it takes more words than true and
                // false, and its meaning also depends on trustServerCertificate, which may come
                // later.
                if (k == "database" || k == "databasename")
                    out.database = value;
                else if (k == "encrypt")
                    encrypt = lib::ascii_lower(value);
                else if (k == "trustservercertificate")
                    trust_server_certificate = truthy(value);
                else if (k == "user id")
                    out.user = value;
                else if (k == "password")
                    out.password = value;
                break;
            case DbKind::MongoDb:
                if (k == "authsource") {
                    out.auth_source = value;
                } else if (k == "tls" || k == "ssl") {
                    if (truthy(value))
                        mongo_tls = true;
                    else if (falsy(value))
                        mongo_tls = false;
                    else
                        return std::unexpected(bad_value(key, value));
                } else if (k == "tlsallowinvalidcertificates" || k == "tlsinsecure") {
                    // Both spellings lead to Required, which encrypts without verifying the
                    // certificate.
                    allow_invalid_certificates = truthy(value);
                } else if (k == "tlsallowinvalidhostnames") {
                    allow_invalid_hostnames = truthy(value);
                } else {
                    // Options without a field of their own are kept for the driver, with the key's
                    // original letter case and in their original order. They are escaped again
                    // here, which is why connection_address can add them raw.
                    if (!mongo_options.empty()) mongo_options += '&';
                    mongo_options += percent_encode(key) + "=" + percent_encode(value);
                }
                break;
            case DbKind::Redis:
            case DbKind::Valkey:
                if (k == "db") out.database = value;
                break;
            case DbKind::Sqlite:
            case DbKind::DuckDb:
                break;
        }
    }

    // Later blocks overwrite earlier ones, and an sslmode or ssl-mode parameter comes last. The
    // mode stays unset when the address says nothing about TLS.
    std::optional<SslMode> mode;
    if (tls_scheme && (out.kind == DbKind::Redis || out.kind == DbKind::Valkey))
        mode = SslMode::VerifyIdentity;
    // secure=false gives Disabled whatever skip_verify says; secure=true gives Required with
    // skip_verify and VerifyIdentity without it. skip_verify on its own sets no mode.
    if (secure)
        mode = !*secure      ? SslMode::Disabled
               : skip_verify ? SslMode::Required
                             : SslMode::VerifyIdentity;
    // "disable" turns TLS off, while "false", "no", "0" and "optional" give Preferred.
    // trustServerCertificate matters only together with a word that asks for encryption.
    if (encrypt) {
        if (*encrypt == "disable")
            mode = SslMode::Disabled;
        else if (falsy(*encrypt) || *encrypt == "optional")
            mode = SslMode::Preferred;
        else if (truthy(*encrypt) || *encrypt == "strict" || *encrypt == "mandatory")
            mode = trust_server_certificate ? SslMode::Required : SslMode::VerifyIdentity;
        else
            return std::unexpected(bad_value("encrypt", *encrypt));
    }
    // Either allow flag implies TLS even without tls=true. Comparing the optional with false
    // matches only a written tls=false, not a missing one, and that outranks both flags.
    if (mongo_tls || allow_invalid_certificates || allow_invalid_hostnames) {
        if (mongo_tls == false)
            mode = SslMode::Disabled;
        else if (allow_invalid_certificates)
            mode = SslMode::Required;
        else if (allow_invalid_hostnames)
            mode = SslMode::VerifyCa;
        else
            mode = SslMode::VerifyIdentity;
    }
    // This lets a Redis TLS address with an sslmode parameter, as connection_address writes for
    // Required and VerifyCa, read back as that mode and not as VerifyIdentity.
    if (explicit_mode) mode = explicit_mode;
    out.ssl_mode = mode;
    out.mongo_options = std::move(mongo_options);
    return {};
}

std::expected<void, std::string> apply_path(ParsedConnectionAddress& out, const UrlParts& parts) {
    if (parts.path.empty()) return {};
    auto decoded = percent_decode(parts.path);
    if (!decoded)
        return std::unexpected(
            i18n::t("connection.connection_url.bad_escape", {{"part", parts.path}}));
    std::string path = std::move(*decoded);
    // This appends to the host, so apply_hosts must have run: host db1 and path SQL1 become
    // "db1\SQL1", the form connection_address splits again.
    if (out.kind == DbKind::SqlServer) {
        // The path of a SQL Server address names the instance.
        out.host += "\\" + path;
        return {};
    }
    if (path.empty()) return {};
    // A database in the query replaces this one, because apply_query runs later.
    out.database = std::move(path);
    return {};
}

}  // namespace

Result parse_connection_address(std::string_view text) {
    text = storage::trim_white_space(text);
    if (text.empty()) return std::unexpected(i18n::t("connection.connection_url.empty"));

    const auto marker = text.find("://");
    if (marker == std::string_view::npos) {
        if (auto file = bare_file(text)) return std::move(*file);
        return std::unexpected(i18n::t("connection.connection_url.not_an_address"));
    }
    // Schemes match in any letter case; the error below shows the scheme as it was typed.
    const auto scheme = find_scheme(lib::ascii_lower(text.substr(0, marker)));
    if (!scheme) {
        return std::unexpected(i18n::t("connection.connection_url.unknown_scheme",
                                       {{"scheme", text.substr(0, marker)}}));
    }
    // File addresses leave before split_url, since what follows "://" is a path and not a host
    // with credentials.
    if (is_file_kind(scheme->kind)) return file_address(scheme->kind, text);

    auto parts = split_url(text);
    if (!parts) return std::unexpected(parts.error());

    ParsedConnectionAddress out;
    out.kind = scheme->kind;
    out.mongo_srv = scheme->name == "mongodb+srv";
    out.user = parts->user;
    out.password = parts->password;
    if (auto ok = apply_hosts(out, *parts); !ok) return std::unexpected(ok.error());
    if (auto ok = apply_path(out, *parts); !ok) return std::unexpected(ok.error());
    // "server\instance": one server and one instance name, neither empty.
    if (out.kind == DbKind::SqlServer) {
        // The instance may have come with the host or from the path, so the check waits for both.
        // "db1\SQL1" passes; "\SQL1", "db1\" and "a\b\c" are refused.
        const auto slash = out.host.find('\\');
        if (slash != std::string::npos && (slash == 0 || slash + 1 == out.host.size() ||
                                           out.host.find('\\', slash + 1) != std::string::npos))
            return std::unexpected(
                i18n::t("connection.connection_url.bad_host", {{"host", out.host}}));
    }
    if (auto ok = apply_query(out, *parts, scheme->tls); !ok) return std::unexpected(ok.error());

    // Runs after apply_query because the number may come from the path or from db=. The whole text
    // must be an unsigned number: "3x", "-1", an empty value and one too large for unsigned are
    // refused.
    if ((out.kind == DbKind::Redis || out.kind == DbKind::Valkey) && out.database) {
        unsigned value = 0;
        const auto& db = *out.database;
        const auto [ptr, ec] = std::from_chars(db.data(), db.data() + db.size(), value);
        if (ec != std::errc() || ptr != db.data() + db.size())
            return std::unexpected(
                i18n::t("connection.connection_url.redis_database", {{"db", db}}));
        // Writing the number back gives one spelling, so "007" becomes "7".
        out.database = std::to_string(value);
    }
    if (out.mongo_srv && out.host.empty())
        return std::unexpected(i18n::t("connection.connection_url.srv_needs_host"));
    return out;
}

}  // namespace velmo::connection_url
