/*
 * Turns connection settings into text, either a summary to read or a URL that
 * parse_connection_address can take back. For a server, connection_address first calls address_of,
 * which leaves out values equal to their defaults, then appends scheme, credentials, host, port,
 * path and query in that order. File kinds branch off early to file_address, which has no host or
 * query to write. Parameters gather in a Query, and add_ssl picks the TLS spelling that suits the
 * kind.
 */
#include "connection_url/address_text.h"

#include <fmt/format.h>

#include <cctype>
#include <vector>

#include "connection_url/schemes.h"
#include "lib/i18n.h"
#include "storage/engine_options.h"

namespace velmo::connection_url {
namespace {

namespace i18n = lib::i18n;
using storage::DbKind;
using storage::SslMode;

// The mode an address stands for when it says nothing about TLS. address_of and add_ssl both
// compare with it, so a PostgreSQL record set to Preferred gets no sslmode parameter, while a
// Redis record set to Preferred does.
SslMode default_ssl_mode(DbKind kind) {
    return kind == DbKind::Redis || kind == DbKind::Valkey ? SslMode::Disabled : SslMode::Preferred;
}

// Required is labelled as allowing invalid certificates because here it means encryption without
// verification, the same meaning add_ssl writes as skip_verify=true. The empty text after the
// switch is reached only by a value outside the enumeration.
std::string ssl_option_label(SslMode mode) {
    switch (mode) {
        case SslMode::Preferred:
            return i18n::t("connection.url_import.ssl_preferred_option");
        case SslMode::Disabled:
            return i18n::t("connection.url_import.ssl_disabled_option");
        case SslMode::Required:
            return i18n::t("connection.url_import.ssl_allow_invalid_option");
        case SslMode::VerifyCa:
            return i18n::t("connection.url_import.ssl_verify_ca_option");
        case SslMode::VerifyIdentity:
            return i18n::t("connection.url_import.ssl_verify_full_option");
    }
    return {};
}

// Plain ASCII ranges are compared instead of calling isalnum, so the locale cannot change which
// bytes of a path stay unescaped.
bool unreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// A host keeps ":" inside brackets only; anything else unusual is escaped.
std::string host_text(std::string_view host) {
    if (host.find(':') == std::string_view::npos) return percent_encode(host);
    // An IPv6 address in brackets, its colons as they are and the rest escaped as anywhere
    // else ("fe80::1%25eth0"): the reader undoes the escapes inside the brackets too.
    std::string out = "[";
    // Encoding goes byte by byte so that colons can bypass percent_encode; a "%" in a zone name
    // still becomes "%25".
    for (const char c : host)
        out += c == ':' ? std::string(1, c) : percent_encode(std::string_view(&c, 1));
    return out + "]";
}

// Collects parameters in the order they are added. add escapes key and value, while add_raw takes
// text that is already escaped and may hold several pairs: "a=1" followed by raw "b=2&c=3" gives
// "?a=1&b=2&c=3". Empty raw text is skipped so no stray "&" appears, and with no items there is no
// "?" either.
struct Query {
    std::vector<std::string> items;
    void add(std::string_view key, std::string_view value) {
        items.push_back(percent_encode(key) + "=" + percent_encode(value));
    }
    void add_raw(std::string_view text) {
        if (!text.empty()) items.emplace_back(text);
    }
    std::string text() const {
        std::string out;
        for (const auto& item : items) {
            out += out.empty() ? "?" : "&";
            out += item;
        }
        return out;
    }
};

// Writes the mode in the kind's own parameters where they can express it, and otherwise as
// sslmode, which apply_query accepts for every server kind. The default mode has already returned,
// so the last branch for ClickHouse and SQL Server serves VerifyCa, and the last one for MongoDB
// serves VerifyIdentity.
void add_ssl(Query& query, DbKind kind, SslMode mode) {
    if (mode == default_ssl_mode(kind)) return;
    switch (kind) {
        case DbKind::MySql:
        case DbKind::MariaDb:
        case DbKind::TiDb:
            query.add("ssl-mode", mysql_ssl_word(mode));
            return;
        case DbKind::ClickHouse:
            if (mode == SslMode::Disabled)
                query.add("secure", "false");
            else if (mode == SslMode::Required)
                query.add_raw("secure=true&skip_verify=true");
            else if (mode == SslMode::VerifyIdentity)
                query.add("secure", "true");
            else
                query.add("sslmode", libpq_ssl_word(mode));
            return;
        case DbKind::SqlServer:
            if (mode == SslMode::Disabled)
                query.add("encrypt", "disable");
            else if (mode == SslMode::Required)
                query.add_raw("encrypt=true&TrustServerCertificate=true");
            else if (mode == SslMode::VerifyIdentity)
                query.add("encrypt", "true");
            else
                query.add("sslmode", libpq_ssl_word(mode));
            return;
        case DbKind::MongoDb:
            if (mode == SslMode::Disabled)
                query.add("tls", "false");
            else if (mode == SslMode::Required)
                query.add_raw("tls=true&tlsAllowInvalidCertificates=true");
            else if (mode == SslMode::VerifyCa)
                query.add_raw("tls=true&tlsAllowInvalidHostnames=true");
            else
                query.add("tls", "true");
            return;
        case DbKind::Redis:
        case DbKind::Valkey:
            // The TLS scheme means verified TLS; other modes name themselves.
            if (mode != SslMode::VerifyIdentity) query.add("sslmode", libpq_ssl_word(mode));
            return;
        default:
            query.add("sslmode", libpq_ssl_word(mode));
            return;
    }
}

// generic_string gives forward slashes, so separators come out alike on each platform. Slashes and
// colons stay readable and other reserved bytes are escaped; a "?" has to be, since the reader
// cuts a file address there.
std::string file_address(const storage::StoredConnectionConfig& record) {
    std::string path = record.path ? record.path->generic_string() : std::string();
    std::string encoded;
    for (char c : path) {
        if (unreserved(c) || c == '/' || c == ':')
            encoded.push_back(c);
        else
            encoded += percent_encode(std::string_view(&c, 1));
    }
    // An absolute path gives "sqlite:///path", a drive path "sqlite:///C:/path" and a relative
    // one "sqlite://app.db", each as the address reader takes it back.
    const auto drive_at = [&](std::size_t i) {
        // True for a letter and a colon at position i, followed by a slash or the end of the text.
        // "C:/x.db" matches at 0, but "C:x.db" does not and so gets no extra slash.
        return encoded.size() >= i + 2 && std::isalpha(static_cast<unsigned char>(encoded[i])) &&
               encoded[i + 1] == ':' && (encoded.size() == i + 2 || encoded[i + 2] == '/');
    };
    const bool drive = drive_at(0);
    // A root folder named like a drive ("/D:/x.db") keeps its colon escaped.
    if (!encoded.empty() && encoded.front() == '/' && drive_at(1)) encoded.replace(2, 1, "%3A");
    return fmt::format("{}://{}{}", scheme_name(record.kind), drive ? "/" : "", encoded);
}

}  // namespace

// A server with user app, host db1, port 5432 and database shop reads "app@db1:5432 / shop" after
// the kind's label. Parts that are not set leave out their separators as well.
std::string address_summary(const ParsedConnectionAddress& address) {
    std::vector<std::string> parts;
    parts.emplace_back(storage::engine_display_name(address.kind));
    if (is_file_kind(address.kind)) {
        if (address.path) parts.push_back(address.path->string());
    } else {
        std::string server;
        if (address.user) server += *address.user + "@";
        server += address.host;
        if (address.port) server += fmt::format(":{}", *address.port);
        if (address.database && !address.database->empty()) server += " / " + *address.database;
        parts.push_back(std::move(server));
    }
    // Tells that a password is present without showing it.
    if (address.password) parts.push_back(i18n::t("connection.url_import.with_password_option"));
    if (address.ssl_mode)
        parts.push_back(i18n::t("connection.url_import.ssl_summary_label",
                                {{"label", ssl_option_label(*address.ssl_mode)}}));
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += " · ";
        out += part;
    }
    return out;
}

// Values that match a default become unset: port 0, an empty user or database, and the kind's
// default TLS mode. The password is passed on as given, so an empty one stays distinct from none.
ParsedConnectionAddress address_of(const storage::StoredConnectionConfig& record,
                                   const std::optional<std::string>& password) {
    ParsedConnectionAddress out;
    out.kind = record.kind;
    if (is_file_kind(record.kind)) {
        out.path = record.path;
        return out;
    }
    out.host = record.host;
    const bool mongo = record.kind == DbKind::MongoDb;
    out.mongo_srv = mongo && record.mongo.srv;
    // In a seed list the ports are part of the host text, as in "a:27017,b:27018", so a separate
    // port would be added to the last host. An SRV address takes no port at all.
    const bool host_list = mongo && record.host.find(',') != std::string::npos;
    if (record.port != 0 && !out.mongo_srv && !host_list) out.port = record.port;
    if (!record.user.empty()) out.user = record.user;
    out.password = password;
    if (record.database && !record.database->empty()) out.database = record.database;
    if (record.ssl.mode != default_ssl_mode(record.kind)) out.ssl_mode = record.ssl.mode;
    if (mongo) {
        out.auth_source = record.mongo.auth_source;
        out.mongo_options = record.mongo.options;
    }
    return out;
}

std::string connection_address(const storage::StoredConnectionConfig& record,
                               const std::optional<std::string>& password) {
    if (is_file_kind(record.kind)) return file_address(record);
    const auto address = address_of(record, password);
    // ssl_mode is unset for the default, Disabled, so the TLS scheme is used for Required,
    // VerifyCa and VerifyIdentity. The first two also get an sslmode parameter from add_ssl,
    // because the scheme alone reads back as VerifyIdentity.
    const bool tls_scheme = (record.kind == DbKind::Redis || record.kind == DbKind::Valkey) &&
                            address.ssl_mode && *address.ssl_mode != SslMode::Disabled &&
                            *address.ssl_mode != SslMode::Preferred;
    std::string out =
        fmt::format("{}://", address.mongo_srv ? std::string_view("mongodb+srv")
                                               : scheme_name(record.kind, tls_scheme));
    // A password without a user still needs the block, written ":password@". Both texts are
    // escaped, so an "@" or ":" inside them cannot end the block early.
    if (address.user || address.password) {
        out += percent_encode(address.user.value_or(""));
        if (address.password) out += ":" + percent_encode(*address.password);
        out += "@";
    }
    std::string host = address.host;
    std::string instance;
    // "db1\SQL1" is split into host db1 and instance SQL1 before anything is written, because the
    // port goes between them: "db1:1433/SQL1".
    if (record.kind == DbKind::SqlServer) {
        if (const auto slash = host.find('\\'); slash != std::string::npos) {
            instance = host.substr(slash + 1);
            host.resize(slash);
        }
    }
    if (record.kind == DbKind::MongoDb && host.find(',') != std::string::npos) {
        // A seed list keeps its separators; the reader decodes the rest as one text.
        for (const char c : host)
            out += (c == ',' || c == ':' || c == '[' || c == ']')
                       ? std::string(1, c)
                       : percent_encode(std::string_view(&c, 1));
    } else {
        out += host_text(host);
    }
    if (address.port) out += fmt::format(":{}", *address.port);

    Query query;
    // The path already names the instance for SQL Server, so its database moves to the query.
    if (record.kind == DbKind::SqlServer) {
        if (!instance.empty()) out += "/" + percent_encode(instance);
        if (address.database) query.add("database", *address.database);
    } else if (address.database) {
        out += "/" + percent_encode(*address.database);
    } else if (record.kind == DbKind::MongoDb) {
        // MongoDB's URI format has a slash between the hosts and the options, so it is written
        // even without a database.
        out += "/";
    }
    if (address.auth_source) query.add("authSource", *address.auth_source);
    if (address.ssl_mode) add_ssl(query, record.kind, *address.ssl_mode);
    // These options are stored already escaped; going through add would turn "%20" into "%2520".
    if (record.kind == DbKind::MongoDb) query.add_raw(address.mongo_options);
    return out + query.text();
}

}  // namespace velmo::connection_url
