#pragma once

// The rows of a key's grid: loaded elements with staged changes laid over them, then the rows
// added and not yet committed. Column keys per listing and their titles live here too.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/redis/kv_driver.h"
#include "ui/redis/edits/staged_edits.h"

namespace velmo::ui::redis::key_tab {

using edits::CollectionKind;
using edits::KeyOps;
using edits::PendingNewRow;
using edits::RowKey;
using edits::StagedKeyEdits;

enum class RowState : std::uint8_t { Untouched, Changed, Deleted };

struct KeyRow {
    bool pending = false;
    std::size_t pending_position = 0;
    std::optional<RowKey> row_key;          // loaded rows of a collection
    std::vector<std::string> loaded;        // cells as read from the server
    std::vector<std::string> cells;         // with the staged change laid over
    std::vector<std::string> texts;         // one display text per cell
    std::optional<std::string> full_value;  // a stream row's fields as raw lines
    RowState state = RowState::Untouched;

    static KeyRow loaded_row(CollectionKind kind, RowKey key, std::vector<std::string> cells,
                             std::optional<std::string> full_value = std::nullopt);
    static KeyRow pending_row(CollectionKind kind, const PendingNewRow& row, std::size_t position);
    // Consumer groups: texts only, nothing to edit or mark.
    static KeyRow group_row(const db::redis::StreamGroup& group);
    void apply_staged(CollectionKind kind, const StagedKeyEdits& staged);
};

std::string cell_text(CollectionKind kind, std::size_t column, const std::string& bytes);

// The rows of one page.
std::vector<KeyRow> hash_rows(const std::vector<std::pair<std::string, std::string>>& entries);
std::vector<KeyRow> set_member_rows(const std::vector<std::string>& members);
std::vector<KeyRow> zset_rows(const std::vector<db::redis::ScoredMember>& members,
                              std::uint64_t offset);
std::vector<KeyRow> list_rows(const std::vector<std::string>& values, std::uint64_t offset);
std::vector<KeyRow> stream_rows(const std::vector<db::redis::StreamEntry>& entries);
std::vector<KeyRow> group_rows(const std::vector<db::redis::StreamGroup>& groups);

// The columns of a listing ("field", "value", ...); empty for strings and unknown kinds.
std::vector<std::string> column_keys(std::optional<CollectionKind> kind, bool stream_groups);
std::string column_title(const std::string& key);
bool is_numeric_column(const std::string& key);

// The cell of a row that the detail pane shows and edits (set: the member; others: cell 1).
std::size_t value_column(CollectionKind kind);

}  // namespace velmo::ui::redis::key_tab
