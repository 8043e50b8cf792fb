/*
 * Finds the ways to join two tables along foreign keys and writes one such path as a SELECT.
 * find_join_paths turns the keys into numbered edges that can be walked both ways, measures the
 * shortest distance breadth first, then collects paths depth first up to one hop longer and ranks
 * them. join_path_sql takes a single path, gives each table an alias and adds one JOIN per step in
 * path order, because each ON clause refers to a table already joined. Edge numbers are positions
 * in the edge vector, so that vector must not change between building the adjacency and converting
 * the paths.
 */
#include "db/sql/join_paths.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <optional>

#include "db/sql/quoting.h"
#include "lib/ascii_case.h"

namespace velmo::db::join_path {
namespace {

// One foreign key: table holds the key and referenced_table is its target. Entry i of columns
// belongs with entry i of referenced_columns.
struct JoinEdge {
    std::string table;
    std::string referenced_table;
    std::vector<std::string> columns;
    std::vector<std::string> referenced_columns;
    std::string name;
};

using Adjacency =
    std::map<std::string, std::vector<std::pair<std::size_t, std::string>>, std::less<>>;

bool has_table(const JoinModel& model, std::string_view name) {
    return std::find(model.tables.begin(), model.tables.end(), name) != model.tables.end();
}

std::vector<JoinEdge> usable_edges(const JoinModel& model, std::string_view schema) {
    std::vector<JoinEdge> edges;
    for (const auto& fk : model.foreign_keys) {
        // A key from a table to itself is dropped because a path never visits a table twice. Both
        // ends must also be in the model, so the search cannot pass through a table the model does
        // not list.
        if (fk.referenced_schema != schema || fk.table == fk.referenced_table) continue;
        if (!has_table(model, fk.table) || !has_table(model, fk.referenced_table)) continue;
        edges.push_back(
            {fk.table, fk.referenced_table, fk.columns, fk.referenced_columns, fk.name});
    }
    return edges;
}

const std::vector<std::pair<std::size_t, std::string>>& neighbours(const Adjacency& adjacency,
                                                                   std::string_view table) {
    // The function returns a reference, so the empty result has to outlive the call.
    static const std::vector<std::pair<std::size_t, std::string>> none;
    auto it = adjacency.find(table);
    return it == adjacency.end() ? none : it->second;
}

// Breadth-first search giving the number of hops from start to end, or nothing when they are not
// connected.
std::optional<std::size_t> shortest_distance(const Adjacency& adjacency, std::string_view start,
                                             std::string_view end) {
    std::deque<std::string> queue{std::string(start)};
    std::map<std::string, std::size_t, std::less<>> distance{{std::string(start), 0}};
    while (!queue.empty()) {
        // The name is moved out first because pop_front destroys the element.
        std::string table = std::move(queue.front());
        queue.pop_front();
        if (table == end) return distance.find(table)->second;
        std::size_t next = distance.find(table)->second + 1;
        for (const auto& [edge, neighbour] : neighbours(adjacency, table)) {
            // A table gets its distance when it is queued. Tables leave the queue in order of
            // distance, so the first value recorded is the smallest, and no table is queued twice.
            if (distance.contains(neighbour)) continue;
            distance.emplace(neighbour, next);
            queue.push_back(neighbour);
        }
    }
    return std::nullopt;
}

// Depth-first search with backtracking. tables and edges describe the path being walked and are
// pushed and popped together, so tables, which begins with the start table, is always one entry
// longer. adjacency and the text behind end are borrowed and must outlive the search.
struct PathSearch {
    const Adjacency& adjacency;
    std::string_view end;
    std::size_t limit;
    std::vector<std::string> tables;
    std::vector<std::size_t> edges;
    std::vector<std::vector<std::size_t>> found;

    void walk(const std::string& table) {
        // The end is tested before the limit, so a path of exactly limit edges still counts.
        if (table == end) {
            found.push_back(edges);
            return;
        }
        if (edges.size() >= limit) return;
        for (const auto& [edge, neighbour] : neighbours(adjacency, table)) {
            // Skipping tables already on the path rules out cycles and bounds the recursion. Two
            // foreign keys between the same tables are separate edges, so each yields a path of
            // its own.
            if (std::find(tables.begin(), tables.end(), neighbour) != tables.end()) continue;
            tables.push_back(neighbour);
            edges.push_back(edge);
            walk(neighbour);
            tables.pop_back();
            edges.pop_back();
        }
    }
};

// Turns edge numbers into steps. The first name of each pair belongs to the table being joined and
// the second to the earlier one, which join_path_sql relies on. For orders.customer_id referencing
// customers.id, the walk from orders gives (id, customer_id), and the walk from customers gives
// (customer_id, id).
JoinPath to_join_path(std::string_view start, const std::vector<JoinEdge>& edges,
                      const std::vector<std::size_t>& edge_numbers) {
    JoinPath path{std::string(start), {}};
    std::string current(start);
    for (std::size_t number : edge_numbers) {
        const JoinEdge& edge = edges[number];
        JoinStep step;
        step.from_table = current;
        step.name = edge.name;
        const std::size_t n = std::min(edge.columns.size(), edge.referenced_columns.size());
        // Walked from the referencing table the step joins the referenced one, and back.
        const bool forward = current == edge.table;
        step.table = forward ? edge.referenced_table : edge.table;
        for (std::size_t i = 0; i < n; ++i) {
            if (forward)
                step.pairs.emplace_back(edge.referenced_columns[i], edge.columns[i]);
            else
                step.pairs.emplace_back(edge.columns[i], edge.referenced_columns[i]);
        }
        current = step.table;
        path.steps.push_back(std::move(step));
    }
    return path;
}

// Shorter paths come first; equal lengths are decided by the first step that differs in table
// name, then in key name. Full ties return false, as a sort comparison must, and stable_sort then
// keeps them in the order found.
bool ranks_before(const JoinPath& a, const JoinPath& b) {
    if (a.steps.size() != b.steps.size()) return a.steps.size() < b.steps.size();
    for (std::size_t i = 0; i < a.steps.size(); ++i) {
        if (int c = a.steps[i].table.compare(b.steps[i].table); c != 0) return c < 0;
        if (int c = a.steps[i].name.compare(b.steps[i].name); c != 0) return c < 0;
    }
    return false;
}

}  // namespace

std::vector<JoinPath> find_join_paths(const JoinModel& model, std::string_view schema,
                                      std::string_view start, std::string_view end,
                                      std::size_t max_hops, std::size_t max_paths) {
    if (start == end || !has_table(model, start) || !has_table(model, end) || max_paths == 0)
        return {};

    const std::vector<JoinEdge> edges = usable_edges(model, schema);
    Adjacency adjacency;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        // Each edge is entered under both of its tables with the same number, so it can be walked
        // from either side.
        adjacency[edges[i].table].emplace_back(i, edges[i].referenced_table);
        adjacency[edges[i].referenced_table].emplace_back(i, edges[i].table);
    }

    const auto distance = shortest_distance(adjacency, start, end);
    if (!distance || *distance > max_hops) return {};

    // The limit is one hop above the shortest distance but never above max_hops: distance 2 gives
    // 3 when max_hops is 5, and 2 when max_hops is 2. This keeps long detours out of the search.
    PathSearch search{adjacency, end, std::min(max_hops, *distance + 1), {std::string(start)},
                      {},        {}};
    search.walk(std::string(start));

    std::vector<JoinPath> paths;
    paths.reserve(search.found.size());
    for (const auto& edge_numbers : search.found)
        paths.push_back(to_join_path(start, edges, edge_numbers));
    // Sorting before the cut makes max_paths keep the best-ranked paths rather than the first ones
    // found.
    std::stable_sort(paths.begin(), paths.end(), ranks_before);
    if (paths.size() > max_paths) paths.resize(max_paths);
    return paths;
}

}  // namespace velmo::db::join_path

namespace velmo::db::sql {
namespace {

// Entries must be lower case, since is_reserved compares bytes and is asked about lower-case text.
// The array size has to follow the list: too small does not compile, too large leaves empty
// entries.
constexpr std::array<std::string_view, 68> reserved_words = {
    "all",      "and",    "any",        "as",         "asc",    "between", "by",     "case",
    "check",    "column", "constraint", "create",     "cross",  "default", "delete", "desc",
    "distinct", "do",     "drop",       "else",       "end",    "exists",  "false",  "for",
    "foreign",  "from",   "full",       "grant",      "group",  "having",  "if",     "in",
    "index",    "inner",  "insert",     "into",       "is",     "join",    "key",    "left",
    "like",     "limit",  "natural",    "not",        "null",   "offset",  "on",     "or",
    "order",    "outer",  "primary",    "references", "right",  "select",  "set",    "table",
    "then",     "to",     "true",       "union",      "unique", "update",  "user",   "using",
    "values",   "when",   "where",      "with"};

bool is_reserved(std::string_view word) {
    return std::find(reserved_words.begin(), reserved_words.end(), word) != reserved_words.end();
}

bool is_ascii_lower(char c) {
    return c >= 'a' && c <= 'z';
}
bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_ascii_letter(char c) {
    return is_ascii_lower(c) || (c >= 'A' && c <= 'Z');
}

// Decodes one UTF-8 character at `pos`; malformed bytes come back one at a time as U+FFFD.
char32_t decode_at(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    // The lead byte's high bits give the length. A continuation byte cannot start a character and
    // gets 0.
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || pos + length > text.size()) {
        ++pos;
        return 0xFFFD;
    }
    // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) {
            // Only the lead byte is consumed, so the byte that broke the sequence is read again as
            // a possible start. pos grows on every path, which is what ends the caller's loop.
            ++pos;
            return 0xFFFD;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    pos += length;
    return cp;
}

// Letters and digits of any script count as word characters.
bool is_word_character(char32_t cp) {
    if (cp == 0xFFFD) return false;
    return u_isalnum(static_cast<UChar32>(cp)) != 0;
}

// Joins the first ASCII letter of each run of letters and digits, in lower case: order_items gives
// "oi", 2fa_codes gives "fc", and OrderItems is one run and gives "o". A name without ASCII
// letters gives "t". The result holds only a to z, so an alias needs no quoting.
std::string alias_base(std::string_view name) {
    std::string base;
    bool in_piece = false;
    bool piece_has_letter = false;
    for (std::size_t pos = 0; pos < name.size();) {
        const std::size_t at = pos;
        const char32_t cp = decode_at(name, pos);
        if (!is_word_character(cp)) {
            in_piece = false;
            continue;
        }
        if (!in_piece) {
            in_piece = true;
            piece_has_letter = false;
        }
        // A one-byte advance means that name[at] is the whole character.
        if (!piece_has_letter && pos - at == 1 && is_ascii_letter(name[at])) {
            piece_has_letter = true;
            base.push_back(lib::ascii_lower(name[at]));
        }
    }
    return base.empty() ? std::string("t") : base;
}

// Adds a number from 2 upwards while the alias is reserved or taken: order_rows gives "or", a
// reserved word, and so becomes "or2".
std::string free_alias(std::string_view name, const std::vector<std::string>& taken) {
    std::string base = alias_base(name);
    auto usable = [&](const std::string& alias) {
        return !is_reserved(alias) && std::find(taken.begin(), taken.end(), alias) == taken.end();
    };
    if (usable(base)) return base;
    for (std::size_t suffix = 2;; ++suffix) {
        std::string alias = base + std::to_string(suffix);
        if (usable(alias)) return alias;
    }
}

}  // namespace

// Leaves a name bare only if it reads the same unquoted. Upper case forces quotes because
// PostgreSQL, for one, folds unquoted names to lower case. The empty test must come first, as
// front() on an empty view is undefined.
std::string quote_join_name(std::uint8_t dialect, std::string_view name) {
    const bool plain =
        !name.empty() && (is_ascii_lower(name.front()) || name.front() == '_') &&
        std::all_of(name.begin(), name.end(),
                    [](char c) { return is_ascii_lower(c) || is_ascii_digit(c) || c == '_'; }) &&
        !is_reserved(name);
    return plain ? std::string(name) : quote_ident(dialect, name);
}

// With an empty schema, a path from orders to customers reads: SELECT * FROM orders AS o JOIN
// customers AS c ON c.id = o.customer_id, with a line break before FROM and JOIN.
std::string join_path_sql(std::uint8_t dialect, const join_path::JoinPath& path,
                          std::string_view schema) {
    const std::string prefix =
        schema.empty() ? std::string() : quote_join_name(dialect, schema) + ".";
    // tables[0] is the start and tables[i + 1] is what step i joins; aliases has the same
    // positions.
    std::vector<std::string> tables{path.from};
    for (const auto& step : path.steps) tables.push_back(step.table);

    std::vector<std::string> aliases;
    aliases.reserve(tables.size());
    // The aliases given so far are passed as taken, so two tables that both shorten to "o" become
    // o and o2.
    for (const auto& table : tables) aliases.push_back(free_alias(table, aliases));

    std::string sql =
        "SELECT *\nFROM " + prefix + quote_join_name(dialect, tables[0]) + " AS " + aliases[0];
    for (std::size_t i = 0; i < path.steps.size(); ++i) {
        const auto& step = path.steps[i];
        const std::string& alias = aliases[i + 1];
        // The earlier table is the first one before this step with the step's from_table name.
        std::string earlier = aliases[0];
        // Stopping at j = i limits the search to tables already in the statement, since step i's
        // own table is at i + 1.
        for (std::size_t j = 0; j <= i; ++j) {
            if (tables[j] == step.from_table) {
                earlier = aliases[j];
                break;
            }
        }
        sql += fmt::format("\nJOIN {}{} AS {} ON ", prefix, quote_join_name(dialect, step.table),
                           alias);
        for (std::size_t k = 0; k < step.pairs.size(); ++k) {
            if (k > 0) sql += " AND ";
            sql +=
                fmt::format("{}.{} = {}.{}", alias, quote_join_name(dialect, step.pairs[k].first),
                            earlier, quote_join_name(dialect, step.pairs[k].second));
        }
    }
    return sql;
}

}  // namespace velmo::db::sql
