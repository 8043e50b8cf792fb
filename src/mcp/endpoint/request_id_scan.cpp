#include "mcp/endpoint/request_id_scan.h"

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

void RequestIdScan::feed(std::string_view bytes) {
    for (const char c : bytes) {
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
                    key_is_id_ = name.is_string() && name.get<std::string>() == "id";
                }
                continue;
            }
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

std::optional<Json> RequestIdScan::id() const {
    if (!object_ || !found_) return std::nullopt;
    if (unreadable_) return Json(nullptr);
    Json id = Json::parse(value_, nullptr, false);
    if (id.is_discarded()) return Json(nullptr);
    return id;
}

}  // namespace velmo::mcp::endpoint

namespace velmo::mcp::endpoint {

std::optional<std::string> RequestIdScan::id_text() const {
    if (!object_ || !found_ || unreadable_) return std::nullopt;
    constexpr std::string_view kSpace = " \t\r\n";
    const auto first = value_.find_first_not_of(kSpace);
    if (first == std::string::npos) return std::nullopt;
    return value_.substr(first, value_.find_last_not_of(kSpace) + 1 - first);
}

}  // namespace velmo::mcp::endpoint
