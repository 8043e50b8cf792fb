#include <limits>

#include "db/mongo/catalogue_reads.h"
#include "db/mongo/library_handles.h"
#include "db/mongo/session/collection_calls.h"

namespace velmo::db::mongo::session {

namespace {

using driver::DbError;

// Reads at most `most` documents (all by default); a failing batch fails the whole read.
Outcome<std::vector<Document>> read_documents(
    mongoc_cursor_t* cursor, std::uint64_t most = std::numeric_limits<std::uint64_t>::max()) {
    auto documents = mongo::read_cursor(cursor, most);
    if (!documents) return std::unexpected(command_error(documents.error()));
    return std::move(*documents);
}

MethodOutcome rows(driver::ResultSet result) {
    return MethodOutcome{driver::StatementResult(std::move(result)), {}};
}

// Only a projection that turns "_id" off leaves rows that cannot be located for edits.
bool hides_id(const std::optional<Document>& projection) {
    if (!projection) return false;
    auto id = field(*projection->get(), "_id");
    if (!id) return false;
    const auto& v = id->raw();
    return (v.value_type == BSON_TYPE_BOOL && !v.value.v_bool) ||
           (v.value_type == BSON_TYPE_INT32 && v.value.v_int32 == 0) ||
           (v.value_type == BSON_TYPE_INT64 && v.value.v_int64 == 0);
}

Document comment_options(const CollectionContext& context) {
    Document options;
    append(options, "comment", context.comment.raw());
    append_time_limit(options, context);
    return options;
}

}  // namespace

void append_time_limit(Document& options, const CollectionContext& context) {
    if (context.max_time_ms) append_int64(options, "maxTimeMS", *context.max_time_ms);
}

Outcome<MethodOutcome> run_find(const CollectionContext& context, const std::string& method,
                                const std::vector<Value>& arguments, const CursorOptions& options) {
    auto filter = optional_document_argument(arguments, 0, "filter");
    if (!filter) return std::unexpected(filter.error());
    std::optional<Document> projection = options.projection;
    if (!projection && arguments.size() > 1 && arguments[1].type() == BSON_TYPE_DOCUMENT) {
        projection = document_of(arguments[1].raw());
    }

    if (options.count) {
        Document count_options = comment_options(context);
        if (options.collation)
            append_document(count_options, "collation", *options.collation->get());
        bson_error_t error;
        bson_t reply;
        const std::int64_t count = mongoc_collection_count_documents(
            context.collection, filter->get(), count_options.get(), nullptr, &reply, &error);
        Document answer(reply);
        bson_destroy(&reply);
        if (count < 0) return std::unexpected(command_error(client_error(error, answer.get())));
        return rows(single_field_result("count", Value::from_int64(count).raw()));
    }

    const std::uint64_t wanted = context.row_limit >= (std::uint64_t{1} << 63) - 1
                                     ? std::numeric_limits<std::int64_t>::max()
                                     : context.row_limit + 1;
    std::uint64_t limit = wanted;
    if (method == "findOne") {
        limit = 1;
    } else if (options.limit && *options.limit > 0) {
        limit = std::min<std::uint64_t>(static_cast<std::uint64_t>(*options.limit), wanted);
    }

    Document find_options;
    append_int64(find_options, "limit", static_cast<std::int64_t>(limit));
    if (options.sort) append_document(find_options, "sort", *options.sort->get());
    if (options.skip) append_int64(find_options, "skip", *options.skip);
    if (projection) append_document(find_options, "projection", *projection->get());
    append(find_options, "comment", context.comment.raw());
    append_time_limit(find_options, context);
    if (options.hint) {
        const auto type = options.hint->type();
        if (type != BSON_TYPE_UTF8 && type != BSON_TYPE_DOCUMENT) {
            return std::unexpected(failed("hint requires an index name or key document"));
        }
        append(find_options, "hint", options.hint->raw());
    }
    if (options.collation) append_document(find_options, "collation", *options.collation->get());

    CursorHandle cursor(mongoc_collection_find_with_opts(context.collection, filter->get(),
                                                         find_options.get(), nullptr));
    auto documents = read_documents(cursor.get());
    if (!documents) return std::unexpected(documents.error());
    std::optional<ResultSource> source;
    if (!hides_id(projection))
        source =
            ResultSource{context.database, context.name,
                         projection ? projection_shaped(*projection) : std::vector<std::string>{}};
    return rows(documents_result(*documents, context.row_limit, source));
}

Outcome<MethodOutcome> run_count(const CollectionContext& context,
                                 const std::vector<Value>& arguments) {
    auto filter = optional_document_argument(arguments, 0, "filter");
    if (!filter) return std::unexpected(filter.error());
    Document options = comment_options(context);
    // countDocuments(filter, options): a collation or a limit of the user is the server's to apply.
    if (arguments.size() > 1 && arguments[1].type() == BSON_TYPE_DOCUMENT) {
        bson_t extra;
        if (shell::container_view(arguments[1].raw(), extra)) {
            bson_iter_t iter;
            bson_iter_init(&iter, &extra);
            while (bson_iter_next(&iter)) {
                const std::string_view key(bson_iter_key(&iter), bson_iter_key_len(&iter));
                // The caller's time limit is the one that holds.
                if (key == "comment" || (context.max_time_ms && key == "maxTimeMS")) continue;
                append(options, key, *bson_iter_value(&iter));
            }
        }
    }
    bson_error_t error;
    bson_t reply;
    const std::int64_t count = mongoc_collection_count_documents(
        context.collection, filter->get(), options.get(), nullptr, &reply, &error);
    Document answer(reply);
    bson_destroy(&reply);
    if (count < 0) return std::unexpected(command_error(client_error(error, answer.get())));
    return rows(single_field_result("count", Value::from_int64(count).raw()));
}

Outcome<MethodOutcome> run_estimated_count(const CollectionContext& context) {
    const Document options = comment_options(context);
    bson_error_t error;
    bson_t reply;
    const std::int64_t count = mongoc_collection_estimated_document_count(
        context.collection, options.get(), nullptr, &reply, &error);
    Document answer(reply);
    bson_destroy(&reply);
    if (count < 0) return std::unexpected(command_error(client_error(error, answer.get())));
    return rows(single_field_result("count", Value::from_int64(count).raw()));
}

Outcome<MethodOutcome> run_distinct(const CollectionContext& context,
                                    const std::vector<Value>& arguments) {
    if (arguments.empty() || arguments[0].type() != BSON_TYPE_UTF8) {
        return std::unexpected(failed("distinct requires a field name"));
    }
    auto filter = optional_document_argument(arguments, 1, "filter");
    if (!filter) return std::unexpected(filter.error());
    const std::string field_name(arguments[0].raw().value.v_utf8.str,
                                 arguments[0].raw().value.v_utf8.len);
    Document command;
    append_utf8(command, "distinct", context.name);
    append_utf8(command, "key", field_name);
    append_document(command, "query", *filter->get());
    append(command, "comment", context.comment.raw());
    append_time_limit(command, context);
    bson_error_t error;
    bson_t reply;
    const bool ok = mongoc_collection_read_command_with_opts(context.collection, command.get(),
                                                             nullptr, nullptr, &reply, &error);
    Document answer(reply);
    bson_destroy(&reply);
    if (!ok) return std::unexpected(command_error(client_error(error, answer.get())));
    std::vector<Document> documents;
    if (auto values = field(*answer.get(), "values")) {
        for (const auto& value : array_elements(values->raw())) {
            Document one;
            append(one, field_name, value.raw());
            documents.push_back(std::move(one));
        }
    }
    return rows(documents_result(documents, context.row_limit, std::nullopt));
}

Outcome<MethodOutcome> run_aggregate(const CollectionContext& context,
                                     const std::vector<Value>& arguments) {
    auto stages = pipeline_argument(arguments);
    if (!stages) return std::unexpected(stages.error());
    Document pipeline;
    append_documents(pipeline, "pipeline", *stages);
    const Document options = comment_options(context);
    CursorHandle cursor(mongoc_collection_aggregate(context.collection, MONGOC_QUERY_NONE,
                                                    pipeline.get(), options.get(), nullptr));
    const std::uint64_t most = context.row_limit >= std::numeric_limits<std::uint64_t>::max() - 1
                                   ? context.row_limit
                                   : context.row_limit + 1;
    auto documents = read_documents(cursor.get(), most);
    if (!documents) return std::unexpected(documents.error());
    return rows(documents_result(*documents, context.row_limit, std::nullopt));
}

Outcome<MethodOutcome> run_get_indexes(const CollectionContext& context) {
    CursorHandle cursor(mongoc_collection_find_indexes_with_opts(context.collection, nullptr));
    auto documents = read_documents(cursor.get());
    if (!documents) return std::unexpected(documents.error());
    return rows(documents_result(*documents, context.row_limit, std::nullopt));
}

Outcome<MethodOutcome> run_collection_stats(const CollectionContext& context) {
    auto stats = read_collection_stats(context.collection, command_error);
    if (!stats) return std::unexpected(stats.error());
    return rows(documents_result(stats->documents, 1, std::nullopt));
}

}  // namespace velmo::db::mongo::session
