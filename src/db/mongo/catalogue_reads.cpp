#include "db/mongo/catalogue_reads.h"

#include <mongoc/mongoc.h>

#include <algorithm>

#include "db/mongo/error_message.h"
#include "db/mongo/library_handles.h"

namespace velmo::db::mongo {

using driver::DbError;

std::string_view collection_kind_name(CollectionKind kind) {
    switch (kind) {
        case CollectionKind::View:
            return "view";
        case CollectionKind::Timeseries:
            return "timeseries";
        case CollectionKind::Collection:
            break;
    }
    return "collection";
}

std::expected<std::vector<std::string>, DbError> list_database_names(const ClientPool& client) {
    // Sent as a command rather than through the library's name listing, whose errors lose the
    // server's code name.
    Document command;
    append_int32(command, "listDatabases", 1);
    append_bool(command, "nameOnly", true);
    auto reply = run_command(client, "admin", command);
    if (!reply) return std::unexpected(query_failed(reply.error()));
    std::vector<std::string> result;
    if (auto databases = field(*reply->get(), "databases")) {
        for (const auto& entry : document_elements(databases->raw())) {
            if (auto name = utf8_field(*entry.get(), "name")) result.push_back(std::move(*name));
        }
    }
    std::sort(result.begin(), result.end());
    return result;
}

std::expected<std::vector<MongoCollectionEntry>, DbError> list_collection_entries(
    const ClientPool& client, const std::string& database) {
    auto lease = client.lease();
    DatabaseHandle db(mongoc_client_get_database(lease.get(), database.c_str()));
    CursorHandle cursor(mongoc_database_find_collections_with_opts(db.get(), nullptr));
    std::vector<MongoCollectionEntry> entries;
    const bson_t* entry = nullptr;
    while (mongoc_cursor_next(cursor.get(), &entry)) {
        const Document document(*entry);
        MongoCollectionEntry item;
        item.name = utf8_field(*document.get(), "name").value_or("");
        if (auto options = field(*document.get(), "options");
            options && options->type() == BSON_TYPE_DOCUMENT) {
            item.options = document_of(options->raw());
        }
        const auto type = utf8_field(*document.get(), "type").value_or("collection");
        item.kind = type == "view"         ? CollectionKind::View
                    : type == "timeseries" ? CollectionKind::Timeseries
                                           : CollectionKind::Collection;
        entries.push_back(std::move(item));
    }
    bson_error_t error;
    const bson_t* reply = nullptr;
    if (mongoc_cursor_error_document(cursor.get(), &error, &reply)) {
        return std::unexpected(query_failed(client_error(error, reply)));
    }
    return entries;
}

std::vector<Document> CollectionStats::storage() const {
    if (from_command) return documents;
    std::vector<Document> kept;
    for (const auto& document : documents) {
        auto stats = field(*document.get(), "storageStats");
        if (stats && stats->type() == BSON_TYPE_DOCUMENT) kept.push_back(document_of(stats->raw()));
    }
    return kept;
}

namespace {

// [{$collStats: {storageStats: {}}}] as the "pipeline" of an aggregate.
Document collection_stats_pipeline() {
    Document storage;
    append_document(storage, "storageStats", *Document().get());
    Document stage;
    append_document(stage, "$collStats", *storage.get());
    Document pipeline;
    append_documents(pipeline, "pipeline", {stage});
    return pipeline;
}

// InternalError: compatible servers that have no code of their own for an unknown stage.
constexpr std::uint32_t kInternalErrorCode = 1;
constexpr std::uint32_t kCommandNotFoundCode = 59;
// The unknown stage's code on older servers, and since 3.4.
constexpr std::uint32_t kUnknownStageOldCode = 16436;
constexpr std::uint32_t kUnknownStageCode = 40324;

// Whether the server refused a stage or command as one it does not know, by its error code.
bool refused_as_unknown(const ClientError& error) {
    if (error.error.domain != MONGOC_ERROR_SERVER) return false;
    switch (error.error.code) {
        case kInternalErrorCode:
        case kCommandNotFoundCode:
        case kUnknownStageOldCode:
        case kUnknownStageCode:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::expected<CollectionStats, DbError> read_collection_stats(
    mongoc_collection_t* collection, DbError (*failed)(const ClientError&)) {
    const Document pipeline = collection_stats_pipeline();
    CursorHandle cursor(mongoc_collection_aggregate(collection, MONGOC_QUERY_NONE, pipeline.get(),
                                                    nullptr, nullptr));
    auto documents = read_cursor(cursor.get());
    if (documents) return CollectionStats{std::move(*documents), false};
    if (!refused_as_unknown(documents.error())) return std::unexpected(failed(documents.error()));

    Document command;
    append_utf8(command, "collStats", mongoc_collection_get_name(collection));
    bson_t reply;
    bson_error_t error;
    const bool ok =
        mongoc_collection_command_simple(collection, command.get(), nullptr, &reply, &error);
    Document answer(reply);
    bson_destroy(&reply);
    if (ok) return CollectionStats{{std::move(answer)}, true};
    const ClientError refused = client_error(error, answer.get());
    if (!refused_as_unknown(refused)) return std::unexpected(failed(refused));
    return std::unexpected(DbError::query(
        "The server gives no collection statistics: " + error_message(documents.error()) + "; " +
        error_message(refused)));
}

Document find_options(const FindRequest& request) {
    Document options;
    if (request.sort) append_document(options, "sort", *request.sort->get());
    if (request.projection) append_document(options, "projection", *request.projection->get());
    if (request.comment) append_utf8(options, "comment", *request.comment);
    if (request.time_limit) append_int64(options, "maxTimeMS", request.time_limit->count());
    if (request.skip > 0) {
        append_int64(options, "skip",
                     static_cast<std::int64_t>(std::min<std::uint64_t>(request.skip, INT64_MAX)));
    }
    if (request.limit != 0) append_int64(options, "limit", request.limit);
    if (request.hint) append(options, "hint", request.hint->raw());
    if (request.batch_size) {
        append_int64(options, "batchSize", static_cast<std::int64_t>(*request.batch_size));
    }
    return options;
}

std::expected<std::vector<Document>, DbError> find_documents(const ClientPool& client,
                                                             const std::string& database,
                                                             const std::string& collection,
                                                             const FindRequest& request) {
    auto lease = client.lease();
    CollectionHandle handle(
        mongoc_client_get_collection(lease.get(), database.c_str(), collection.c_str()));
    const Document options = find_options(request);
    CursorHandle cursor(mongoc_collection_find_with_opts(handle.get(), request.filter.get(),
                                                         options.get(), nullptr));
    auto documents = read_cursor(cursor.get());
    if (!documents) return std::unexpected(query_failed(documents.error()));
    return std::move(*documents);
}

std::expected<std::vector<Document>, ClientError> read_cursor(mongoc_cursor_t* cursor,
                                                              std::uint64_t most) {
    std::vector<Document> documents;
    const bson_t* document = nullptr;
    while (documents.size() < most && mongoc_cursor_next(cursor, &document)) {
        documents.emplace_back(*document);
    }
    bson_error_t error;
    const bson_t* reply = nullptr;
    if (mongoc_cursor_error_document(cursor, &error, &reply)) {
        return std::unexpected(client_error(error, reply));
    }
    return documents;
}

std::expected<Document, ClientError> run_command(const ClientPool& client,
                                                 const std::string& database,
                                                 const Document& command) {
    auto lease = client.lease();
    bson_t reply;
    bson_error_t error;
    const bool ok = mongoc_client_command_simple(lease.get(), database.c_str(), command.get(),
                                                 nullptr, &reply, &error);
    Document answer(reply);
    bson_destroy(&reply);
    if (!ok) return std::unexpected(client_error(error, answer.get()));
    return answer;
}

}  // namespace velmo::db::mongo
