#pragma once

// The collection methods of shell statements: the reads (find with its cursor chain, counts,
// distinct, aggregate, index listing, statistics) and the writes (inserts, updates, replaces,
// deletes, find-and-modify, drop), each on one borrowed client.

#include <mongoc/mongoc.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/mongo/session/cursor_options.h"
#include "db/mongo/session/method_outcome.h"

namespace velmo::db::mongo::session {

// What every collection method gets: the collection of the statement in the current database.
struct CollectionContext {
    mongoc_collection_t* collection = nullptr;
    std::string database;
    std::string name;
    std::uint64_t row_limit = 1;  // at least 1
    Value comment;                // the statement's operation tag, as a BSON string
    // Sent as maxTimeMS with every read, so the server ends it at the caller's limit.
    std::optional<std::int64_t> max_time_ms;
};

// `options` with maxTimeMS of `context`, when it has one.
void append_time_limit(Document& options, const CollectionContext& context);

Outcome<MethodOutcome> run_find(const CollectionContext& context, const std::string& method,
                                const std::vector<Value>& arguments, const CursorOptions& options);
Outcome<MethodOutcome> run_count(const CollectionContext& context,
                                 const std::vector<Value>& arguments);
Outcome<MethodOutcome> run_estimated_count(const CollectionContext& context);
Outcome<MethodOutcome> run_distinct(const CollectionContext& context,
                                    const std::vector<Value>& arguments);
Outcome<MethodOutcome> run_aggregate(const CollectionContext& context,
                                     const std::vector<Value>& arguments);
Outcome<MethodOutcome> run_get_indexes(const CollectionContext& context);
Outcome<MethodOutcome> run_collection_stats(const CollectionContext& context);

Outcome<MethodOutcome> insert_one(const CollectionContext& context,
                                  const std::vector<Value>& arguments);
Outcome<MethodOutcome> insert_many(const CollectionContext& context,
                                   const std::vector<Value>& arguments);
Outcome<MethodOutcome> replace_one(const CollectionContext& context,
                                   const std::vector<Value>& arguments);
Outcome<MethodOutcome> update_documents(const CollectionContext& context,
                                        const std::vector<Value>& arguments, bool many);
Outcome<MethodOutcome> delete_documents(const CollectionContext& context,
                                        const std::vector<Value>& arguments, bool many);
Outcome<MethodOutcome> find_one_and_modify(const CollectionContext& context,
                                           const std::string& method,
                                           const std::vector<Value>& arguments);
Outcome<MethodOutcome> drop_collection(const CollectionContext& context);

// The server's reading of a write's options document: upsert only when it is a Boolean.
bool upsert_option(const std::vector<Value>& arguments, std::size_t position = 2);

}  // namespace velmo::db::mongo::session
