/*
 * Sorts a catalogue index into an IndexKind; the primary flag outranks the type text, which
 * outranks the unique flag.
 */
#include "db/driver/table_definition.h"

namespace velmo::db::driver {

IndexKind index_kind_from_catalog(bool is_primary, bool is_unique, const std::string& type_text) {
    if (is_primary) return IndexKind::Primary;
    if (type_text == "SPATIAL") return IndexKind::Spatial;
    if (type_text == "FULLTEXT") return IndexKind::Fulltext;
    return is_unique ? IndexKind::Unique : IndexKind::Index;
}

}  // namespace velmo::db::driver
