#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>
#include <span>

#include "db/mongo/session/collection_calls.h"
#include "db/mongo/shell/text_writer.h"

namespace velmo::db::mongo::session {

namespace {

using driver::DbError;

std::string count_text(std::int64_t n, std::string_view one, std::string_view many) {
    return n == 1 ? std::string(one) : fmt::format(fmt::runtime(many), n);
}

std::string shell_text(const bson_value_t& value) {
    std::string text;
    shell::write_pretty(text, value, false, 0);
    return text;
}

std::int64_t reply_count(const Document& reply, std::string_view key) {
    auto value = field(*reply.get(), key);
    if (!value) return 0;
    return integer_of(value->raw()).value_or(0);
}

Outcome<Document> filter_argument(const std::vector<Value>& arguments) {
    return document_argument(arguments, 0, "filter");
}

// The options document at `position` when there is one.
std::optional<Document> options_argument(const std::vector<Value>& arguments,
                                         std::size_t position) {
    if (arguments.size() > position && arguments[position].type() == BSON_TYPE_DOCUMENT) {
        return document_of(arguments[position].raw());
    }
    return std::nullopt;
}

// The user's options for the library call: every option the method takes is passed on
// (collation, arrayFilters, hint, ...) except those the statement itself decides; any other key
// refuses the statement by name, so that nothing the user wrote is dropped without a word.
Outcome<Document> passed_options(const std::optional<Document>& options, std::string_view method,
                                 std::span<const std::string_view> taken,
                                 std::initializer_list<std::string_view> decided) {
    Document out;
    if (!options) return out;
    bson_iter_t iter;
    bson_iter_init(&iter, options->get());
    while (bson_iter_next(&iter)) {
        const std::string_view key(bson_iter_key(&iter), bson_iter_key_len(&iter));
        if (std::find(decided.begin(), decided.end(), key) != decided.end()) continue;
        if (std::find(taken.begin(), taken.end(), key) == taken.end()) {
            return std::unexpected(
                failed(fmt::format("{} does not take the option '{}'", method, key)));
        }
        append(out, key, *bson_iter_value(&iter));
    }
    return out;
}

constexpr std::string_view kUpdateOptions[] = {"arrayFilters",
                                               "collation",
                                               "hint",
                                               "let",
                                               "comment",
                                               "writeConcern",
                                               "bypassDocumentValidation"};
constexpr std::string_view kReplaceOptions[] = {
    "collation", "hint", "let", "comment", "writeConcern", "bypassDocumentValidation"};
constexpr std::string_view kDeleteOptions[] = {"collation", "hint", "let", "comment",
                                               "writeConcern"};
constexpr std::string_view kFindAndModifyOptions[] = {"arrayFilters",
                                                      "collation",
                                                      "hint",
                                                      "let",
                                                      "comment",
                                                      "writeConcern",
                                                      "bypassDocumentValidation",
                                                      "maxTimeMS"};

// Whether the document has keys and every one of them is an update operator ("$set", ...).
bool only_operators(const Document& update) {
    bson_iter_t iter;
    if (!bson_iter_init(&iter, update.get())) return false;
    bool any = false;
    while (bson_iter_next(&iter)) {
        if (bson_iter_key(&iter)[0] != '$') return false;
        any = true;
    }
    return any;
}

// The update document, or the pipeline of the documents among an array's elements.
Outcome<Document> update_argument(const std::vector<Value>& arguments) {
    if (arguments.size() > 1) {
        // Without operators the server reads a document as a replacement, which would empty or
        // overwrite every document the update matches.
        if (arguments[1].type() == BSON_TYPE_DOCUMENT) {
            Document update = document_of(arguments[1].raw());
            if (only_operators(update)) return update;
        }
        if (arguments[1].type() == BSON_TYPE_ARRAY) {
            Document pipeline;
            std::uint32_t index = 0;
            for (const auto& element : array_elements(arguments[1].raw())) {
                if (element.type() != BSON_TYPE_DOCUMENT) continue;
                append(pipeline, std::to_string(index++), element.raw());
            }
            return pipeline;
        }
    }
    return std::unexpected(failed("Update document { $set: ... } or pipeline required"));
}

// Whether the update argument is a pipeline that kept no stage: the library would send its empty
// document as a replacement, emptying every matched document.
bool empty_pipeline(const std::vector<Value>& arguments, const Document& update) {
    return arguments.size() > 1 && arguments[1].type() == BSON_TYPE_ARRAY && update.empty();
}

// Options that belong to the one statement of an update command rather than to the command.
bool statement_option(std::string_view key) {
    return key == "arrayFilters" || key == "collation" || key == "hint";
}

// A copy with an _id first when the document has none, so the id can be reported.
Document with_id(const Document& document, Value& id) {
    if (auto existing = field(*document.get(), "_id")) {
        id = *existing;
        return document;
    }
    bson_value_t oid{};
    oid.value_type = BSON_TYPE_OID;
    bson_oid_init(&oid.value.v_oid, nullptr);
    id = Value(oid);
    Document out;
    append(out, "_id", oid);
    bson_concat(out.get(), document.get());
    return out;
}

struct LibraryReply {
    bool ok = false;
    bson_error_t error{};
    Document reply;
};

template <typename Call>
LibraryReply call_library(Call&& call) {
    LibraryReply result;
    bson_t reply;
    result.ok = call(&reply, &result.error);
    result.reply = Document(reply);
    bson_destroy(&reply);
    return result;
}

DbError write_failure(const LibraryReply& r) {
    return command_error(client_error(r.error, r.reply.get()));
}

// Runs a write command the library cannot build itself; a write error of the reply fails it as
// the library's own calls would.
LibraryReply write_command(const CollectionContext& context, const Document& command) {
    // A write concern goes as an option, so the library does not add a second one of its own.
    Document body;
    Document options;
    bson_iter_t iter;
    bson_iter_init(&iter, command.get());
    while (bson_iter_next(&iter)) {
        const std::string_view key(bson_iter_key(&iter), bson_iter_key_len(&iter));
        append(key == "writeConcern" ? options : body, key, *bson_iter_value(&iter));
    }
    auto r = call_library([&](bson_t* reply, bson_error_t* error) {
        return mongoc_collection_write_command_with_opts(context.collection, body.get(),
                                                         options.get(), reply, error);
    });
    if (!r.ok) return r;
    std::optional<Value> failed_write;
    if (auto errors = field(*r.reply.get(), "writeErrors");
        errors && errors->type() == BSON_TYPE_ARRAY) {
        auto elements = array_elements(errors->raw());
        if (!elements.empty()) failed_write = elements.front();
    }
    if (!failed_write) failed_write = field(*r.reply.get(), "writeConcernError");
    if (!failed_write || failed_write->type() != BSON_TYPE_DOCUMENT) return r;
    const Document entry = document_of(failed_write->raw());
    r.ok = false;
    bson_set_error(&r.error, MONGOC_ERROR_SERVER,
                   static_cast<std::uint32_t>(
                       integer_of(field(*entry.get(), "code").value_or(Value::from_int64(0)).raw())
                           .value_or(0)),
                   "%s", utf8_field(*entry.get(), "errmsg").value_or("Write error").c_str());
    return r;
}

// {update: c, updates: [{q, u: [], upsert, multi}]}, answered in the shape of the library's update
// reply (matchedCount, modifiedCount, upsertedId).
LibraryReply update_with_empty_pipeline(const CollectionContext& context, const Document& filter,
                                        const Document& options, bool many) {
    Document statement;
    append_document(statement, "q", *filter.get());
    append_documents(statement, "u", {});
    Document command_options;
    bson_iter_t iter;
    bson_iter_init(&iter, options.get());
    while (bson_iter_next(&iter)) {
        const std::string_view key(bson_iter_key(&iter), bson_iter_key_len(&iter));
        append(statement_option(key) || key == "upsert" ? statement : command_options, key,
               *bson_iter_value(&iter));
    }
    append_bool(statement, "multi", many);
    Document command;
    append_utf8(command, "update", context.name);
    append_documents(command, "updates", {statement});
    bson_concat(command.get(), command_options.get());
    auto r = write_command(context, command);
    if (!r.ok) return r;
    Document reply;
    append_int64(reply, "matchedCount", reply_count(r.reply, "n"));
    append_int64(reply, "modifiedCount", reply_count(r.reply, "nModified"));
    if (auto upserted = field(*r.reply.get(), "upserted");
        upserted && upserted->type() == BSON_TYPE_ARRAY) {
        auto elements = array_elements(upserted->raw());
        if (!elements.empty() && elements.front().type() == BSON_TYPE_DOCUMENT) {
            if (auto id = field(*document_of(elements.front().raw()).get(), "_id"))
                append(reply, "upsertedId", id->raw());
        }
    }
    r.reply = std::move(reply);
    return r;
}

MethodOutcome affected(std::int64_t count, std::string message) {
    return MethodOutcome{
        driver::AffectedRows{static_cast<std::uint64_t>(std::max<std::int64_t>(count, 0))},
        {std::move(message)}};
}

std::string matched_text(const Document& reply) {
    return count_text(reply_count(reply, "matchedCount"), "Matched 1 document",
                      "Matched {} documents");
}

}  // namespace

bool upsert_option(const std::vector<Value>& arguments, std::size_t position) {
    auto options = options_argument(arguments, position);
    if (!options) return false;
    auto upsert = field(*options->get(), "upsert");
    return upsert && upsert->type() == BSON_TYPE_BOOL && upsert->raw().value.v_bool;
}

Outcome<MethodOutcome> insert_one(const CollectionContext& context,
                                  const std::vector<Value>& arguments) {
    auto document = document_argument(arguments, 0, "insertOne");
    if (!document) return std::unexpected(document.error());
    Value id;
    const Document sent = with_id(*document, id);
    auto r = call_library([&](bson_t* reply, bson_error_t* error) {
        return mongoc_collection_insert_one(context.collection, sent.get(), nullptr, reply, error);
    });
    if (!r.ok) return std::unexpected(write_failure(r));
    return affected(1, "insertedId: " + shell_text(id.raw()));
}

Outcome<MethodOutcome> insert_many(const CollectionContext& context,
                                   const std::vector<Value>& arguments) {
    if (arguments.empty() || arguments[0].type() != BSON_TYPE_ARRAY) {
        return std::unexpected(failed("insertMany requires an array of documents [ ... ]"));
    }
    std::vector<Document> documents;
    for (const auto& element : array_elements(arguments[0].raw())) {
        if (element.type() != BSON_TYPE_DOCUMENT) {
            return std::unexpected(failed("Each item in insertMany must be a document"));
        }
        documents.push_back(document_of(element.raw()));
    }
    // {ordered: false} lets the server go on past a failing document.
    bool ordered = true;
    if (auto options = options_argument(arguments, 1)) {
        if (auto value = field(*options->get(), "ordered");
            value && value->type() == BSON_TYPE_BOOL) {
            ordered = value->raw().value.v_bool;
        }
    }
    // Held as void pointers: bson_t's alignment attribute does not survive a template argument.
    std::vector<const void*> pointers;
    pointers.reserve(documents.size());
    for (const auto& document : documents) pointers.push_back(document.get());
    Document options;
    append_bool(options, "ordered", ordered);
    auto r = call_library([&](bson_t* reply, bson_error_t* error) {
        return mongoc_collection_insert_many(context.collection,
                                             reinterpret_cast<const bson_t**>(pointers.data()),
                                             pointers.size(), options.get(), reply, error);
    });
    const std::int64_t inserted = reply_count(r.reply, "insertedCount");
    if (!r.ok) {
        auto error = write_failure(r);
        if (error.is_cancelled() || inserted == 0) return std::unexpected(std::move(error));
        // What was written stays written: running the statement again would insert it twice.
        const auto* query = error.as<DbError::Query>();
        return std::unexpected(failed(
            fmt::format("{} ({} of {} documents were inserted before the error)",
                        query ? query->message : error.display(), inserted, documents.size())));
    }
    return affected(inserted, count_text(inserted, "Inserted 1 document", "Inserted {} documents"));
}

Outcome<MethodOutcome> replace_one(const CollectionContext& context,
                                   const std::vector<Value>& arguments) {
    auto filter = filter_argument(arguments);
    if (!filter) return std::unexpected(filter.error());
    auto replacement = document_argument(arguments, 1, "replacement document");
    if (!replacement) return std::unexpected(replacement.error());
    auto passed =
        passed_options(options_argument(arguments, 2), "replaceOne", kReplaceOptions, {"upsert"});
    if (!passed) return std::unexpected(passed.error());
    Document options = std::move(*passed);
    append_bool(options, "upsert", upsert_option(arguments));
    auto r = call_library([&](bson_t* reply, bson_error_t* error) {
        return mongoc_collection_replace_one(context.collection, filter->get(), replacement->get(),
                                             options.get(), reply, error);
    });
    if (!r.ok) return std::unexpected(write_failure(r));
    const std::int64_t modified = reply_count(r.reply, "modifiedCount");
    return affected(
        modified, matched_text(r.reply) + ", " + count_text(modified, "1 replaced", "{} replaced"));
}

Outcome<MethodOutcome> update_documents(const CollectionContext& context,
                                        const std::vector<Value>& arguments, bool many) {
    auto filter = filter_argument(arguments);
    if (!filter) return std::unexpected(filter.error());
    auto update = update_argument(arguments);
    if (!update) return std::unexpected(update.error());
    auto passed = passed_options(options_argument(arguments, 2), many ? "updateMany" : "updateOne",
                                 kUpdateOptions, {"upsert"});
    if (!passed) return std::unexpected(passed.error());
    Document options = std::move(*passed);
    append_bool(options, "upsert", upsert_option(arguments));
    auto r = empty_pipeline(arguments, *update)
                 ? update_with_empty_pipeline(context, *filter, options, many)
                 : call_library([&](bson_t* reply, bson_error_t* error) {
                       return many ? mongoc_collection_update_many(context.collection,
                                                                   filter->get(), update->get(),
                                                                   options.get(), reply, error)
                                   : mongoc_collection_update_one(context.collection, filter->get(),
                                                                  update->get(), options.get(),
                                                                  reply, error);
                   });
    if (!r.ok) return std::unexpected(write_failure(r));
    const std::int64_t modified = reply_count(r.reply, "modifiedCount");
    std::string message =
        matched_text(r.reply) + ", " + count_text(modified, "1 modified", "{} modified");
    if (auto id = field(*r.reply.get(), "upsertedId")) {
        message += ", upsertedId: " + shell_text(id->raw());
    }
    return affected(modified, std::move(message));
}

Outcome<MethodOutcome> delete_documents(const CollectionContext& context,
                                        const std::vector<Value>& arguments, bool many) {
    auto filter = filter_argument(arguments);
    if (!filter) return std::unexpected(filter.error());
    // deleteOne(filter, {collation, hint}) as the shell writes it.
    auto passed = passed_options(options_argument(arguments, 1), many ? "deleteMany" : "deleteOne",
                                 kDeleteOptions, {});
    if (!passed) return std::unexpected(passed.error());
    const Document options = std::move(*passed);
    auto r = call_library([&](bson_t* reply, bson_error_t* error) {
        return many ? mongoc_collection_delete_many(context.collection, filter->get(),
                                                    options.get(), reply, error)
                    : mongoc_collection_delete_one(context.collection, filter->get(), options.get(),
                                                   reply, error);
    });
    if (!r.ok) return std::unexpected(write_failure(r));
    const std::int64_t deleted = reply_count(r.reply, "deletedCount");
    return affected(deleted, count_text(deleted, "Deleted 1 document", "Deleted {} documents"));
}

Outcome<MethodOutcome> find_one_and_modify(const CollectionContext& context,
                                           const std::string& method,
                                           const std::vector<Value>& arguments) {
    auto filter = filter_argument(arguments);
    if (!filter) return std::unexpected(filter.error());
    const bool replace = method == "findOneAndReplace";
    const bool update = method == "findOneAndUpdate";
    const std::size_t options_position = replace || update ? 2 : 1;
    const auto options = options_argument(arguments, options_position);

    // "after" by either key: returnDocument: "after" exactly, or else returnNewDocument: true.
    bool after = false;
    if (options) {
        auto returned = field(*options->get(), "returnDocument");
        after = returned && returned->type() == BSON_TYPE_UTF8 &&
                std::string_view(returned->raw().value.v_utf8.str,
                                 returned->raw().value.v_utf8.len) == "after";
        if (auto newer = field(*options->get(), "returnNewDocument");
            !after && newer && newer->type() == BSON_TYPE_BOOL) {
            after = newer->raw().value.v_bool;
        }
    }

    auto extra =
        passed_options(options, method, kFindAndModifyOptions,
                       {"upsert", "returnDocument", "returnNewDocument", "sort", "projection"});
    if (!extra) return std::unexpected(extra.error());

    mongoc_find_and_modify_opts_t* modify = mongoc_find_and_modify_opts_new();
    int flags = MONGOC_FIND_AND_MODIFY_NONE;
    Document change;
    if (replace || update) {
        auto body = replace ? document_argument(arguments, 1, "replacement document")
                            : update_argument(arguments);
        if (!body) {
            mongoc_find_and_modify_opts_destroy(modify);
            return std::unexpected(body.error());
        }
        change = std::move(*body);
        mongoc_find_and_modify_opts_set_update(modify, change.get());
        if (upsert_option(arguments, options_position)) flags |= MONGOC_FIND_AND_MODIFY_UPSERT;
        if (after) flags |= MONGOC_FIND_AND_MODIFY_RETURN_NEW;
    } else {
        flags |= MONGOC_FIND_AND_MODIFY_REMOVE;
    }
    mongoc_find_and_modify_opts_set_flags(modify,
                                          static_cast<mongoc_find_and_modify_flags_t>(flags));
    // Sort and projection pick and shape the document: without them an arbitrary match changes.
    std::optional<Document> sort;
    std::optional<Document> projection;
    if (options) {
        if (auto value = field(*options->get(), "sort")) sort = document_of(value->raw());
        if (auto value = field(*options->get(), "projection"))
            projection = document_of(value->raw());
        if (sort) mongoc_find_and_modify_opts_set_sort(modify, sort->get());
        if (projection) mongoc_find_and_modify_opts_set_fields(modify, projection->get());
    }
    if (!extra->empty()) mongoc_find_and_modify_opts_append(modify, extra->get());

    LibraryReply r;
    if (update && empty_pipeline(arguments, change)) {
        Document command;
        append_utf8(command, "findAndModify", context.name);
        append_document(command, "query", *filter->get());
        append_documents(command, "update", {});
        append_bool(command, "new", after);
        append_bool(command, "upsert", upsert_option(arguments, options_position));
        if (sort) append_document(command, "sort", *sort->get());
        if (projection) append_document(command, "fields", *projection->get());
        bson_concat(command.get(), extra->get());
        r = write_command(context, command);
    } else {
        r = call_library([&](bson_t* reply, bson_error_t* error) {
            return mongoc_collection_find_and_modify_with_opts(context.collection, filter->get(),
                                                               modify, reply, error);
        });
    }
    mongoc_find_and_modify_opts_destroy(modify);
    if (!r.ok) return std::unexpected(write_failure(r));
    std::vector<Document> documents;
    if (auto value = field(*r.reply.get(), "value"); value && value->type() == BSON_TYPE_DOCUMENT) {
        documents.push_back(document_of(value->raw()));
    }
    // A deleted document is no longer the collection's to edit.
    std::optional<ResultSource> source;
    if (replace || update)
        source =
            ResultSource{context.database, context.name,
                         projection ? projection_shaped(*projection) : std::vector<std::string>{}};
    return MethodOutcome{documents_result(documents, 1, source), {}};
}

Outcome<MethodOutcome> drop_collection(const CollectionContext& context) {
    bson_error_t error;
    if (!mongoc_collection_drop_with_opts(context.collection, nullptr, &error)) {
        return std::unexpected(command_error(client_error(error)));
    }
    return MethodOutcome{driver::AffectedRows{0}, {"Collection '" + context.name + "' dropped"}};
}

}  // namespace velmo::db::mongo::session
