#pragma once

// The columns of documents that have no fixed columns: which top-level fields there are, in which
// order, which types each held and how often it was missing. Used for a collection's sample and
// for the documents a shell statement returned.

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/db_error.h"
#include "db/mongo/bson_document.h"
#include "db/mongo/client_pool.h"

namespace velmo::db::mongo {

struct MongoFieldInfo {
    std::string name;
    std::vector<std::string> types;  // most frequent first, ties by name
    std::uint64_t missing = 0;       // examined documents without the field

    bool operator==(const MongoFieldInfo&) const = default;
};
using InferredField = MongoFieldInfo;

// MongoDB's $type alias of a BSON type ("double", "objectId", ...).
std::string_view type_alias(bson_type_t type);

// "_id" first, then the fields present in at least half of the documents, each group by mean
// position and then by name.
std::vector<MongoFieldInfo> infer_fields(std::span<const Document> documents);

// Samples the collection ({$limit: n} when `first_documents`, else {$sample: {size: n}}) with the
// server time limit, and infers its fields.
std::expected<std::vector<MongoFieldInfo>, driver::DbError> sample_fields(
    const ClientPool& client, const std::string& database, const std::string& collection,
    std::uint64_t sample_size, bool first_documents, std::chrono::milliseconds time_limit);

// The column names of a document result: the inferred fields in order, then every further
// top-level key in order of first appearance; "_id" alone when that leaves none.
std::vector<std::string> result_columns(const std::vector<MongoFieldInfo>& fields,
                                        std::span<const Document> documents);

}  // namespace velmo::db::mongo
