// The batch writer of the MongoDB transfer's import: one batch of documents written by the
// import's conflict policy, the documents that failed answered with their errors.

#include "db/mongo/driver/import_batch.h"

#include "db/mongo/catalogue_reads.h"
#include "db/mongo/names.h"

namespace velmo::db::mongo {

using db::import::ItemFailure;
using driver::DbError;

namespace {

// The first top-level field name that $set would read as a path.
std::optional<std::string> path_like_field(const Document& document) {
    bson_iter_t iter;
    bson_iter_init(&iter, document.get());
    while (bson_iter_next(&iter)) {
        std::string key(bson_iter_key(&iter), bson_iter_key_len(&iter));
        if (reads_as_path(key)) return key;
    }
    return std::nullopt;
}

}  // namespace

// Splits the document in two: its _id becomes the filter, the other fields the update. {_id: 7, a:
// 1} gives q {_id: 7} and u {$set: {a: 1}}, or u {a: 1} when replacing. The document must have an
// _id, because the filter is built from it without a check; write_import_batch passes only
// documents that have one.
Document upsert_statement(const Document& document, bool replace) {
    Document rest;
    Value id;
    bson_iter_t iter;
    bson_iter_init(&iter, document.get());
    while (bson_iter_next(&iter)) {
        const std::string_view key(bson_iter_key(&iter), bson_iter_key_len(&iter));
        if (key == "_id") {
            id = Value(*bson_iter_value(&iter));
        } else {
            append(rest, key, *bson_iter_value(&iter));
        }
    }
    Document q;
    append(q, "_id", id.raw());
    Document u;
    // A replacement may be empty: a document of _id alone cuts the stored one down to its _id.
    if (replace) {
        u = std::move(rest);
    } else if (!rest.empty()) {
        append_document(u, "$set", *rest.get());
    } else {
        // With no field to set, $setOnInsert acts only when the upsert inserts, so a stored
        // document with this _id stays as it is.
        Document only_id;
        append(only_id, "_id", id.raw());
        append_document(u, "$setOnInsert", *only_id.get());
    }
    Document statement;
    append_document(statement, "q", *q.get());
    append_document(statement, "u", *u.get());
    append_bool(statement, "upsert", true);
    return statement;
}

// Insert and Skip go straight to insert_documents. The other policies split the batch by whether a
// document has an _id: those without one are inserted, the rest go out as upserts in a single
// update command. Failure positions always refer to the batch, whatever sublist was sent.
DbResult<std::vector<ItemFailure>> write_import_batch(const ImportBatchContext& context,
                                                      std::span<const Document> batch) {
    const bool skip_errors = context.options.skip_failed_rows;
    // An ordered write stops at its first failure, which is what an import that does not skip
    // errors wants.
    const bool ordered = !skip_errors;
    const auto& policy = context.options.conflict.value;
    if (std::holds_alternative<driver::ConflictPolicy::Insert>(policy)) {
        return context.driver.insert_documents(context.database, context.collection, batch,
                                               ordered);
    }
    if (std::holds_alternative<driver::ConflictPolicy::Skip>(policy)) {
        // Unordered whatever the options say: an ordered insert would stop at the first duplicate
        // and leave the documents after it unwritten.
        return context.driver.insert_documents(context.database, context.collection, batch, false,
                                               true);
    }
    const bool replace = std::holds_alternative<driver::ConflictPolicy::Replace>(policy);

    std::vector<std::size_t> with_id;
    std::vector<std::size_t> without_id;
    // Both lists hold batch positions, so a sublist index can be turned back into a batch position
    // later.
    for (std::size_t i = 0; i < batch.size(); ++i) {
        (field(*batch[i].get(), "_id") ? with_id : without_id).push_back(i);
    }
    std::vector<ItemFailure> failures;
    if (!without_id.empty()) {
        std::vector<Document> listed;
        listed.reserve(without_id.size());
        for (auto position : without_id) listed.push_back(batch[position]);
        auto inserted =
            context.driver.insert_documents(context.database, context.collection, listed, ordered);
        if (!inserted) return std::unexpected(inserted.error());
        for (auto& failure : *inserted) {
            // The insert counted within the sublist: with without_id {1, 4}, a failure at 1
            // belongs to batch document 4.
            failure.position = without_id[failure.position];
            failures.push_back(std::move(failure));
        }
        // When errors are not skipped, a failed insert ends the batch before any upsert is sent.
        if (!skip_errors && !failures.empty()) return failures;
    }
    if (with_id.empty()) return failures;

    // Only a replacement writes the document as it stands: $set would read a dotted or $ name
    // as a path into the document.
    if (!replace) {
        std::vector<std::size_t> writable;
        for (auto position : with_id) {
            if (const auto name = path_like_field(batch[position])) {
                failures.push_back({position, DbError::invalid_data(path_field_refusal(*name))});
                continue;
            }
            writable.push_back(position);
        }
        // Without error skipping, one refused name holds back all the upserts, but the documents
        // without an _id have been inserted by now.
        if (!skip_errors && !failures.empty()) return failures;
        // Must shrink together with the statements, since the reply's indexes are looked up in
        // with_id below.
        with_id = std::move(writable);
        if (with_id.empty()) return failures;
    }
    std::vector<Document> statements;
    statements.reserve(with_id.size());
    for (auto position : with_id) statements.push_back(upsert_statement(batch[position], replace));
    Document command;
    // The server takes the first key as the command's name, so "update" has to be appended before
    // the others.
    append_utf8(command, "update", context.collection);
    append_documents(command, "updates", statements);
    append_bool(command, "ordered", ordered);
    auto reply = run_command(*context.driver.client(), context.database, command);
    // A command that fails as a whole ends the import, and the failures gathered so far are not
    // returned.
    if (!reply) return std::unexpected(query_failed(reply.error()));
    // A reply that succeeded can still list single statements that failed, each by its index in
    // "updates".
    if (auto errors = field(*reply->get(), "writeErrors");
        errors && errors->type() == BSON_TYPE_ARRAY) {
        for (const auto& element : array_elements(errors->raw())) {
            auto failure = write_error_issue(element.raw());
            // An index outside the statements sent names no document: nothing to report it on.
            if (!failure || failure->position >= with_id.size()) continue;
            failure->position = with_id[failure->position];
            failures.push_back(std::move(*failure));
        }
    }
    return failures;
}

}  // namespace velmo::db::mongo
