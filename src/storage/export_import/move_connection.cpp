#include "storage/export_import/move_connection.h"

#include <algorithm>

namespace velmo::storage::export_import {

bool move_connection(std::vector<StoredConnectionConfig>& records, const std::string& id,
                     const std::optional<std::string>& group, const MoveAnchor& anchor) {
    auto source = std::find_if(records.begin(), records.end(),
                               [&](const auto& record) { return record.id == id; });
    if (source == records.end()) return false;
    const auto source_index = static_cast<std::size_t>(source - records.begin());

    // Positions below are in the list without the moved record.
    auto remaining_index = [&](std::size_t index) {
        return index > source_index ? index - 1 : index;
    };
    std::optional<std::size_t> insert_at;
    if (anchor.kind == MoveAnchor::Kind::EndOfGroup) {
        std::optional<std::size_t> last;
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (i != source_index && records[i].group == group) last = remaining_index(i);
        }
        insert_at = last ? *last + 1 : records.size() - 1;
    } else {
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (i == source_index || records[i].id != anchor.id) continue;
            const auto at = remaining_index(i);
            insert_at = anchor.kind == MoveAnchor::Kind::Before ? at : at + 1;
            break;
        }
        if (!insert_at) return false;
    }

    StoredConnectionConfig moved = std::move(*source);
    records.erase(source);
    moved.group = group;
    records.insert(records.begin() + static_cast<std::ptrdiff_t>(*insert_at), std::move(moved));
    return true;
}

}  // namespace velmo::storage::export_import
