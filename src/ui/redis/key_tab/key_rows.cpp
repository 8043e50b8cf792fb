/*
 * Turns hash fields, set members, scored members, list values, stream entries and consumer groups
 * into grid rows, and supplies the column keys and titles that go with them. A page builder makes
 * one loaded row per element, keeping the cells as read beside the working cells and their clipped
 * display texts. Staged edits are later laid over a loaded row, found by its row key and starting
 * again from the cells as read. The cell order in a builder, the column keys of that kind and the
 * column numbers used for staged changes must agree.
 */
#include "ui/redis/key_tab/key_rows.h"

#include <algorithm>

#include "db/redis/display_key.h"
#include "lib/i18n.h"
#include "ui/redis/key_tab/value_text.h"

namespace velmo::ui::redis::key_tab {

using edits::RowValue;
using lib::i18n::translate;

// Both paths end in clip_cell_text(), so the result is for display and must not be staged as a
// value; the bytes themselves stay in the row's cells.
std::string cell_text(CollectionKind kind, std::size_t column, const std::string& bytes) {
    // A stream row's fields are in display form already.
    if (kind == CollectionKind::Stream && column == 1) return clip_cell_text(lossy_utf8(bytes));
    return clip_cell_text(db::redis::display_key(bytes));
}

namespace {

// A cell's position doubles as its column number, so texts[i] belongs to cells[i].
std::vector<std::string> texts_of(CollectionKind kind, const std::vector<std::string>& cells) {
    std::vector<std::string> out;
    out.reserve(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) out.push_back(cell_text(kind, i, cells[i]));
    return out;
}

}  // namespace

KeyRow KeyRow::loaded_row(CollectionKind kind, RowKey key, std::vector<std::string> cells,
                          std::optional<std::string> full_value) {
    KeyRow row;
    row.row_key = std::move(key);
    // The copy for loaded and the display texts are taken before the cells are moved away; moving
    // first would leave both empty.
    row.loaded = cells;
    row.texts = texts_of(kind, cells);
    row.cells = std::move(cells);
    row.full_value = std::move(full_value);
    return row;
}

// Builds a row for an element that is staged but not on the server. It gets no row key and no
// loaded cells, so apply_staged() leaves it as built here.
KeyRow KeyRow::pending_row(CollectionKind kind, const PendingNewRow& pending,
                           std::size_t position) {
    KeyRow row;
    row.pending = true;
    row.pending_position = position;
    std::visit(
        [&](const auto& p) {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, PendingNewRow::Hash>) {
                row.cells = {p.field, p.value};
            } else if constexpr (std::is_same_v<P, PendingNewRow::Set>) {
                row.cells = {p.member};
            } else if constexpr (std::is_same_v<P, PendingNewRow::ZSet>) {
                // A new member has no rank yet. A label fills column 0 so that member and score
                // stay in columns 1 and 2, as in a loaded row.
                row.cells = {translate("redis.key_tab.add_element_button"), p.member,
                             db::redis::format_score(p.score)};
            } else if constexpr (std::is_same_v<P, PendingNewRow::List>) {
                // A new list value has no index yet, so the end it goes to is named in the index
                // column.
                row.cells = {translate(p.head ? "redis.key_tab.list_head_position"
                                              : "redis.key_tab.list_tail_position"),
                             p.value};
            } else {
                // An entry without an ID shows "*", the form in which Redis is asked to generate
                // one.
                row.cells = {p.id.value_or("*"), stream_fields_text(p.fields)};
                row.full_value = stream_fields_lines(p.fields);
            }
        },
        pending.value);
    row.texts = texts_of(kind, row.cells);
    return row;
}

// Fills the texts directly and leaves cells and row key empty, so staging has nothing to find such
// a row by. A group whose lag is not known shows "-" rather than 0, which would read as fully
// caught up.
KeyRow KeyRow::group_row(const db::redis::StreamGroup& group) {
    KeyRow row;
    row.texts = {clip_cell_text(db::redis::display_key(group.name)),
                 std::to_string(group.consumers), std::to_string(group.pending),
                 clip_cell_text(db::redis::display_key(group.last_delivered_id)),
                 group.lag ? std::to_string(*group.lag) : std::string("-")};
    return row;
}

void KeyRow::apply_staged(CollectionKind kind, const StagedKeyEdits& staged) {
    if (pending || !row_key) return;
    // Starting from the loaded cells makes the call repeatable. A hash row read as a, 1 with a
    // staged value 2 shows 2; once that change is discarded, the next call shows 1 again.
    cells = loaded;
    // A change for a column that the row does not have is ignored instead of writing past the end.
    const auto set = [this](std::size_t i, const std::string& bytes) {
        if (i < cells.size()) cells[i] = bytes;
    };
    if (const auto* change = staged.change_of(*row_key)) {
        std::visit(
            [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, RowValue::HashEntry>) {
                    set(0, v.field);
                    set(1, v.value);
                } else if constexpr (std::is_same_v<V, RowValue::SetMember>) {
                    set(0, v.member);
                } else if constexpr (std::is_same_v<V, RowValue::ZSetMember>) {
                    set(1, v.member);
                    set(2, db::redis::format_score(v.score));
                } else {
                    set(1, v.value);
                }
            },
            change->value);
    }
    // Deletion is tested first: a row that is both changed and marked counts as Deleted, though
    // its cells still carry the change.
    state = staged.is_deleted(*row_key)  ? RowState::Deleted
            : staged.change_of(*row_key) ? RowState::Changed
                                         : RowState::Untouched;
    texts = texts_of(kind, cells);
}

namespace {

// The score as a cell: the shortest decimal text, "inf" and "-inf" for the infinities.
std::string score_cell(double score) {
    auto text = db::redis::format_score(score);
    if (text == "+inf") return "inf";
    return text;
}

}  // namespace

std::vector<KeyRow> hash_rows(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<KeyRow> rows;
    rows.reserve(entries.size());
    for (const auto& [field, value] : entries) {
        // The key is the field as read. A staged rename of the field changes cell 0 but not the
        // key, so the change can still be looked up.
        rows.push_back(
            KeyRow::loaded_row(CollectionKind::Hash, RowKey::member(field), {field, value}));
    }
    return rows;
}

std::vector<KeyRow> set_member_rows(const std::vector<std::string>& members) {
    std::vector<KeyRow> rows;
    rows.reserve(members.size());
    for (const auto& m : members)
        rows.push_back(KeyRow::loaded_row(CollectionKind::Set, RowKey::member(m), {m}));
    return rows;
}

std::vector<KeyRow> zset_rows(const std::vector<db::redis::ScoredMember>& members,
                              std::uint64_t offset) {
    std::vector<KeyRow> rows;
    rows.reserve(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        // Ranks are shown from 1 and run on across pages: with offset 300 the first member gets
        // rank 301.
        rows.push_back(KeyRow::loaded_row(
            CollectionKind::ZSet, RowKey::member(members[i].member),
            {std::to_string(offset + i + 1), members[i].member, score_cell(members[i].score)}));
    }
    return rows;
}

std::vector<KeyRow> list_rows(const std::vector<std::string>& values, std::uint64_t offset) {
    std::vector<KeyRow> rows;
    rows.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Indexes start at 0, unlike ranks: with offset 300 the first value is 300, both in the
        // cell and in the row key.
        rows.push_back(KeyRow::loaded_row(CollectionKind::List, RowKey::index(offset + i),
                                          {std::to_string(offset + i), values[i]}));
    }
    return rows;
}

std::vector<KeyRow> stream_rows(const std::vector<db::redis::StreamEntry>& entries) {
    std::vector<KeyRow> rows;
    rows.reserve(entries.size());
    for (const auto& e : entries) {
        // The fields are written twice, once as the cell's text and once as lines for full_value.
        rows.push_back(KeyRow::loaded_row(CollectionKind::Stream, RowKey::entry(e.id),
                                          {e.id, stream_fields_text(e.fields)},
                                          stream_fields_lines(e.fields)));
    }
    return rows;
}

std::vector<KeyRow> group_rows(const std::vector<db::redis::StreamGroup>& groups) {
    std::vector<KeyRow> rows;
    for (const auto& g : groups) rows.push_back(KeyRow::group_row(g));
    return rows;
}

// The stream_groups flag matters for streams alone. The order must match the cells made by the row
// builders, or by group_row() for groups, because cells are matched to columns by position.
std::vector<std::string> column_keys(std::optional<CollectionKind> kind, bool stream_groups) {
    if (!kind) return {};
    switch (*kind) {
        case CollectionKind::Hash:
            return {"field", "value"};
        case CollectionKind::Set:
            return {"member"};
        case CollectionKind::ZSet:
            return {"rank", "member", "score"};
        case CollectionKind::List:
            return {"index", "value"};
        case CollectionKind::Stream:
            if (stream_groups) return {"name", "consumers", "pending", "last", "lag"};
            return {"id", "fields"};
    }
    return {};
}

std::string column_title(const std::string& key) {
    if (key == "id") return "ID";
    static const std::vector<std::pair<std::string, std::string>> kTitles = {
        {"field", "col_field"},
        {"value", "col_value"},
        {"member", "col_member"},
        {"rank", "col_rank"},
        {"score", "col_score"},
        {"index", "col_index"},
        {"fields", "col_fields"},
        {"name", "col_name"},
        {"consumers", "col_consumers"},
        {"pending", "col_pending"},
        {"last", "col_last_delivered_id"},
        {"lag", "col_lag"},
    };
    // The key "last" becomes "redis.key_tab.col_last_delivered_id" before translation. A key that
    // is not in the table is returned as it stands, so a new column without an entry here shows
    // its raw key.
    for (const auto& [k, text] : kTitles) {
        if (k == key) return translate("redis.key_tab." + text);
    }
    return key;
}

bool is_numeric_column(const std::string& key) {
    return key == "lag" || key == "rank" || key == "score" || key == "index" || key == "pending" ||
           key == "consumers";
}

std::size_t value_column(CollectionKind kind) {
    return kind == CollectionKind::Set ? 0 : 1;
}

}  // namespace velmo::ui::redis::key_tab
