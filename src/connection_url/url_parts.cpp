#include "connection_url/url_parts.h"

#include <charconv>
#include <cstdint>

#include "connection_url/schemes.h"
#include "lib/ascii_case.h"
#include "lib/i18n.h"

namespace velmo::connection_url {
namespace {

namespace i18n = lib::i18n;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string bad_escape(std::string_view part) {
    return i18n::t("connection.connection_url.bad_escape", {{"part", part}});
}

}  // namespace

std::optional<std::string> raw_control_refusal(std::string_view part) {
    for (const char c : part) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return i18n::t("connection.connection_url.control_character");
    }
    return std::nullopt;
}

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

bool is_host_text(std::string_view host) {
    // A name or address never holds these, escaped or not: with them the host would be read as
    // another one (or cut at a NUL) wherever it is passed on or written back.
    for (const char c : host) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F ||
            std::string_view("@/?#[]").find(c) != std::string_view::npos)
            return false;
    }
    return true;
}

std::expected<HostPort, std::string> split_host_port(std::string_view text) {
    HostPort out;
    std::string_view port_text;
    bool has_port = false;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos)
            return std::unexpected(i18n::t("connection.connection_url.bad_host", {{"host", text}}));
        out.host = std::string(text.substr(1, close - 1));
        const auto rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return std::unexpected(
                    i18n::t("connection.connection_url.bad_host", {{"host", text}}));
            port_text = rest.substr(1);
            has_port = true;
        }
    } else {
        const auto colon = text.rfind(':');
        if (colon != std::string_view::npos && text.find(':') == colon) {
            out.host = std::string(text.substr(0, colon));
            port_text = text.substr(colon + 1);
            has_port = true;
        } else {
            // No port, or a bare IPv6 address without brackets.
            out.host = std::string(text);
        }
    }
    auto host = percent_decode(out.host);
    if (!host) return std::unexpected(bad_escape(out.host));
    if (!is_host_text(*host))
        return std::unexpected(i18n::t("connection.connection_url.bad_host", {{"host", text}}));
    out.host = std::move(*host);
    if (has_port && !port_text.empty()) {
        std::uint32_t value = 0;
        const auto* begin = port_text.data();
        const auto* end = begin + port_text.size();
        const auto [ptr, ec] = std::from_chars(begin, end, value);
        if (ec != std::errc() || ptr != end || value == 0 || value > 65535)
            return std::unexpected(
                i18n::t("connection.connection_url.bad_port", {{"port", port_text}}));
        out.port = static_cast<std::uint16_t>(value);
    }
    return out;
}

std::expected<UrlParts, std::string> split_url(std::string_view text) {
    UrlParts parts;
    const auto marker = text.find("://");
    parts.scheme = lib::ascii_lower(text.substr(0, marker));
    std::string_view rest = text.substr(marker + 3);

    // The fragment is never part of a connection.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos)
        rest = rest.substr(0, hash);
    std::string_view query;
    if (const auto q = rest.find('?'); q != std::string_view::npos) {
        query = rest.substr(q + 1);
        rest = rest.substr(0, q);
    }
    std::string_view authority = rest;
    if (const auto slash = rest.find('/'); slash != std::string_view::npos) {
        authority = rest.substr(0, slash);
        parts.path = std::string(rest.substr(slash + 1));
    }
    // The host has its own refusal; elsewhere a raw control character would be taken into the
    // user, password, database or an option as if it belonged there.
    for (const std::string_view part : {std::string_view(parts.path), query})
        if (auto refused = raw_control_refusal(part)) return std::unexpected(std::move(*refused));
    // The last "@" ends the user part: passwords may hold an unescaped "@".
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        const auto userinfo = authority.substr(0, at);
        if (auto refused = raw_control_refusal(userinfo))
            return std::unexpected(std::move(*refused));
        authority = authority.substr(at + 1);
        const auto colon = userinfo.find(':');
        const auto user_text = userinfo.substr(0, colon);
        auto user = percent_decode(user_text);
        if (!user) return std::unexpected(bad_escape(user_text));
        if (!user->empty()) parts.user = std::move(*user);
        if (colon != std::string_view::npos) {
            const auto password_text = userinfo.substr(colon + 1);
            auto password = percent_decode(password_text);
            if (!password) return std::unexpected(bad_escape(std::string_view("password")));
            parts.password = std::move(*password);
        }
    }
    parts.hosts = std::string(authority);

    while (!query.empty()) {
        const auto amp = query.find('&');
        const auto item = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (item.empty()) continue;
        const auto eq = item.find('=');
        const auto key_text = item.substr(0, eq);
        const auto value_text =
            eq == std::string_view::npos ? std::string_view{} : item.substr(eq + 1);
        auto key = percent_decode(key_text);
        auto value = percent_decode(value_text);
        if (!key) return std::unexpected(bad_escape(key_text));
        if (!value) return std::unexpected(bad_escape(value_text));
        parts.query.emplace_back(std::move(*key), std::move(*value));
    }
    return parts;
}

}  // namespace velmo::connection_url
