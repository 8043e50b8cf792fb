/*
 * A small state machine walks one message's bytes, tracking nesting depth, strings and escapes,
 * and copies out just the value after a top-level "id" name. The message may be cut at any byte
 * between calls of feed(), since what the scan needs next is in its fields. id() and id_text()
 * read the copied value once a comma or closing brace has ended it. state() and from_state() carry
 * the same fields through a line of JSON.
 */
#include "mcp/endpoint/request_id_scan.h"

#include <cstdint>
#include <limits>

namespace velmo::mcp::endpoint {
namespace {

// Ids are numbers or short texts; a longer value is kept as unreadable, not stored.
constexpr std::size_t kIdBytes = 1024;
// Enough to tell "id" from every other member name, even written with escapes (\u0069\u0064).
constexpr std::size_t kKeyBytes = 16;

}  // namespace

void RequestIdScan::finish_capture() {
    capturing_ = false;
    found_ = true;
}

// Brackets are counted, not matched by kind, and bad JSON shows only when the copied value is
// parsed. In {"params":{"id":1},"id":2} the inner "id" passes at depth 2 and is ignored, so the
// value kept is 2.
void RequestIdScan::feed(std::string_view bytes) {
    for (const char c : bytes) {
        // Copying comes before the byte is interpreted, so the comma or brace that ends the value
        // is copied too and popped off later. With that byte counted, a value of 1023 bytes still
        // fits in kIdBytes, and one of 1024 is unreadable.
        if (capturing_) {
            if (value_.size() < kIdBytes)
                value_.push_back(c);
            else
                unreadable_ = true;
        }
        if (in_string_) {
            if (escaped_) {
                escaped_ = false;
            } else if (c == '\\') {
                escaped_ = true;
            } else if (c == '"') {
                in_string_ = false;
                if (in_key_) {
                    in_key_ = false;
                    // The name as the JSON reader reads it, escapes and all.
                    const Json name = key_.size() <= kKeyBytes
                                          ? Json::parse('"' + key_ + '"', nullptr, false)
                                          : Json();
                    // A name over the limit became null above and fails is_string(); so does one
                    // the parser rejects, which comes back discarded instead of throwing.
                    key_is_id_ = name.is_string() && name.get<std::string>() == "id";
                }
                continue;
            }
            // Storing stops at 17 bytes, one past kKeyBytes: the extra byte marks the name as too
            // long, where a cut at 16 could pass for a whole name.
            if (in_key_ && key_.size() <= kKeyBytes) key_.push_back(c);
            continue;
        }
        switch (c) {
            case '"':
                in_string_ = true;
                if (depth_ == 1 && expect_key_) {
                    in_key_ = true;
                    key_.clear();
                }
                break;
            case '{':
            case '[':
                if (depth_ == 0 && c == '{' && !found_) {
                    object_ = true;
                    expect_key_ = true;
                }
                ++depth_;
                break;
            case '}':
            case ']':
                --depth_;
                if (depth_ == 0 && capturing_) {
                    value_.pop_back();
                    finish_capture();
                }
                break;
            case ',':
                if (depth_ == 1) {
                    if (capturing_) {
                        value_.pop_back();
                        finish_capture();
                    }
                    expect_key_ = true;
                }
                break;
            case ':':
                if (depth_ == 1) {
                    expect_key_ = false;
                    // A repeated "id" member: the last one counts, as the JSON reader takes it.
                    if (key_is_id_) {
                        // The earlier value is dropped at once, so a message that stops inside its
                        // second "id" has none, not the first one's.
                        capturing_ = true;
                        value_.clear();
                        unreadable_ = false;
                        found_ = false;
                    }
                    key_is_id_ = false;
                }
                break;
            default:
                break;
        }
    }
}

// While the value is still being copied found_ is false, so a message that stops there gives none.
// Null is for a value that ended but was too long or did not parse.
std::optional<Json> RequestIdScan::id() const {
    if (!object_ || !found_) return std::nullopt;
    if (unreadable_) return Json(nullptr);
    Json id = Json::parse(value_, nullptr, false);
    if (id.is_discarded()) return Json(nullptr);
    return id;
}

std::optional<std::string> RequestIdScan::id_text() const {
    if (!object_ || !found_ || unreadable_) return std::nullopt;
    constexpr std::string_view kSpace = " \t\r\n";
    const auto first = value_.find_first_not_of(kSpace);
    if (first == std::string::npos) return std::nullopt;
    return value_.substr(first, value_.find_last_not_of(kSpace) + 1 - first);
}

namespace {

// The scan's state flags, one bit each.
constexpr unsigned kInString = 1U << 0;
// Each bit's place is part of the text that state() writes, so both processes must agree on it. A
// new flag also needs kAllFlags widened, or from_state() refuses it.
constexpr unsigned kEscaped = 1U << 1;
constexpr unsigned kObject = 1U << 2;
constexpr unsigned kExpectKey = 1U << 3;
constexpr unsigned kInKey = 1U << 4;
constexpr unsigned kKeyIsId = 1U << 5;
constexpr unsigned kCapturing = 1U << 6;
constexpr unsigned kFound = 1U << 7;
constexpr unsigned kUnreadable = 1U << 8;
constexpr unsigned kAllFlags = (1U << 9) - 1;

// Bytes of any kind as text of one line.
std::string hex_of(std::string_view bytes) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out.push_back(kDigits[byte >> 4]);
        out.push_back(kDigits[byte & 15]);
    }
    return out;
}

// Takes what hex_of() writes, pairs of lower-case digits: "6964" gives "id". Null, an odd length,
// any other digit or more than `most` bytes give none.
std::optional<std::string> bytes_of(const Json& hex, std::size_t most) {
    if (!hex.is_string()) return std::nullopt;
    const auto& text = hex.get_ref<const std::string&>();
    if (text.size() % 2 != 0 || text.size() / 2 > most) return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>((high << 4) | low));
    }
    return out;
}

}  // namespace

// The key and value go as hexadecimal because either may stop in the middle of a UTF-8 character,
// which dump() would throw on. After {"id":7 the flags are 4 + 64 = 68 and the text is
// {"depth":1,"flags":68,"key":"6964","value":"37"}.
std::string RequestIdScan::state() const {
    const unsigned flags =
        (in_string_ ? kInString : 0U) | (escaped_ ? kEscaped : 0U) | (object_ ? kObject : 0U) |
        (expect_key_ ? kExpectKey : 0U) | (in_key_ ? kInKey : 0U) | (key_is_id_ ? kKeyIsId : 0U) |
        (capturing_ ? kCapturing : 0U) | (found_ ? kFound : 0U) | (unreadable_ ? kUnreadable : 0U);
    return Json{
        {"depth", depth_}, {"flags", flags}, {"key", hex_of(key_)}, {"value", hex_of(value_)}}
        .dump();
}

std::optional<RequestIdScan> RequestIdScan::from_state(std::string_view text) {
    const Json state = Json::parse(text, nullptr, false);
    if (!state.is_object()) return std::nullopt;
    const auto depth = state.find("depth");
    const auto flags = state.find("flags");
    if (depth == state.end() || !depth->is_number_integer() || flags == state.end() ||
        !flags->is_number_unsigned() || flags->get<std::uint64_t>() > kAllFlags)
        return std::nullopt;
    // The range is checked at 64 bits, since narrowing first could turn a bad depth into a
    // plausible one. Negative depths are accepted: closers without openers take the count below
    // zero.
    const auto depth_value = depth->get<std::int64_t>();
    if (depth_value < std::numeric_limits<int>::min() ||
        depth_value > std::numeric_limits<int>::max())
        return std::nullopt;
    // A missing member becomes null here, which bytes_of() refuses. The limits are the most that
    // feed() stores, hence 17 bytes for the key.
    auto key = bytes_of(state.value("key", Json()), kKeyBytes + 1);
    auto value = bytes_of(state.value("value", Json()), kIdBytes);
    if (!key || !value) return std::nullopt;
    const auto bits = flags->get<unsigned>();
    RequestIdScan scan;
    scan.depth_ = static_cast<int>(depth_value);
    scan.in_string_ = (bits & kInString) != 0;
    scan.escaped_ = (bits & kEscaped) != 0;
    scan.object_ = (bits & kObject) != 0;
    scan.expect_key_ = (bits & kExpectKey) != 0;
    scan.in_key_ = (bits & kInKey) != 0;
    scan.key_is_id_ = (bits & kKeyIsId) != 0;
    scan.capturing_ = (bits & kCapturing) != 0;
    scan.found_ = (bits & kFound) != 0;
    scan.unreadable_ = (bits & kUnreadable) != 0;
    scan.key_ = std::move(*key);
    scan.value_ = std::move(*value);
    return scan;
}

}  // namespace velmo::mcp::endpoint
