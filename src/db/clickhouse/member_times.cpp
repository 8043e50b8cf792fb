/*
 * Finds the local times, dates or integers inside the text of a ClickHouse value, however deeply
 * arrays, tuples and maps nest them. The type text steers the reading: a composite is broken into
 * its member types, and the walker moves through the value text in step with them, skipping
 * members that hold nothing of interest. A predicate on type names chooses what to collect, so the
 * three kinds share one walk. A text that does not fit its type gives no result instead of a
 * partial list.
 */
#include "db/clickhouse/member_times.h"

#include <algorithm>

#include "db/clickhouse/create_text.h"
#include "db/clickhouse/decode.h"
#include "db/clickhouse/repeated_times.h"
#include "db/clickhouse/result_reader.h"
#include "db/clickhouse/value_check.h"
#include "db/sql/sql_literal.h"
#include "lib/white_space.h"

namespace velmo::db::clickhouse {

namespace {

// A Tuple's or Nested's item without its name ("a DateTime", "`a b` DateTime").
std::string member_type(std::string_view item) {
    item = lib::trim_white_space(item);
    if (item.starts_with('`')) {
        const std::size_t close = item.find('`', 1);
        if (close != std::string_view::npos)
            return std::string(lib::trim_white_space(item.substr(close + 1)));
    }
    const std::size_t space = item.find_first_of(" \t\n");
    // A space counts as the end of a name only before the first parenthesis: "a DateTime('UTC')"
    // loses its "a", while "DateTime64(3, 'UTC')" has its space inside the arguments and stays
    // whole.
    const std::size_t paren = item.find('(');
    if (space != std::string_view::npos && (paren == std::string_view::npos || space < paren))
        return std::string(lib::trim_white_space(item.substr(space)));
    return std::string(item);
}

// How a composite is written: its brackets and its members' types (an Array's one element type
// repeats; a Map's two alternate, key and value).
struct Shape {
    char open = 0;
    char close = 0;
    std::vector<std::string> members;
};

// Gives none for a type that is no composite, including a parameterised one such as
// DateTime('UTC').
std::optional<Shape> shape_of(std::string_view type) {
    const std::string_view bare = strip_type_wrappers(type);
    if (!bare.ends_with(')')) return std::nullopt;
    const auto items = [&](std::size_t head) {
        std::vector<std::string> types;
        for (const std::string& item : top_level_items(bare.substr(head, bare.size() - head - 1)))
            types.push_back(member_type(item));
        return types;
    };
    // The 6 characters of "Array(" and the closing parenthesis make the 7 taken off the length;
    // the other heads are cut the same way.
    if (bare.starts_with("Array("))
        return Shape{
            '[', ']', {std::string(lib::trim_white_space(bare.substr(6, bare.size() - 7)))}};
    if (bare.starts_with("Tuple(")) return Shape{'(', ')', items(6)};
    if (bare.starts_with("Map(")) return Shape{'{', '}', items(4)};
    // Read as an array of tuples: Nested(a Date, b String) gets the one member Tuple(a Date, b
    // String).
    if (bare.starts_with("Nested("))
        return Shape{'[', ']', {"Tuple(" + std::string(bare.substr(7, bare.size() - 8)) + ")"}};
    return std::nullopt;
}

using Pick = bool (*)(std::string_view);

// Tests the type itself first, then its members, at any depth.
bool holds(std::string_view type, Pick pick) {
    if (pick(type)) return true;
    const auto shape = shape_of(type);
    return shape && std::ranges::any_of(shape->members, [&](const std::string& member) {
               return holds(member, pick);
           });
}

bool is_date_type(std::string_view type) {
    return strip_type_wrappers(type) == "Date";
}

// Reads one value of a type along the text, keeping the members of the picked types it holds.
class Walker {
  public:
    // Keeps a view of the text and a reference to the list, so both must outlive the walker.
    Walker(std::string_view text, std::vector<MemberTime>& found, Pick pick)
        : text_(text), found_(found), pick_(pick) {}

    // Text left over after the value is a failure, since it means the type and the text do not
    // match.
    bool whole(std::string_view type) {
        if (!value(type)) return false;
        skip_space();
        return at_ == text_.size();
    }

  private:
    void skip_space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n')) ++at_;
    }
    bool take(char c) {
        skip_space();
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    bool next_is(char c) {
        skip_space();
        return at_ < text_.size() && text_[at_] == c;
    }
    // A quoted text, its escapes undone.
    std::optional<std::string> quoted() {
        if (!take('\'')) return std::nullopt;
        const std::size_t from = at_;
        // A backslash also steps over the character after it, so an escaped quote does not end the
        // text. A closing backslash runs past the end and is caught by the check below.
        for (; at_ < text_.size() && text_[at_] != '\''; ++at_)
            if (text_[at_] == '\\') ++at_;
        if (at_ >= text_.size()) return std::nullopt;
        // The increment gives the length up to the closing quote and then leaves the position just
        // after it.
        return decode::unescape_tsv_field(text_.substr(from, at_++ - from));
    }
    std::string_view word() {
        skip_space();
        const std::size_t from = at_;
        while (at_ < text_.size() && sql::is_clickhouse_word_char(text_[at_])) ++at_;
        return text_.substr(from, at_ - from);
    }
    // Any one value: a quoted text, a word, or brackets holding values.
    bool skip_value() {
        skip_space();
        if (at_ >= text_.size()) return false;
        if (text_[at_] == '\'') return quoted().has_value();
        for (const auto& [open, close] : {std::pair{'[', ']'}, {'(', ')'}, {'{', '}'}}) {
            if (!take(open)) continue;
            if (take(close)) return true;
            do {
                if (!skip_value()) return false;
            } while (take(',') || take(':'));
            return take(close);
        }
        return !word().empty();
    }
    bool picked(std::string_view type) {
        if (next_is('\'')) {
            auto text = quoted();
            if (!text) return false;
            found_.push_back({std::string(type), std::move(*text)});
            return true;
        }
        // Integers need their own branch because they stand unquoted, and the general case below
        // reads bare words without collecting them.
        if (pick_ == is_integer_type) {
            // A whole number, its sign included, or NULL.
            skip_space();
            const std::size_t from = at_;
            if (at_ < text_.size() && (text_[at_] == '-' || text_[at_] == '+')) ++at_;
            const std::string_view number = word();
            if (number.empty()) return false;
            // NULL is accepted but adds no entry, so the list can be shorter than the array:
            // [1,NULL,-3] gives "1" and "-3".
            if (number != "NULL")
                found_.push_back({std::string(type), std::string(text_.substr(from, at_ - from))});
            return true;
        }
        // NULL, or a count of seconds or days: no text to misread.
        const std::string_view bare = word();
        return bare == "NULL" || (!bare.empty() && std::ranges::all_of(bare, [](char c) {
                   return (c >= '0' && c <= '9') || c == '.';
               }));
    }
    bool value(std::string_view type) {
        // The order matters: a member without picked types is passed over by its brackets and
        // quotes alone, a picked type is collected, and only the rest is opened by its shape.
        if (!holds(type, pick_)) return skip_value();
        if (pick_(type)) return picked(type);
        const auto shape = shape_of(type);
        if (!shape || shape->members.empty()) return false;
        skip_space();
        // A NULL may stand where a composite is expected; it has no members to collect.
        if (text_.substr(at_).starts_with("NULL")) {
            at_ += 4;
            return true;
        }
        if (!take(shape->open)) return false;
        if (shape->open == '(') {
            // Each member is read with its own type, so for Tuple(a Date, b String) the text
            // ('2024-01-02','x') yields one entry, and a missing member fails the walk.
            for (std::size_t i = 0; i < shape->members.size(); ++i)
                if ((i > 0 && !take(',')) || !value(shape->members[i])) return false;
            // A tuple of one may be written with a trailing comma, as in (5,).
            if (shape->members.size() == 1) take(',');
            return take(shape->close);
        }
        // An empty array or map ends here, before the loop that requires at least one value.
        if (take(shape->close)) return true;
        const bool map = shape->open == '{';
        if (map && shape->members.size() != 2) return false;
        do {
            if (!value(shape->members[0])) return false;
            if (map && (!take(':') || !value(shape->members[1]))) return false;
        } while (take(','));
        return take(shape->close);
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::vector<MemberTime>& found_;
    Pick pick_;
};

std::optional<std::vector<MemberTime>> members_in(std::string_view type, std::string_view text,
                                                  Pick pick) {
    std::vector<MemberTime> found;
    // A value that is itself of a picked type is taken as it stands, without looking for quotes;
    // only members inside composites go through the walker.
    if (pick(type)) {
        found.push_back({std::string(type), std::string(text)});
        return found;
    }
    // Entries gathered before a failure are dropped with the local list. An empty list, by
    // contrast, means the text was read to its end and held nothing to collect.
    if (!Walker(text, found, pick).whole(type)) return std::nullopt;
    return found;
}

}  // namespace

bool holds_local_times(std::string_view type) {
    return holds(type, is_local_time_type);
}

// Entries come in the order of the text, repeats included, each with its member's type.
std::optional<std::vector<MemberTime>> local_times_in(std::string_view type,
                                                      std::string_view text) {
    return members_in(type, text, is_local_time_type);
}

bool holds_dates(std::string_view type) {
    return holds(type, is_date_type);
}

// For Map(String, Date), {'a':'2024-01-02'} passes over the key and gives one entry of type Date.
std::optional<std::vector<MemberTime>> dates_in(std::string_view type, std::string_view text) {
    return members_in(type, text, is_date_type);
}

bool holds_integers(std::string_view type) {
    return holds(type, is_integer_type);
}

// The entries stay text with any sign kept, so no width or range is checked here.
std::optional<std::vector<MemberTime>> integers_in(std::string_view type, std::string_view text) {
    return members_in(type, text, is_integer_type);
}

}  // namespace velmo::db::clickhouse
