#pragma once

// Where a moved connection lands in stored order: before or after another connection, or at the
// end of its group. Used by the welcome list in memory and by the store on the file.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/connection_record.h"

namespace velmo::storage::export_import {

struct MoveAnchor {
    enum class Kind : std::uint8_t { Before = 0, After = 1, EndOfGroup = 2 };
    Kind kind = Kind::EndOfGroup;
    std::string id;  // the neighbour for Before and After; empty for EndOfGroup

    static MoveAnchor before(std::string id) { return {Kind::Before, std::move(id)}; }
    static MoveAnchor after(std::string id) { return {Kind::After, std::move(id)}; }
    static MoveAnchor end_of_group() { return {Kind::EndOfGroup, {}}; }
    bool operator==(const MoveAnchor&) const = default;
};

// Takes the first record with `id` out, gives it `group` and puts it at the anchor (looked up
// among the remaining records). False, with the list exactly as it was, when the id or the
// anchor's connection is missing.
bool move_connection(std::vector<StoredConnectionConfig>& records, const std::string& id,
                     const std::optional<std::string>& group, const MoveAnchor& anchor);

}  // namespace velmo::storage::export_import
