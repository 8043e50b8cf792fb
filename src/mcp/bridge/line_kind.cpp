#include "mcp/bridge/line_kind.h"

#include <vector>

#include "mcp/bridge/json_string_end.h"

namespace velmo::mcp::bridge {
namespace {

constexpr std::string_view kSpace = " \t\n\r";

// A top-level member of an object line: its name as written (escapes kept) and its value's text.
struct Member {
    std::string_view name;
    std::string_view value;
};

// Walks the structure of one JSON object: strings skipped whole, nesting counted. It does not
// judge numbers, literals or escapes; the values it hands on are read by the JSON reader.
class Scan {
  public:
    explicit Scan(std::string_view text) : text_(text) {}

    // The members of the object the text holds; none when it does not scan as one object.
    std::optional<std::vector<Member>> members() {
        std::vector<Member> out;
        if (!take('{')) return std::nullopt;
        if (take('}')) return at_end() ? std::optional(std::move(out)) : std::nullopt;
        for (;;) {
            space();
            const std::size_t name_start = at_;
            if (!string()) return std::nullopt;
            const auto name = text_.substr(name_start + 1, at_ - name_start - 2);
            if (!take(':')) return std::nullopt;
            space();
            const std::size_t value_start = at_;
            if (!value()) return std::nullopt;
            out.push_back({name, text_.substr(value_start, at_ - value_start)});
            if (take(',')) continue;
            if (take('}')) return at_end() ? std::optional(std::move(out)) : std::nullopt;
            return std::nullopt;
        }
    }

  private:
    void space() {
        const auto next = text_.find_first_not_of(kSpace, at_);
        at_ = next == std::string_view::npos ? text_.size() : next;
    }
    bool take(char c) {
        space();
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    bool at_end() {
        space();
        return at_ == text_.size();
    }
    // A string from its opening quote to past its closing one.
    bool string() {
        if (at_ >= text_.size() || text_[at_] != '"') return false;
        const char* const end = text_.data() + text_.size();
        const char* const closing = json_string_end(text_.data() + at_ + 1, end);
        if (closing == end) return false;
        at_ = static_cast<std::size_t>(closing - text_.data()) + 1;
        return true;
    }
    bool value() {
        if (at_ >= text_.size()) return false;
        const char first = text_[at_];
        if (first == '"') return string();
        if (first != '{' && first != '[') {
            const auto end = text_.find_first_of(",}] \t\n\r", at_);
            if (end == at_ || end == std::string_view::npos) return false;
            at_ = end;
            return true;
        }
        std::vector<char> open;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '"') {
                if (!string()) return false;
                continue;
            }
            ++at_;
            if (c == '{' || c == '[') open.push_back(c == '{' ? '}' : ']');
            if (c == '}' || c == ']') {
                if (open.empty() || open.back() != c) return false;
                open.pop_back();
                if (open.empty()) return true;
            }
        }
        return false;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// A member's name as the JSON reader reads it.
std::optional<std::string> member_name(std::string_view written) {
    if (written.find('\\') == std::string_view::npos) return std::string(written);
    const Json name = Json::parse("\"" + std::string(written) + '"', nullptr, false);
    if (!name.is_string()) return std::nullopt;
    return name.get<std::string>();
}

LineKind kind_of(bool has_method, bool has_id, LineKind out) {
    if (has_id && out.id_text.empty()) out.id_text = compact_json(out.id);
    if (!has_id) out.id_text = "null";
    out.answered_by_id = has_method && has_id && (out.id.is_string() || out.id.is_number_integer());
    if (has_method && has_id)
        out.kind = LineKind::Kind::Request;
    else if (has_method)
        out.kind = LineKind::Kind::Notification;
    else if (has_id)
        out.kind = LineKind::Kind::Response;
    return out;
}

LineKind classify_parsed(const Json& parsed) {
    LineKind out;
    if (!parsed.is_object()) return out;
    const bool has_method = parsed.contains("method");
    const bool has_id = parsed.contains("id");
    if (has_method) {
        const Json& method = parsed["method"];
        if (method.is_string()) out.method = method.get<std::string>();
    }
    if (has_id) out.id = parsed["id"];
    return kind_of(has_method, has_id, std::move(out));
}

}  // namespace

LineKind classify_line(std::string_view line) {
    // A line the JSON reader takes is judged from its top-level members alone, with no value
    // built for the rest of it (the params of every request).
    if (!Json::accept(line)) return {};
    auto members = Scan(line).members();
    if (!members) return classify_parsed(Json::parse(line, nullptr, false));
    std::optional<std::string_view> method;
    std::optional<std::string_view> id;
    for (const Member& member : *members) {
        const auto name = member_name(member.name);
        if (!name) return classify_parsed(Json::parse(line, nullptr, false));
        // A repeated member: the last one counts, as the JSON reader takes it.
        if (*name == "method") method = member.value;
        if (*name == "id") id = member.value;
    }
    LineKind out;
    if (method) {
        const Json value = Json::parse(*method, nullptr, false);
        if (value.is_string()) out.method = value.get<std::string>();
    }
    if (id) {
        out.id = Json::parse(*id, nullptr, false);
        out.id_text = *id;
    }
    return kind_of(method.has_value(), id.has_value(), std::move(out));
}

std::optional<Json> response_id(std::string_view line) {
    const auto read_whole = [&]() -> std::optional<Json> {
        LineKind kind = classify_parsed(Json::parse(line, nullptr, false));
        if (kind.kind != LineKind::Kind::Response) return std::nullopt;
        return std::move(kind.id);
    };
    auto members = Scan(line).members();
    if (!members) return read_whole();
    std::optional<std::string_view> id;
    for (const Member& member : *members) {
        const auto name = member_name(member.name);
        if (!name) return read_whole();
        if (*name == "method") return std::nullopt;
        // A repeated member: the last one counts, as the JSON reader takes it.
        if (*name == "id") id = member.value;
    }
    if (!id) return std::nullopt;
    Json value = Json::parse(*id, nullptr, false);
    if (value.is_discarded()) return read_whole();
    return value;
}

std::string error_reply(std::string_view id_text, std::string_view message) {
    std::string out = R"({"jsonrpc":"2.0","id":)";
    out += id_text;
    out += R"(,"error":{"code":-32000,"message":)";
    append_compact_json(out, Json(message));
    out += "}}";
    return out;
}

bool same_id(const Json& a, const Json& b) {
    // -0 reads as a signed integer and its answer's 0 as an unsigned one: the same id.
    if (a.is_number_integer() && b.is_number_integer()) return a == b;
    return a.type() == b.type() && a == b;
}

}  // namespace velmo::mcp::bridge
