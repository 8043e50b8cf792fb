#pragma once

// What the indexes page reads about one collection: the index documents (listIndexes), their
// sizes (collStats) and their usage ($indexStats), joined by index name. Only the index documents
// are essential: refused sizes or usage leave those fields empty.

#include <bson/bson.h>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/driver/db_error.h"
#include "db/mongo/bson_document.h"
#include "db/mongo/catalogue_reads.h"
#include "db/mongo/client_pool.h"

namespace velmo::db::mongo::admin {

struct MongoIndexUsage {
    std::string name;
    std::uint64_t ops = 0;
    std::optional<std::string> since;  // RFC 3339, UTC
    bool building = false;
};

struct MongoIndexInfo {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;  // field, value text
    bool unique = false;
    bool sparse = false;
    bool hidden = false;
    std::optional<std::int64_t> expire_after_seconds;
    std::optional<std::string> partial_filter;  // one line of shell text
    std::optional<std::uint64_t> size_bytes;
    std::optional<MongoIndexUsage> usage;
    bool building = false;
    std::string definition;  // the index document from listIndexes, as indented shell text
};

using UsageTable = std::map<std::string, MongoIndexUsage>;

// One $indexStats output document; none without a string "name".
std::optional<MongoIndexUsage> index_usage_from_stats(const bson_t& document);
// Adds one usage entry: on a sharded cluster every shard reports the index, so the counts add up,
// the earliest start counts and the index is building while any shard builds it.
void merge_usage(UsageTable& table, MongoIndexUsage usage);
MongoIndexInfo index_info_from_spec(const bson_t& spec, const bson_t& index_sizes,
                                    const UsageTable& usage);
// The value text of one key field: strings as they are, numbers as integers, others as shell text.
std::pair<std::string, std::string> index_key_entry(std::string field, const bson_value_t& value);

// listIndexes (first batch), collStats and the $indexStats aggregation, in that order.
std::expected<std::vector<MongoIndexInfo>, driver::DbError> list_indexes_with_stats(
    const ClientPool& client, const std::string& database, const std::string& collection);

// The kind of the named collection; a name the listing lacks is a regular collection.
std::expected<CollectionKind, std::string> collection_kind(const ClientPool& client,
                                                           const std::string& database,
                                                           const std::string& collection);

struct MongoIndexListing {
    std::vector<MongoIndexInfo> indexes;
    CollectionKind kind = CollectionKind::Collection;
};
// The kind first: a view gets an empty list without any index request.
std::expected<MongoIndexListing, std::string> load_indexes(const ClientPool& client,
                                                           const std::string& database,
                                                           const std::string& collection);

}  // namespace velmo::db::mongo::admin
