/*
 * Renders the binary form of a set of PostgreSQL types as text, chosen by OID in one entry point
 * and by type name in the other. Both give an empty optional for a type they do not handle, and an
 * error inside the optional for bytes they cannot decode. Most formats are walked by a small
 * cursor that only moves forward, so reads have to follow the order of the fields on the wire, and
 * the first failed read ends the conversion. A tsquery is the exception to direct printing: its
 * items are collected first and then written out recursively as an infix expression.
 */
#include "db/postgres/value_builtin_texts.h"

#include <fmt/format.h>

#include <bit>
#include <functional>

#include "db/postgres/value_float_text.h"
#include "lib/utf8.h"

namespace velmo::db::postgres::value {

namespace {

// Built-in types have the same OID on every server, so they can be matched as constants; the types
// of extensions cannot, and go by name in extension_text.
constexpr Oid kTid = 27, kLseg = 601, kPath = 602, kBox = 603, kPolygon = 604, kLine = 628,
              kCircle = 718, kMacaddr8 = 774, kMacaddr = 829, kTxidSnapshot = 2970, kPgLsn = 3220,
              kTsvector = 3614, kTsquery = 3615, kJsonpath = 4072, kPgSnapshot = 5038, kXid8 = 5069;

// The object-identifier aliases travel as the bare OID, which their input also takes.
constexpr Oid kRegTypes[] = {24, 2202, 2203, 2204, 2205, 2206, 3734, 3769, 4089, 4096, 4191};

DecodeError cannot(std::string_view what) {
    return DecodeError{fmt::format("Cannot decode {}", what)};
}

// A cursor over the bytes of one value. It holds views only, so the bytes and the type name must
// outlive it, and so must they outlive the texts it hands out. Each read checks its length first
// and leaves the position alone on failure; the position never passes the end, which keeps the
// subtraction in those checks from wrapping.
class Reader {
  public:
    Reader(std::string_view bytes, std::string_view type) : bytes_(bytes), type_(type) {}
    bool done() const { return at_ == bytes_.size(); }
    // Builds the number from the most significant byte down, as the wire has it: bytes 01 02 give
    // 0x0102, that is 258. At most 8 bytes fit in the result.
    Decoded<std::uint64_t> unsigned_number(std::size_t size) {
        if (bytes_.size() - at_ < size) return std::unexpected(cannot(type_));
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i)
            value = (value << 8) | static_cast<std::uint8_t>(bytes_[at_ + i]);
        at_ += size;
        return value;
    }
    Decoded<std::int64_t> signed_number(std::size_t size) {
        auto value = unsigned_number(size);
        if (!value) return std::unexpected(value.error());
        // Moves the sign bit of the short number up to bit 63, so that the arithmetic shift back
        // copies it down. For two bytes FF FE the shift is 48 and the result is -2. The size must
        // be from 1 to 8, since a shift by 64 is undefined.
        const unsigned shift = static_cast<unsigned>(64 - size * 8);
        return static_cast<std::int64_t>(*value << shift) >> shift;
    }
    Decoded<double> float8() {
        auto value = unsigned_number(8);
        if (!value) return std::unexpected(value.error());
        // The eight bytes are the IEEE bit pattern of the double, so the integer is reinterpreted,
        // not converted.
        return std::bit_cast<double>(*value);
    }
    // A zero-terminated text.
    Decoded<std::string_view> c_string() {
        const std::size_t end = bytes_.find('\0', at_);
        if (end == std::string_view::npos) return std::unexpected(cannot(type_));
        const std::string_view text = bytes_.substr(at_, end - at_);
        // Steps over the terminator too, so the next read starts at the following field.
        at_ = end + 1;
        if (!lib::is_valid_utf8(text))
            return std::unexpected(DecodeError{"invalid utf-8 sequence in value"});
        return text;
    }
    // Hands out raw bytes with no UTF-8 check, unlike c_string, so callers that need text validate
    // it themselves.
    Decoded<std::string_view> take(std::size_t size) {
        if (bytes_.size() - at_ < size) return std::unexpected(cannot(type_));
        const std::string_view text = bytes_.substr(at_, size);
        at_ += size;
        return text;
    }
    // Cannot fail; it returns a Decoded so that it can be used with VELMO_READ like the other
    // reads.
    Decoded<std::string_view> rest() {
        const std::string_view text = bytes_.substr(at_);
        at_ = bytes_.size();
        return text;
    }
    DecodeError error() const { return cannot(type_); }

  private:
    std::string_view bytes_;
    std::string_view type_;
    std::size_t at_ = 0;
};

// The first argument is the name being declared, which cannot be parenthesised.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define VELMO_READ(var, expr)                                    \
    auto var##_read = (expr);                                    \
    if (!var##_read) return std::unexpected(var##_read.error()); \
    auto var = *var##_read
// NOLINTEND(bugprone-macro-parentheses)

Decoded<std::string> points_text(Reader& reader, std::int64_t count, char open, char close) {
    // The caller has already read any header, so the reader stands at the first coordinate. Two
    // points 1,2 and 3,4 with round brackets become "((1,2),(3,4))".
    std::string out(1, open);
    for (std::int64_t i = 0; i < count; ++i) {
        // VELMO_READ declares its variable in the current scope and may return from the function,
        // so it needs a fresh name and cannot be the lone body of an unbraced if.
        VELMO_READ(x, reader.float8());
        VELMO_READ(y, reader.float8());
        if (i) out += ',';
        out += fmt::format("({},{})", float8_text(x), float8_text(y));
    }
    return out + close;
}

Decoded<std::string> mac_text(std::string_view bytes, std::size_t size, std::string_view type) {
    // The exact length is checked once here, which makes the plain indexing below stay in range.
    if (bytes.size() != size) return std::unexpected(cannot(type));
    std::string out;
    for (std::size_t i = 0; i < size; ++i)
        out += fmt::format("{}{:02x}", i ? ":" : "", static_cast<std::uint8_t>(bytes[i]));
    return out;
}

// A lexeme or query operand in quotes, quotes and backslashes doubled, as the server writes them.
void append_quoted_lexeme(std::string_view lexeme, std::string& out) {
    out += '\'';
    // Working byte by byte is fine for UTF-8, because a quote or backslash never occurs inside a
    // multibyte sequence.
    for (const char c : lexeme) {
        if (c == '\'' || c == '\\') out += c;
        out += c;
    }
    out += '\'';
}

// Each lexeme is followed by a count of positions and the positions themselves, giving text such
// as 'cat':3A,5 with a space between lexemes.
Decoded<std::string> tsvector_text(std::string_view bytes) {
    Reader reader(bytes, "tsvector");
    VELMO_READ(count, reader.signed_number(4));
    std::string out;
    for (std::int64_t i = 0; i < count; ++i) {
        VELMO_READ(lexeme, reader.c_string());
        VELMO_READ(positions, reader.unsigned_number(2));
        if (i) out += ' ';
        append_quoted_lexeme(lexeme, out);
        for (std::uint64_t p = 0; p < positions; ++p) {
            VELMO_READ(position, reader.unsigned_number(2));
            out += p == 0 ? ':' : ',';
            // The low 14 bits hold the position and the top two the weight: 0xC003 is position 3
            // with weight 3, written "3A". Weight 0 is the default D, which is left unprinted. The
            // value comes from two bytes, so the index stays within the four weights.
            out += std::to_string(position & 0x3fff);
            static constexpr char kWeights[] = {'\0', 'C', 'B', 'A'};
            if (const char weight = kWeights[position >> 14]; weight != '\0') out += weight;
        }
    }
    if (!reader.done()) return std::unexpected(reader.error());
    return out;
}

// One node of the query: either an operand, using the weight, prefix and text, or an operator,
// using op and, for a phrase, the distance.
struct QueryItem {
    bool operand = false;
    std::uint8_t op = 0;  // 1 not, 2 and, 3 or, 4 phrase
    std::int64_t distance = 0;
    std::uint8_t weight = 0;
    bool prefix = false;
    // Points into the value's bytes, which therefore have to stay alive until the query is written
    // out.
    std::string_view text;
};

int priority(const QueryItem& item) {
    // Indexed by op, so not binds tightest (4), then phrase (3), and (2), or (1). Entry 0 only
    // fills the slot below the first operator.
    static constexpr int kPriorities[] = {0, 4, 2, 1, 3};
    return kPriorities[item.op];
}

// The items are in prefix order, an operator's right operand first: the server's own infix writer.
Decoded<void> infix(const std::vector<QueryItem>& items, std::size_t& at, int parent,
                    bool right_of_phrase, std::string& out, int depth) {
    // Running out of items means an operator lacks an operand. The depth limit keeps a deeply
    // nested query from exhausting the stack.
    if (at >= items.size() || depth > 1000) return std::unexpected(cannot("tsquery"));
    const QueryItem& item = items[at++];
    if (item.operand) {
        append_quoted_lexeme(item.text, out);
        if (item.weight != 0 || item.prefix) {
            out += ':';
            if (item.prefix) out += '*';
            // The weight is a bit set, A being the highest bit: weight 12 with a prefix gives
            // ":*AB".
            if (item.weight & 8) out += 'A';
            if (item.weight & 4) out += 'B';
            if (item.weight & 2) out += 'C';
            if (item.weight & 1) out += 'D';
        }
        return {};
    }
    const int own = priority(item);
    if (item.op == 1) {
        if (own < parent) out += "( ";
        out += '!';
        // Passing the priority of not makes any binary operator below it add its own parentheses,
        // as in !( 'a' & 'b' ).
        if (auto done = infix(items, at, own, false, out, depth + 1); !done) return done;
        if (own < parent) out += " )";
        return {};
    }
    // Looser operators need parentheses under a tighter one. Equal priority needs none, except for
    // a phrase on the right of a phrase, where grouping changes the meaning: 'a' <-> ( 'b' <-> 'c'
    // ).
    const bool parenthesis = own < parent || (item.op == 4 && right_of_phrase);
    if (parenthesis) out += "( ";
    // The right operand comes first in the items but last in the text, so it is written to a
    // string of its own and appended after the operator. The items and, 'b', 'a' thus become 'a' &
    // 'b'.
    std::string right;
    if (auto done = infix(items, at, own, item.op == 4, right, depth + 1); !done) return done;
    if (auto done = infix(items, at, own, false, out, depth + 1); !done) return done;
    switch (item.op) {
        case 2:
            out += " & ";
            break;
        case 3:
            out += " | ";
            break;
        // Only a phrase gets here, as not has returned above and tsquery_text admits no other op.
        // Distance 1 has the short form <->, while 3 is written <3>.
        default:
            out += item.distance == 1 ? std::string(" <-> ") : fmt::format(" <{}> ", item.distance);
    }
    out += right;
    if (parenthesis) out += " )";
    return {};
}

Decoded<std::string> tsquery_text(std::string_view bytes) {
    Reader reader(bytes, "tsquery");
    VELMO_READ(count, reader.signed_number(4));
    std::vector<QueryItem> items;
    for (std::int64_t i = 0; i < count; ++i) {
        VELMO_READ(type, reader.unsigned_number(1));
        QueryItem item;
        if (type == 1) {
            item.operand = true;
            VELMO_READ(weight, reader.unsigned_number(1));
            VELMO_READ(prefix, reader.unsigned_number(1));
            VELMO_READ(text, reader.c_string());
            item.weight = static_cast<std::uint8_t>(weight);
            item.prefix = prefix != 0;
            item.text = text;
        } else if (type == 2) {
            VELMO_READ(op, reader.unsigned_number(1));
            // This range check is also what keeps the table lookup in priority within bounds.
            if (op < 1 || op > 4) return std::unexpected(reader.error());
            item.op = static_cast<std::uint8_t>(op);
            if (op == 4) {
                VELMO_READ(distance, reader.signed_number(2));
                item.distance = distance;
            }
        } else {
            return std::unexpected(reader.error());
        }
        items.push_back(item);
    }
    if (!reader.done()) return std::unexpected(reader.error());
    std::string out;
    // An empty query is valid and has an empty text; infix would report it as an error.
    if (items.empty()) return out;
    std::size_t at = 0;
    // Every real priority is above -1, so the outermost operator never gets parentheses.
    if (auto done = infix(items, at, -1, false, out, 0); !done)
        return std::unexpected(done.error());
    // Items left over mean that they did not form a single tree.
    if (at != items.size()) return std::unexpected(reader.error());
    return out;
}

// Both snapshot types share this layout. Bounds 10 and 20 with the ids 10 and 14 give
// "10:20:10,14"; with no ids the second colon still stands, as in "10:20:".
Decoded<std::string> snapshot_text(std::string_view bytes, std::string_view type) {
    Reader reader(bytes, type);
    VELMO_READ(count, reader.signed_number(4));
    VELMO_READ(low, reader.signed_number(8));
    VELMO_READ(high, reader.signed_number(8));
    std::string out = fmt::format("{}:{}:", low, high);
    for (std::int64_t i = 0; i < count; ++i) {
        VELMO_READ(xid, reader.signed_number(8));
        out += fmt::format("{}{}", i ? "," : "", xid);
    }
    return out;
}

}  // namespace

// An empty optional means that the type is not one of these and the caller has to look elsewhere,
// while a failed read returns a filled optional holding the error.
std::optional<Decoded<std::string>> builtin_text(Oid oid, std::string_view bytes) {
    for (const Oid reg : kRegTypes) {
        if (oid != reg) continue;
        Reader reader(bytes, "oid alias");
        // The alias is written as its number, not as the name of the object, since a name would
        // take a catalog lookup.
        VELMO_READ(value, reader.unsigned_number(4));
        return std::to_string(value);
    }
    switch (oid) {
        case kXid8: {
            Reader reader(bytes, "xid8");
            VELMO_READ(value, reader.unsigned_number(8));
            return std::to_string(value);
        }
        case kPgLsn: {
            Reader reader(bytes, "pg_lsn");
            VELMO_READ(value, reader.unsigned_number(8));
            // The two 32-bit halves are written in hexadecimal without padding: 0x1000000A0
            // becomes "1/A0".
            return fmt::format("{:X}/{:X}", value >> 32, value & 0xffffffffu);
        }
        case kTid: {
            Reader reader(bytes, "tid");
            VELMO_READ(block, reader.unsigned_number(4));
            VELMO_READ(offset, reader.unsigned_number(2));
            return fmt::format("({},{})", block, offset);
        }
        case kMacaddr:
            return mac_text(bytes, 6, "macaddr");
        case kMacaddr8:
            return mac_text(bytes, 8, "macaddr8");
        case kLine: {
            Reader reader(bytes, "line");
            VELMO_READ(a, reader.float8());
            VELMO_READ(b, reader.float8());
            VELMO_READ(c, reader.float8());
            // Doubled braces are literal ones in a format string, so the result looks like
            // "{1,-1,0}".
            return fmt::format("{{{},{},{}}}", float8_text(a), float8_text(b), float8_text(c));
        }
        case kLseg: {
            Reader reader(bytes, "lseg");
            return points_text(reader, 2, '[', ']');
        }
        case kBox: {
            Reader reader(bytes, "box");
            auto text = points_text(reader, 2, '(', ')');
            if (!text) return text;
            // A box has no brackets around its pair of points, so the outer ones that points_text
            // adds are cut off: "((3,4),(1,2))" becomes "(3,4),(1,2)".
            return text->substr(1, text->size() - 2);
        }
        case kPath: {
            Reader reader(bytes, "path");
            VELMO_READ(closed, reader.unsigned_number(1));
            VELMO_READ(count, reader.signed_number(4));
            // The brackets carry the flag into the text: round for a closed path, square for an
            // open one.
            return closed != 0 ? points_text(reader, count, '(', ')')
                               : points_text(reader, count, '[', ']');
        }
        case kPolygon: {
            Reader reader(bytes, "polygon");
            VELMO_READ(count, reader.signed_number(4));
            return points_text(reader, count, '(', ')');
        }
        case kCircle: {
            Reader reader(bytes, "circle");
            VELMO_READ(x, reader.float8());
            VELMO_READ(y, reader.float8());
            VELMO_READ(r, reader.float8());
            return fmt::format("<({},{}),{}>", float8_text(x), float8_text(y), float8_text(r));
        }
        case kTsvector:
            return tsvector_text(bytes);
        case kTsquery:
            return tsquery_text(bytes);
        case kJsonpath: {
            Reader reader(bytes, "jsonpath");
            VELMO_READ(version, reader.unsigned_number(1));
            // The text is preceded by a format version, and only version 1 is understood.
            if (version != 1) return std::unexpected(reader.error());
            VELMO_READ(text, reader.rest());
            if (!lib::is_valid_utf8(text))
                return std::unexpected(DecodeError{"invalid utf-8 sequence in value"});
            return std::string(text);
        }
        case kTxidSnapshot:
            return snapshot_text(bytes, "txid_snapshot");
        case kPgSnapshot:
            return snapshot_text(bytes, "pg_snapshot");
        default:
            return std::nullopt;
    }
}

// The OID of an extension's type is assigned when the extension is created and differs between
// databases, hence the match by name. The results follow the same convention as builtin_text.
std::optional<Decoded<std::string>> extension_text(std::string_view type_name,
                                                   std::string_view bytes) {
    if (type_name == "ltree" || type_name == "lquery" || type_name == "ltxtquery") {
        // A version byte, then the text.
        Reader reader(bytes, type_name);
        VELMO_READ(version, reader.unsigned_number(1));
        if (version != 1) return std::unexpected(reader.error());
        VELMO_READ(text, reader.rest());
        if (!lib::is_valid_utf8(text))
            return std::unexpected(DecodeError{"invalid utf-8 sequence in value"});
        return std::string(text);
    }
    if (type_name != "hstore") return std::nullopt;
    Reader reader(bytes, type_name);
    VELMO_READ(count, reader.signed_number(4));
    std::string out;
    // Here a quote or backslash is escaped with a backslash, not doubled as in a lexeme.
    const auto quoted = [&](std::string_view text) {
        out += '"';
        for (const char c : text) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    };
    for (std::int64_t i = 0; i < count; ++i) {
        VELMO_READ(key_length, reader.signed_number(4));
        // A key cannot be NULL, so a negative length is an error here, while for a value it is the
        // mark of NULL.
        if (key_length < 0) return std::unexpected(reader.error());
        VELMO_READ(key, reader.take(static_cast<std::size_t>(key_length)));
        VELMO_READ(value_length, reader.signed_number(4));
        if (i) out += ", ";
        quoted(key);
        out += "=>";
        if (value_length < 0) {
            // Written without quotes, which tells it apart from the four-letter string "NULL".
            out += "NULL";
            continue;
        }
        VELMO_READ(value, reader.take(static_cast<std::size_t>(value_length)));
        quoted(value);
    }
    // One check covers all keys and values: the added characters are ASCII, so they can neither
    // complete a broken sequence nor break a good one.
    if (!reader.done() || !lib::is_valid_utf8(out)) return std::unexpected(reader.error());
    return out;
}

}  // namespace velmo::db::postgres::value
