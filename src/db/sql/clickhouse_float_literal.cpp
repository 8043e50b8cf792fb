#include "db/sql/clickhouse_float_literal.h"

#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <vector>

#include "db/driver/clickhouse_version.h"
#include "db/driver/driver.h"
#include "db/driver/version_at_connect.h"
#include "db/sql/sql_literal.h"

namespace velmo::db::sql {

namespace {

// The arguments of a type such as Tuple(a Float64, Array(String)), their names left out.
std::vector<std::string_view> type_arguments(std::string_view type) {
    std::vector<std::string_view> out;
    const std::size_t open = type.find('(');
    if (open == std::string_view::npos || !type.ends_with(')')) return out;
    const std::string_view inside = type.substr(open + 1, type.size() - open - 2);
    int depth = 0;
    bool quoted = false;
    std::size_t start = 0;
    std::optional<std::size_t> space;  // the first space outside parentheses: after a name
    const auto push = [&](std::size_t end) {
        std::string_view argument = inside.substr(start, end - start);
        while (argument.starts_with(' ')) argument.remove_prefix(1);
        if (space && *space > start && *space < end)
            argument = inside.substr(*space + 1, end - *space - 1);
        while (argument.starts_with(' ')) argument.remove_prefix(1);
        while (argument.ends_with(' ')) argument.remove_suffix(1);
        out.push_back(argument);
        space.reset();
    };
    for (std::size_t i = 0; i < inside.size(); ++i) {
        const char c = inside[i];
        if (quoted) {
            if (c == '\\')
                ++i;
            else if (c == '\'')
                quoted = false;
        } else if (c == '\'') {
            quoted = true;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (c == ',' && depth == 0) {
            push(i);
            start = i + 1;
        } else if (c == ' ' && depth == 0 && !space && i > start &&
                   inside.substr(start, i - start).find_first_not_of(' ') != std::string::npos) {
            space = i;
        }
    }
    push(inside.size());
    return out;
}

std::optional<std::string> bytes_of(std::string_view bare, std::string_view text) {
    std::uint64_t bits = 0;
    std::size_t size = 8;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    if (bare == "Float32") {
        float value = 0;
        const auto read = std::from_chars(begin, end, value);
        if (read.ec != std::errc{} || read.ptr != end) return std::nullopt;
        bits = std::bit_cast<std::uint32_t>(value);
        size = 4;
    } else {
        double value = 0;
        const auto read = std::from_chars(begin, end, value);
        if (read.ec != std::errc{} || read.ptr != end) return std::nullopt;
        bits = std::bit_cast<std::uint64_t>(value);
    }
    std::string hex;
    for (std::size_t i = 0; i < size; ++i) hex += fmt::format("{:02X}", (bits >> (8 * i)) & 0xFF);
    return fmt::format("reinterpretAs{}(unhex('{}'))", bare, hex);
}

bool is_nullable(std::string_view type) {
    return type.starts_with("Nullable(") || type.starts_with("LowCardinality(Nullable(");
}

// Copies a composite literal as the server writes it, rewriting its float members.
class FloatRewriter {
  public:
    explicit FloatRewriter(std::string_view text) : text_(text) {}

    bool value(std::string_view type) {
        spaces();
        if (text_.substr(at_).starts_with("NULL")) {
            out_ += "NULL";
            at_ += 4;
            return true;
        }
        const std::string_view bare = clickhouse_bare_type(type);
        if (bare == "Float32" || bare == "Float64") {
            // The old server stores a float expression into a LowCardinality Float32 as garbage
            // (0.1 as -1.08e-19): such a value keeps its text, which it reads nearly right. A
            // LowCardinality Float64 it stores exactly.
            if (bare == "Float32" && type.find("LowCardinality") != std::string_view::npos)
                return false;
            const std::size_t start = at_;
            while (at_ < text_.size() && is_clickhouse_word_char(text_[at_])) ++at_;
            const auto bytes = bytes_of(bare, text_.substr(start, at_ - start));
            if (!bytes) return false;
            out_ += is_nullable(type) ? "toNullable(" + *bytes + ")" : *bytes;
            changed_ = true;
            return true;
        }
        const auto arguments = type_arguments(bare);
        if (bare.starts_with("Array(") && arguments.size() == 1)
            return sequence('[', ']', "[", [&](std::size_t) { return arguments[0]; });
        // As a call: a VALUES row whose tuple literal the old server began to read as one and
        // then read as an expression it stored with a member too many ("Sizes of columns
        // doesn't match"); and one member in parentheses is no tuple.
        if (bare.starts_with("Tuple(") && !arguments.empty())
            return sequence('(', ')', "tuple(", [&](std::size_t i) {
                return i < arguments.size() ? arguments[i] : std::string_view{};
            });
        if (bare.starts_with("Map(") && arguments.size() == 2)
            return sequence('{', '}', "{", [&](std::size_t i) { return arguments[i % 2]; });
        return verbatim();
    }

    bool changed() const { return changed_; }
    bool at_end() {
        spaces();
        return at_ == text_.size();
    }
    std::string take() { return std::move(out_); }

  private:
    void spaces() {
        while (at_ < text_.size() && text_[at_] == ' ') out_ += text_[at_++];
    }

    // `c` next, written as `as` (itself by default).
    bool take_char(char c, std::string_view as = {}) {
        spaces();
        if (at_ >= text_.size() || text_[at_] != c) return false;
        if (as.empty())
            out_ += c;
        else
            out_ += as;
        ++at_;
        return true;
    }

    // Members between `open` (written as `head`) and `close`, separated by commas (a Map's pairs
    // by a colon too), the i-th of the type `member(i)`; an empty type is a member too many.
    template <typename Member>
    bool sequence(char open, char close, std::string_view head, Member member) {
        if (!take_char(open, head)) return false;
        spaces();
        if (take_char(close)) return true;
        for (std::size_t i = 0;; ++i) {
            const std::string_view type = member(i);
            if (type.empty() || !value(type)) return false;
            if (take_char(close)) return true;
            if (!take_char(open == '{' && i % 2 == 0 ? ':' : ',')) return false;
        }
    }

    // A value of a type without floats: a quoted text, a bracketed value or a word.
    bool verbatim() {
        spaces();
        const std::size_t start = at_;
        int depth = 0;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '\'') {
                // A doubled quote inside the text is one quote, as the server reads it.
                do {
                    for (++at_; at_ < text_.size() && text_[at_] != '\''; ++at_)
                        if (text_[at_] == '\\') ++at_;
                    if (at_ >= text_.size()) return false;
                    ++at_;
                } while (at_ < text_.size() && text_[at_] == '\'');
            } else if (c == '[' || c == '(' || c == '{') {
                ++depth;
                ++at_;
            } else if (c == ']' || c == ')' || c == '}') {
                if (depth == 0) break;
                --depth;
                ++at_;
            } else if ((c == ',' || c == ':' || c == ' ') && depth == 0) {
                break;
            } else {
                ++at_;
            }
            if (depth == 0 && at_ > start && !is_clickhouse_word_char(text_[at_ - 1])) break;
        }
        if (at_ == start) return false;
        out_ += text_.substr(start, at_ - start);
        return true;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::string out_;
    bool changed_ = false;
};

}  // namespace

bool clickhouse_holds_low_cardinality_float32(std::string_view type) {
    return type.find("LowCardinality(Float32)") != std::string_view::npos ||
           type.find("LowCardinality(Nullable(Float32))") != std::string_view::npos;
}

std::string clickhouse_without_low_cardinality(std::string_view type) {
    constexpr std::string_view kOpen = "LowCardinality(";
    std::string out;
    std::vector<bool> wrapper;  // per open parenthesis: whether it opened a LowCardinality
    for (std::size_t i = 0; i < type.size(); ++i) {
        if (type[i] == '\'') {
            // A quoted name (an Enum's) goes as it stands, its parentheses too.
            const std::size_t start = i++;
            while (i < type.size() && type[i] != '\'') i += type[i] == '\\' ? 2 : 1;
            out += type.substr(start, i + 1 - start);
        } else if (type.substr(i).starts_with(kOpen)) {
            wrapper.push_back(true);
            i += kOpen.size() - 1;
        } else if (type[i] == '(') {
            wrapper.push_back(false);
            out += '(';
        } else if (type[i] == ')' && !wrapper.empty()) {
            if (!wrapper.back()) out += ')';
            wrapper.pop_back();
        } else {
            out += type[i];
        }
    }
    return out;
}

std::string clickhouse_union_rows_head(std::size_t columns) {
    std::string out = " SELECT ";
    for (std::size_t c = 0; c < columns; ++c) out += (c ? ", _c" : "_c") + std::to_string(c);
    return out + " FROM (";
}

std::string clickhouse_union_row_start(std::size_t place) {
    return "SELECT " + std::to_string(place) + " AS _r, ";
}

std::string clickhouse_union_value_name(std::size_t column) {
    return " AS _c" + std::to_string(column);
}

bool clickhouse_reads_float_text_inexactly(std::string_view server_version) {
    // The cut-over of query parameters, the first version the driver treats as current.
    return driver::clickhouse_before_20_1(server_version);
}

bool clickhouse_floats_as_bytes(const driver::Driver& driver) {
    if (driver.dialect() != driver::kDialectClickHouse) return false;
    const auto* known = driver.extension<driver::VersionAtConnect>();
    return known && clickhouse_reads_float_text_inexactly(known->version_at_connect());
}

std::optional<std::string> clickhouse_float_bytes_literal(std::string_view type,
                                                          std::string_view text) {
    if (type.find("Float") == std::string_view::npos) return std::nullopt;
    // Only a literal's words are copied: a composite text of anything else (a call, a
    // subquery) is no value, and a scalar float must be a number.
    if (is_clickhouse_composite_type(type) && !is_clickhouse_composite_literal(text))
        return std::nullopt;
    FloatRewriter rewriter(text);
    if (!rewriter.value(type) || !rewriter.at_end() || !rewriter.changed()) return std::nullopt;
    return rewriter.take();
}

}  // namespace velmo::db::sql
