#include "db/mongo/shell/value_reader.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>

#include "db/mongo/shell/chars.h"
#include "db/mongo/shell/constructors.h"
#include "db/mongo/shell/extended_json_forms.h"
#include "lib/utf8.h"
#include "lib/white_space.h"

namespace velmo::db::mongo::shell {

namespace {

// Positions are bytes while reading; the entry points turn them into character positions.
struct Failure {
    std::string message;
    std::size_t byte = 0;
};

template <class T>
using Read = std::expected<T, Failure>;

std::unexpected<Failure> fail(std::string message, std::size_t byte) {
    return std::unexpected(Failure{std::move(message), byte});
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Whether a decimal text that from_chars found out of range is too large (else too small): the
// power of ten of its leading digit decides.
bool overflows(std::string_view body) {
    long exponent = 0;
    const auto e = body.find_first_of("eE");
    if (e != std::string_view::npos) {
        auto digits = body.substr(e + 1);
        if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
        if (ec == std::errc::result_out_of_range) return digits[0] != '-';
        body = body.substr(0, e);
    }
    const auto point = std::min(body.find('.'), body.size());
    const auto first = body.find_first_not_of("0.");
    if (first == std::string_view::npos) return false;
    const long lead = first < point ? static_cast<long>(point - first) - 1
                                    : -static_cast<long>(first - point);
    return exponent + lead > 0;
}

class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::size_t position() const { return pos_; }
    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    void advance() { ++pos_; }

    Read<void> skip_trivia() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
                ++pos_;
                continue;
            }
            if (const auto n = lib::white_space_length_at(text_, pos_)) {
                pos_ += n;
                continue;
            }
            if (c == '/' && pos_ + 1 < text_.size()) {
                if (text_[pos_ + 1] == '/') {
                    const auto line_feed = text_.find('\n', pos_ + 2);
                    pos_ = line_feed == std::string_view::npos ? text_.size() : line_feed;
                    continue;
                }
                if (text_[pos_ + 1] == '*') {
                    const auto close = text_.find("*/", pos_ + 2);
                    if (close == std::string_view::npos) return fail("Unterminated comment", pos_);
                    pos_ = close + 2;
                    continue;
                }
            }
            break;
        }
        return {};
    }

    Read<void> expect(char c) {
        if (auto r = skip_trivia(); !r) return r;
        if (peek() != c) return fail(fmt::format("Expected `{}`", c), pos_);
        ++pos_;
        return {};
    }

    Read<Value> value() {
        if (auto r = skip_trivia(); !r) return std::unexpected(std::move(r.error()));
        if (depth_ >= kMaxNestingDepth)
            return fail(fmt::format("Nesting deeper than {} levels", kMaxNestingDepth), pos_);
        ++depth_;
        auto result = value_here();
        --depth_;
        return result;
    }

  private:
    Read<Value> value_here() {
        if (at_end()) return fail("Expected value", pos_);
        const char c = text_[pos_];
        switch (c) {
            case ')':
            case ',':
            case ']':
            case '}':
                return fail("Expected value", pos_);
            case '\'':
            case '"': {
                auto text = string();
                if (!text) return std::unexpected(std::move(text.error()));
                return Value::from_utf8(*text);
            }
            case '[':
                return array();
            case '{':
                return document();
            case '/':
                return regex();
            default:
                break;
        }
        if (c == '+' || c == '-' || c == '.' || is_digit(c)) return number();
        if (word_starts_at(text_, pos_)) return word_value();
        const auto ch = decode_char(text_, pos_);
        return fail(fmt::format("Unrecognized character `{}`",
                                text_.substr(pos_, std::max<std::size_t>(ch.length, 1))),
                    pos_);
    }

    Read<Value> number() {
        const auto start = pos_;
        bool negative = false;
        if (peek() == '+' || peek() == '-') {
            negative = peek() == '-';
            ++pos_;
            if (word_starts_at(text_, pos_)) {
                const auto n = word_length(text_, pos_);
                const auto word = text_.substr(pos_, n);
                pos_ += n;
                if (word != "Infinity") return fail("Invalid number", start);
                return Value::from_double(negative ? -std::numeric_limits<double>::infinity()
                                                   : std::numeric_limits<double>::infinity());
            }
        }
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (is_ascii_letter(c) || is_digit(c) || c == '.' || c == '_') {
                ++pos_;
            } else if ((c == '+' || c == '-') && (text_[pos_ - 1] == 'e' || text_[pos_ - 1] == 'E')) {
                ++pos_;
            } else {
                break;
            }
        }
        const auto raw = text_.substr(start, pos_ - start);
        std::string token;
        token.reserve(raw.size());
        for (const char c : raw)
            if (c != '_') token.push_back(c);
        std::string_view body(token);
        if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
        const auto invalid = [&] { return fail(fmt::format("Invalid number `{}`", raw), start); };
        const auto integer = [](std::int64_t n) {
            if (n >= std::numeric_limits<std::int32_t>::min() &&
                n <= std::numeric_limits<std::int32_t>::max())
                return Value::from_int32(static_cast<std::int32_t>(n));
            return Value::from_int64(n);
        };
        if (body.size() >= 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
            const auto digits = body.substr(2);
            std::int64_t n = 0;
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n, 16);
            if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
                return invalid();
            return integer(negative ? -n : n);
        }
        if (body.find_first_of(".eE") != std::string_view::npos) {
            double d = 0;
            const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), d);
            if (end != body.data() + body.size() || body.empty() || body[0] == '-' || body[0] == '+')
                return invalid();
            if (ec == std::errc::result_out_of_range) {
                d = overflows(body) ? std::numeric_limits<double>::infinity() : 0.0;
            } else if (ec != std::errc()) {
                return invalid();
            }
            return Value::from_double(negative ? -d : d);
        }
        // Read with the sign, so that the most negative 64-bit integer fits.
        std::string_view signed_text(token);
        if (!signed_text.empty() && signed_text[0] == '+') signed_text.remove_prefix(1);
        std::int64_t n = 0;
        const auto [end, ec] =
            std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), n);
        if (body.empty() || body[0] == '-' || body[0] == '+' || ec != std::errc() ||
            end != signed_text.data() + signed_text.size())
            return invalid();
        return integer(n);
    }

    Read<std::string> string() {
        const auto open = pos_;
        const char quote = text_[pos_++];
        std::string out;
        for (;;) {
            const auto stop = text_.find_first_of(quote == '\'' ? "'\\" : "\"\\", pos_);
            if (stop == std::string_view::npos) return fail("Unterminated string", open);
            out.append(text_.substr(pos_, stop - pos_));
            pos_ = stop;
            if (text_[pos_] == quote) {
                ++pos_;
                return out;
            }
            ++pos_;  // the backslash
            if (at_end()) return fail("Incomplete escape sequence", pos_);
            const char c = text_[pos_];
            switch (c) {
                case '0': out.push_back('\0'); ++pos_; break;
                case 'b': out.push_back('\b'); ++pos_; break;
                case 'f': out.push_back('\f'); ++pos_; break;
                case 'n': out.push_back('\n'); ++pos_; break;
                case 'r': out.push_back('\r'); ++pos_; break;
                case 't': out.push_back('\t'); ++pos_; break;
                case 'u': {
                    ++pos_;
                    auto unit = hex4();
                    if (!unit) return std::unexpected(std::move(unit.error()));
                    char32_t code = *unit;
                    if (code >= 0xD800 && code <= 0xDBFF && pos_ + 1 < text_.size() &&
                        text_[pos_] == '\\' && text_[pos_ + 1] == 'u') {
                        pos_ += 2;
                        auto low = hex4();
                        if (!low) return std::unexpected(std::move(low.error()));
                        if (*low < 0xDC00 || *low > 0xDFFF) return fail("Invalid \\u escape", pos_);
                        code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
                    } else if (code >= 0xD800 && code <= 0xDFFF) {
                        return fail("Invalid \\u escape", pos_);
                    }
                    append_utf8(out, code);
                    break;
                }
                default: {
                    // Any other escaped character stands for itself.
                    const auto ch = decode_char(text_, pos_);
                    const auto n = std::max<std::size_t>(ch.length, 1);
                    out.append(text_.substr(pos_, n));
                    pos_ += n;
                    break;
                }
            }
        }
    }

    Read<char32_t> hex4() {
        const auto first = pos_;
        if (pos_ + 4 > text_.size()) return fail("Expected 4 hex digits after \\u", first);
        char32_t unit = 0;
        for (std::size_t i = 0; i < 4; ++i)
            if (static_cast<unsigned char>(text_[pos_ + i]) >= 0x80)
                return fail("Expected 4 hex digits after \\u", first);
        for (std::size_t i = 0; i < 4; ++i) {
            const int d = hex_digit(text_[pos_ + i]);
            if (d < 0) return fail("Invalid \\u escape", first);
            unit = unit * 16 + static_cast<char32_t>(d);
        }
        pos_ += 4;
        return unit;
    }

    Read<Value> regex() {
        const auto open = pos_++;
        std::string pattern;
        bool in_class = false;
        for (;;) {
            if (at_end()) return fail("Unterminated regular expression", open);
            const char c = text_[pos_];
            if (c == '\\' && pos_ + 1 < text_.size()) {
                if (text_[pos_ + 1] != '/') pattern.push_back('\\');
                pattern.push_back(text_[pos_ + 1]);
                pos_ += 2;
                continue;
            }
            ++pos_;
            if (c == '/' && !in_class) break;
            if (c == '[') in_class = true;
            if (c == ']') in_class = false;
            pattern.push_back(c);
        }
        const auto flags_start = pos_;
        while (pos_ < text_.size() && is_ascii_letter(text_[pos_])) ++pos_;
        if (pattern.find('\0') != std::string::npos)
            return fail("A regular expression cannot hold a NUL character", open);
        return make_regex(pattern, text_.substr(flags_start, pos_ - flags_start));
    }

    Read<Value> array() {
        ++pos_;
        bson_t* out = bson_new();
        const Owned guard(out);
        std::uint32_t index = 0;
        for (;;) {
            if (auto r = skip_trivia(); !r) return std::unexpected(std::move(r.error()));
            if (peek() == ']') {
                ++pos_;
                return adopt_container(out, BSON_TYPE_ARRAY);
            }
            const auto at = pos_;
            auto element = value();
            if (!element) return element;
            char key[16];
            const char* key_text = nullptr;
            const auto key_length = bson_uint32_to_string(index++, &key_text, key, sizeof key);
            if (!bson_append_value(out, key_text, static_cast<int>(key_length), &element->raw()))
                return fail("The array is too large for a BSON document", at);
            if (auto r = skip_trivia(); !r) return std::unexpected(std::move(r.error()));
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (auto r = expect(']'); !r) return std::unexpected(std::move(r.error()));
            return adopt_container(out, BSON_TYPE_ARRAY);
        }
    }

    Read<Value> document() {
        const auto open = pos_++;
        std::vector<std::pair<std::string, Value>> fields;
        // Names already seen, once a document has enough fields for a linear search to cost.
        std::unordered_map<std::string_view, std::size_t> index;
        for (;;) {
            if (auto r = skip_trivia(); !r) return std::unexpected(std::move(r.error()));
            if (at_end()) return fail("Expected field name", pos_);
            const char c = peek();
            if (c == '}') {
                ++pos_;
                break;
            }
            const auto name_at = pos_;
            std::string name;
            if (c == '\'' || c == '"') {
                auto text = string();
                if (!text) return std::unexpected(std::move(text.error()));
                name = std::move(*text);
            } else if (word_starts_at(text_, pos_)) {
                const auto n = word_length(text_, pos_);
                name.assign(text_.substr(pos_, n));
                pos_ += n;
            } else {
                return fail("Expected field name", pos_);
            }
            if (name.find('\0') != std::string::npos)
                return fail("A field name cannot hold a NUL character", name_at);
            if (auto r = expect(':'); !r) return std::unexpected(std::move(r.error()));
            auto field_value = value();
            if (!field_value) return field_value;
            insert_field(fields, index, std::move(name), std::move(*field_value));
            if (auto r = skip_trivia(); !r) return std::unexpected(std::move(r.error()));
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (auto r = expect('}'); !r) return std::unexpected(std::move(r.error()));
            break;
        }
        if (fields.size() == 1 && fields[0].first.starts_with('$')) {
            if (auto form = extended_json_form(fields[0].first, fields[0].second)) {
                if (!*form) return fail(std::move(form->error()), open);
                return std::move(**form);
            }
        }
        bson_t* out = bson_new();
        const Owned guard(out);
        for (const auto& [name, field_value] : fields)
            if (!bson_append_value(out, name.data(), static_cast<int>(name.size()), &field_value.raw()))
                return fail("The document is too large for BSON", open);
        return adopt_container(out, BSON_TYPE_DOCUMENT);
    }

    // A repeated name keeps its first place and takes the new value.
    static void insert_field(std::vector<std::pair<std::string, Value>>& fields,
                             std::unordered_map<std::string_view, std::size_t>& index,
                             std::string name, Value value) {
        constexpr std::size_t kLinear = 16;
        if (fields.size() < kLinear) {
            for (auto& field : fields) {
                if (field.first == name) {
                    field.second = std::move(value);
                    return;
                }
            }
        } else {
            if (index.empty()) {
                // std::string keys of a reserved vector may move: index built once they settle.
                for (std::size_t i = 0; i < fields.size(); ++i) index.emplace(fields[i].first, i);
            }
            if (const auto it = index.find(name); it != index.end()) {
                fields[it->second].second = std::move(value);
                return;
            }
        }
        const bool indexed = !index.empty();
        const auto before = fields.capacity();
        fields.emplace_back(std::move(name), std::move(value));
        if (indexed) {
            if (fields.capacity() != before) {
                index.clear();
                for (std::size_t i = 0; i < fields.size(); ++i) index.emplace(fields[i].first, i);
            } else {
                index.emplace(fields.back().first, fields.size() - 1);
            }
        }
    }

    Read<Value> word_value() {
        auto start = pos_;
        auto n = word_length(text_, pos_);
        std::string_view word = text_.substr(pos_, n);
        pos_ += n;
        if (word == "new") {
            if (auto r = skip_trivia(); !r) return std::unexpected(std::move(r.error()));
            if (!word_starts_at(text_, pos_))
                return fail("Expected constructor name after `new`", pos_);
            n = word_length(text_, pos_);
            word = text_.substr(pos_, n);
            pos_ += n;
        }
        if (word == "NaN") return Value::from_double(std::numeric_limits<double>::quiet_NaN());
        if (word == "Infinity") return Value::from_double(std::numeric_limits<double>::infinity());
        if (word == "true") return Value::from_bool(true);
        if (word == "false") return Value::from_bool(false);
        if (word == "null") return Value::of_type(BSON_TYPE_NULL);
        if (word == "undefined") return Value::of_type(BSON_TYPE_UNDEFINED);
        if (auto r = skip_trivia(); !r) return std::unexpected(std::move(r.error()));
        if (peek() != '(')
            return fail(fmt::format("Unrecognized value `{}` (strings must be quoted)", word), start);
        ++pos_;
        std::vector<Value> arguments;
        for (;;) {
            if (auto r = skip_trivia(); !r) return std::unexpected(std::move(r.error()));
            if (peek() == ')') {
                ++pos_;
                break;
            }
            auto argument = value();
            if (!argument) return argument;
            arguments.push_back(std::move(*argument));
            if (auto r = skip_trivia(); !r) return std::unexpected(std::move(r.error()));
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (auto r = expect(')'); !r) return std::unexpected(std::move(r.error()));
            break;
        }
        auto built = build_constructor(word, arguments);
        if (!built) return fail(std::move(built.error()), start);
        return std::move(*built);
    }

    // Frees a document being built unless it was handed over.
    struct Owned {
        explicit Owned(bson_t*& document) : document(document) {}
        ~Owned() {
            if (document) bson_destroy(document);
        }
        Owned(const Owned&) = delete;
        Owned& operator=(const Owned&) = delete;
        bson_t*& document;
    };

    static Value adopt_container(bson_t*& document, bson_type_t type) {
        std::uint32_t length = 0;
        auto* data = bson_destroy_with_steal(document, true, &length);
        document = nullptr;
        bson_value_t v{};
        v.value_type = type;
        v.value.v_doc.data = data;
        v.value.v_doc.data_len = length;
        return Value::adopt(v);
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
};

ParseError at_character(std::string_view text, Failure failure) {
    return ParseError::at(std::move(failure.message), character_count(text, failure.byte));
}

// Text that is not UTF-8 cannot become BSON strings; refused before reading.
std::optional<ParseError> check_utf8(std::string_view text) {
    if (lib::is_valid_utf8(text)) return std::nullopt;
    const auto valid = lib::valid_utf8_prefix(text).valid;
    return ParseError::at("The text is not valid UTF-8", character_count(text, valid));
}

}  // namespace

std::expected<Value, ParseError> parse_value(std::string_view text) {
    if (auto bad = check_utf8(text)) return std::unexpected(std::move(*bad));
    Parser parser(text);
    auto result = parser.value();
    if (!result) return std::unexpected(at_character(text, std::move(result.error())));
    if (auto r = parser.skip_trivia(); !r) return std::unexpected(at_character(text, std::move(r.error())));
    if (!parser.at_end())
        return std::unexpected(at_character(
            text, Failure{"Unexpected trailing characters after value", parser.position()}));
    return std::move(*result);
}

std::expected<std::vector<Value>, ParseError> parse_value_list(std::string_view text) {
    if (auto bad = check_utf8(text)) return std::unexpected(std::move(*bad));
    Parser parser(text);
    std::vector<Value> out;
    if (auto r = parser.skip_trivia(); !r) return std::unexpected(at_character(text, std::move(r.error())));
    while (!parser.at_end()) {
        auto v = parser.value();
        if (!v) return std::unexpected(at_character(text, std::move(v.error())));
        out.push_back(std::move(*v));
        if (auto r = parser.skip_trivia(); !r)
            return std::unexpected(at_character(text, std::move(r.error())));
        if (parser.at_end()) break;
        if (parser.peek() != ',')
            return std::unexpected(
                at_character(text, Failure{"Expected comma between arguments", parser.position()}));
        parser.advance();
        if (auto r = parser.skip_trivia(); !r)
            return std::unexpected(at_character(text, std::move(r.error())));
    }
    return out;
}

std::expected<Document, ParseError> parse_document(std::string_view text) {
    if (lib::trim_white_space(text).empty()) return Document();
    auto v = parse_value(text);
    if (!v) return std::unexpected(std::move(v.error()));
    if (!v->is_document()) return std::unexpected(ParseError::at("Expected a document { ... }", 0));
    return std::move(*v->as_document());
}

}  // namespace velmo::db::mongo::shell
