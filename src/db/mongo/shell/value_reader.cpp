/*
 * Turns shell-style text (quoted or bare field names, comments, regular expressions, constructor
 * calls, numbers) into BSON values. The entry points at the end check the UTF-8 first and then run
 * a recursive-descent parser that appends what it reads to a wrapper document under an empty name;
 * the result is copied out of that wrapper before it is destroyed. One cursor, `pos_`, is shared
 * by the parser's methods: each starts at its first character and leaves the cursor just after
 * what it consumed. Containers are built in a child document and appended to their parent once
 * closed. Failures travel up as byte offsets and become character positions only at the entry
 * points. While reading, the parser can also note where plain numbers stood, for callers that pass
 * collectors in the options.
 */
#include "db/mongo/shell/value_reader.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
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
    // Offset into the whole input text, not into the value being read.
    std::size_t byte = 0;
};

// The callers test a result at once and pass its error up unchanged, so the first failure decides
// the message and its position.
template <class T>
using Read = std::expected<T, Failure>;

std::unexpected<Failure> fail(std::string message, std::size_t byte) {
    return std::unexpected(Failure{std::move(message), byte});
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Gives -1 for a character that is no hex digit, so callers must test the sign before using the
// result.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Picks the sequence length from the size of the code point: U+00E9 becomes C3 A9 and U+20AC
// becomes E2 82 AC. It does not test for surrogates; the string reader joins or refuses them
// before calling this.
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
    // Stays 0 for a text without an exponent, so the place of the leading digit alone decides.
    long exponent = 0;
    const auto e = body.find_first_of("eE");
    if (e != std::string_view::npos) {
        auto digits = body.substr(e + 1);
        // `from_chars` takes a minus sign but not a plus, so the plus is dropped first.
        if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
        const auto [end, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
        // The exponent does not even fit a long, so its sign alone gives the answer.
        if (ec == std::errc::result_out_of_range) return digits[0] != '-';
        body = body.substr(0, e);
    }
    // Without a point, the end of the digits serves as the point, as in an integer.
    const auto point = std::min(body.find('.'), body.size());
    const auto first = body.find_first_not_of("0.");
    // Only zeros and a point: the value is zero whatever its exponent, so it is not too large.
    if (first == std::string_view::npos) return false;
    // The power of ten of the first non-zero digit. `1e400` has its digit just before the point,
    // so lead is 0 and 400 + 0 > 0 means too large. `0.001e-400` has the point at 1 and the digit
    // at 4, so lead is -3 and the sum -403 means too small.
    const long lead =
        first < point ? static_cast<long>(point - first) - 1 : -static_cast<long>(first - point);
    return exponent + lead > 0;
}

// A document or array being built on the stack (libbson keeps small ones inline).
class Building {
  public:
    Building() { bson_init(&doc_); }
    ~Building() { bson_destroy(&doc_); }
    // A `bson_t` may point to heap memory that the destructor frees, so a copy would free it
    // twice. Functions therefore pass `get()` around, and the object must outlive that pointer.
    Building(const Building&) = delete;
    Building& operator=(const Building&) = delete;
    bson_t* get() { return &doc_; }

  private:
    bson_t doc_;
};

// Reads values straight into the document that holds them, so that a value is encoded once.
class Parser {
  public:
    // Keeps a view of the text, which must outlive the parser, and a copy of the options, whose
    // collector pointers must stay valid while it reads.
    explicit Parser(std::string_view text, const ReadOptions& options = {})
        : text_(text), options_(options) {}

    std::size_t position() const { return pos_; }
    bool at_end() const { return pos_ >= text_.size(); }
    // Gives NUL at the end of the text. A NUL in the text itself looks the same, so code that must
    // tell them apart asks `at_end()`.
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    void advance() { ++pos_; }

    // Skips white space and both kinds of comment, and fails only on a block comment that is never
    // closed. A slash that starts no comment is left in place, since it may open a regular
    // expression.
    Read<void> skip_trivia() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
                ++pos_;
                continue;
            }
            if (c == '/' && pos_ + 1 < text_.size()) {
                if (text_[pos_ + 1] == '/') {
                    pos_ = line_comment_end(text_, pos_ + 2);
                    continue;
                }
                if (text_[pos_ + 1] == '*') {
                    const auto close = text_.find("*/", pos_ + 2);
                    if (close == std::string_view::npos) return fail("Unterminated comment", pos_);
                    pos_ = close + 2;
                    continue;
                }
                break;
            }
            // A quick way out for ordinary ASCII, which spares the library call. Vertical tab,
            // form feed and non-ASCII characters go on to the Unicode white space test.
            if (static_cast<unsigned char>(c) < 0x80 && c != '\v' && c != '\f') break;
            if (const auto n = lib::white_space_length_at(text_, pos_)) {
                pos_ += n;
                continue;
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

    // Appends the next value to `out` under `key`.
    Read<void> append_value(bson_t* out, std::string_view key) {
        if (auto r = skip_trivia(); !r) return r;
        // Reading recurses for nested containers and for constructor arguments, so this limit also
        // bounds the use of the call stack.
        if (depth_ >= kMaxNestingDepth)
            return fail(fmt::format("Nesting deeper than {} levels", kMaxNestingDepth), pos_);
        // At depth 1 the values read are a top-level document's fields.
        const bool field = depth_ == 1 && options_.bare_numbers != nullptr;
        // State of the previous field must not leak into this one: `mark_bare` and `defer` fill
        // both again while the value is read.
        if (field) {
            bare_ = false;
            refused_.reset();
        }
        const auto start = pos_;
        // Arguments of a constructor call are left out, since those numbers are not values of the
        // document by themselves.
        const bool nested = options_.nested_numbers != nullptr && depth_ >= 1 && calls_ == 0;
        // A copy, because the key may be a view of a buffer. The path is kept only when a
        // collector asks for it.
        if (options_.nested_numbers != nullptr) keys_.emplace_back(key);
        // Inside `append_here` the outermost value sees depth 1, a field of a top-level document
        // 2, and the arguments of that field's constructor call 3. `mark_bare` and `defer` rely on
        // the 2. The depth is taken back before the result is looked at, so a failure leaves it
        // balanced.
        ++depth_;
        auto result = append_here(out, key);
        --depth_;
        if (field && result) note_bare(key, text_.substr(start, pos_ - start));
        // `number_at_` equals `start` only when this value is itself a plain number. A number
        // inside a container or a call begins later than the container or call does. In `{a: [1,
        // {b: 2}]}` this notes `1` under a, 0 and `2` under a, 1, b; the first key is skipped
        // because it is the wrapper's empty name.
        if (nested && result && number_at_ == start) {
            options_.nested_numbers->push_back(
                {std::vector<std::string>(keys_.begin() + 1, keys_.end()),
                 std::string(text_.substr(start, pos_ - start))});
        }
        if (options_.nested_numbers != nullptr) keys_.pop_back();
        return result;
    }

    // The next value on its own.
    Read<Value> value() {
        Building wrapper;
        if (auto r = append_value(wrapper.get(), ""); !r)
            return std::unexpected(std::move(r.error()));
        return first_value(wrapper.get());
    }

    // The wrapper must hold at least one field, which is so after a successful `append_value`; the
    // result of `bson_iter_next` is not tested.
    static Value first_value(const bson_t* wrapper) {
        bson_iter_t iter;
        bson_iter_init(&iter, wrapper);
        bson_iter_next(&iter);
        return Value::from_iter(iter);
    }

  private:
    // libbson reports a failed append by returning false. This turns that into a failure at `at`,
    // the start of the value that did not fit.
    Read<void> appended(bool ok, std::size_t at) {
        if (!ok) return fail("The value is too large for a BSON document", at);
        return {};
    }

    Read<void> append(bson_t* out, std::string_view key, const Value& v, std::size_t at) {
        return appended(bson_append_value(out, key.data(), static_cast<int>(key.size()), &v.raw()),
                        at);
    }

    // Chooses the reader from the first character alone. It expects white space and comments to be
    // skipped already, as `append_value` does.
    Read<void> append_here(bson_t* out, std::string_view key) {
        const auto at = pos_;
        if (at_end()) return fail("Expected value", pos_);
        const char c = text_[pos_];
        const int key_length = static_cast<int>(key.size());
        switch (c) {
            case ')':
            case ',':
            case ']':
            case '}':
                return fail("Expected value", pos_);
            case '\'':
            case '"': {
                // The text may be a view of `scratch_`, which the next escaped string overwrites.
                // That is fine here because the append copies it before anything else is read.
                auto text = string(scratch_);
                if (!text) return std::unexpected(std::move(text.error()));
                const char* k = key.data();  // with its length beside it
                return appended(bson_append_utf8(out, k, key_length, text->data(),
                                                 static_cast<int>(text->size())),
                                at);
            }
            case '[':
                return array(out, key);
            case '{':
                return document(out, key);
            case '/':
                return regex(out, key);
            default:
                break;
        }
        if (c == '+' || c == '-' || c == '.' || is_digit(c)) return number(out, key);
        if (word_starts_at(text_, pos_)) return word_value(out, key);
        const auto ch = decode_char(text_, pos_);
        // Shows the whole character and not just its first byte, so that the message stays valid
        // UTF-8; the minimum of 1 covers a decoded length of zero.
        return fail(fmt::format("Unrecognized character `{}`",
                                text_.substr(pos_, std::max<std::size_t>(ch.length, 1))),
                    pos_);
    }

    // Takes the longest run of characters that could belong to a number and then checks the whole
    // run, so `12abc` is refused as one invalid number and not read as 12 with something after it.
    // Hexadecimal comes first, then doubles, then integers.
    Read<void> number(bson_t* out, std::string_view key) {
        const auto start = pos_;
        mark_bare(start);
        const char* k = key.data();  // with its length beside it
        const int key_length = static_cast<int>(key.size());
        const auto put_double = [&](double d) {
            return appended(bson_append_double(out, k, key_length, d), start);
        };
        // An integer takes the smallest type that holds it: 2147483647 becomes an int32 and
        // 2147483648 an int64.
        const auto put_integer = [&](std::int64_t n) {
            if (n >= std::numeric_limits<std::int32_t>::min() &&
                n <= std::numeric_limits<std::int32_t>::max())
                return appended(bson_append_int32(out, k, key_length, static_cast<std::int32_t>(n)),
                                start);
            return appended(bson_append_int64(out, k, key_length, n), start);
        };
        bool negative = false;
        if (peek() == '+' || peek() == '-') {
            negative = peek() == '-';
            ++pos_;
            // After a sign the only word allowed is `Infinity`. Unsigned `Infinity` and `NaN` do
            // not come here; `word_value` reads them.
            if (word_starts_at(text_, pos_)) {
                const auto n = word_length(text_, pos_);
                const auto word = text_.substr(pos_, n);
                pos_ += n;
                if (word != "Infinity") return fail("Invalid number", start);
                return put_double(negative ? -std::numeric_limits<double>::infinity()
                                           : std::numeric_limits<double>::infinity());
            }
        }
        bool underscores = false;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            // A sign belongs to the number only right after an exponent letter, so `1e-5` is one
            // token while `1-5` ends at the minus. Looking back one character stays inside the
            // text: a sign cannot be the first character here, as a leading one was consumed
            // above.
            const bool exponent_sign =
                (c == '+' || c == '-') && (text_[pos_ - 1] == 'e' || text_[pos_ - 1] == 'E');
            if (is_ascii_letter(c) || is_digit(c) || c == '.' || exponent_sign) {
                ++pos_;
            } else if (c == '_') {
                underscores = true;
                ++pos_;
            } else {
                break;
            }
        }
        const auto raw = text_.substr(start, pos_ - start);
        std::string cleaned;
        std::string_view token = raw;
        // Underscores are dropped wherever they stand, so `1_000` reads as 1000. Messages and
        // collectors still show the text as written, because `raw` is left alone.
        if (underscores) {
            for (const char c : raw)
                if (c != '_') cleaned.push_back(c);
            token = cleaned;
        }
        std::string_view body = token;
        if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
        const auto invalid = [&] { return fail(fmt::format("Invalid number `{}`", raw), start); };
        // A lone sign, or a sign followed by something that is no number, ends here. From now on
        // the token has at least one character after its sign.
        if (body.empty() || body[0] == '+' || body[0] == '-') return invalid();
        // Must come before the test for an exponent, since `e` is also a hex digit: `0x1e` is 30,
        // not a broken double.
        if (body.size() >= 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
            const auto digits = body.substr(2);
            std::int64_t n = 0;
            const auto [end, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), n, 16);
            // A value beyond a signed 64-bit integer is refused too, so `n` is never negative here
            // and negating it cannot overflow.
            if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
                return invalid();
            return put_integer(negative ? -n : n);
        }
        if (body.find_first_of(".eE") != std::string_view::npos) {
            double d = 0;
            const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), d);
            // Tested before the range error, because `from_chars` gives the end of the number even
            // when it is out of range: trailing characters make the text invalid whatever its
            // size.
            if (end != body.data() + body.size()) return invalid();
            if (ec == std::errc::result_out_of_range) {
                if (options_.exact_numbers && !defer(double_range_message(raw), start))
                    return fail(double_range_message(raw), start);
                d = overflows(body) ? std::numeric_limits<double>::infinity() : 0.0;
            } else if (ec != std::errc()) {
                return invalid();
            }
            // The sign was taken off before the conversion and is put back here, so `-0.0` keeps
            // its negative zero, while `-0` is an integer and becomes plain 0.
            return put_double(negative ? -d : d);
        }
        // Read with the sign, so that the most negative 64-bit integer fits.
        std::string_view signed_text = token;
        // `from_chars` refuses a leading plus, so only the minus may stay.
        if (signed_text[0] == '+') signed_text.remove_prefix(1);
        std::int64_t n = 0;
        const auto [end, ec] =
            std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), n);
        if (ec == std::errc::result_out_of_range && options_.exact_numbers) {
            // Beyond a long: the double, where it holds every digit.
            auto beyond = integer_beyond_long(token);
            if (!beyond) return invalid();
            if (!*beyond) {
                // A deferred refusal still needs a field in the document, so zero holds its place
                // while the collector carries the error.
                if (!defer(beyond->error(), start)) return fail(std::move(beyond->error()), start);
                return put_double(0);
            }
            return put_double(**beyond);
        }
        if (ec != std::errc() || end != signed_text.data() + signed_text.size()) return invalid();
        return put_integer(n);
    }

    // The string's text: a view of the input when it holds no escape, else decoded into `buffer`.
    Read<std::string_view> string(std::string& buffer) {
        const auto open = pos_;
        const char quote = text_[pos_++];
        // Only the first two characters are searched for; the searches below pass a length of 2.
        const char stops[] = {quote, '\\', '\0'};
        const auto stop = text_.find_first_of(std::string_view(stops, 2), pos_);
        if (stop == std::string_view::npos) return fail("Unterminated string", open);
        if (text_[stop] == quote) {
            const auto out = text_.substr(pos_, stop - pos_);
            pos_ = stop + 1;
            return out;
        }
        // An escape was found before the closing quote. The cursor is still at the start of the
        // text, so the loop copies the plain runs and the escapes in order.
        buffer.clear();
        for (;;) {
            const auto next = text_.find_first_of(std::string_view(stops, 2), pos_);
            if (next == std::string_view::npos) return fail("Unterminated string", open);
            buffer.append(text_.substr(pos_, next - pos_));
            pos_ = next;
            if (text_[pos_] == quote) {
                ++pos_;
                return std::string_view(buffer);
            }
            ++pos_;  // the backslash
            if (at_end()) return fail("Incomplete escape sequence", pos_);
            const char c = text_[pos_];
            switch (c) {
                case '0':
                    buffer.push_back('\0');
                    ++pos_;
                    break;
                case 'b':
                    buffer.push_back('\b');
                    ++pos_;
                    break;
                case 'f':
                    buffer.push_back('\f');
                    ++pos_;
                    break;
                case 'n':
                    buffer.push_back('\n');
                    ++pos_;
                    break;
                case 'r':
                    buffer.push_back('\r');
                    ++pos_;
                    break;
                case 't':
                    buffer.push_back('\t');
                    ++pos_;
                    break;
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
                    append_utf8(buffer, code);
                    break;
                }
                default: {
                    // Any other escaped character stands for itself.
                    const auto ch = decode_char(text_, pos_);
                    // At least one byte is taken, so the loop moves forward even for a decoded
                    // length of zero.
                    const auto n = std::max<std::size_t>(ch.length, 1);
                    buffer.append(text_.substr(pos_, n));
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

    // Splits `/pattern/flags`, starting on the opening slash. A slash inside square brackets does
    // not end the pattern, so `/[/]/` holds `[/]`.
    Read<void> regex(bson_t* out, std::string_view key) {
        const auto open = pos_++;
        std::string pattern;
        bool in_class = false;
        for (;;) {
            if (at_end()) return fail("Unterminated regular expression", open);
            const char c = text_[pos_];
            // An escaped character is taken together with its backslash, so that `\/` does not end
            // the pattern and `\]` does not close a class. Only the slash loses its backslash:
            // `/a\/b\d/` gives `a/b\d`.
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
        // BSON stores the pattern as a NUL-terminated string, so a NUL inside would cut it short.
        if (pattern.find('\0') != std::string::npos)
            return fail("A regular expression cannot hold a NUL character", open);
        return append(out, key, make_regex(pattern, text_.substr(flags_start, pos_ - flags_start)),
                      open);
    }

    // Elements get the keys "0", "1" and so on, as BSON arrays need. The closing bracket is looked
    // for before each element, so `[]` is empty and `[1,]` has one element.
    Read<void> array(bson_t* out, std::string_view key) {
        const auto open = pos_++;
        Building child;
        std::uint32_t index = 0;
        for (;;) {
            if (auto r = skip_trivia(); !r) return r;
            if (peek() == ']') {
                ++pos_;
                break;
            }
            // Backs the key when libbson has no ready-made string for the index, so it must live
            // until the element is appended.
            char buffer[16];
            const char* index_key = nullptr;
            const auto length = bson_uint32_to_string(index++, &index_key, buffer, sizeof buffer);
            if (auto r = append_value(child.get(), std::string_view(index_key, length)); !r)
                return r;
            if (auto r = skip_trivia(); !r) return r;
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (auto r = expect(']'); !r) return r;
            break;
        }
        return appended(
            bson_append_array(out, key.data(), static_cast<int>(key.size()), child.get()), open);
    }

    // Reads the fields into a child document, then settles repeated names, and last decides
    // whether the result stands for another BSON value. That decision must wait for the closing
    // brace, since it depends on how many fields there are.
    Read<void> document(bson_t* out, std::string_view key) {
        const auto open = pos_++;
        Building child;
        FieldNames names;
        // A buffer of its own for each document, not `scratch_`: the name is still in use as the
        // key while the value is read, and that value may decode strings or nested names.
        std::string escaped_name;
        for (;;) {
            if (auto r = skip_trivia(); !r) return r;
            if (at_end()) return fail("Expected field name", pos_);
            const char c = peek();
            if (c == '}') {
                ++pos_;
                break;
            }
            const auto name_at = pos_;
            std::string_view name;
            bool stable = true;
            if (c == '\'' || c == '"') {
                auto text = string(escaped_name);
                if (!text) return std::unexpected(std::move(text.error()));
                name = *text;
                // True when the name is a view of the input; a name decoded from escapes lies in
                // the buffer that the next one overwrites.
                stable = name.data() != escaped_name.data();
            } else if (word_starts_at(text_, pos_)) {
                const auto n = word_length(text_, pos_);
                name = text_.substr(pos_, n);
                pos_ += n;
            } else {
                return fail("Expected field name", pos_);
            }
            // BSON field names are NUL-terminated, so a NUL would end the name early.
            if (name.find('\0') != std::string_view::npos)
                return fail("A field name cannot hold a NUL character", name_at);
            names.add(name, stable);
            if (auto r = expect(':'); !r) return r;
            if (auto r = append_value(child.get(), name); !r) return r;
            if (auto r = skip_trivia(); !r) return r;
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (auto r = expect('}'); !r) return r;
            break;
        }
        std::optional<Building> merged;
        bson_t* fields = child.get();
        // The merge makes a second copy of the fields, so it runs only when a name came twice.
        // `merged` lives as long as `fields` points into it.
        if (names.repeated()) {
            merge_repeated_names(child.get(), merged.emplace().get());
            fields = merged->get();
        }
        // Only a document with a single field can be an extended JSON form. The count of names
        // answers that cheaply in the usual case; the fields are counted as well because a
        // repeated name such as `{$a: 1, $a: 2}` leaves one field after the merge.
        if (names.first_starts_with_dollar() &&
            (names.count() == 1 || bson_count_keys(fields) == 1)) {
            bson_iter_t iter;
            bson_iter_init(&iter, fields);
            bson_iter_next(&iter);
            const std::string_view name(bson_iter_key(&iter), bson_iter_key_len(&iter));
            // No form means an ordinary document, which is appended below as it stands; a form
            // with an error fails the whole read at the opening brace.
            if (auto form = extended_json_form(name, Value::from_iter(iter))) {
                if (!*form) return fail(std::move(form->error()), open);
                return append(out, key, **form, open);
            }
        }
        return appended(bson_append_document(out, key.data(), static_cast<int>(key.size()), fields),
                        open);
    }

    // The names of one document so far, to find repeats: a linear search while there are few.
    // A name that is a view of the input is kept as a view; a decoded one (its buffer is reused
    // by the next quoted name) is copied.
    class FieldNames {
      public:
        void add(std::string_view name, bool stable) {
            // One repeat is enough to call for a merge, so later names are no longer tracked and
            // `count_` stops growing.
            if (repeated_) return;
            if (++count_ == 1) first_dollar_ = name.starts_with('$');
            // A deque does not move its elements when it grows, so the views kept of them stay
            // valid; in a vector, short strings would move along with their bytes.
            if (!stable) name = owned_.emplace_back(name);
            if (count_ <= kInline) {
                for (std::size_t i = 0; i + 1 < count_; ++i)
                    if (inline_[i] == name) {
                        repeated_ = true;
                        return;
                    }
                inline_[count_ - 1] = name;
                return;
            }
            // The 17th name moves the search to a hash set, which first takes over the 16 names
            // held so far.
            if (set_.empty()) set_.insert(inline_.begin(), inline_.end());
            if (!set_.insert(name).second) repeated_ = true;
        }
        std::size_t count() const { return count_; }
        bool first_starts_with_dollar() const { return first_dollar_; }
        bool repeated() const { return repeated_; }

      private:
        static constexpr std::size_t kInline = 16;
        std::array<std::string_view, kInline> inline_{};
        std::unordered_set<std::string_view> set_;
        std::deque<std::string> owned_;
        std::size_t count_ = 0;
        bool first_dollar_ = false;
        bool repeated_ = false;
    };

    // A repeated name keeps its first place and takes the last value.
    static void merge_repeated_names(const bson_t* fields, bson_t* out) {
        // Each kept name with the iterator of its last value (bson_iter_t has no alignment
        // attribute to lose in a container, unlike bson_value_t).
        std::vector<std::pair<std::string_view, bson_iter_t>> order;
        std::unordered_map<std::string_view, std::size_t> place;
        bson_iter_t iter;
        bson_iter_init(&iter, fields);
        while (bson_iter_next(&iter)) {
            const std::string_view name(bson_iter_key(&iter), bson_iter_key_len(&iter));
            if (const auto it = place.find(name); it != place.end()) {
                order[it->second].second = iter;
            } else {
                place.emplace(name, order.size());
                order.emplace_back(name, iter);
            }
        }
        for (auto& [name, value] : order)
            bson_append_iter(out, name.data(), static_cast<int>(name.size()), &value);
    }

    // Reads the literal words and the constructor calls, with or without `new`. `start` stays at
    // the first word, so an error in `new Name(...)` points at `new`.
    Read<void> word_value(bson_t* out, std::string_view key) {
        auto start = pos_;
        auto n = word_length(text_, pos_);
        std::string_view word = text_.substr(pos_, n);
        pos_ += n;
        if (word == "new") {
            if (auto r = skip_trivia(); !r) return r;
            if (!word_starts_at(text_, pos_))
                return fail("Expected constructor name after `new`", pos_);
            n = word_length(text_, pos_);
            word = text_.substr(pos_, n);
            pos_ += n;
        }
        const char* k = key.data();
        const int key_length = static_cast<int>(key.size());
        // These words are numbers too, so they are noted like digits for the collectors.
        if (word == "NaN" || word == "Infinity") mark_bare(start);
        if (word == "NaN")
            return appended(
                bson_append_double(out, k, key_length, std::numeric_limits<double>::quiet_NaN()),
                start);
        if (word == "Infinity")
            return appended(
                bson_append_double(out, k, key_length, std::numeric_limits<double>::infinity()),
                start);
        if (word == "true") return appended(bson_append_bool(out, k, key_length, true), start);
        if (word == "false") return appended(bson_append_bool(out, k, key_length, false), start);
        if (word == "null") return appended(bson_append_null(out, k, key_length), start);
        if (word == "undefined") return appended(bson_append_undefined(out, k, key_length), start);
        // White space and comments may stand between a constructor's name and its parenthesis.
        if (auto r = skip_trivia(); !r) return r;
        if (peek() != '(')
            return fail(fmt::format("Unrecognized value `{}` (strings must be quoted)", word),
                        start);
        ++pos_;
        auto arguments = call_arguments();
        if (!arguments) return std::unexpected(std::move(arguments.error()));
        auto built = build_constructor(word, *arguments);
        if (!built) return fail(std::move(built.error()), start);
        return append(out, key, *built, start);
    }

    // A call's arguments, up to and with its closing parenthesis.
    Read<std::vector<Value>> call_arguments() {
        ++calls_;
        auto arguments = read_arguments();
        --calls_;
        return arguments;
    }

    // Starts after the opening parenthesis. Each argument is read into a wrapper of its own and
    // taken out as a value; a comma before the closing parenthesis is accepted.
    Read<std::vector<Value>> read_arguments() {
        std::vector<Value> arguments;
        for (;;) {
            if (auto r = skip_trivia(); !r) return std::unexpected(std::move(r.error()));
            if (peek() == ')') {
                ++pos_;
                break;
            }
            auto argument = value();
            if (!argument) return std::unexpected(std::move(argument.error()));
            arguments.push_back(std::move(*argument));
            if (auto r = skip_trivia(); !r) return std::unexpected(std::move(r.error()));
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (auto r = expect(')'); !r) return std::unexpected(std::move(r.error()));
            break;
        }
        return arguments;
    }

    // A number straight under a top-level field; a constructor's arguments are read deeper.
    void mark_bare(std::size_t at) {
        number_at_ = at;
        if (depth_ == 2) bare_ = true;
    }

    // Keeps the refusal of a top-level field's bare number for its field to decide, where the
    // caller collects them; false where it is to be refused at once.
    bool defer(const std::string& message, std::size_t byte) {
        // False for a number in a nested document, an array element of a field or a constructor
        // argument: these sit deeper than 2 and are refused at once.
        if (depth_ != 2 || !bare_ || options_.bare_numbers == nullptr) return false;
        if (!refused_) refused_ = ParseError::at(message, character_count(text_, byte));
        return true;
    }

    // A field written again keeps the refusal of an earlier value: only a bare number over a
    // field that holds it lifts one.
    void note_bare(std::string_view key, std::string_view text) {
        auto& fields = *options_.bare_numbers;
        auto known = fields.find(key);
        std::optional<ParseError> refused = std::move(refused_);
        // The refusal is carried over from the earlier value of the same name. After `{a: 1e400,
        // a: "x"}` with the refusal deferred, the entry for a has an empty text but still holds
        // the refusal.
        if (known != fields.end() && !refused) refused = known->second.refused;
        // Nothing to report for this field. An entry left by an earlier plain number under the
        // same name goes away, as in `{a: 5, a: "x"}`.
        if (!bare_ && !refused) {
            if (known != fields.end()) fields.erase(known);
            return;
        }
        // An empty text means that the last value was not a plain number and the entry exists for
        // its refusal alone.
        BareNumber entry{bare_ ? std::string(text) : std::string(), std::move(refused)};
        if (known != fields.end())
            known->second = std::move(entry);
        else
            fields.emplace(std::string(key), std::move(entry));
    }

    std::string_view text_;
    ReadOptions options_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
    bool bare_ = false;
    std::optional<ParseError> refused_;  // of the top-level field being read
    std::vector<std::string> keys_;      // down to the value being read, where numbers are noted
    std::size_t calls_ = 0;              // constructor calls being read
    std::size_t number_at_ = std::string_view::npos;  // where the last bare number began
    std::string scratch_;                             // decoded text of a string value with escapes
};

// Bytes and characters differ after non-ASCII text: in `"é" x` the `x` is at byte 5 with four
// characters before it.
ParseError at_character(std::string_view text, Failure failure) {
    return ParseError::at(std::move(failure.message), character_count(text, failure.byte));
}

// Text that is not UTF-8 cannot become BSON strings; refused before reading.
std::optional<ParseError> check_utf8(std::string_view text) {
    if (lib::is_valid_utf8(text)) return std::nullopt;
    // Counts only over the valid beginning, so the position is that of the first bad byte and no
    // broken sequence is decoded.
    const auto valid = lib::valid_utf8_prefix(text).valid;
    return ParseError::at("The text is not valid UTF-8", character_count(text, valid));
}

// Reads the one value of `text` into `wrapper` under the empty name.
std::expected<void, ParseError> read_one(std::string_view text, bson_t* wrapper,
                                         const ReadOptions& options) {
    if (auto bad = check_utf8(text)) return std::unexpected(std::move(*bad));
    Parser parser(text, options);
    if (auto r = parser.append_value(wrapper, ""); !r)
        return std::unexpected(at_character(text, std::move(r.error())));
    if (auto r = parser.skip_trivia(); !r)
        return std::unexpected(at_character(text, std::move(r.error())));
    // Anything after the value other than white space and comments is an error, so `1 2` is
    // refused and not read as 1.
    if (!parser.at_end())
        return std::unexpected(at_character(
            text, Failure{"Unexpected trailing characters after value", parser.position()}));
    return {};
}

}  // namespace

std::expected<Value, ParseError> parse_value(std::string_view text, const ReadOptions& options) {
    Building wrapper;
    if (auto r = read_one(text, wrapper.get(), options); !r)
        return std::unexpected(std::move(r.error()));
    return Parser::first_value(wrapper.get());
}

// Reads values separated by commas, with no brackets around them. Blank text gives an empty list,
// and a comma after the last value is accepted. If one value fails, none are returned.
std::expected<std::vector<Value>, ParseError> parse_value_list(std::string_view text) {
    if (auto bad = check_utf8(text)) return std::unexpected(std::move(*bad));
    Parser parser(text);
    std::vector<Value> out;
    if (auto r = parser.skip_trivia(); !r)
        return std::unexpected(at_character(text, std::move(r.error())));
    while (!parser.at_end()) {
        auto v = parser.value();
        if (!v) return std::unexpected(at_character(text, std::move(v.error())));
        out.push_back(std::move(*v));
        if (auto r = parser.skip_trivia(); !r)
            return std::unexpected(at_character(text, std::move(r.error())));
        // Leaves before the comma test, which would otherwise refuse the end of the text.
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

std::expected<Document, ParseError> parse_document(std::string_view text,
                                                   const ReadOptions& options) {
    // Blank text stands for an empty document. Text with only a comment is not blank by this test
    // and fails in `read_one` for want of a value.
    if (lib::trim_white_space(text).empty()) return Document();
    Building wrapper;
    if (auto r = read_one(text, wrapper.get(), options); !r)
        return std::unexpected(std::move(r.error()));
    bson_iter_t iter;
    bson_iter_init(&iter, wrapper.get());
    bson_iter_next(&iter);
    // Tests the kind after reading, so braces that turned into another BSON value through an
    // extended JSON form are refused as well, just like a number or an array.
    if (!BSON_ITER_HOLDS_DOCUMENT(&iter))
        return std::unexpected(ParseError::at("Expected a document { ... }", 0));
    std::uint32_t length = 0;
    const std::uint8_t* data = nullptr;
    bson_iter_document(&iter, &length, &data);
    // The bytes belong to `wrapper`, which is destroyed on return, so the document needs a copy of
    // its own.
    auto document = Document::from_bytes(data, length);
    if (!document) return std::unexpected(ParseError::at("Expected a document { ... }", 0));
    return std::move(*document);
}

}  // namespace velmo::db::mongo::shell
