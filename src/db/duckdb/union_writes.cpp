/*
 * Splits the text of a DuckDB UNION type into its members and tells which cell kinds a member's
 * values can read as. union_members cuts the list at its outer commas and has member_name part
 * each piece into name and type; those type texts are what member_reads_as takes. The write check
 * refuses a value unless exactly one member fits its kind, so the answers here decide which writes
 * go ahead. The functions keep no state.
 */
#include "db/duckdb/union_writes.h"

#include "lib/ascii_case.h"

namespace velmo::db::duckdb {
namespace {

using driver::CellKind;

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// A member's name: a word, or a double-quoted name with "" for a quote.
std::optional<std::pair<std::string, std::string_view>> member_name(std::string_view text) {
    text = trimmed(text);
    std::string name;
    if (text.starts_with('"')) {
        std::size_t i = 1;
        for (; i < text.size(); ++i) {
            if (text[i] != '"') {
                name += text[i];
                continue;
            }
            // A doubled quote stands for one quote and both bytes are consumed: "a""b" INTEGER
            // gives the name a"b and the type INTEGER.
            if (i + 1 < text.size() && text[i + 1] == '"') {
                name += '"';
                ++i;
                continue;
            }
            break;
        }
        // The closing quote was never found, so there is no point at which the type could begin.
        if (i >= text.size()) return std::nullopt;
        return std::pair{name, trimmed(text.substr(i + 1))};
    }
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    return std::pair{std::string(text.substr(0, space)), trimmed(text.substr(space + 1))};
}

// Compares whole names, so INTEGER[] is not INTEGER and ends up among the types that read as text.
bool is_one_of(std::string_view type, std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names)
        if (lib::ascii_iequal(type, name)) return true;
    return false;
}

}  // namespace

std::optional<std::vector<UnionMember>> union_members(std::string_view type) {
    type = trimmed(type);
    if (type.size() < 7 || !lib::ascii_iequal(type.substr(0, 6), "UNION(") || type.back() != ')')
        return std::nullopt;
    const std::string_view inner = type.substr(6, type.size() - 7);
    std::vector<UnionMember> members;
    int depth = 0;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= inner.size(); ++i) {
        // A pretended comma one past the end closes the last member. With "num INTEGER, str
        // VARCHAR" the cuts fall at 11 and at 24, the length of the text.
        const char c = i < inner.size() ? inner[i] : ',';
        // A doubled quote inside a name flips this twice and leaves it as it was, so commas and
        // brackets in quoted names are passed over.
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '(' || c == '[') ++depth;
        if (c == ')' || c == ']') --depth;
        // Only a comma outside brackets separates members; the one in DECIMAL(18,3) is met at
        // depth 1 and skipped.
        if (c != ',' || depth != 0) continue;
        auto named = member_name(inner.substr(start, i - start));
        if (!named || named->second.empty()) return std::nullopt;
        members.push_back({std::move(named->first), std::string(named->second)});
        start = i + 1;
    }
    if (quoted || depth != 0 || members.empty()) return std::nullopt;
    return members;
}

bool member_reads_as(std::string_view member_type, CellKind kind) {
    const std::string_view type = trimmed(member_type);
    const bool whole = is_one_of(type, {"TINYINT", "SMALLINT", "INTEGER", "BIGINT", "UTINYINT",
                                        "USMALLINT", "UINTEGER", "UBIGINT"});
    // A 128-bit value reads as a number where it fits 64 bits, else as its digits.
    const bool wide = is_one_of(type, {"HUGEINT", "UHUGEINT"});
    const bool floating = is_one_of(type, {"FLOAT", "DOUBLE"});
    // The four-letter prefix takes in TIMESTAMP and its variants along with TIME.
    const bool moment =
        lib::ascii_iequal(type.substr(0, 4), "TIME") || lib::ascii_iequal(type, "DATE");
    const bool blob = lib::ascii_iequal(type, "BLOB");
    switch (kind) {
        case CellKind::Int:
        case CellKind::UInt:
            return whole || wide;
        case CellKind::Float:
            return floating;
        case CellKind::DateTime:
            return moment;
        case CellKind::Bytes:
            // DuckDB keeps its texts UTF-8: only a blob reads as bytes.
            return blob;
        case CellKind::Text:
        // HUGEINT fits both integers and text, so in UNION(a HUGEINT, b VARCHAR) a text value has
        // two candidates, while an integer has only a.
        case CellKind::Bson:
            // Every other type reads as its text (a decimal, a list, an enum, a UUID ...).
            return wide || !(whole || floating || moment || blob);
        case CellKind::Null:
            return false;
    }
    return true;
}

}  // namespace velmo::db::duckdb
