#include "storage/json_text.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "lib/json_string.h"

namespace velmo::storage {
namespace {

std::string_view without_exception_prefix(std::string_view what) {
    // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
    if (!what.empty() && what.front() == '[') {
        if (auto close = what.find("] "); close != std::string_view::npos)
            what.remove_prefix(close + 2);
    }
    return what;
}

// Shortest round-trip digits laid out as the other versions write them: plain decimals with ".0"
// for whole numbers while the point stays within 16 digits, else "1e100" / "1.5e-7".
void append_float(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, ec == std::errc{} ? static_cast<size_t>(end - buf) : 0);
    std::string sign;
    if (!sci.empty() && sci.front() == '-') {
        sign = "-";
        sci.remove_prefix(1);
    }
    auto e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos)) {
        if (c != '.') digits.push_back(c);
    }
    int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
    if (digits == "0") exponent = 0;
    const int length = static_cast<int>(digits.size());
    const int point = exponent + 1;  // digits before the decimal point
    out += sign;
    if (point >= length && point <= 16) {
        out += digits;
        out.append(static_cast<size_t>(point - length), '0');
        out += ".0";
    } else if (point > 0 && point <= 16) {
        out += digits.substr(0, static_cast<size_t>(point));
        out.push_back('.');
        out += digits.substr(static_cast<size_t>(point));
    } else if (point > -5 && point <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-point), '0');
        out += digits;
    } else {
        out += digits.substr(0, 1);
        if (length > 1) {
            out.push_back('.');
            out += digits.substr(1);
        }
        out += fmt::format("e{}", exponent);
    }
}

bool write_value(std::string& out, const Json& value, int depth) {
    const auto indent = [&](int level) {
        out.push_back('\n');
        out.append(static_cast<size_t>(level) * 2, ' ');
    };
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            out += "null";
            return true;
        case Json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            return true;
        case Json::value_t::number_integer:
            out += fmt::format("{}", value.get<std::int64_t>());
            return true;
        case Json::value_t::number_unsigned:
            out += fmt::format("{}", value.get<std::uint64_t>());
            return true;
        case Json::value_t::number_float:
            append_float(out, value.get<double>());
            return true;
        case Json::value_t::string: {
            const auto& text = value.get_ref<const std::string&>();
            if (!lib::append_json_string_if_valid(out, text)) return false;
            return true;
        }
        case Json::value_t::binary:
            return false;
        case Json::value_t::array: {
            if (value.empty()) {
                out += "[]";
                return true;
            }
            out.push_back('[');
            bool first = true;
            for (const auto& element : value) {
                if (!first) out.push_back(',');
                first = false;
                indent(depth + 1);
                if (!write_value(out, element, depth + 1)) return false;
            }
            indent(depth);
            out.push_back(']');
            return true;
        }
        case Json::value_t::object: {
            if (value.empty()) {
                out += "{}";
                return true;
            }
            out.push_back('{');
            bool first = true;
            // Walk the members as stored, so a value that kept a duplicate writes it as it was.
            for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
                if (!first) out.push_back(',');
                first = false;
                indent(depth + 1);
                if (!lib::append_json_string_if_valid(out, key)) return false;
                out += ": ";
                if (!write_value(out, member, depth + 1)) return false;
            }
            indent(depth);
            out.push_back('}');
            return true;
        }
    }
    return false;
}

// Builds the value tree like nlohmann's own parser, except that object members are appended
// without looking up the key, so duplicates survive.
class KeepingDuplicatesBuilder {
  public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) { return put(Json(v)); }
    bool number_float(number_float_t v, const string_t&) { return put(Json(v)); }
    bool string(string_t& v) { return put(Json(std::move(v))); }
    bool binary(binary_t&) { return false; }
    bool start_object(std::size_t) {
        Json* slot = place(Json::object());
        stack_.push_back(slot);
        return true;
    }
    bool key(string_t& k) {
        auto& members = stack_.back()->get_ref<Json::object_t&>();
        members.std::vector<Json::object_t::value_type>::emplace_back(std::move(k), Json());
        pending_ = &members.back().second;
        return true;
    }
    bool end_object() {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        Json* slot = place(Json::array());
        stack_.push_back(slot);
        return true;
    }
    bool end_array() {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error_ = std::string(without_exception_prefix(e.what()));
        return false;
    }

    Json take() { return std::move(root_); }
    const std::string& error() const { return error_; }

  private:
    Json* place(Json value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json* parent = stack_.back();
        if (parent->is_array()) {
            auto& elements = parent->get_ref<Json::array_t&>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        *pending_ = std::move(value);
        return pending_;
    }
    bool put(Json value) {
        place(std::move(value));
        return true;
    }

    Json root_;
    std::vector<Json*> stack_;
    Json* pending_ = nullptr;
    std::string error_;
};

// nlohmann skips a leading byte-order mark, but the other readers of these files refuse it.
std::optional<std::string> refused_start(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) return std::string("expected value at line 1 column 1");
    return std::nullopt;
}

}  // namespace

std::expected<std::string, std::string> to_pretty_json(const Json& value) {
    std::string out;
    out.reserve(128);
    if (!write_value(out, value, 0))
        return std::unexpected(std::string("invalid UTF-8 in a text value"));
    return out;
}

std::expected<Json, std::string> parse_json(std::string_view text) {
    if (auto refused = refused_start(text)) return std::unexpected(std::move(*refused));
    try {
        return Json::parse(text);
    } catch (const Json::exception& e) {
        return std::unexpected(std::string(without_exception_prefix(e.what())));
    }
}

std::expected<Json, std::string> parse_json_keeping_duplicates(std::string_view text) {
    if (auto refused = refused_start(text)) return std::unexpected(std::move(*refused));
    KeepingDuplicatesBuilder builder;
    try {
        if (!Json::sax_parse(text, &builder)) {
            return std::unexpected(builder.error().empty() ? std::string("parse error")
                                                           : builder.error());
        }
    } catch (const Json::exception& e) {
        return std::unexpected(std::string(without_exception_prefix(e.what())));
    }
    return builder.take();
}

}  // namespace velmo::storage
