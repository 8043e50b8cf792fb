#include "db/sql/table_copy_ddl.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "db/sql/ddl_tokens.h"
#include "db/sql/quoting.h"
#include "lib/ascii_case.h"

namespace velmo::db::sql {

namespace {

constexpr std::uint8_t sqlite = 2;

using Tokens = std::vector<DdlToken>;

driver::DbError cannot_parse(std::string_view what) {
    return driver::DbError::invalid_data(fmt::format("Cannot parse the {} definition", what));
}

bool is_punct(const DdlToken& token, std::string_view text) {
    return token.kind == DdlTokenKind::Other && token.text == text;
}

bool is_name(const DdlToken& token) {
    return token.kind == DdlTokenKind::Word || token.kind == DdlTokenKind::QuotedName;
}

std::size_t skip_space(const Tokens& tokens, std::size_t i, std::size_t end) {
    while (i < end && tokens[i].kind == DdlTokenKind::Space) ++i;
    return i;
}

// Index of the token after a name with an optional "." and second name starting at i, or i.
std::size_t name_end(const Tokens& tokens, std::size_t i, std::size_t end) {
    if (i >= end || !is_name(tokens[i])) return i;
    if (i + 2 < end && is_punct(tokens[i + 1], ".") && is_name(tokens[i + 2])) return i + 3;
    return i + 1;
}

// Index after the parenthesised run opening at i (at the end when unclosed).
std::size_t paren_end(const Tokens& tokens, std::size_t i, std::size_t end) {
    int depth = 0;
    for (; i < end; ++i) {
        if (is_punct(tokens[i], "(")) ++depth;
        if (is_punct(tokens[i], ")") && --depth == 0) return i + 1;
    }
    return end;
}

struct Item {
    std::size_t first;
    std::size_t last;                  // exclusive
    std::optional<std::size_t> comma;  // the comma that ends it
};

std::vector<Item> column_items(const Tokens& tokens, std::size_t open) {
    std::vector<Item> items;
    int depth = 0;
    std::size_t start = open + 1;
    for (std::size_t i = open + 1; i < tokens.size(); ++i) {
        if (is_punct(tokens[i], "(")) ++depth;
        if (is_punct(tokens[i], ")")) {
            if (depth == 0) {
                items.push_back({start, i, std::nullopt});
                return items;
            }
            --depth;
        }
        if (depth == 0 && is_punct(tokens[i], ",")) {
            items.push_back({start, i, i});
            start = i + 1;
        }
    }
    items.push_back({start, tokens.size(), std::nullopt});
    return items;
}

bool is_table_foreign_key(const Tokens& tokens, const Item& item) {
    std::size_t i = skip_space(tokens, item.first, item.last);
    if (i >= item.last) return false;
    if (ddl_word_is(tokens[i], "FOREIGN")) return true;
    if (!ddl_word_is(tokens[i], "CONSTRAINT")) return false;
    i = skip_space(tokens, i + 1, item.last);
    if (i >= item.last || !is_name(tokens[i])) return false;
    i = skip_space(tokens, i + 1, item.last);
    return i < item.last && ddl_word_is(tokens[i], "FOREIGN");
}

// One continuation of a REFERENCES clause at i (after white space); the index after it, or none.
std::optional<std::size_t> clause_part(const Tokens& tokens, std::size_t i, std::size_t end) {
    const auto word_at = [&](std::size_t at) -> std::optional<std::size_t> {
        const std::size_t w = skip_space(tokens, at, end);
        if (w < end && tokens[w].kind == DdlTokenKind::Word) return w;
        return std::nullopt;
    };
    if (i >= end) return std::nullopt;
    if (ddl_word_is(tokens[i], "ON")) {
        const auto event = word_at(i + 1);
        if (!event) return std::nullopt;
        const auto action = word_at(*event + 1);
        if (!action) return std::nullopt;
        const bool two_words =
            ddl_word_is(tokens[*action], "NO") || ddl_word_is(tokens[*action], "SET");
        if (!two_words) return *action + 1;
        const auto second = word_at(*action + 1);
        return second ? std::optional<std::size_t>(*second + 1) : std::nullopt;
    }
    if (ddl_word_is(tokens[i], "NOT")) {
        const auto next = word_at(i + 1);
        if (next && ddl_word_is(tokens[*next], "DEFERRABLE")) return *next + 1;
        return std::nullopt;
    }
    if (ddl_word_is(tokens[i], "MATCH")) {
        const auto name = word_at(i + 1);
        return name ? std::optional<std::size_t>(*name + 1) : std::nullopt;
    }
    if (ddl_word_is(tokens[i], "DEFERRABLE")) {
        const auto next = word_at(i + 1);
        if (!next || !ddl_word_is(tokens[*next], "INITIALLY")) return i + 1;
        const auto mode = word_at(*next + 1);
        return mode ? *mode + 1 : *next + 1;
    }
    return std::nullopt;
}

// Index after the REFERENCES clause starting at i.
std::size_t references_clause_end(const Tokens& tokens, std::size_t i, std::size_t end) {
    std::size_t pos = i + 1;
    std::size_t next = skip_space(tokens, pos, end);
    const std::size_t after_name = name_end(tokens, next, end);
    if (after_name == next) return pos;
    pos = after_name;
    next = skip_space(tokens, pos, end);
    if (next < end && is_punct(tokens[next], "(")) pos = paren_end(tokens, next, end);
    while (true) {
        next = skip_space(tokens, pos, end);
        const auto part = clause_part(tokens, next, end);
        if (!part) return pos;
        pos = *part;
    }
}

// Drops CONSTRAINT name REFERENCES ... clauses inside one column item.
void drop_column_references(const Tokens& tokens, const Item& item, std::vector<bool>& kept) {
    for (std::size_t i = item.first; i < item.last; ++i) {
        if (!ddl_word_is(tokens[i], "REFERENCES")) continue;
        std::size_t start = i;
        std::size_t before = i;
        const auto previous_non_space = [&](std::size_t from) -> std::optional<std::size_t> {
            while (from > item.first) {
                --from;
                if (tokens[from].kind != DdlTokenKind::Space) return from;
            }
            return std::nullopt;
        };
        if (const auto name = previous_non_space(before); name && is_name(tokens[*name])) {
            if (const auto word = previous_non_space(*name);
                word && ddl_word_is(tokens[*word], "CONSTRAINT")) {
                start = *word;
            }
        }
        const std::size_t stop = references_clause_end(tokens, i, item.last);
        std::fill(kept.begin() + static_cast<std::ptrdiff_t>(start),
                  kept.begin() + static_cast<std::ptrdiff_t>(stop), false);
        i = stop - 1;
    }
}

std::string joined_with_name(const Tokens& tokens, const std::vector<bool>& kept,
                             const std::vector<std::pair<TokenRange, std::string>>& replacements) {
    std::string out;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        bool replaced = false;
        for (const auto& [range, text] : replacements) {
            if (i == range.first) out += text;
            if (i >= range.first && i < range.last) replaced = true;
        }
        if (!replaced && kept[i]) out += tokens[i].text;
    }
    return out;
}

bool is_continuation_byte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::size_t char_count(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return !is_continuation_byte(c); }));
}

// The first `count` characters of a UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!is_continuation_byte(text[i])) {
            if (seen == count) return text.substr(0, i);
            ++seen;
        }
    }
    return text;
}

std::uint32_t fnv1a(std::string_view bytes) {
    std::uint32_t hash = 2166136261u;
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

}  // namespace

std::expected<std::string, driver::DbError> rewrite_create_table(std::string_view create_table,
                                                                 std::string_view new_name) {
    const Tokens tokens = tokenize_ddl(create_table);
    const auto name = find_definition_name(tokens, "TABLE");
    if (!name) return std::unexpected(cannot_parse("table"));
    std::vector<bool> kept(tokens.size(), true);
    std::size_t open = name->last;
    while (open < tokens.size() && !is_punct(tokens[open], "(")) ++open;
    if (open < tokens.size()) {
        const std::vector<Item> items = column_items(tokens, open);
        for (std::size_t k = 0; k < items.size(); ++k) {
            const Item& item = items[k];
            if (!is_table_foreign_key(tokens, item)) {
                drop_column_references(tokens, item, kept);
                continue;
            }
            std::size_t first = item.first;
            std::size_t last = item.last;
            const std::optional<std::size_t> before = k > 0 ? items[k - 1].comma : std::nullopt;
            if (before) {
                first = *before;
            } else if (k == 0 && item.comma) {
                last = *item.comma + 1;
            }
            std::fill(kept.begin() + static_cast<std::ptrdiff_t>(first),
                      kept.begin() + static_cast<std::ptrdiff_t>(last), false);
        }
    }
    return joined_with_name(tokens, kept, {{*name, quote_ident(sqlite, new_name)}});
}

std::expected<std::string, driver::DbError> rewrite_create_index(std::string_view create_index,
                                                                 std::string_view new_index_name,
                                                                 std::string_view new_table_name) {
    const Tokens tokens = tokenize_ddl(create_index);
    const auto name = find_definition_name(tokens, "INDEX");
    if (!name) return std::unexpected(cannot_parse("index"));
    std::size_t on = name->last;
    while (on < tokens.size() && !ddl_word_is(tokens[on], "ON")) ++on;
    if (on == tokens.size()) return std::unexpected(cannot_parse("index"));
    const std::size_t table_first = skip_space(tokens, on + 1, tokens.size());
    const std::size_t table_last = name_end(tokens, table_first, tokens.size());
    if (table_last == table_first) return std::unexpected(cannot_parse("index"));
    const std::vector<bool> kept(tokens.size(), true);
    return joined_with_name(
        tokens, kept,
        {{*name, quote_ident(sqlite, new_index_name)},
         {TokenRange{table_first, table_last}, quote_ident(sqlite, new_table_name)}});
}

std::optional<std::string> replace_table_in_name(std::string_view index_name,
                                                 std::string_view old_table,
                                                 std::string_view new_table) {
    if (old_table.empty() || old_table.size() > index_name.size()) return std::nullopt;
    for (std::size_t at = 0; at + old_table.size() <= index_name.size(); ++at) {
        if (!lib::ascii_iequal(index_name.substr(at, old_table.size()), old_table)) continue;
        const std::size_t after = at + old_table.size();
        const bool starts = at == 0 || index_name[at - 1] == '_';
        const bool ends = after == index_name.size() || index_name[after] == '_';
        if (!starts || !ends) continue;
        std::string out(index_name.substr(0, at));
        out += new_table;
        out += index_name.substr(after);
        return out;
    }
    return std::nullopt;
}

std::string fit_identifier(std::string_view name, std::string_view suffix, std::size_t limit) {
    const std::size_t name_chars = char_count(name);
    const std::size_t suffix_chars = char_count(suffix);
    if (name_chars <= limit && suffix_chars <= limit - name_chars) {
        return std::string(name) + std::string(suffix);
    }
    const std::size_t reserved = suffix_chars + 9;
    const std::size_t keep = limit > reserved ? limit - reserved : 0;
    return std::string(first_chars(name, keep)) + hashed_suffix(name, suffix);
}

std::string hashed_suffix(std::string_view name, std::string_view suffix) {
    return fmt::format("_{:08x}{}", fnv1a(name), suffix);
}

std::string copy_index_name(std::string_view index_name, std::string_view old_table,
                            std::string_view new_table, std::size_t limit,
                            const std::vector<std::string>& existing_names) {
    const std::string candidate =
        replace_table_in_name(index_name, old_table, new_table)
            .value_or(std::string(new_table) + "_" + std::string(index_name));
    const auto taken = [&](const std::string& choice) {
        return std::any_of(
            existing_names.begin(), existing_names.end(),
            [&](const std::string& existing) { return lib::ascii_iequal(existing, choice); });
    };
    std::string choice = fit_identifier(candidate, "", limit);
    for (std::uint64_t n = 2; taken(choice); ++n) {
        choice = fit_identifier(candidate, fmt::format("_{}", n), limit);
    }
    return choice;
}

}  // namespace velmo::db::sql
