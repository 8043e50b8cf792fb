#pragma once

// The server reads that the catalogue, the pages and the query session share: the database names,
// the collection listing, a collection's statistics and one find read to its end.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/db_error.h"
#include "db/mongo/bson_document.h"
#include "db/mongo/client_pool.h"
#include "db/mongo/error_message.h"

typedef struct _mongoc_cursor_t mongoc_cursor_t;
typedef struct _mongoc_collection_t mongoc_collection_t;

namespace velmo::db::mongo {

enum class CollectionKind : std::uint8_t { Collection, View, Timeseries };

// One entry of a database's collection listing, in the server's order.
struct MongoCollectionEntry {
    std::string name;
    Document options;  // as the server reports them
    CollectionKind kind = CollectionKind::Collection;

    bool is_view() const { return kind == CollectionKind::View; }
};

// "collection", "view" or "timeseries".
std::string_view collection_kind_name(CollectionKind kind);

// The server's database names, sorted by their bytes.
std::expected<std::vector<std::string>, driver::DbError> list_database_names(
    const ClientPool& client);

// listCollections of the database, in the server's order.
std::expected<std::vector<MongoCollectionEntry>, driver::DbError> list_collection_entries(
    const ClientPool& client, const std::string& database);

// A collection's statistics as the server gave them: the documents of the $collStats stage (one
// per shard, each with "storageStats"), or the one reply of the collStats command.
struct CollectionStats {
    std::vector<Document> documents;
    bool from_command = false;

    // The storage statistics documents: each stage document's "storageStats", or the reply.
    std::vector<Document> storage() const;
};

// The stage where the server has it (newer servers deprecate the command); the command where the
// server refuses the stage as unknown. A failure becomes `failed(error)`; a server that knows
// neither gets an error that says so, with both of its answers.
std::expected<CollectionStats, driver::DbError> read_collection_stats(
    mongoc_collection_t* collection, driver::DbError (*failed)(const ClientError&));

// What one find sends.
struct FindRequest {
    Document filter;
    std::optional<Document> sort;
    std::optional<Document> projection;
    std::optional<std::string> comment;
    std::optional<std::chrono::milliseconds> time_limit;
    std::uint64_t skip = 0;
    std::int64_t limit = 0;  // 0: no limit
    std::optional<Value> hint;
    std::optional<std::uint32_t> batch_size;
};

// Every document the find returns, in the server's order; any failure is the query-failed error
// (nothing read before it is kept).
std::expected<std::vector<Document>, driver::DbError> find_documents(const ClientPool& client,
                                                                     const std::string& database,
                                                                     const std::string& collection,
                                                                     const FindRequest& request);

// The find options document of a request (sort, projection, comment, maxTimeMS, skip, limit,
// hint, batchSize), as the client library's find takes them.
Document find_options(const FindRequest& request);

// The documents of a cursor, at most `most`; a failing batch fails the whole read, and nothing
// read before it is kept.
std::expected<std::vector<Document>, ClientError> read_cursor(mongoc_cursor_t* cursor,
                                                              std::uint64_t most = UINT64_MAX);

// Runs a command on a database and answers its reply; errors carry the reply's code name.
std::expected<Document, ClientError> run_command(const ClientPool& client,
                                                 const std::string& database,
                                                 const Document& command);

}  // namespace velmo::db::mongo
