// The server's current operations as the process list, killOp, and the import batch writer of
// the MongoDB transfer.

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "db/mongo/driver/admin.h"
#include "db/mongo/driver/mongo_driver.h"
#include "db/mongo/library_handles.h"
#include "db/mongo/shell/text_writer.h"

namespace velmo::db::mongo {

using driver::DbError;

namespace {

// None when the field is missing or is not an integer. An id of -1 becomes 18446744073709551615
// here, and the cast in kill_process turns it back into -1.
std::optional<std::uint64_t> id_of(const bson_t& entry, std::string_view key) {
    auto value = field(entry, key);
    if (!value) return std::nullopt;
    auto n = integer_of(value->raw());
    if (!n) return std::nullopt;
    // Stored bit for bit: a negative id stays distinguishable.
    return static_cast<std::uint64_t>(*n);
}

// Builds one row from a currentOp entry. Only the client address and a usable id are required, and
// an entry lacking either is left out; other missing fields fall back to a default or stay unset.
std::optional<driver::ProcessRow> process_row(const bson_t& entry) {
    auto client = utf8_field(entry, "client");
    if (!client) return std::nullopt;
    // A connection without an operation (or with a router's "shard:number" one) is listed by its
    // connection number, which killOp would take for another operation's.
    const auto opid = id_of(entry, "opid");
    const auto id = opid ? opid : id_of(entry, "connectionId");
    if (!id) return std::nullopt;
    driver::ProcessRow row;
    row.id = *id;
    row.client = std::move(*client);
    if (auto users = field(entry, "effectiveUsers"); users && users->type() == BSON_TYPE_ARRAY) {
        auto elements = array_elements(users->raw());
        // Only the first effective user is shown, and the element's type is checked before it is
        // read as a document.
        if (!elements.empty() && elements.front().type() == BSON_TYPE_DOCUMENT) {
            row.user = utf8_field(*document_of(elements.front().raw()).get(), "user").value_or("");
        }
    }
    if (auto ns = utf8_field(entry, "ns")) {
        // Cut at the first dot, because a collection name may contain dots but a database name may
        // not: "shop.orders.archive" gives "shop".
        const auto dot = ns->find('.');
        std::string database = dot == std::string::npos ? *ns : ns->substr(0, dot);
        if (!database.empty()) row.database = std::move(database);
    }
    auto active = field(entry, "active");
    const bool is_active = active && active->type() == BSON_TYPE_BOOL && active->raw().value.v_bool;
    // An active entry listed by its connection number is not marked as running, since killOp could
    // not use that number.
    row.running = is_active && opid.has_value();
    if (is_active) {
        row.state = utf8_field(entry, "op").value_or("none");
    } else {
        // An idle connection is told apart by its application: "idle (loader)", or "idle (-)" when
        // it gave no name.
        row.state = "idle (" + utf8_field(entry, "appName").value_or("-") + ")";
    }
    if (auto secs = field(entry, "secs_running")) {
        // A negative time is left unset; the unsigned cast would turn it into a huge one.
        if (auto n = integer_of(secs->raw()); n && *n >= 0)
            row.seconds = static_cast<std::uint64_t>(*n);
    }
    if (auto command = field(entry, "command"); command && command->type() == BSON_TYPE_DOCUMENT) {
        if (is_active) {
            std::string text;
            shell::write_pretty(text, command->raw(), false, 0);
            row.statement = std::move(text);
        }
        // Looks for the command that process_list itself sends.
        row.is_current = field(*document_of(command->raw()).get(), "currentOp").has_value();
    }
    return row;
}

}  // namespace

// A reply without an "inprog" array gives an empty list and not an error. Elements that are not
// documents are passed over.
std::vector<driver::ProcessRow> process_rows(const bson_t& reply) {
    std::vector<driver::ProcessRow> rows;
    auto inprog = field(reply, "inprog");
    if (!inprog || inprog->type() != BSON_TYPE_ARRAY) return rows;
    for (const auto& element : array_elements(inprog->raw())) {
        if (element.type() != BSON_TYPE_DOCUMENT) continue;
        if (auto row = process_row(*document_of(element.raw()).get()))
            rows.push_back(std::move(*row));
    }
    // Ids compare as unsigned, so negative ones sort last. Rows with equal ids keep the server's
    // order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.id < b.id; });
    return rows;
}

DbResult<std::vector<driver::ProcessRow>> MongoDriver::process_list() const {
    Document command;
    append_int32(command, "currentOp", 1);
    // Includes idle connections and system operations, which currentOp leaves out by default.
    append_bool(command, "$all", true);
    auto reply = run_command(*client_, "admin", command);
    if (!reply) return std::unexpected(query_failed(reply.error()));
    return process_rows(*reply->get());
}

DbResult<void> MongoDriver::kill_process(const driver::ProcessTarget& target, bool) const {
    // killOp interrupts the operation; the client's connection stays open either way. An opid
    // names one operation alone: a later one of the same client has another.
    const std::uint64_t process_id = target.id;
    // Recorded before the command runs, so a kill that fails is in the log as well.
    record(fmt::format("db.killOp({})", process_id));
    Document command;
    append_int32(command, "killOp", 1);
    // Undoes the cast in id_of, so the server gets back the signed opid it reported.
    append_int64(command, "op", static_cast<std::int64_t>(process_id));
    auto reply = run_command(*client_, "admin", command);
    if (!reply) return std::unexpected(query_failed(reply.error()));
    return {};
}

// Reads one "writeErrors" entry for both inserts and upserts. The position is the index in the
// list that was sent, so a caller that sent a sublist must map it back to its batch. None means
// the entry names no usable index.
std::optional<db::import::ItemFailure> write_error_issue(const bson_value_t& element) {
    if (element.value_type != BSON_TYPE_DOCUMENT) return std::nullopt;
    const Document entry = document_of(element);
    auto index = field(*entry.get(), "index");
    if (!index || (index->type() != BSON_TYPE_INT32 && index->type() != BSON_TYPE_INT64)) {
        return std::nullopt;
    }
    const auto n = integer_of(index->raw());
    // Checked before the cast to size_t, where a negative index would wrap to a huge position.
    if (!n || *n < 0) return std::nullopt;
    std::string message = utf8_field(*entry.get(), "errmsg").value_or("Write error");
    return db::import::ItemFailure{static_cast<std::size_t>(*n),
                                   DbError::query(std::move(message))};
}

namespace {

constexpr std::int64_t kDuplicateKey = 11000;

// A duplicate key of the _id index: by the error's key pattern when the server names it, else by
// the index its message names. A duplicate on a unique secondary index is a real failure: that
// document was never stored.
bool duplicate_id(const bson_t& entry) {
    auto code = field(entry, "code");
    if (!code || integer_of(code->raw()) != kDuplicateKey) return false;
    if (auto pattern = field(entry, "keyPattern");
        pattern && pattern->type() == BSON_TYPE_DOCUMENT) {
        const Document keys = document_of(pattern->raw());
        bson_iter_t iter;
        if (!bson_iter_init(&iter, keys.get()) || !bson_iter_next(&iter)) return false;
        if (std::string_view(bson_iter_key(&iter), bson_iter_key_len(&iter)) != "_id") return false;
        // The pattern must be _id alone: {_id: 1} passes, while {_id: 1, region: 1} has a second
        // key and belongs to another index.
        return !bson_iter_next(&iter);
    }
    const auto message = utf8_field(entry, "errmsg").value_or("");
    // The spaces on both sides make the name match whole: "index: _id_ dup key" matches, "index:
    // _id_1 dup key" does not.
    return message.find(" index: _id_ ") != std::string::npos;
}

// Turns the reply's error entries into failures. With skip_duplicates, a document whose _id
// already exists is dropped from the list, so a batch with no other errors comes back as if it had
// succeeded.
std::vector<db::import::ItemFailure> write_errors(const Document& reply, bool skip_duplicates) {
    std::vector<db::import::ItemFailure> failures;
    auto errors = field(*reply.get(), "writeErrors");
    if (!errors || errors->type() != BSON_TYPE_ARRAY) return failures;
    for (const auto& element : array_elements(errors->raw())) {
        if (skip_duplicates && element.type() == BSON_TYPE_DOCUMENT &&
            duplicate_id(*document_of(element.raw()).get()))
            continue;
        if (auto failure = write_error_issue(element.raw()))
            failures.push_back(std::move(*failure));
    }
    return failures;
}

}  // namespace

// Sends the documents in one insert_many and sorts the outcome into three: an empty list when
// nothing failed, a list of refused documents by their position in the span, or an error when the
// call failed without naming documents.
DbResult<std::vector<db::import::ItemFailure>> MongoDriver::insert_documents(
    const std::string& database, const std::string& collection, std::span<const Document> documents,
    bool ordered, bool skip_duplicates) const {
    if (documents.empty()) return std::vector<db::import::ItemFailure>{};
    // Held as void pointers: bson_t's alignment attribute does not survive a template argument.
    std::vector<const void*> pointers;
    pointers.reserve(documents.size());
    // The pointers only borrow, so the span's documents must stay alive and unchanged until the
    // call returns.
    for (const auto& document : documents) pointers.push_back(document.get());
    Document options;
    append_bool(options, "ordered", ordered);
    auto lease = client_->lease();
    // Declared after the lease and so destroyed before it: a collection handle must not outlive
    // the use of its client.
    CollectionHandle handle(
        mongoc_client_get_collection(lease.get(), database.c_str(), collection.c_str()));
    bson_t reply;
    bson_error_t error;
    const bool ok = mongoc_collection_insert_many(handle.get(),
                                                  reinterpret_cast<const bson_t**>(pointers.data()),
                                                  pointers.size(), options.get(), &reply, &error);
    Document answer(reply);
    // libmongoc sets up the reply on failure too, so it is destroyed on both paths; the checks
    // below read the answer made from it.
    bson_destroy(&reply);
    if (ok) return std::vector<db::import::ItemFailure>{};
    // Tested before the write concern, as a reply can hold both and the refused documents must
    // still be reported.
    if (field(*answer.get(), "writeErrors")) return write_errors(answer, skip_duplicates);
    // A write concern error alone means the documents were written but not acknowledged as widely
    // as asked, so none counts as failed.
    if (field(*answer.get(), "writeConcernErrors")) return std::vector<db::import::ItemFailure>{};
    return std::unexpected(query_failed(client_error(error, answer.get())));
}

// Gives each index as one line of JSON without the parts the server fills in: {v: 2, key: {a: 1},
// name: "a_1"} keeps only key and name.
std::vector<std::string> index_definitions(std::span<const Document> indexes) {
    std::vector<std::string> texts;
    for (const auto& index : indexes) {
        // The server creates the _id index with the collection, so it is not listed as a
        // definition.
        if (utf8_field(*index.get(), "name") == std::optional<std::string>("_id_")) continue;
        Document kept;
        bson_iter_t iter;
        bson_iter_init(&iter, index.get());
        while (bson_iter_next(&iter)) {
            const std::string_view key(bson_iter_key(&iter), bson_iter_key_len(&iter));
            if (key == "v" || key == "ns") continue;
            append(kept, key, *bson_iter_value(&iter));
        }
        // An index the writer cannot show is left out rather than shown as an empty line.
        if (auto text = shell::to_extended_json(*kept.get(), shell::ExtendedJson::Canonical))
            texts.push_back(std::move(*text));
    }
    return texts;
}

}  // namespace velmo::db::mongo
