// Staged grid edits of a collection, each one write on one document located by _id, and the
// shell text of the driver's other operations for the statement log.

#include <fmt/format.h>

#include "db/mongo/driver/mongo_driver.h"
#include "db/mongo/driver/shell_statements.h"
#include "db/mongo/library_handles.h"
#include "db/mongo/names.h"
#include "db/mongo/query/filter_document.h"
#include "db/mongo/shell/text_writer.h"
#include "db/mongo/tree/cells.h"

namespace velmo::db::mongo {

using driver::CellKind;
using driver::CellValue;
using driver::DbError;
using driver::RowEdit;

namespace {

// One edit after checking, ready to send. id locates the document for Update and Delete; an Insert
// leaves it default-constructed, since nothing is looked up. document is empty for a Delete, and
// also for an Update that has nothing to change, a case apply_row_edits handles without calling
// the server.
struct PlannedWrite {
    enum class Kind : std::uint8_t { Insert, Update, Delete } kind = Kind::Insert;
    Value id;
    Document document;  // the new document, or the update document
};

// A Bson cell with no payload bytes stands for "the field is absent", which differs from a null
// cell. An update turns it into $unset; an insert leaves the field out.
bool is_missing_marker(const CellValue& cell) {
    return cell.kind() == CellKind::Bson && cell.payload().empty();
}

std::string shell_text(const bson_t& document) {
    return document_text(document, false);
}

// Builds {_id: value}. The value goes in with its own BSON type, and MongoDB compares by type, so
// an ObjectId key does not match a string spelling the same digits.
Document id_filter(const Value& id) {
    Document filter;
    append(filter, "_id", id.raw());
    return filter;
}

// The hint is a value of the wanted type, not a type tag: the default value of the first type
// listed for the field. An unknown field, or one with no listed types, gives nullopt, and
// coerce_to_type then gets no type to follow.
std::optional<Value> type_hint(const std::vector<MongoFieldInfo>& fields, const std::string& name) {
    for (const auto& field : fields) {
        if (field.name != name) continue;
        if (field.types.empty()) return std::nullopt;
        return tree::default_value(field.types.front());
    }
    return std::nullopt;
}

// Sets key to value in place when present, else appends it.
void set_field(Document& document, std::string_view key, const bson_value_t& value) {
    // Appending a key that is already there would leave two fields of the same name, so an
    // existing key takes the rebuild path below.
    if (!field(*document.get(), key)) {
        append(document, key, value);
        return;
    }
    // BSON is one packed run of bytes, so a value is replaced by copying all fields into a new
    // document. Field order survives: setting b to 9 in {a: 1, b: 2, c: 3} gives {a: 1, b: 9, c:
    // 3}. When a column is staged twice, the later value wins.
    Document rebuilt;
    bson_iter_t iter;
    bson_iter_init(&iter, document.get());
    while (bson_iter_next(&iter)) {
        const std::string_view name(bson_iter_key(&iter), bson_iter_key_len(&iter));
        append(rebuilt, name, name == key ? value : *bson_iter_value(&iter));
    }
    document = std::move(rebuilt);
}

// Prefixes the one-based position of the edit to InvalidData errors; other kinds pass through
// untouched. Together with field_error, a bad value in the second edit reads "Modification 2:
// Field 'age': ...".
DbError numbered(std::size_t n, const DbError& error) {
    if (const auto* invalid = error.as<DbError::InvalidData>()) {
        return DbError::invalid_data(fmt::format("Modification {}: {}", n, invalid->message));
    }
    return error;
}

DbError field_error(const std::string& name, const std::string& message) {
    return DbError::invalid_data(fmt::format("Field '{}': {}", name, message));
}

// The sampled fields, none where sampling failed: typed values then keep their own conversion.
std::vector<MongoFieldInfo> known_fields(DbResult<std::vector<MongoFieldInfo>> sampled) {
    return sampled ? std::move(*sampled) : std::vector<MongoFieldInfo>{};
}

// Every edit checked and converted as it will be written (typed text takes the type its field
// holds), before the first write goes out.
DbResult<std::vector<PlannedWrite>> plan_writes(mongoc_collection_t* collection,
                                                const std::vector<MongoFieldInfo>& fields,
                                                const std::vector<RowEdit>& edits) {
    std::vector<PlannedWrite> plan;
    // The first edit that fails ends the planning and discards the plan, so the caller gets either
    // a write for every edit, in the same order, or one error.
    for (std::size_t i = 0; i < edits.size(); ++i) {
        const std::size_t n = i + 1;
        const auto& edit = edits[i];
        if (const auto* update = std::get_if<RowEdit::Update>(&edit.value)) {
            auto id = key_document_id(update->key);
            if (!id) return std::unexpected(numbered(n, id.error()));
            // MongoDB reads a dotted key in a projection, $set or $unset as a path into nested
            // documents, so "a.b" would address b inside a. Such columns are refused before any of
            // those documents is built from the names.
            for (const auto& change : update->changes) {
                if (reads_as_path(change.column))
                    return std::unexpected(
                        numbered(n, DbError::invalid_data(path_field_refusal(change.column))));
            }
            // Only the changed fields are fetched, because their stored values decide how the
            // typed cells convert. The check for an existing key keeps a column staged twice from
            // appearing twice in the projection.
            Document projection;
            for (const auto& change : update->changes) {
                if (!field(*projection.get(), change.column))
                    append_int32(projection, change.column, 1);
            }
            Document options;
            append_document(options, "projection", *projection.get());
            append_int64(options, "limit", 1);
            const Document filter = id_filter(*id);
            CursorHandle cursor(
                mongoc_collection_find_with_opts(collection, filter.get(), options.get(), nullptr));
            // found points at memory the cursor owns, which holds only while the cursor lives and
            // has not moved on; later code reads current instead.
            const bson_t* found = nullptr;
            std::optional<Document> current;
            if (mongoc_cursor_next(cursor.get(), &found)) current = Document(*found);
            bson_error_t error;
            const bson_t* reply = nullptr;
            // mongoc_cursor_next returns false both at the end of the results and on failure. The
            // error is therefore asked for first; otherwise a lost connection would be reported as
            // a deleted document.
            if (mongoc_cursor_error_document(cursor.get(), &error, &reply)) {
                return std::unexpected(query_failed(client_error(error, reply)));
            }
            if (!current) {
                return std::unexpected(
                    DbError::query("Document no longer exists (may have been deleted)"));
            }
            Document set;
            Document unset;
            // Splits the changes into fields to write and fields to remove. Both go through
            // set_field, so a repeated column keeps one entry within each group.
            for (const auto& change : update->changes) {
                // MongoDB treats _id as immutable, so the edit is turned down here, while nothing
                // has been written yet.
                if (change.column == "_id") {
                    return std::unexpected(
                        numbered(n, DbError::invalid_data("_id cannot be modified")));
                }
                // $unset looks only at the key and ignores the operand, so any value would do
                // here.
                if (is_missing_marker(change.value)) {
                    set_field(unset, change.column, Value::from_utf8("").raw());
                    continue;
                }
                // A field the document already holds converts against its stored value, under the
                // strict rules. The sampled type serves only when this document lacks the field,
                // so in a collection of mixed types the document's own type takes precedence over
                // the common one.
                auto existing = field(*current->get(), change.column);
                auto converted =
                    existing ? tree::cell_to_bson_strict(change.value, *existing)
                             : tree::coerce_to_type(change.value, type_hint(fields, change.column));
                if (!converted) {
                    return std::unexpected(
                        numbered(n, field_error(change.column, converted.error())));
                }
                set_field(set, change.column, converted->raw());
            }
            // An operator is added only when it has fields. With no changes at all the update
            // document stays empty, which apply_row_edits tests for.
            Document document;
            if (!set.empty()) append_document(document, "$set", *set.get());
            if (!unset.empty()) append_document(document, "$unset", *unset.get());
            // id is moved out last, after the lookup filter has been built from it.
            plan.push_back(
                PlannedWrite{PlannedWrite::Kind::Update, std::move(*id), std::move(document)});
        } else if (const auto* insert = std::get_if<RowEdit::Insert>(&edit.value)) {
            Document document;
            for (const auto& value : insert->values) {
                if (is_missing_marker(value.value)) continue;
                // A null _id counts as not given. Leaving the field out lets the client library
                // generate an ObjectId, where a written null would become the document's actual
                // _id.
                if (value.column == "_id" && value.value.is_null()) continue;
                auto converted = tree::coerce_to_type(value.value, type_hint(fields, value.column));
                if (!converted) {
                    return std::unexpected(
                        numbered(n, field_error(value.column, converted.error())));
                }
                set_field(document, value.column, converted->raw());
            }
            plan.push_back(PlannedWrite{PlannedWrite::Kind::Insert, Value(), std::move(document)});
        } else {
            // Delete is the remaining alternative of the variant, so std::get cannot throw while
            // RowEdit has just these three. A new kind of edit needs its own branch above. The
            // document is not looked up here; a missing one shows up later as a deletedCount of 0.
            const auto& removal = std::get<RowEdit::Delete>(edit.value);
            auto id = key_document_id(removal.key);
            if (!id) return std::unexpected(numbered(n, id.error()));
            plan.push_back(PlannedWrite{PlannedWrite::Kind::Delete, std::move(*id), Document()});
        }
    }

    return plan;
}

// The shell command of a planned write.
std::string write_text(const PlannedWrite& write, std::string_view ref, bool pretty) {
    std::string text(ref);
    const auto document = [&](const bson_t& value) { text += document_text(value, pretty); };
    switch (write.kind) {
        case PlannedWrite::Kind::Insert:
            text += ".insertOne(";
            document(*write.document.get());
            break;
        case PlannedWrite::Kind::Update:
            text += ".updateOne(";
            document(*id_filter(write.id).get());
            text += ", ";
            document(*write.document.get());
            break;
        case PlannedWrite::Kind::Delete:
            text += ".deleteOne(";
            document(*id_filter(write.id).get());
            break;
    }
    text += ')';
    return text;
}

}  // namespace

DbResult<std::uint64_t> MongoDriver::apply_row_edits(const std::string& schema,
                                                     const std::string& table,
                                                     const std::vector<RowEdit>& edits,
                                                     const driver::TableKeyInfo&) const {
    // With no edits, neither a client is leased nor the fields sampled.
    if (edits.empty()) return 0;
    // The collection handle is created from the leased client and must go first. Declaring the
    // lease before it ensures that, since locals are destroyed in reverse order.
    auto lease = client_->lease();
    CollectionHandle collection(
        mongoc_client_get_collection(lease.get(), schema.c_str(), table.c_str()));
    // All reading and checking happens in this call. A refusal here means no write has been sent.
    auto planned =
        plan_writes(collection.get(), known_fields(sampled_fields(schema, table, false)), edits);
    if (!planned) return std::unexpected(std::move(planned.error()));
    const std::vector<PlannedWrite>& plan = *planned;

    const std::string ref = collection_ref(table);
    std::uint64_t applied = 0;
    // Writes go out one by one in the order staged, with null options and so no session or
    // transaction. Those that succeeded stay in place when a later one fails.
    for (const auto& write : plan) {
        const Document filter = id_filter(write.id);
        record(write_text(write, ref, false));
        // MongoDB has nothing to do for an update without operators, so no call is made, yet the
        // edit counts as applied.
        if (write.kind == PlannedWrite::Kind::Update && write.document.empty()) {
            ++applied;
            continue;
        }
        // The library initialises reply whether the write succeeds or fails, so it has to be
        // destroyed on both paths. answer is built first because the error text and the counts
        // below still read it.
        bson_t reply;
        bson_error_t error;
        bool ok = false;
        switch (write.kind) {
            case PlannedWrite::Kind::Insert:
                ok = mongoc_collection_insert_one(collection.get(), write.document.get(), nullptr,
                                                  &reply, &error);
                break;
            case PlannedWrite::Kind::Update:
                ok = mongoc_collection_update_one(collection.get(), filter.get(),
                                                  write.document.get(), nullptr, &reply, &error);
                break;
            case PlannedWrite::Kind::Delete:
                ok = mongoc_collection_delete_one(collection.get(), filter.get(), nullptr, &reply,
                                                  &error);
                break;
        }
        Document answer(reply);
        bson_destroy(&reply);
        if (!ok) {
            const DbError failure = query_failed(client_error(error, answer.get()));
            // The prefix tells the user that the collection has already changed. With two edits
            // applied and the third failing, the text begins "Failed after applying 2
            // modifications: "; with none applied the plain error goes back.
            if (applied == 0) return std::unexpected(failure);
            const std::string done = applied == 1 ? std::string("1 modification")
                                                  : fmt::format("{} modifications", applied);
            return std::unexpected(DbError::query(
                fmt::format("Failed after applying {}: {}", done, failure.display())));
        }
        // Reads a counter from the reply. A missing, non-integer or negative value counts as 0, so
        // the cast to unsigned cannot wrap.
        const auto count_of = [&](std::string_view key) -> std::uint64_t {
            auto value = field(*answer.get(), key);
            auto n = value ? integer_of(value->raw()) : std::nullopt;
            return n && *n > 0 ? static_cast<std::uint64_t>(*n) : 0;
        };
        switch (write.kind) {
            case PlannedWrite::Kind::Insert:
                ++applied;
                break;
            case PlannedWrite::Kind::Update:
                // matchedCount includes a document that already held the new values, where
                // modifiedCount would be 0. A document deleted since planning matches nothing and
                // adds 0 without an error.
                applied += count_of("matchedCount");
                break;
            case PlannedWrite::Kind::Delete:
                applied += count_of("deletedCount");
                break;
        }
    }
    return applied;
}

// Plans as apply_row_edits does, so the texts carry the same converted values and the same edits
// are refused. It still needs the server, for the sampled fields and the current documents, but it
// writes nothing and records nothing. The only difference in the text is the indented layout.
DbResult<std::vector<std::string>> MongoDriver::row_edit_commands(
    const std::string& schema, const std::string& table, const std::vector<RowEdit>& edits) const {
    auto lease = client_->lease();
    CollectionHandle collection(
        mongoc_client_get_collection(lease.get(), schema.c_str(), table.c_str()));
    auto plan =
        plan_writes(collection.get(), known_fields(sampled_fields(schema, table, false)), edits);
    if (!plan) return std::unexpected(std::move(plan.error()));
    const std::string ref = collection_ref(table);
    std::vector<std::string> texts;
    texts.reserve(plan->size());
    for (const auto& write : *plan) texts.push_back(write_text(write, ref, true));
    return texts;
}

std::optional<std::string> MongoDriver::operation_preview(
    const driver::OperationPreview& operation) const {
    using Kind = driver::OperationPreview::Kind;
    const std::string ref = collection_ref(operation.table);
    // The parse error is dropped here: a filter that does not parse means no preview, and the
    // reason is not passed on.
    const auto filter_text =
        [](const std::vector<driver::FilterCondition>& conditions) -> std::optional<std::string> {
        auto filter = query::parse_filter(conditions);
        if (!filter) return std::nullopt;
        return shell_text(*filter->get());
    };
    switch (operation.kind) {
        case Kind::FetchRows: {
            // An offset of 0 becomes nullopt, which leaves .skip() out of the text. The limit is
            // one above the page size, so a page of 100 rows shows .limit(101).
            const auto offset = operation.page.offset();
            auto text =
                find_statement(operation.table, operation.page.query,
                               offset != 0 ? std::optional<std::uint64_t>(offset) : std::nullopt,
                               operation.page.page_size + 1, false);
            if (!text) return std::nullopt;
            return std::move(*text);
        }
        case Kind::CountRows: {
            auto filter = filter_text(operation.query.conditions);
            if (!filter) return std::nullopt;
            return ref + ".countDocuments(" + *filter + ")";
        }
        // Unlike FetchRows, this covers the whole result, with no skip or limit. The sort is added
        // only when the query yields a sort document.
        case Kind::StreamRows: {
            auto filter = filter_text(operation.query.conditions);
            if (!filter) return std::nullopt;
            std::string text = ref + ".find(" + *filter + ")";
            if (auto sort = query::sort_document(operation.query.sort)) {
                text += ".sort(" + shell_text(*sort->get()) + ")";
            }
            return text;
        }
        case Kind::ImportRows:
            return "// Batch import\n" + ref + ".insertMany([ ... ])";
        // The empty filter matches every document. The collection and its indexes remain, while
        // .drop() below removes them too.
        case Kind::TruncateTable:
            return ref + ".deleteMany({})";
        case Kind::DropTable:
            return ref + ".drop()";
        // Row edits get their text elsewhere: row_edit_commands returns it, and apply_row_edits
        // records one statement per planned write.
        case Kind::ApplyRowEdits:
            break;
    }
    return std::nullopt;
}

}  // namespace velmo::db::mongo
