/*
 * Collects the indexes of one collection from three server replies and joins them by index name.
 * load_indexes finds the collection's kind first and goes on to list_indexes_with_stats unless it
 * is a view. That function reads the index documents, then the sizes, then folds the usage
 * documents into a table, and last builds one record per index document from all three. Since the
 * index documents drive the join, a size or usage entry without a matching index is dropped.
 * Failures of the kind lookup or of listIndexes reach the caller as errors.
 */
#include "db/mongo/admin/index_listing.h"

#include <mongoc/mongoc.h>

#include "db/mongo/error_message.h"
#include "db/mongo/library_handles.h"
#include "db/mongo/shell/text_writer.h"

namespace velmo::db::mongo::admin {

namespace {

// Year 0000 to 9999: the range RFC 3339 can write.
constexpr std::int64_t kFirstMillis = -62167219200000;
// The last millisecond of year 9999; one more, 253402300800000, would need a five-digit year and
// is refused by date_millis.
constexpr std::int64_t kLastMillis = 253402300799999;

// None for a missing field, a field that is not a BSON date, or a date outside the range above, so
// the caller can format the result without checking the year again.
std::optional<std::int64_t> date_millis(const bson_t& document, const char* key) {
    auto value = field(document, key);
    if (!value || value->type() != BSON_TYPE_DATE_TIME) return std::nullopt;
    const std::int64_t millis = value->raw().value.v_datetime;
    if (millis < kFirstMillis || millis > kLastMillis) return std::nullopt;
    return millis;
}

// True only for a real BSON boolean that is set; a missing field or a number such as 1 reads as
// false.
bool bool_field(const bson_t& document, const char* key) {
    auto value = field(document, key);
    return value && value->type() == BSON_TYPE_BOOL && value->raw().value.v_bool;
}

}  // namespace

std::optional<MongoIndexUsage> index_usage_from_stats(const bson_t& document) {
    auto name = utf8_field(document, "name");
    if (!name) return std::nullopt;
    MongoIndexUsage usage;
    usage.name = std::move(*name);
    if (auto accesses = field(document, "accesses"); accesses && accesses->is_document()) {
        const Document inner = document_of(accesses->raw());
        if (auto ops = field(*inner.get(), "ops")) {
            const auto count = integer_of(ops->raw());
            // The count is signed here and unsigned in the record. Without the test, -1 would turn
            // into a huge count; as it is, a missing, zero or negative value leaves ops at 0.
            if (count && *count > 0) usage.ops = static_cast<std::uint64_t>(*count);
        }
        if (auto millis = date_millis(*inner.get(), "since")) {
            usage.since = shell::date_time_text(*millis);
        }
    }
    usage.building = bool_field(document, "building");
    return usage;
}

void merge_usage(UsageTable& table, MongoIndexUsage usage) {
    auto found = table.find(usage.name);
    if (found == table.end()) {
        // The key is copied out of usage.name before the value is moved, because a map entry
        // builds its key member first.
        table.emplace(usage.name, std::move(usage));
        return;
    }
    MongoIndexUsage& held = found->second;
    held.ops += usage.ops;
    held.building = held.building || usage.building;
    // The texts share one form, so the earlier instant is the smaller text once the fraction is
    // made comparable: "09Z" and "09.5Z" differ at '.' and 'Z'.
    const auto instant = [](const std::string& text) {
        // Drops the final 'Z' and pads the fraction to three digits: a text ending in "09Z"
        // becomes "09.000" and one ending in "09.5Z" becomes "09.500". Compared raw, "09.5Z" would
        // sort before "09Z", as '.' is smaller than 'Z', and the later instant would win.
        const auto dot = text.find('.');
        std::string whole =
            dot == std::string::npos ? text.substr(0, text.size() - 1) : text.substr(0, dot);
        std::string fraction =
            dot == std::string::npos ? "" : text.substr(dot + 1, text.size() - dot - 2);
        fraction.resize(3, '0');
        return whole + "." + fraction;
    };
    // An entry without a start time never clears one already held, and on a tie the held text
    // stays.
    if (usage.since && (!held.since || instant(*usage.since) < instant(*held.since))) {
        held.since = std::move(usage.since);
    }
}

std::pair<std::string, std::string> index_key_entry(std::string field_name,
                                                    const bson_value_t& value) {
    switch (value.value_type) {
        case BSON_TYPE_UTF8:
            // Built from pointer and length, so a zero byte inside the string does not cut it
            // short.
            return {std::move(field_name),
                    std::string(value.value.v_utf8.str, value.value.v_utf8.len)};
        case BSON_TYPE_INT32:
        case BSON_TYPE_INT64:
        case BSON_TYPE_DOUBLE:
            return {std::move(field_name), std::to_string(integer_of(value).value_or(0))};
        default:
            break;
    }
    std::string text;
    shell::write_pretty(text, value, false, 0);
    return {std::move(field_name), std::move(text)};
}

// Joins one index document with its size and usage. Absent or unusable optional parts keep their
// defaults, so a caller can tell an unknown size (none) from a size of 0.
MongoIndexInfo index_info_from_spec(const bson_t& spec, const bson_t& index_sizes,
                                    const UsageTable& usage) {
    MongoIndexInfo info;
    info.name = utf8_field(spec, "name").value_or("");
    if (auto key = field(spec, "key"); key && key->is_document()) {
        const Document keys = document_of(key->raw());
        bson_iter_t iter;
        if (bson_iter_init(&iter, keys.get())) {
            while (bson_iter_next(&iter)) {
                // Appended in document order, which must be kept: in a compound index { a: 1, b: 1
                // } and { b: 1, a: 1 } are different indexes. The iterator's key and value are
                // copied into strings before the next step replaces them.
                info.keys.push_back(index_key_entry(bson_iter_key(&iter), *bson_iter_value(&iter)));
            }
        }
    }
    info.unique = bool_field(spec, "unique");
    info.sparse = bool_field(spec, "sparse");
    info.hidden = bool_field(spec, "hidden");
    if (auto ttl = field(spec, "expireAfterSeconds"))
        info.expire_after_seconds = integer_of(ttl->raw());
    if (auto filter = field(spec, "partialFilterExpression"); filter && filter->is_document()) {
        std::string text;
        shell::write_pretty(text, filter->raw(), false, 0);
        info.partial_filter = std::move(text);
    }
    if (auto size = field(index_sizes, info.name)) {
        const auto bytes = integer_of(size->raw());
        if (bytes && *bytes >= 0) info.size_bytes = static_cast<std::uint64_t>(*bytes);
    }
    // The building flag comes from the usage entry alone, so an index without one is shown as not
    // building.
    if (auto found = usage.find(info.name); found != usage.end()) {
        info.usage = found->second;
        info.building = found->second.building;
    }
    // The whole index document is written out, so options that have no field of their own in the
    // record still appear in the definition.
    shell::write_document(info.definition, spec, true, 0);
    return info;
}

std::expected<std::vector<MongoIndexInfo>, driver::DbError> list_indexes_with_stats(
    const ClientPool& client, const std::string& database, const std::string& collection) {
    Document list;
    // The server takes the first key of a command document as the command's name, so this field
    // has to be appended before any other.
    append_utf8(list, "listIndexes", collection);
    auto listed = run_command(client, database, list);
    if (!listed) return std::unexpected(query_failed(listed.error()));
    std::vector<Value> specs;
    if (auto cursor = field(*listed->get(), "cursor"); cursor && cursor->is_document()) {
        const Document inner = document_of(cursor->raw());
        if (auto batch = field(*inner.get(), "firstBatch"); batch && batch->is_array()) {
            specs = array_elements(batch->raw());
        }
    }

    Document sizes;
    // A failed collStats is not an error here: sizes stays an empty document and the lookups by
    // index name find nothing.
    Document stats_command;
    append_utf8(stats_command, "collStats", collection);
    if (auto stats = run_command(client, database, stats_command)) {
        if (auto found = field(*stats->get(), "indexSizes"); found && found->is_document()) {
            sizes = document_of(found->raw());
        }
    }

    UsageTable usage;
    {
        // The inner block bounds the lease. Locals are destroyed in reverse order, so the cursor
        // goes first, then the collection handle, and the client they both depend on is given up
        // last.
        auto lease = client.lease();
        CollectionHandle handle(
            mongoc_client_get_collection(lease.get(), database.c_str(), collection.c_str()));
        Document stage;
        append_document(stage, "$indexStats", *Document().get());
        Document pipeline;
        // Gives { pipeline: [ { $indexStats: {} } ] }, one of the forms the aggregate call
        // accepts.
        append_documents(pipeline, "pipeline", {stage});
        CursorHandle cursor(mongoc_collection_aggregate(handle.get(), MONGOC_QUERY_NONE,
                                                        pipeline.get(), nullptr, nullptr));
        const bson_t* document = nullptr;
        // A refused aggregation ends the loop at once and leaves the table empty.
        while (cursor && mongoc_cursor_next(cursor.get(), &document)) {
            // The cursor owns the document and may reuse it on the next step, so its values are
            // taken out before the loop goes on.
            if (auto entry = index_usage_from_stats(*document))
                merge_usage(usage, std::move(*entry));
        }
    }

    std::vector<MongoIndexInfo> result;
    for (const auto& spec : specs) {
        if (!spec.is_document()) continue;
        const Document document = document_of(spec.raw());
        result.push_back(index_info_from_spec(*document.get(), *sizes.get(), usage));
    }
    return result;
}

std::expected<CollectionKind, std::string> collection_kind(const ClientPool& client,
                                                           const std::string& database,
                                                           const std::string& collection) {
    auto entries = list_collection_entries(client, database);
    if (!entries) return std::unexpected(entries.error().display());
    for (const auto& entry : *entries) {
        // "system." collections are not listed as collections of their own.
        if (entry.name.starts_with("system.")) continue;
        if (entry.name == collection) return entry.kind;
    }
    // Also reached by the names skipped above: "system.views" is reported as a regular collection
    // even if the listing has it.
    return CollectionKind::Collection;
}

std::expected<MongoIndexListing, std::string> load_indexes(const ClientPool& client,
                                                           const std::string& database,
                                                           const std::string& collection) {
    auto kind = collection_kind(client, database, collection);
    if (!kind) return std::unexpected(kind.error());
    MongoIndexListing listing;
    listing.kind = *kind;
    // A view has no indexes of its own and the server refuses listIndexes on it, so going on would
    // turn an ordinary view into an error.
    if (*kind == CollectionKind::View) return listing;
    auto indexes = list_indexes_with_stats(client, database, collection);
    if (!indexes) return std::unexpected(indexes.error().display());
    listing.indexes = std::move(*indexes);
    return listing;
}

}  // namespace velmo::db::mongo::admin
