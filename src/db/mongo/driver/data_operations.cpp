// Documents as rows: pages, counts, exports and imports of a collection, one-off statements and
// query sessions, and emptying or dropping a collection.

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "db/import/import_loop.h"
#include "db/mongo/driver/import_streams.h"
#include "db/mongo/driver/mongo_driver.h"
#include "db/mongo/library_handles.h"
#include "db/mongo/query/filter_document.h"
#include "db/mongo/session/mongo_session.h"
#include "db/mongo/tree/document_rows.h"

namespace velmo::db::mongo {

using driver::DbError;

namespace {

constexpr std::chrono::seconds kServerTimeLimit{30};
constexpr std::size_t kImportBatch = 500;

DbResult<Document> filter_of(const std::vector<driver::FilterCondition>& conditions) {
    auto filter = query::parse_filter(conditions);
    if (!filter) return std::unexpected(DbError::invalid_data(filter.error()));
    return std::move(*filter);
}

DbError cursor_failure(mongoc_cursor_t* cursor) {
    bson_error_t error;
    const bson_t* reply = nullptr;
    mongoc_cursor_error_document(cursor, &error, &reply);
    return query_failed(client_error(error, reply));
}

// Every top-level key of the matching documents, in order of first appearance, after the
// inferred fields: an export's columns must not stop at what a sample or a first batch held.
DbResult<std::vector<std::string>> export_columns(const ClientPool& client,
                                                  const std::string& database,
                                                  const std::string& collection,
                                                  const std::vector<MongoFieldInfo>& fields,
                                                  const Document& filter) {
    std::vector<std::string> columns;
    std::unordered_set<std::string> seen;
    for (const auto& field : fields) {
        if (seen.insert(field.name).second) columns.push_back(field.name);
    }
    auto lease = client.lease();
    CollectionHandle handle(
        mongoc_client_get_collection(lease.get(), database.c_str(), collection.c_str()));
    CursorHandle cursor(
        mongoc_collection_find_with_opts(handle.get(), filter.get(), nullptr, nullptr));
    const bson_t* document = nullptr;
    while (mongoc_cursor_next(cursor.get(), &document)) {
        bson_iter_t iter;
        if (!bson_iter_init(&iter, document)) continue;
        while (bson_iter_next(&iter)) {
            std::string key(bson_iter_key(&iter), bson_iter_key_len(&iter));
            if (seen.find(key) == seen.end()) {
                seen.insert(key);
                columns.push_back(std::move(key));
            }
        }
    }
    bson_error_t error;
    if (mongoc_cursor_error(cursor.get(), &error))
        return std::unexpected(cursor_failure(cursor.get()));
    if (columns.empty()) columns.emplace_back("_id");
    return columns;
}

}  // namespace

DbResult<std::uint64_t> MongoDriver::count_rows(
    const std::string& schema, const std::string& table,
    const std::vector<driver::FilterCondition>& filter) const {
    auto document = filter_of(filter);
    if (!document) return std::unexpected(document.error());
    Document options;
    append_int64(options, "maxTimeMS",
                 std::chrono::duration_cast<std::chrono::milliseconds>(kServerTimeLimit).count());
    auto lease = client_->lease();
    CollectionHandle collection(
        mongoc_client_get_collection(lease.get(), schema.c_str(), table.c_str()));
    bson_error_t error;
    bson_t reply;
    // Without a filter the collection's metadata count answers without a scan.
    const std::int64_t count =
        document->empty()
            ? mongoc_collection_estimated_document_count(collection.get(), options.get(), nullptr,
                                                         &reply, &error)
            : mongoc_collection_count_documents(collection.get(), document->get(), options.get(),
                                                nullptr, &reply, &error);
    Document answer(reply);
    bson_destroy(&reply);
    if (count < 0) return std::unexpected(query_failed(client_error(error, answer.get())));
    return static_cast<std::uint64_t>(count);
}

DbResult<driver::QueryResult> MongoDriver::fetch_rows(const std::string& schema,
                                                      const std::string& table,
                                                      const driver::PageRequest& page) const {
    const std::uint64_t offset = page.offset();
    auto fields = sampled_fields(schema, table, offset == 0);
    if (!fields) return std::unexpected(fields.error());
    auto filter = filter_of(page.query.conditions);
    if (!filter) return std::unexpected(filter.error());
    FindRequest request;
    request.filter = std::move(*filter);
    request.sort = query::sort_document(page.query.sort);
    request.time_limit = kServerTimeLimit;
    request.skip = offset;
    request.limit =
        page.page_size >= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
            ? 0
            : static_cast<std::int64_t>(page.page_size + 1);
    auto documents = find_documents(*client_, schema, table, request);
    if (!documents) return std::unexpected(documents.error());
    const bool has_more = documents->size() > page.page_size;
    if (has_more) documents->resize(page.page_size);
    auto rows = tree::document_rows(page_columns(*fields, *documents), *documents);
    rows.truncated = has_more;
    return driver::QueryResult::of_rows(std::move(rows));
}

DbResult<std::uint64_t> MongoDriver::stream_rows(const std::string& schema,
                                                 const std::string& table,
                                                 const driver::GridQuery& query,
                                                 std::uint64_t batch_size,
                                                 const driver::RowBatchCallback& callback) const {
    auto fields = sampled_fields(schema, table, true);
    if (!fields) return std::unexpected(fields.error());
    auto filter = filter_of(query.conditions);
    if (!filter) return std::unexpected(filter.error());
    auto columns = export_columns(*client_, schema, table, *fields, *filter);
    if (!columns) return std::unexpected(columns.error());

    const std::uint64_t batch = std::clamp<std::uint64_t>(batch_size, 1, 4294967295u);
    FindRequest request;
    request.filter = std::move(*filter);
    request.sort = query::sort_document(query.sort);
    if (!request.sort) {
        Document by_id;
        append_int32(by_id, "_id", 1);
        request.sort = std::move(by_id);
    }
    request.batch_size = static_cast<std::uint32_t>(batch);
    const Document options = find_options(request);

    auto lease = client_->lease();
    CollectionHandle collection(
        mongoc_client_get_collection(lease.get(), schema.c_str(), table.c_str()));
    CursorHandle cursor(mongoc_collection_find_with_opts(collection.get(), request.filter.get(),
                                                         options.get(), nullptr));
    std::uint64_t delivered = 0;
    bool handed_over = false;
    std::vector<Document> documents;
    const auto hand_over = [&]() {
        auto rows = tree::document_rows(*columns, documents);
        delivered += documents.size();
        documents.clear();
        handed_over = true;
        return callback(rows);
    };
    const bson_t* document = nullptr;
    while (mongoc_cursor_next(cursor.get(), &document)) {
        documents.emplace_back(*document);
        if (documents.size() >= batch && hand_over()) return delivered;
    }
    bson_error_t error;
    if (mongoc_cursor_error(cursor.get(), &error))
        return std::unexpected(cursor_failure(cursor.get()));
    if (!documents.empty() || !handed_over) hand_over();
    return delivered;
}

DbResult<driver::ImportSummary> MongoDriver::import_rows(
    const std::string& schema, const std::string& table, const std::vector<std::string>& columns,
    driver::RowSource rows, const driver::ImportOptions& options,
    const driver::ImportProgress& progress, const std::atomic<bool>& cancel) const {
    if (!options.conflict.is_plain_insert()) {
        return std::unexpected(DbError::unsupported("Import conflict handling"));
    }
    auto next = documents_from_rows(columns, std::move(rows));
    // "Empty table before import" empties the collection, its indexes and options kept, once the
    // first batch has been read.
    if (options.empty_first) {
        auto read = db::import::read_ahead(next, kImportBatch, options.skip_failed_rows);
        if (!read) return std::unexpected(std::move(read.error()));
        next = std::move(*read);
        // A cancel while that batch was read ends the import with the collection untouched.
        if (cancel.load()) return db::import::cancelled_before_writing(options.skip_failed_rows);
        record(collection_ref(table) + ".deleteMany({})");
        if (auto emptied = truncate_table(schema, table); !emptied) {
            return std::unexpected(emptied.error());
        }
    }
    db::import::BatchWriter<Document> write = [&](std::span<const Document> batch) {
        return insert_documents(schema, table, batch, !options.skip_failed_rows);
    };
    const auto check = [&](std::uint64_t processed) {
        if (progress) progress(processed);
        return cancel.load();
    };
    db::import::ImportBatchLimits<Document> limits;
    limits.max_items = kImportBatch;
    return db::import::import_documents<Document>(options.skip_failed_rows, limits, next, check,
                                                  write);
}

DbResult<driver::QueryResult> MongoDriver::execute(const std::optional<std::string>& schema,
                                                   const std::string& sql,
                                                   std::uint64_t max_rows) const {
    session::MongoSession session(client_, schema, false);
    driver::RunOptions options;
    options.max_rows = max_rows;
    return session.execute(sql, options);
}

DbResult<std::unique_ptr<driver::QuerySession>> MongoDriver::open_session(
    const driver::SessionOptions& options) const {
    return std::make_unique<session::MongoSession>(client_, options.database, options.read_only);
}

DbResult<void> MongoDriver::drop_table(const std::string& schema, const std::string& table) const {
    forget_fields(schema, table);
    auto lease = client_->lease();
    CollectionHandle collection(
        mongoc_client_get_collection(lease.get(), schema.c_str(), table.c_str()));
    bson_error_t error;
    if (!mongoc_collection_drop_with_opts(collection.get(), nullptr, &error)) {
        return std::unexpected(query_failed(client_error(error)));
    }
    return {};
}

DbResult<void> MongoDriver::truncate_table(const std::string& schema,
                                           const std::string& table) const {
    auto lease = client_->lease();
    CollectionHandle collection(
        mongoc_client_get_collection(lease.get(), schema.c_str(), table.c_str()));
    const Document everything;
    bson_error_t error;
    bson_t reply;
    const bool ok =
        mongoc_collection_delete_many(collection.get(), everything.get(), nullptr, &reply, &error);
    Document answer(reply);
    bson_destroy(&reply);
    if (!ok) return std::unexpected(query_failed(client_error(error, answer.get())));
    return {};
}

}  // namespace velmo::db::mongo
