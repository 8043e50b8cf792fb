/*
 * Reads collections, indexes and documents from MongoDB for the transfer jobs, creates them again,
 * and turns documents into JSON text and back. Reads go through a leased client with a libmongoc
 * cursor or through a single command, and failures come back as a DbError in std::unexpected.
 * While documents are streamed, a second thread drains the cursor in groups; the calling thread
 * makes the text, for a backup proves that it reads back, and hands it to the sink.
 * DocumentWriter::write fits as that sink and remembers why it stopped, so its outcome is to be
 * asked once the stream has returned.
 */
#include "transfer/mongo/mongo_ops.h"

#include <mongoc/mongoc.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "db/mongo/driver/admin.h"
#include "db/mongo/error_message.h"
#include "db/mongo/library_handles.h"
#include "db/mongo/shell/value_reader.h"
#include "lib/i18n.h"
#include "transfer/read_ahead.h"

namespace velmo::transfer::mongo {

namespace {

using db::driver::DbError;
using db::mongo::CollectionHandle;
using db::mongo::CursorHandle;

// Documents handed from the reading thread at a time: the cursor's next batch is asked for while
// they are written, and only a few of them wait.
constexpr std::size_t kDocumentsPerGroup = 256;

// For a cursor that has already reported an error. The reply belongs to the cursor, so the DbError
// has to be built while the cursor is still alive.
DbError cursor_failure(mongoc_cursor_t* cursor) {
    bson_error_t error;
    const bson_t* reply = nullptr;
    mongoc_cursor_error_document(cursor, &error, &reply);
    return db::mongo::query_failed(db::mongo::client_error(error, reply));
}

// Walks the fixed key list rather than the stored options, so the result has the list's order
// whatever order the server answered in. An absent option is left out, not written as null.
Document kept_options(const bson_t& options) {
    Document kept;
    for (const auto key : kept_option_keys()) {
        if (auto value = db::mongo::field(options, key)) db::mongo::append(kept, key, value->raw());
    }
    return kept;
}

// Byte order; a prefix sorts first.
bool name_before(const std::string& a, const std::string& b) {
    // Where char is signed, a byte from 0x80 up would compare as negative and sort before ASCII.
    // With the cast "é" (first byte 0xC3) comes after "z" (0x7A).
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

}  // namespace

// The views point at string literals and so outlive the vector. The order here decides the field
// order of the options in every listed entry.
std::vector<std::string_view> kept_option_keys() {
    return {"capped",
            "size",
            "max",
            "storageEngine",
            "validator",
            "validationLevel",
            "validationAction",
            "viewOn",
            "pipeline",
            "collation",
            "indexOptionDefaults",
            "timeseries",
            "expireAfterSeconds",
            "changeStreamPreAndPostImages",
            "clusteredIndex",
            "comment"};
}

DbResult<std::vector<CollectionEntry>> list_collections(const db::mongo::MongoDriver& driver,
                                                        const std::string& database) {
    auto listed = db::mongo::list_collection_entries(*driver.client(), database);
    if (!listed) return std::unexpected(listed.error());
    std::vector<CollectionEntry> entries;
    for (auto& entry : *listed) {
        // These names belong to the server: "system.views", for one, holds the view definitions,
        // while each view is also listed under its own name.
        if (entry.name.starts_with("system.")) continue;
        entries.push_back({entry.name, entry.kind, kept_options(*entry.options.get())});
    }
    // The kind decides first and the name only within a kind: collections "c" and "B" with a view
    // "a" come out as "B", "c", "a", since 'B' is 0x42 and 'c' is 0x63.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const CollectionEntry& a, const CollectionEntry& b) {
                         const bool a_view = a.kind == CollectionKind::View,
                                    b_view = b.kind == CollectionKind::View;
                         if (a_view != b_view) return !a_view;
                         return name_before(a.name, b.name);
                     });
    return entries;
}

DbResult<std::vector<Document>> list_index_specs(const db::mongo::MongoDriver& driver,
                                                 const std::string& database,
                                                 const std::string& collection) {
    // Must stay declared before the collection handle and the cursor: locals are destroyed in
    // reverse order, and both have to be gone before their client goes back.
    auto lease = driver.client()->lease();
    CollectionHandle handle(
        mongoc_client_get_collection(lease.get(), database.c_str(), collection.c_str()));
    // The library's cursor follows listIndexes with getMore: an index list longer than one
    // batch is kept whole.
    CursorHandle cursor(mongoc_collection_find_indexes_with_opts(handle.get(), nullptr));
    std::vector<Document> indexes;
    const bson_t* index = nullptr;
    // `index` points at memory of the cursor that is valid only until the next call, so the fields
    // are copied into a document of their own.
    while (mongoc_cursor_next(cursor.get(), &index)) {
        // The server makes this index itself when it creates an ordinary collection. An index
        // without a text name compares unequal here and is kept.
        if (db::mongo::utf8_field(*index, "name") == std::optional<std::string>("_id_")) continue;
        Document kept;
        bson_iter_t iter;
        bson_iter_init(&iter, index);
        while (bson_iter_next(&iter)) {
            const std::string_view key(bson_iter_key(&iter), bson_iter_key_len(&iter));
            // "ns" names the database and collection the index was read from, which would not fit
            // a restore elsewhere; without "v" the target server picks its own index version.
            if (key == "v" || key == "ns") continue;
            db::mongo::append(kept, key, *bson_iter_value(&iter));
        }
        indexes.push_back(std::move(kept));
    }
    // mongoc_cursor_next answers false both at the end and on an error. Without this question a
    // list cut short would pass for a complete one.
    bson_error_t error;
    if (mongoc_cursor_error(cursor.get(), &error))
        return std::unexpected(cursor_failure(cursor.get()));
    return indexes;
}

DbResult<std::string> server_version(const db::mongo::MongoDriver& driver) {
    Document command;
    db::mongo::append_int32(command, "buildInfo", 1);
    auto reply = db::mongo::run_command(*driver.client(), "admin", command);
    if (!reply) return std::unexpected(db::mongo::query_failed(reply.error()));
    return db::mongo::utf8_field(*reply->get(), "version").value_or("");
}

// One pass over the written text with a single state, inside or outside a string; blanks are
// dropped only outside. `{ "a b" : 1 }` becomes `{"a b":1}`.
std::optional<std::string> compact_json(const bson_t& document,
                                        db::mongo::shell::ExtendedJson mode) {
    const auto written = db::mongo::shell::to_exported_json(document, mode);
    if (!written) return std::nullopt;
    const std::string& text = *written;
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            out += c;
            // The character after a backslash is copied together with it and never examined, so
            // `\"` does not end the string. In `"a\\"` the two backslashes go as a pair and the
            // quote after them does end it.
            if (c == '\\' && i + 1 < text.size()) {
                out += text[++i];
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        // Dropping line breaks too leaves the document on one line, as JSON Lines and backup lines
        // need; within a string JSON has a line break escaped.
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') continue;
        if (c == '"') in_string = true;
        out += c;
    }
    return out;
}

namespace {

// `place` counts from 1. The _id is put in a document of its own, because compact_json takes whole
// documents: an int32 _id of 5 gives `document 3 ({"_id":{"$numberInt":"5"}})`. A missing or
// unwritable _id leaves just the place.
std::string document_name(const bson_t& document, std::uint64_t place) {
    std::string which = "document " + std::to_string(place);
    bson_iter_t iter;
    if (bson_iter_init_find(&iter, &document, "_id")) {
        Document id;
        db::mongo::append(id, "_id", *bson_iter_value(&iter));
        if (auto text = compact_json(*id.get(), db::mongo::shell::ExtendedJson::Canonical))
            which += " (" + *text + ")";
    }
    return which;
}

// The restore's reading of a backup line holding the document's text gives the document, and its
// insert takes it (the client refuses empty field names at any depth).
bool reads_back(const bson_t& document, std::string_view text) {
    std::size_t offset = 0;
    if (!bson_validate(&document, BSON_VALIDATE_EMPTY_KEYS, &offset)) return false;
    // Nesting changes the reading: under "doc", a document whose own field looks like an Extended
    // JSON type, such as {"$numberInt": "5"}, becomes a value of that type. The check for a
    // document below then refuses it.
    std::string line = R"({"doc":)";
    line += text;
    line += '}';
    auto read = read_json_object(line);
    if (!read) return false;
    bson_iter_t iter;
    if (!bson_iter_init_find(&iter, read->get(), "doc") || !BSON_ITER_HOLDS_DOCUMENT(&iter))
        return false;
    std::uint32_t length = 0;
    const std::uint8_t* data = nullptr;
    bson_iter_document(&iter, &length, &data);
    bson_t inner;
    // `inner` only borrows the bytes of `read`, so nothing is copied or freed here. bson_equal
    // compares the raw bytes, so field order and number types count: an int64 1 that came back as
    // an int32 1 is a difference.
    return bson_init_static(&inner, data, length) && bson_equal(&inner, &document);
}

}  // namespace

std::optional<Document> read_json_object(std::string_view line) {
    // Callers trim the line first, as a leading blank is refused. A top-level array is turned away
    // before it gets to the parser.
    if (line.empty() || line.front() != '{') return std::nullopt;
    bson_error_t error;
    bson_t* document = bson_new_from_json(reinterpret_cast<const uint8_t*>(line.data()),
                                          static_cast<ssize_t>(line.size()), &error);
    if (!document) return std::nullopt;
    return Document::adopt(document);
}

DbError unwritable_document(const bson_t& document, std::uint64_t place) {
    return DbError::invalid_data(
        document_name(document, place) +
        " cannot be written as Extended JSON: it holds text that is not UTF-8 or bytes "
        "that are not BSON");
}

DbResult<std::uint64_t> stream_documents(const db::mongo::MongoDriver& driver,
                                         const std::string& database, const std::string& collection,
                                         std::string_view filter_text, bool canonical,
                                         const DocumentSink& sink, bool for_backup) {
    Document filter;
    if (filter_text.find_first_not_of(" \t\r\n\f\v") != std::string_view::npos) {
        auto parsed = db::mongo::shell::parse_document(filter_text);
        if (!parsed) {
            // The parser counts from 0, the message from 1: an error at position 0 is reported at
            // character 1.
            return std::unexpected(
                DbError::invalid_data("filter: " + parsed.error().message + " (at character " +
                                      std::to_string(parsed.error().position + 1) + ")"));
        }
        filter = std::move(*parsed);
    }
    // Sorting by _id makes the order repeatable: two runs over unchanged data hand over the
    // documents in the same sequence.
    Document by_id;
    db::mongo::append_int32(by_id, "_id", 1);
    Document options;
    db::mongo::append_document(options, "sort", *by_id.get());
    auto lease = driver.client()->lease();
    CollectionHandle handle(
        mongoc_client_get_collection(lease.get(), database.c_str(), collection.c_str()));
    CursorHandle cursor(
        mongoc_collection_find_with_opts(handle.get(), filter.get(), options.get(), nullptr));
    const auto mode = canonical ? db::mongo::shell::ExtendedJson::Canonical
                                : db::mongo::shell::ExtendedJson::Relaxed;
    // The cursor is read on a thread of its own, the only one to touch it and its client until
    // the read-ahead ends: the next batch comes from the server while these documents are
    // written. A group holds copies of the documents, the cursor's error after the last.
    struct Group {
        std::vector<Document> documents;
        std::optional<DbError> failure;
    };
    // Set and read only by the lambda below. This flag, the cursor, the handle and the lease must
    // stay declared above `groups`, so that an early return destroys the read-ahead before the
    // things its lambda refers to.
    bool read_all = false;
    ReadAhead<Group> groups(
        [&]() -> std::optional<Group> {
            if (read_all) return std::nullopt;
            Group group;
            const bson_t* document = nullptr;
            // The size is tested before the cursor moves; the other way round, a full group would
            // fetch one more document and lose it.
            while (group.documents.size() < kDocumentsPerGroup &&
                   mongoc_cursor_next(cursor.get(), &document))
                group.documents.emplace_back(*document);
            // A short group marks the end. 600 documents come as 256, 256 and 88; 512 come as 256,
            // 256 and an empty group, which can still carry the cursor's error.
            if (group.documents.size() < kDocumentsPerGroup) {
                read_all = true;
                bson_error_t error;
                if (mongoc_cursor_error(cursor.get(), &error))
                    group.failure = cursor_failure(cursor.get());
            }
            return group;
        },
        1);
    // Raised before the text is made, so it is also the 1-based place named in errors, and the
    // document at which the sink stops is counted.
    std::uint64_t handed = 0;
    while (auto group = groups.take()) {
        for (const auto& document : group->documents) {
            ++handed;
            auto text = compact_json(*document.get(), mode);
            // Nothing of a document that cannot be written reaches the file.
            if (!text) return std::unexpected(unwritable_document(*document.get(), handed));
            if (for_backup && !reads_back(*document.get(), *text))
                return std::unexpected(DbError::invalid_data(lib::i18n::t(
                    "transfer.mongo.unrestorable_document",
                    {{"which", document_name(*document.get(), handed)}, {"coll", collection}})));
            if (sink(*text)) return handed;
        }
        // Looked at only after the group's documents, so those read before the cursor failed still
        // reach the sink.
        if (group->failure) return std::unexpected(std::move(*group->failure));
    }
    return handed;
}

// True has two meanings here, cancelled or failed, and the stream sees no difference between them;
// `stopped_` and `failure_` keep them apart for outcome().
bool DocumentWriter::write(std::string_view piece) {
    if (cancel_.load()) {
        stopped_ = true;
        return true;
    }
    // The output answers with an error text only on failure. A piece that failed raises neither
    // the count nor the progress.
    if (auto failed = output_.write(piece)) {
        failure_ = std::move(failed);
        return true;
    }
    ++count_;
    progress_.done.fetch_add(1);
    // Lets a cancel that arrives during the 500th write stop the stream at once, instead of when
    // the next document has been fetched and turned into text.
    if (count_ % 500 == 0 && cancel_.load()) {
        stopped_ = true;
        return true;
    }
    return false;
}

std::optional<TransferBodyOutcome> DocumentWriter::outcome(
    const DbResult<std::uint64_t>& streamed) const {
    // The order matters. A stream stopped by this writer returns a plain count, so the writer's
    // own reasons are asked before the stream's error. A cancel wins over both, even one set after
    // the last document.
    if (stopped_ || cancel_.load()) return body::Cancelled{};
    if (failure_) return body::Failed{write_error_text(*failure_)};
    if (!streamed) return body::Failed{streamed.error().display()};
    return std::nullopt;
}

DbResult<void> create_collection(const db::mongo::MongoDriver& driver, const std::string& database,
                                 const std::string& collection, const bson_t& options) {
    Document command;
    // Has to be the first field, since the server takes the command's name from there.
    db::mongo::append_utf8(command, "create", collection);
    bson_iter_t iter;
    bson_iter_init(&iter, &options);
    while (bson_iter_next(&iter)) {
        const std::string_view key(bson_iter_key(&iter), bson_iter_key_len(&iter));
        // The server gives each collection its own uuid, and a "create" among the options would
        // repeat the field that holds the new name.
        if (key == "uuid" || key == "create") continue;
        db::mongo::append(command, key, *bson_iter_value(&iter));
    }
    // Comes before the command, so it has been done even when the server then refuses the create.
    driver.forget_fields(database, collection);
    auto reply = db::mongo::run_command(*driver.client(), database, command);
    if (!reply) return std::unexpected(db::mongo::query_failed(reply.error()));
    return {};
}

DbResult<void> create_indexes(const db::mongo::MongoDriver& driver, const std::string& database,
                              const std::string& collection, const std::vector<Document>& indexes) {
    // The server refuses createIndexes with an empty list, so a collection without further indexes
    // must not send it.
    if (indexes.empty()) return {};
    Document command;
    db::mongo::append_utf8(command, "createIndexes", collection);
    db::mongo::append_documents(command, "indexes", indexes);
    auto reply = db::mongo::run_command(*driver.client(), database, command);
    if (!reply) return std::unexpected(db::mongo::query_failed(reply.error()));
    return {};
}

}  // namespace velmo::transfer::mongo
