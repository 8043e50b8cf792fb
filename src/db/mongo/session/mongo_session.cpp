/*
 * Runs a shell statement against MongoDB and returns its rows or messages. execute parses the
 * text, rates it on a read-only connection, publishes a tag for the running operation and hands
 * the statement to database_method or collection_method; the latter passes it on to the collection
 * calls or to index_method. The current database belongs to the session and changes with a use
 * statement. The tag sits in a state shared with the cancel handles, whose mutex is held here only
 * while the tag is written, not while the statement runs.
 */
#include "db/mongo/session/mongo_session.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "db/mongo/catalogue_reads.h"
#include "db/mongo/library_handles.h"
#include "db/mongo/session/cancel_handle.h"
#include "db/mongo/session/collection_calls.h"
#include "db/mongo/session/statement_rating.h"
#include "db/mongo/shell/statement.h"
#include "db/mongo/shell/text_writer.h"

namespace velmo::db::mongo::session {

namespace {

using driver::DbError;
using shell::ShellStatement;

// The value must be a string: the union is read without a type check, so callers test for
// BSON_TYPE_UTF8 first. The stored length is used, so a zero byte inside the text does not end it.
std::string text_of(const Value& value) {
    return std::string(value.raw().value.v_utf8.str, value.raw().value.v_utf8.len);
}

MethodOutcome rows(driver::ResultSet result) {
    return MethodOutcome{driver::StatementResult(std::move(result)), {}};
}

MethodOutcome message(std::string text) {
    return MethodOutcome{driver::AffectedRows{0}, {std::move(text)}};
}

// Shows the server's whole reply as a single row. No source is named, so the columns carry no
// origin in a collection.
Outcome<MethodOutcome> reply_row(const ClientPool& client, const std::string& database,
                                 const Document& command) {
    auto reply = run_command(client, database, command);
    if (!reply) return std::unexpected(command_error(reply.error()));
    return rows(documents_result({*reply}, 1, std::nullopt));
}

// {a: 1, b: -1} gives "a_1_b_-1", as the server names an index without a given name.
std::string index_name(const Document& keys) {
    std::string name;
    bson_iter_t iter;
    bson_iter_init(&iter, keys.get());
    while (bson_iter_next(&iter)) {
        std::string value;
        // A text value is written in quotes, which the two loops below strip: {t: 'text'} gives
        // "t_text".
        shell::write_pretty(value, *bson_iter_value(&iter), false, 0);
        while (value.starts_with('\'')) value.erase(0, 1);
        while (value.ends_with('\'')) value.pop_back();
        if (!name.empty()) name += '_';
        name.append(bson_iter_key(&iter), bson_iter_key_len(&iter));
        name += '_';
        name += value;
    }
    return name;
}

// Inserts the keys of `extra` after those already there; a repeated key keeps its place and
// takes the new value.
Document merged(const Document& base, const Document& extra) {
    // The base is walked first, so its first key stays first. Callers that extend a command rely
    // on this, as the server reads the command name from the first key. {a: 1, b: 2} with {b: 3,
    // c: 4} gives {a: 1, b: 3, c: 4}.
    Document out;
    bson_iter_t iter;
    bson_iter_init(&iter, base.get());
    while (bson_iter_next(&iter)) {
        const std::string_view key(bson_iter_key(&iter), bson_iter_key_len(&iter));
        if (auto replaced = field(*extra.get(), key)) {
            append(out, key, replaced->raw());
        } else {
            append(out, key, *bson_iter_value(&iter));
        }
    }
    bson_iter_init(&iter, extra.get());
    while (bson_iter_next(&iter)) {
        const std::string_view key(bson_iter_key(&iter), bson_iter_key_len(&iter));
        // A key that is also in the base was written with its new value by the first loop;
        // appending it again would leave the document with a duplicate key.
        if (!field(*base.get(), key)) append(out, key, *bson_iter_value(&iter));
    }
    return out;
}

Outcome<std::vector<Document>> collection_documents(const ClientPool& client,
                                                    const std::string& database, bool with_kind) {
    auto entries = list_collection_entries(client, database);
    if (!entries) return std::unexpected(entries.error());
    std::vector<Document> documents;
    for (const auto& entry : *entries) {
        Document document;
        append_utf8(document, "name", entry.name);
        // The type column is for show collections; getCollectionNames asks for the names alone.
        if (with_kind) append_utf8(document, "type", collection_kind_name(entry.kind));
        documents.push_back(std::move(document));
    }
    return documents;
}

// `command` with maxTimeMS set to the caller's limit, where there is one (it replaces the
// statement's own).
Document time_limited(const Document& command, std::optional<std::int64_t> max_time_ms) {
    // Without a caller's limit, a maxTimeMS in the statement stands. With a limit of 500, {ping:
    // 1, maxTimeMS: 9000} becomes {ping: 1, maxTimeMS: 500}.
    if (!max_time_ms) return command;
    Document limit;
    append_int64(limit, "maxTimeMS", *max_time_ms);
    return merged(command, limit);
}

Outcome<MethodOutcome> database_method(const ClientPool& client, std::string& database,
                                       const std::string& method,
                                       const std::vector<Value>& arguments, std::uint64_t row_limit,
                                       std::optional<std::int64_t> max_time_ms) {
    if (method == "stats") {
        Document command;
        append_int32(command, "dbStats", 1);
        return reply_row(client, database, command);
    }
    if (method == "runCommand" || method == "adminCommand") {
        auto command = document_argument(arguments, 0, method);
        if (!command) return std::unexpected(command.error());
        // The two methods differ only in their target: adminCommand goes to the admin database,
        // whatever the current one is.
        return reply_row(client, method == "adminCommand" ? "admin" : database,
                         time_limited(*command, max_time_ms));
    }
    if (method == "createView") {
        if (arguments.size() < 2 || arguments[0].type() != BSON_TYPE_UTF8 ||
            arguments[1].type() != BSON_TYPE_UTF8) {
            return std::unexpected(failed("Usage: createView(name, viewOn, [pipeline])"));
        }
        // The stages start after the two names. createView('v', 'orders') sends an empty pipeline,
        // so the view shows the documents of orders unchanged.
        auto stages = pipeline_argument(arguments, 2);
        if (!stages) return std::unexpected(stages.error());
        Document command;
        append_utf8(command, "create", text_of(arguments[0]));
        append_utf8(command, "viewOn", text_of(arguments[1]));
        append_documents(command, "pipeline", *stages);
        return reply_row(client, database, command);
    }
    if (method == "createCollection") {
        if (arguments.empty() || arguments[0].type() != BSON_TYPE_UTF8) {
            return std::unexpected(failed("createCollection requires a collection name"));
        }
        auto options = optional_document_argument(arguments, 1, "createCollection options");
        if (!options) return std::unexpected(options.error());
        Document command;
        append_utf8(command, "create", text_of(arguments[0]));
        // Options become top-level keys of the command: {capped: true, size: 4096} follows the
        // create key, which has to stay first.
        return reply_row(client, database, merged(command, *options));
    }
    if (method == "dropDatabase") {
        // The lease is declared before the database handle, so the handle is destroyed first,
        // while the client it came from is still leased.
        auto lease = client.lease();
        DatabaseHandle db(mongoc_client_get_database(lease.get(), database.c_str()));
        bson_error_t error;
        if (!mongoc_database_drop_with_opts(db.get(), nullptr, &error)) {
            return std::unexpected(command_error(client_error(error)));
        }
        // The session stays on the dropped name; MongoDB creates the database anew with the first
        // write to it.
        return message("Dropped database '" + database + "'");
    }
    if (method == "getCollectionNames") {
        auto documents = collection_documents(client, database, false);
        if (!documents) return std::unexpected(documents.error());
        return rows(documents_result(*documents, row_limit, std::nullopt));
    }
    return std::unexpected(failed("Unsupported database method '" + method + "'"));
}

// Serves the methods that collection_method lists for it. Whatever matches no branch is treated as
// dropIndex or dropIndexes, so a method added to that list needs its own branch above the last
// block, or it would drop indexes.
Outcome<MethodOutcome> index_method(const ClientPool& client, const CollectionContext& context,
                                    const std::string& method,
                                    const std::vector<Value>& arguments) {
    if (method == "renameCollection") {
        if (arguments.empty() || arguments[0].type() != BSON_TYPE_UTF8) {
            return std::unexpected(failed("renameCollection requires a new name"));
        }
        const std::string target = text_of(arguments[0]);
        Document command;
        // The server takes this command on admin, with full namespaces. Both names get the current
        // database as prefix: in shop, renaming a to b sends shop.a and shop.b, so the collection
        // stays in its database.
        append_utf8(command, "renameCollection", context.database + "." + context.name);
        append_utf8(command, "to", context.database + "." + target);
        auto reply = run_command(client, "admin", command);
        if (!reply) return std::unexpected(command_error(reply.error()));
        return message("Renamed to '" + target + "'");
    }
    if (method == "createIndex") {
        auto keys = document_argument(arguments, 0, "index keys");
        if (!keys) return std::unexpected(keys.error());
        Document index;
        append_document(index, "key", *keys->get());
        if (arguments.size() > 1) {
            auto options = document_argument(arguments, 1, "index options");
            if (!options) return std::unexpected(options.error());
            // The options join the key pattern on the same level, after it: createIndex({a: 1},
            // {unique: true}) ends up as {key: {a: 1}, unique: true, name: 'a_1'}.
            index = merged(index, *options);
        }
        // The server refuses an index without a name, so one is made from the keys unless the
        // options brought their own.
        if (!field(*index.get(), "name")) append_utf8(index, "name", index_name(*keys));
        Document command;
        append_utf8(command, "createIndexes", context.name);
        append_documents(command, "indexes", {index});
        auto reply = run_command(client, context.database, command);
        if (!reply) return std::unexpected(command_error(reply.error()));
        const std::string name = utf8_field(*index.get(), "name").value_or("");
        return rows(single_field_result("name", Value::from_utf8(name).raw()));
    }
    if (method == "createIndexes") {
        if (arguments.empty() || arguments[0].type() != BSON_TYPE_ARRAY) {
            return std::unexpected(failed("createIndexes requires an array of indexes"));
        }
        const auto elements = array_elements(arguments[0].raw());
        Document command;
        append_utf8(command, "createIndexes", context.name);
        // The elements go on as given. No name is generated as it is for createIndex, so each
        // element has to bring its own key and name.
        append_values(command, "indexes", elements);
        auto reply = run_command(client, context.database, command);
        if (!reply) return std::unexpected(command_error(reply.error()));
        return message(elements.size() == 1 ? std::string("Created 1 index")
                                            : fmt::format("Created {} indexes", elements.size()));
    }
    if (method == "hideIndex" || method == "unhideIndex") {
        // As the shell does: collMod with the index named, or given by its key pattern.
        if (arguments.empty() ||
            (arguments[0].type() != BSON_TYPE_UTF8 && arguments[0].type() != BSON_TYPE_DOCUMENT)) {
            return std::unexpected(failed(method + " requires an index name or key pattern"));
        }
        Document index;
        append(index, arguments[0].type() == BSON_TYPE_UTF8 ? "name" : "keyPattern",
               arguments[0].raw());
        append_bool(index, "hidden", method == "hideIndex");
        Document command;
        append_utf8(command, "collMod", context.name);
        append_document(command, "index", *index.get());
        auto reply = run_command(client, context.database, command);
        if (!reply) return std::unexpected(command_error(reply.error()));
        return message(method == "hideIndex" ? "Index hidden" : "Index unhidden");
    }
    // dropIndex and dropIndexes
    Document command;
    append_utf8(command, "dropIndexes", context.name);
    if (arguments.empty()) {
        // The star stands for every index except the one on _id. An argument, if given, goes on
        // raw, so the server accepts a name, a key pattern or an array of names.
        append_utf8(command, "index", "*");
    } else {
        append(command, "index", arguments[0].raw());
    }
    auto reply = run_command(client, context.database, command);
    if (!reply) return std::unexpected(command_error(reply.error()));
    return message("Indexes dropped");
}

Outcome<MethodOutcome> collection_method(const ClientPool& client, const std::string& database,
                                         bool read_only, const ShellStatement::CollectionCall& call,
                                         std::uint64_t row_limit, const Value& comment,
                                         std::optional<std::int64_t> max_time_ms) {
    std::vector<CursorCall> chain;
    for (const auto& chained : call.chain) {
        chain.push_back(CursorCall{chained.method, chained.arguments});
    }
    // The chain is read before a client is leased or anything is sent, so an argument such as
    // limit(2.5) fails without reaching the server.
    auto options = cursor_options(chain);
    if (!options) return std::unexpected(options.error());
    const auto& arguments = call.arguments;
    const std::string& method = call.method;

    // Explain is settled ahead of the dispatch and the read-only check below: the statement is
    // sent wrapped in an explain command, which describes a delete or an update without applying
    // it.
    if (options->explain) {
        auto explained = explain_command(call.collection, method, arguments, *options);
        if (!explained) return std::unexpected(explained.error());
        Document command;
        append_document(command, "explain", *explained->get());
        append_utf8(command, "verbosity", *options->explain);
        append(command, "comment", comment.raw());
        return reply_row(client, database, time_limited(command, max_time_ms));
    }

    // Destruction runs in reverse order, so the collection handle goes before the lease it depends
    // on.
    auto lease = client.lease();
    CollectionHandle collection(
        mongoc_client_get_collection(lease.get(), database.c_str(), call.collection.c_str()));
    // The context is given the raw collection pointer, so it must not be used after this call
    // returns.
    const CollectionContext context{collection.get(), database, call.collection,
                                    row_limit,        comment,  max_time_ms};
    if (method == "find" || method == "findOne") {
        return run_find(context, method, arguments, *options);
    }
    if (method == "count" || method == "countDocuments") return run_count(context, arguments);
    if (method == "estimatedDocumentCount") return run_estimated_count(context);
    if (method == "distinct") return run_distinct(context, arguments);
    if (method == "aggregate") return run_aggregate(context, arguments);
    if (method == "getIndexes") return run_get_indexes(context);
    if (method == "stats") return run_collection_stats(context);

    // The order of the branches matters: the methods above are left to the rating done in execute,
    // while everything from here on is refused on a read-only connection, unknown names included.
    // A new method that writes belongs below this line.
    if (read_only) return std::unexpected(failed("Read-only connection cannot execute writes"));
    if (method == "insertOne") return insert_one(context, arguments);
    if (method == "insertMany") return insert_many(context, arguments);
    if (method == "updateOne" || method == "updateMany") {
        return update_documents(context, arguments, method == "updateMany");
    }
    if (method == "deleteOne" || method == "deleteMany") {
        return delete_documents(context, arguments, method == "deleteMany");
    }
    if (method == "replaceOne") return replace_one(context, arguments);
    if (method == "findOneAndUpdate" || method == "findOneAndDelete" ||
        method == "findOneAndReplace") {
        return find_one_and_modify(context, method, arguments);
    }
    if (method == "drop") return drop_collection(context);
    if (method == "bulkWrite") {
        return std::unexpected(
            failed("bulkWrite is not yet supported; please split into multiple statements"));
    }
    if (method == "renameCollection" || method == "createIndex" || method == "createIndexes" ||
        method == "dropIndex" || method == "dropIndexes" || method == "hideIndex" ||
        method == "unhideIndex") {
        return index_method(client, context, method, arguments);
    }
    return std::unexpected(failed("Unsupported collection method '" + method + "'"));
}

}  // namespace

// The counter is atomic and shared by all sessions of the process, so each call gets a new number,
// and the process id keeps processes on one machine apart. The first tag of process 4711 is
// "velmo-4711-1".
std::string next_operation_tag() {
    static std::atomic<std::uint64_t> counter{1};
    return fmt::format("velmo-{}-{}", getpid(), counter.fetch_add(1));
}

// An empty database name counts as none; both fall back to test, which is also the default of the
// MongoDB shell.
MongoSession::MongoSession(ClientHandle client, std::optional<std::string> database, bool read_only)
    : database_(database && !database->empty() ? std::move(*database) : "test"),
      client_(std::move(client)),
      active_(std::make_shared<ActiveOperation>()),
      read_only_(read_only) {}

std::expected<driver::QueryResult, DbError> MongoSession::execute(
    const std::string& text, const driver::RunOptions& options) {
    auto statement = shell::parse_statement(text);
    if (!statement) return std::unexpected(failed(statement.error().message));
    if (read_only_) {
        // The rating works on the parsed statement, before anything is sent. For database calls
        // such as createView it is the one read-only check, as database_method is not told whether
        // the connection is read-only.
        const auto rated = sql_split::classify_mongo_command(rules_statement(*statement));
        if (rated == sql_split::StatementClass::Write ||
            rated == sql_split::StatementClass::Schema) {
            return std::unexpected(
                failed("Read-only connection cannot execute writes or schema changes"));
        }
    }
    // A limit of 0 is raised to 1, as documents_result infers its columns from the shown documents
    // and would have none to look at.
    const std::uint64_t row_limit = options.max_rows == 0 ? 1 : options.max_rows;
    const std::string tag = next_operation_tag();
    {
        // The tag is in place before the statement starts, so that a cancel from another thread
        // can find it for the whole run. The lock ends with this block; held any longer, it would
        // make such a cancel wait until the statement had finished.
        std::lock_guard lock(active_->mutex);
        active_->tag = tag;
    }
    const Value comment = Value::from_utf8(tag);
    // maxTimeMS 0 would mean no limit at all.
    std::optional<std::int64_t> max_time_ms;
    // With no time limit in the options the value stays unset, and no maxTimeMS is added to a
    // command.
    if (options.time_limit) max_time_ms = std::max<std::int64_t>(1, options.time_limit->count());

    // The lambda gathers all returns of the dispatch, so the tag is cleared below after an error
    // as well as after a success.
    Outcome<MethodOutcome> outcome = [&]() -> Outcome<MethodOutcome> {
        if (const auto* use = statement->as<ShellStatement::Use>()) {
            // Nothing is sent to the server: the name is taken unchecked and holds for the later
            // statements of this session.
            database_ = use->database;
            return message("Switched to db '" + database_ + "'");
        }
        if (statement->as<ShellStatement::ShowDatabases>()) {
            auto names = list_database_names(*client_);
            if (!names) return std::unexpected(names.error());
            std::vector<Document> documents;
            for (const auto& name : *names) {
                Document document;
                append_utf8(document, "name", name);
                documents.push_back(std::move(document));
            }
            return rows(documents_result(documents, row_limit, std::nullopt));
        }
        if (statement->as<ShellStatement::ShowCollections>()) {
            auto documents = collection_documents(*client_, database_, true);
            if (!documents) return std::unexpected(documents.error());
            return rows(documents_result(*documents, row_limit, std::nullopt));
        }
        if (const auto* call = statement->as<ShellStatement::DatabaseCall>()) {
            return database_method(*client_, database_, call->method, call->arguments, row_limit,
                                   max_time_ms);
        }
        // The one kind left at this point. The pointer is dereferenced without a test, so a new
        // kind of statement needs its own branch above this line.
        return collection_method(*client_, database_, read_only_,
                                 *statement->as<ShellStatement::CollectionCall>(), row_limit,
                                 comment, max_time_ms);
    }();
    {
        std::lock_guard lock(active_->mutex);
        // From here on the shared state names no operation, so a late cancel finds no tag of a
        // statement that has already ended.
        active_->tag.reset();
    }
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    driver::QueryResult result;
    // A successful run adds exactly one entry. For a statement that yields just a message, such as
    // use, that entry is AffectedRows 0.
    result.statements.push_back(std::move(outcome->result));
    result.messages = std::move(outcome->messages);
    return result;
}

std::expected<driver::QueryResult, DbError> MongoSession::execute_with_params(
    const std::string&, const std::vector<driver::CellValue>&, const driver::RunOptions&) {
    // The parameters are unnamed because none is read: the call fails at once, whatever it is
    // given, and sends nothing.
    return std::unexpected(DbError::unsupported("MongoDB query parameters"));
}

std::shared_ptr<driver::CancelHandle> MongoSession::cancel_handle() {
    // Each call makes a new handle on the same shared state. The handle is given that state and
    // not a tag, so it can be requested before a statement starts.
    return std::make_shared<MongoCancelHandle>(client_, active_);
}

}  // namespace velmo::db::mongo::session
