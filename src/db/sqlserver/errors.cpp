/*
 * Sorts TDS client errors by variant into connection failures and query failures, and squeezes
 * outside error texts into one short line. map_tds_error keeps a server message as it came, while
 * the texts of the other variants go through compact_error_text, directly or by way of
 * certificate_hint. breaks_connection answers a separate question, whether the connection can
 * still be used, and changes nothing itself.
 */
#include "db/sqlserver/errors.h"

#include <fmt/format.h>

#include "lib/ascii_case.h"

namespace velmo::db::sqlserver {

namespace {

constexpr std::size_t kMaxErrorChars = 240;

// On true, width holds the bytes the blank takes, and the caller steps over that many. The length
// is tested before a second or third byte is read, so a text cut inside a character is not
// overrun.
bool is_space_at(std::string_view text, std::size_t at, std::size_t& width) {
    const auto c = static_cast<unsigned char>(text[at]);
    width = 1;
    if (c == ' ' || (c >= '\t' && c <= '\r')) return true;
    // U+0085, U+00A0 and the U+2000 block's spaces, U+2028/2029, U+202F, U+205F, U+3000.
    if (c == 0xC2 && at + 1 < text.size()) {
        const auto d = static_cast<unsigned char>(text[at + 1]);
        width = 2;
        return d == 0x85 || d == 0xA0;
    }
    if ((c == 0xE2 || c == 0xE3 || c == 0xE1) && at + 2 < text.size()) {
        const auto d = static_cast<unsigned char>(text[at + 1]);
        const auto e = static_cast<unsigned char>(text[at + 2]);
        width = 3;
        if (c == 0xE1) return d == 0x9A && e == 0x80;
        if (c == 0xE3) return d == 0x80 && e == 0x80;
        // U+2003 is E2 80 83 and counts, as 0x83 is below 0x8A; the ellipsis, E2 80 A6, does not.
        if (d == 0x80) return e <= 0x8A || e == 0xA8 || e == 0xA9 || e == 0xAF;
        if (d == 0x81) return e == 0x9F;
    }
    width = 1;
    return false;
}

std::size_t utf8_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    // A stray continuation byte counts as one byte, never zero, so the loops below always move
    // forward.
    return 1;
}

}  // namespace

std::string compact_error_text(std::string_view text) {
    std::string joined;
    bool pending_space = false;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t width = 1;
        if (is_space_at(text, at, width)) {
            // Leading blanks vanish because nothing is joined yet, trailing ones because the blank
            // is written only once another character follows.
            pending_space = !joined.empty();
            at += width;
            continue;
        }
        if (pending_space) joined.push_back(' ');
        pending_space = false;
        const std::size_t n =
            std::min(utf8_length(static_cast<unsigned char>(text[at])), text.size() - at);
        joined.append(text.substr(at, n));
        at += n;
    }
    std::size_t chars = 0;
    for (std::size_t at = 0; at < joined.size(); ++chars) {
        // Characters are counted, not bytes, and the test runs only while text remains: 240
        // characters pass whole, a 241st brings the cut.
        if (chars == kMaxErrorChars) return joined.substr(0, at) + "\u2026";
        at += utf8_length(static_cast<unsigned char>(joined[at]));
    }
    return joined;
}

std::string certificate_hint(std::string_view text) {
    std::string compact = compact_error_text(text);
    const std::string lower = lib::ascii_lower(compact);
    // The search sees the text after the cut, so the word beyond character 240 brings no hint; the
    // hint itself is never cut.
    if (lower.find("certificate") != std::string::npos)
        compact +=
            " (if the server certificate is not trusted, use the Preferred or Required SSL mode)";
    return compact;
}

driver::DbError map_tds_error(const pernock::TdsError& error) {
    using V = pernock::TdsError::Variant;
    switch (error.variant) {
        case V::Server: {
            std::string text =
                fmt::format("{} (error {})", error.server.message, error.server.code);
            if (error.server.code == 18452 || error.server.code == 18456)
                return driver::DbError::connection(std::move(text));
            // A batch needs no separators, so the line is how a long one's error is found.
            return driver::DbError::query_at(
                std::move(text), error.server.procedure.empty() ? error.server.line : 0);
        }
        case V::Io:
        case V::Tls:
            return driver::DbError::connection(certificate_hint(pernock::error_display(error)));
        default:
            return driver::DbError::query(compact_error_text(pernock::error_display(error)));
    }
}

bool breaks_connection(const pernock::TdsError& error) {
    using V = pernock::TdsError::Variant;
    // Protocol errors count here although map_tds_error reports them as query failures, so the
    // kind of DbError alone does not tell whether the connection survived.
    return error.variant == V::Io || error.variant == V::Protocol || error.variant == V::Tls;
}

}  // namespace velmo::db::sqlserver
