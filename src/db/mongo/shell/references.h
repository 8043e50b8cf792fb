#pragma once

// How shell text names a collection and writes a typed document back on one line.

#include <string>
#include <string_view>

namespace velmo::db::mongo::shell {

// "db.orders" for an ASCII identifier that is no member of the shell's database object, else
// "db.getCollection('order-items')": "db.stats" would be the database's stats method.
std::string collection_ref(std::string_view name);

// The text read as one shell value and written back compact on one line; the trimmed text when
// it does not read.
std::string compact_document_text(std::string_view text);

}  // namespace velmo::db::mongo::shell
