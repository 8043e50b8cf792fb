/*
 * Reads a column's type text into the plan its binary values are decoded by, or gives none when
 * the type is not handled. `plan_column` takes off an outer Nullable, lets `bare_plan` match the
 * rest by name or by its arguments, and then applies what is known of the server's calendar. The
 * small parsers move a view forward past what they read, so the callers check that nothing
 * unexpected is left. `fixed_value_width` later gives the size of a planned column's values.
 */
#include "db/clickhouse/native_types.h"

#include <array>
#include <charconv>

#include "db/clickhouse/decode.h"
#include "lib/white_space.h"

namespace velmo::db::clickhouse::native {

namespace {

using lib::trim_white_space;

// "Name(args)" → args, when the text is exactly that.
std::optional<std::string_view> arguments_of(std::string_view text, std::string_view name) {
    // A shared prefix is not enough: for "DateTime64(3)" and the name "DateTime" the rest is
    // "64(3)", which does not start with a bracket, so there is no match.
    if (!text.starts_with(name)) return std::nullopt;
    std::string_view rest = trim_white_space(text.substr(name.size()));
    if (rest.size() < 2 || rest.front() != '(' || rest.back() != ')') return std::nullopt;
    return trim_white_space(rest.substr(1, rest.size() - 2));
}

// A quoted literal at the start of `text` (backslash escapes undone); `text` moves past it.
std::optional<std::string> take_quoted(std::string_view& text) {
    if (text.empty() || text.front() != '\'') return std::nullopt;
    std::size_t i = 1;
    // A backslash takes the next character with it, so an escaped quote does not end the literal.
    // If the text ends before the closing quote, `i` reaches or passes its size and the result is
    // none.
    for (; i < text.size() && text[i] != '\''; ++i)
        if (text[i] == '\\') ++i;
    if (i >= text.size()) return std::nullopt;
    std::string value = decode::unescape_tsv_field(text.substr(1, i - 1));
    // `text` is moved just on success; after a failure it still starts where it did.
    text = trim_white_space(text.substr(i + 1));
    return value;
}

// Fails on a number too large for `Number`, such as 40000 for a 16-bit signed one, and on a minus
// sign for an unsigned one. White space after the number is passed over too.
template <typename Number>
bool take_number(std::string_view& text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return false;
    text = trim_white_space(text.substr(static_cast<std::size_t>(end - text.data())));
    return true;
}

// The zone argument of a time type: none, or one quoted name that must be UTC.
bool zone_is_utc(std::optional<std::string_view> zone_argument, bool server_zone_is_utc) {
    // A type without a zone is shown in the server's, so the server's own zone decides.
    if (!zone_argument) return server_zone_is_utc;
    std::string_view text = *zone_argument;
    auto zone = take_quoted(text);
    // The literal must be the whole argument; text left after it refuses the type.
    return zone && text.empty() && is_utc_zone(*zone);
}

// Reads a list such as 'a' = 1, 'b' = 2 into pairs of value and name, in the order listed. A name
// without a value, or anything but a comma between entries, gives no plan, and neither does an
// empty list.
std::optional<ColumnPlan> enum_plan(ValueKind kind, std::string_view list) {
    ColumnPlan plan;
    plan.kind = kind;
    while (!list.empty()) {
        auto name = take_quoted(list);
        if (!name || !list.starts_with('=')) return std::nullopt;
        list = trim_white_space(list.substr(1));
        std::int16_t value = 0;
        if (!take_number(list, value)) return std::nullopt;
        plan.enum_names.emplace_back(value, std::move(*name));
        if (list.empty()) break;
        if (!list.starts_with(',')) return std::nullopt;
        list = trim_white_space(list.substr(1));
    }
    if (plan.enum_names.empty()) return std::nullopt;
    return plan;
}

std::optional<ColumnPlan> plain(ValueKind kind) {
    ColumnPlan plan;
    plan.kind = kind;
    return plan;
}

// Handles a type with Nullable already taken off. The simple names are compared whole, and the
// types with arguments are tried after them.
std::optional<ColumnPlan> bare_plan(std::string_view type, bool server_zone_is_utc) {
    struct Simple {
        std::string_view name;
        ValueKind kind;
    };
    static constexpr std::array kSimple = {
        Simple{"Int8", ValueKind::Int8},       Simple{"Int16", ValueKind::Int16},
        Simple{"Int32", ValueKind::Int32},     Simple{"Int64", ValueKind::Int64},
        Simple{"UInt8", ValueKind::UInt8},     Simple{"UInt16", ValueKind::UInt16},
        Simple{"UInt32", ValueKind::UInt32},   Simple{"UInt64", ValueKind::UInt64},
        Simple{"Int128", ValueKind::Int128},   Simple{"UInt128", ValueKind::UInt128},
        Simple{"Bool", ValueKind::Bool},       Simple{"Float32", ValueKind::Float32},
        Simple{"Float64", ValueKind::Float64}, Simple{"String", ValueKind::String},
        Simple{"Date", ValueKind::Date},       Simple{"Date32", ValueKind::Date32},
        Simple{"UUID", ValueKind::Uuid},       Simple{"IPv4", ValueKind::Ipv4},
    };
    for (const Simple& simple : kSimple)
        if (type == simple.name) return plain(simple.kind);
    if (type == "DateTime") {
        // A bare DateTime has no zone to look at, so it is planned just when the server's zone is
        // UTC.
        if (!server_zone_is_utc) return std::nullopt;
        auto plan = plain(ValueKind::DateTime);
        if (plan) plan->server_zone = true;
        return plan;
    }
    if (auto zone = arguments_of(type, "DateTime64")) {
        std::string_view args = *zone;
        std::uint32_t scale = 0;
        // The limit of 9 also bounds the power of ten `DateText::of_ticks` works out from the
        // scale.
        if (!take_number(args, scale) || scale > 9) return std::nullopt;
        std::optional<std::string_view> zone_argument;
        if (!args.empty()) {
            if (!args.starts_with(',')) return std::nullopt;
            zone_argument = trim_white_space(args.substr(1));
        }
        if (!zone_is_utc(zone_argument, server_zone_is_utc)) return std::nullopt;
        ColumnPlan plan;
        plan.kind = ValueKind::DateTime64;
        plan.scale = scale;
        // Set when the type names no zone: true for DateTime64(3), false for DateTime64(3, 'UTC').
        plan.server_zone = !zone_argument;
        return plan;
    }
    if (auto zone = arguments_of(type, "DateTime")) {
        if (!zone_is_utc(zone, server_zone_is_utc)) return std::nullopt;
        return plain(ValueKind::DateTime);
    }
    if (auto width = arguments_of(type, "FixedString")) {
        std::string_view args = *width;
        ColumnPlan plan;
        plan.kind = ValueKind::FixedString;
        // A width of 0 must be refused, because `fixed_value_width` returning 0 is how
        // `ColumnChunks` knows a String, and it would then look for lengths in the data.
        if (!take_number(args, plan.width) || !args.empty() || plan.width == 0) return std::nullopt;
        return plan;
    }
    if (auto list = arguments_of(type, "Enum8")) return enum_plan(ValueKind::Enum8, *list);
    if (auto list = arguments_of(type, "Enum16")) return enum_plan(ValueKind::Enum16, *list);
    return std::nullopt;
}

}  // namespace

// The match is exact, including case, so "utc" is not accepted. A name missing from the list
// counts as another zone, and the type is then given no plan.
bool is_utc_zone(std::string_view zone) {
    static constexpr std::array<std::string_view, 18> kUtc = {
        "UTC",  "Etc/UTC",  "UCT",       "Etc/UCT",       "GMT",       "Etc/GMT",
        "GMT0", "Etc/GMT0", "GMT+0",     "Etc/GMT+0",     "GMT-0",     "Etc/GMT-0",
        "Zulu", "Etc/Zulu", "Universal", "Etc/Universal", "Greenwich", "Etc/Greenwich",
    };
    for (std::string_view name : kUtc)
        if (zone == name) return true;
    return false;
}

std::optional<ColumnPlan> plan_column(std::string_view type_text, const ServerCalendar& calendar) {
    std::string_view type = trim_white_space(type_text);
    bool nullable = false;
    // Just one Nullable is taken off; a second one inside would reach `bare_plan`, which does not
    // know the name.
    if (auto inner = arguments_of(type, "Nullable")) {
        type = *inner;
        nullable = true;
    }
    auto plan = bare_plan(type, calendar.zone_is_utc);
    if (!plan) return plan;
    const bool dated = plan->kind == ValueKind::Date || plan->kind == ValueKind::DateTime ||
                       plan->kind == ValueKind::Date32 || plan->kind == ValueKind::DateTime64;
    // Applies to Date32 and DateTime64 as well: until the server's date texts are known, none of
    // the four kinds is planned.
    if (dated && !calendar.dates) return std::nullopt;
    // Set after `bare_plan`, which starts a fresh plan and knows nothing of the wrapper.
    plan->nullable = nullable;
    plan->old_calendar = calendar.old_calendar;
    return plan;
}

std::size_t fixed_value_width(const ColumnPlan& plan) {
    switch (plan.kind) {
        case ValueKind::Int8:
        case ValueKind::UInt8:
        case ValueKind::Bool:
        // Enum values are stored as their number, one byte here and two for Enum16, not as the
        // name.
        case ValueKind::Enum8:
            return 1;
        case ValueKind::Int16:
        case ValueKind::UInt16:
        case ValueKind::Date:
        case ValueKind::Enum16:
            return 2;
        case ValueKind::Int32:
        case ValueKind::UInt32:
        case ValueKind::Float32:
        case ValueKind::Date32:
        case ValueKind::DateTime:
        case ValueKind::Ipv4:
            return 4;
        case ValueKind::Int64:
        case ValueKind::UInt64:
        case ValueKind::Float64:
        case ValueKind::DateTime64:
            return 8;
        case ValueKind::Int128:
        case ValueKind::UInt128:
        case ValueKind::Uuid:
            return 16;
        case ValueKind::FixedString:
            // Never 0 for a plan from `plan_column`, so 0 stays free to mean a String.
            return plan.width;
        case ValueKind::String:
            return 0;
    }
    return 0;
}

}  // namespace velmo::db::clickhouse::native
