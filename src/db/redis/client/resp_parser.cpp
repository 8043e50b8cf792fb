/*
 * Turns the front of a byte buffer into a RedisReply tree, and writes commands in the array form a
 * server reads. parse_reply starts a Reader at offset 0 and calls parse_one, which reads a type
 * byte and header line, then hands counted strings to bulk and aggregates to parse_items, which
 * calls parse_one again for its elements. A step ends as an error text, as nothing while bytes are
 * still to come, or as a value. No state survives a call, so after an incomplete result the same
 * bytes are parsed again from the start, together with the new ones.
 */
#include "db/redis/client/resp_parser.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

namespace velmo::db::redis::client {

namespace {

// Nesting deeper than this is refused rather than risking the stack on hostile input.
constexpr int kMaxDepth = 512;

struct Reader {
    std::string_view buffer;
    std::size_t pos = 0;

    // The line from pos up to CRLF, or nothing while it is incomplete.
    std::optional<std::string_view> line() {
        // A buffer that ends between '\r' and '\n' counts as incomplete too, because the search
        // needs both bytes.
        const auto end = buffer.find("\r\n", pos);
        if (end == std::string_view::npos) return std::nullopt;
        auto text = buffer.substr(pos, end - pos);
        pos = end + 2;
        return text;
    }
};

std::expected<std::int64_t, std::string> to_int(std::string_view text) {
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text: for "12a" from_chars stops at the 'a', so ptr falls
    // short of the end and the text is refused.
    if (ec != std::errc{} || ptr != text.data() + text.size() || text.empty()) {
        return std::unexpected("Protocol error: bad length or integer '" + std::string(text) + "'");
    }
    return value;
}

using Step = std::expected<std::optional<RedisReply>, std::string>;

Step parse_one(Reader& r, int depth);

// Appends `count` replies to `items`. The empty RedisReply returned at the end only marks success;
// callers drop it and use `items`.
Step parse_items(Reader& r, std::int64_t count, int depth, std::vector<RedisReply>& items) {
    if (count < 0) return std::nullopt;
    // `count` comes from the wire before its elements do, so the reservation stops at 1024 and a
    // larger vector grows only as elements really arrive.
    items.reserve(static_cast<std::size_t>(std::min<std::int64_t>(count, 1024)));
    for (std::int64_t i = 0; i < count; ++i) {
        auto item = parse_one(r, depth + 1);
        if (!item) return std::unexpected(item.error());
        if (!*item) return std::nullopt;
        items.push_back(std::move(**item));
    }
    return RedisReply{};
}

// Reads the payload that follows a length header, with the result in `nil` or `bytes`; the
// returned RedisReply is only a success mark. For "$3\r\nfoo\r\n" the reader stands at 4 after the
// header, needs 3 + 2 more bytes, and ends at 9.
Step bulk(Reader& r, std::string_view header, bool& nil, std::string& bytes) {
    auto length = to_int(header);
    if (!length) return std::unexpected(length.error());
    if (*length < 0) {
        nil = true;
        return RedisReply{};
    }
    const auto size = static_cast<std::size_t>(*length);
    // line() leaves pos at most at the buffer's end, so the subtraction can't wrap. The 2 covers
    // the closing CRLF, which has to be present before the payload is accepted.
    if (r.buffer.size() - r.pos < size + 2) return std::nullopt;
    bytes.assign(r.buffer.substr(r.pos, size));
    // The payload is found by its length alone, so it may hold CRLF itself; this check catches a
    // length that doesn't match the data.
    if (r.buffer.substr(r.pos + size, 2) != "\r\n") {
        return std::unexpected(std::string("Protocol error: bulk string without CRLF"));
    }
    r.pos += size + 2;
    return RedisReply{};
}

Step parse_one(Reader& r, int depth) {
    if (depth > kMaxDepth)
        return std::unexpected(std::string("Protocol error: reply nested too deep"));
    if (r.pos >= r.buffer.size()) return std::nullopt;
    const char type = r.buffer[r.pos++];
    auto header = r.line();
    if (!header) return std::nullopt;
    switch (type) {
        case '+':
            return RedisReply{RedisReply::Status{std::string(*header)}};
        case '-':
            return RedisReply{RedisReply::Error{std::string(*header)}};
        case ':': {
            auto value = to_int(*header);
            if (!value) return std::unexpected(value.error());
            return RedisReply{RedisReply::Integer{*value}};
        }
        case '_':
            return RedisReply{RedisReply::Nil{}};
        case '#':
            return RedisReply{RedisReply::Boolean{*header == "t"}};
        case ',': {
            double value = 0;
            const std::string text(*header);
            if (text == "inf")
                value = std::numeric_limits<double>::infinity();
            else if (text == "-inf")
                value = -std::numeric_limits<double>::infinity();
            else if (text == "nan")
                value = std::numeric_limits<double>::quiet_NaN();
            else {
                auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
                if (ec != std::errc{})
                    return std::unexpected("Protocol error: bad double '" + text + "'");
            }
            return RedisReply{RedisReply::Double{value}};
        }
        case '(':
            return RedisReply{RedisReply::BigNumber{std::string(*header)}};
        case '$':
        case '!':
        case '=': {
            bool nil = false;
            std::string bytes;
            auto done = bulk(r, *header, nil, bytes);
            // Hands an error or an incomplete result up unchanged; past this line `nil` and
            // `bytes` are filled in.
            if (!done || !*done) return done;
            if (nil) return RedisReply{RedisReply::Nil{}};
            if (type == '!') return RedisReply{RedisReply::Error{std::move(bytes)}};
            if (type == '=') {
                RedisReply::Verbatim verbatim;
                // A verbatim string carries a three-byte format and a colon before its text:
                // "txt:hello" gives format "txt" and text "hello". Without a colon at index 3 the
                // whole payload becomes the text.
                if (bytes.size() >= 4 && bytes[3] == ':') {
                    verbatim.format = bytes.substr(0, 3);
                    verbatim.text = bytes.substr(4);
                } else {
                    verbatim.text = std::move(bytes);
                }
                return RedisReply{std::move(verbatim)};
            }
            return RedisReply{RedisReply::Bulk{std::move(bytes)}};
        }
        case '*':
        case '~':
        case '>': {
            auto count = to_int(*header);
            if (!count) return std::unexpected(count.error());
            // A negative count is the null array, "*-1\r\n", and differs from "*0\r\n", which
            // gives an empty array.
            if (*count < 0) return RedisReply{RedisReply::Nil{}};
            std::vector<RedisReply> items;
            auto done = parse_items(r, *count, depth, items);
            if (!done || !*done) return done;
            if (type == '~') return RedisReply{RedisReply::Set{std::move(items)}};
            return RedisReply{RedisReply::Array{std::move(items)}};
        }
        case '%':
        case '|': {
            auto count = to_int(*header);
            if (!count) return std::unexpected(count.error());
            // The count is of pairs and is doubled below, so the upper bound of 2^40 keeps that
            // product far from overflow. A negative count is an error here, not a nil as it is for
            // arrays.
            if (*count < 0 || *count > (std::int64_t{1} << 40)) {
                return std::unexpected(std::string("Protocol error: bad map size"));
            }
            std::vector<RedisReply> items;
            auto done = parse_items(r, *count * 2, depth, items);
            if (!done || !*done) return done;
            if (type == '|') {
                // Attributes come before the reply they describe; keep the reply only.
                return parse_one(r, depth);
            }
            RedisReply::Map map;
            // Keys sit at even positions and their values right after them: four items a, 1, b, 2
            // give the entries (a, 1) and (b, 2), in the order received.
            for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
                map.entries.emplace_back(std::move(items[i]), std::move(items[i + 1]));
            }
            return RedisReply{std::move(map)};
        }
        default:
            return std::unexpected(std::string("Protocol error: unknown reply type byte"));
    }
}

}  // namespace

std::expected<std::optional<ParsedReply>, std::string> parse_reply(std::string_view buffer) {
    Reader reader{buffer, 0};
    auto reply = parse_one(reader, 0);
    if (!reply) return std::unexpected(reply.error());
    if (!*reply) return std::nullopt;
    // reader.pos is the offset just past the reply, including any attributes skipped before it, so
    // the next reply in the buffer starts there.
    return ParsedReply{std::move(**reply), reader.pos};
}

namespace {

void append_header(std::string& out, char type, std::size_t count) {
    // Room for the type byte, the 20 digits a 64-bit count can take, and CRLF: 23 bytes. to_chars
    // is kept out of the last two so the CRLF always fits.
    char text[24];
    text[0] = type;
    const auto end = std::to_chars(text + 1, text + sizeof text - 2, count).ptr;
    end[0] = '\r';
    end[1] = '\n';
    out.append(text, static_cast<std::size_t>(end + 2 - text));
}

}  // namespace

// Appends to `out` without clearing it, so several commands can be gathered into one write. The
// words GET and k become "*2\r\n$3\r\nGET\r\n$1\r\nk\r\n"; lengths are in bytes, so a word may
// hold any byte.
void append_command(std::string& out, const std::vector<std::string>& words) {
    append_header(out, '*', words.size());
    for (const auto& word : words) {
        append_header(out, '$', word.size());
        out += word;
        out += "\r\n";
    }
}

}  // namespace velmo::db::redis::client
