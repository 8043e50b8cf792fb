/*
 * Turns stored records into the flat row list of the welcome window, and turns a place in that
 * list back into a group and an anchor for a move. build_rows filters the records and writes
 * headers and connections in display order; step_target and drop_target_at then read the
 * neighbours of a row, found again by its id. A drop is worked out on rows where the moved
 * connection already stands in its new place. Nothing is kept between calls. The last functions
 * word a record as text for cards and prompts.
 */
#include "ui/welcome/connection_list/rows.h"

#include <QString>
#include <algorithm>

#include "lib/fuzzy/search_fold.h"

namespace velmo::ui::welcome::connection_list {
namespace {

bool contains(const std::string& haystack, const std::string& key) {
    return lib::search_holds(haystack, key);
}

// Group headers have no id and are passed over, so a group named like an id cannot be taken for
// the connection.
std::optional<std::size_t> row_of(const std::vector<ConnectionListRow>& rows,
                                  const std::string& id) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (const auto* row_id = connection_id(rows[i]); row_id && *row_id == id) return i;
    }
    return std::nullopt;
}

// The pointer leads into the caller's vector and holds while that vector is unchanged; null when
// the id is unknown.
const storage::StoredConnectionConfig* record_of(
    const std::vector<storage::StoredConnectionConfig>& records, const std::string& id) {
    auto it = std::find_if(records.begin(), records.end(),
                           [&](const auto& record) { return record.id == id; });
    return it == records.end() ? nullptr : &*it;
}

bool is_file_kind(storage::DbKind kind) {
    return kind == storage::DbKind::Sqlite || kind == storage::DbKind::DuckDb;
}

}  // namespace

const std::string* connection_id(const ConnectionListRow& row) {
    const auto* connection = std::get_if<ConnectionRow>(&row);
    return connection ? &connection->id : nullptr;
}

std::string search_key(const std::string& search_text) {
    // Text made of spaces alone trims to an empty key, which matches_key takes as no search.
    return lib::search_fold(QString::fromStdString(search_text).trimmed().toStdString());
}

namespace {

// The filter with its search key worked out once for a whole list.
bool matches_key(const std::string& key, const std::optional<storage::DbKind>& kind,
                 const storage::StoredConnectionConfig& record) {
    // The kind is tested before the empty key, so it narrows the list even when nothing is
    // searched for.
    if (kind && record.kind != *kind) return false;
    if (key.empty()) return true;
    if (contains(record.name, key) || contains(record.host, key)) return true;
    if (record.database && contains(*record.database, key)) return true;
    if (record.path) {
        // Goes through UTF-16 so that the path becomes UTF-8 like the other fields, whatever the
        // platform's narrow encoding is.
        const auto text = QString::fromStdU16String(record.path->u16string()).toStdString();
        if (contains(text, key)) return true;
    }
    return record.tag && contains(*record.tag, key);
}

}  // namespace

bool matches_filter(const ConnectionListFilter& filter,
                    const storage::StoredConnectionConfig& record) {
    return matches_key(search_key(filter.search_text), filter.kind, record);
}

std::vector<std::string> group_names(const std::vector<storage::StoredConnectionConfig>& records) {
    std::vector<std::string> names;
    for (const auto& record : records) {
        // Names are compared exactly, so "Prod" and "prod" stay two groups. The linear search
        // keeps first-use order, which the stable sort below preserves for names that fold alike.
        if (record.group && std::find(names.begin(), names.end(), *record.group) == names.end())
            names.push_back(*record.group);
    }
    std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
        return lib::search_fold(a) < lib::search_fold(b);
    });
    return names;
}

std::vector<ConnectionListRow> build_rows(
    const std::vector<storage::StoredConnectionConfig>& records,
    const std::set<std::string>& collapsed, const LastOpened& last_opened,
    const ConnectionListFilter& filter) {
    std::vector<ConnectionListRow> rows;
    const auto key = search_key(filter.search_text);
    auto passes = [&](const auto& record) { return matches_key(key, filter.kind, record); };
    switch (filter.view) {
        case ListView::Starred:
            for (const auto& record : records) {
                if (record.starred && passes(record)) rows.emplace_back(ConnectionRow{record.id});
            }
            return rows;
        case ListView::Recent: {
            std::vector<std::pair<std::int64_t, const storage::StoredConnectionConfig*>> opened;
            for (const auto& record : records) {
                auto it = last_opened.find(record.id);
                // Connections without a last-opened time are left out of Recent. The stored
                // pointers lead into records, which does not change during the call.
                if (it != last_opened.end() && passes(record))
                    opened.emplace_back(it->second, &record);
            }
            // Newest first; equal times stay in record order.
            std::stable_sort(opened.begin(), opened.end(),
                             [](const auto& a, const auto& b) { return a.first > b.first; });
            for (const auto& [time, record] : opened) rows.emplace_back(ConnectionRow{record->id});
            return rows;
        }
        case ListView::All:
            break;
    }
    // Ungrouped connections come before the first header. drop_target_at relies on this: a row
    // with no header above it belongs to no group.
    for (const auto& record : records) {
        if (!record.group && passes(record)) rows.emplace_back(ConnectionRow{record.id});
    }
    // A search opens collapsed groups for display, so a match is not hidden behind a folded
    // header; the collapsed set itself stays as it is.
    const bool searching = !key.empty();
    for (const auto& name : group_names(records)) {
        std::vector<const storage::StoredConnectionConfig*> members;
        for (const auto& record : records) {
            if (record.group == name && passes(record)) members.push_back(&record);
        }
        if (members.empty()) continue;
        const bool folded = !searching && collapsed.contains(name);
        // The count covers the members that pass the filter: a group of five with two matches
        // shows 2, folded or not.
        rows.emplace_back(GroupRow{name, members.size(), folded});
        if (folded) continue;
        for (const auto* record : members) rows.emplace_back(ConnectionRow{record->id});
    }
    return rows;
}

std::optional<DropTarget> step_target(const std::vector<storage::StoredConnectionConfig>& records,
                                      const std::vector<ConnectionListRow>& rows,
                                      const std::string& id, int step) {
    if (records.empty()) return std::nullopt;
    const auto position = row_of(rows, id);
    if (!position) return std::nullopt;
    // Signed arithmetic: row 0 with step -1 gives -1 and is refused below, where an unsigned index
    // would wrap.
    const auto neighbour_index = static_cast<std::ptrdiff_t>(*position) + step;
    if (neighbour_index < 0 || neighbour_index >= static_cast<std::ptrdiff_t>(rows.size()))
        return std::nullopt;
    const auto* neighbour_id = connection_id(rows[static_cast<std::size_t>(neighbour_index)]);
    if (!neighbour_id) return std::nullopt;
    const auto* record = record_of(records, id);
    const auto* neighbour = record_of(records, *neighbour_id);
    // Neighbouring rows can belong to different groups in the Starred and Recent views, so
    // adjacency alone does not allow the move.
    if (!record || !neighbour || record->group != neighbour->group) return std::nullopt;
    return DropTarget{record->group, step < 0 ? MoveAnchor::before(*neighbour_id)
                                              : MoveAnchor::after(*neighbour_id)};
}

// The position counts in the list without the moved row. With rows A, B, C, moving A to 1 first
// leaves B, C and then gives B, A, C; position 9 would give B, C, A.
std::vector<ConnectionListRow> rows_with_moved_connection(std::vector<ConnectionListRow> rows,
                                                          const std::string& id,
                                                          std::size_t position) {
    const auto from = row_of(rows, id);
    if (!from) return rows;
    auto moved = std::move(rows[*from]);
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(*from));
    const auto to = std::min(position, rows.size());
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
    return rows;
}

std::optional<DropTarget> drop_target_at(const std::vector<ConnectionListRow>& rows,
                                         const std::string& id) {
    const auto position = row_of(rows, id);
    if (!position) return std::nullopt;
    DropTarget target;
    // The nearest header above names the group. For row 0 the loop does not run and the group
    // stays empty.
    for (std::size_t i = *position; i-- > 0;) {
        if (const auto* header = std::get_if<GroupRow>(&rows[i])) {
            target.group = header->name;
            break;
        }
    }
    // The row above is the preferred anchor. When it is a header, the connection stands first in
    // its group and is anchored before the row below instead.
    if (*position > 0) {
        if (const auto* above = connection_id(rows[*position - 1])) {
            target.anchor = MoveAnchor::after(*above);
            return target;
        }
    }
    if (*position + 1 < rows.size()) {
        if (const auto* below = connection_id(rows[*position + 1])) {
            target.anchor = MoveAnchor::before(*below);
            return target;
        }
    }
    // No connection is next to the row, as under a header followed directly by another header: the
    // group has no visible member to anchor to.
    target.anchor = MoveAnchor::end_of_group();
    return target;
}

std::string connection_address_text(const storage::StoredConnectionConfig& record) {
    if (is_file_kind(record.kind)) {
        if (!record.path) return {};
        return QString::fromStdU16String(record.path->filename().u16string()).toStdString();
    }
    // An empty user drops the "@" too: "db:5432" instead of "root@db:5432".
    std::string text = record.user.empty() ? std::string() : record.user + "@";
    return text + record.host + ":" + std::to_string(record.port);
}

std::optional<std::string> connection_database_text(const storage::StoredConnectionConfig& record) {
    // File kinds give none even when a database is set, so callers add no separator after a file
    // name.
    if (is_file_kind(record.kind) || !record.database || record.database->empty())
        return std::nullopt;
    return record.database;
}

// Unlike the card's address line, file kinds show the full path here. A server record reads
// "root@db:5432 · shop".
std::string summary_line(const storage::StoredConnectionConfig& record) {
    if (is_file_kind(record.kind)) {
        if (!record.path) return {};
        return QString::fromStdU16String(record.path->u16string()).toStdString();
    }
    std::string line = connection_address_text(record);
    if (auto database = connection_database_text(record)) line += " \u00b7 " + *database;
    return line;
}

}  // namespace velmo::ui::welcome::connection_list
