#include "db/mongo/field_inference.h"

#include <mongoc/mongoc.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "db/mongo/catalogue_reads.h"
#include "db/mongo/error_message.h"
#include "db/mongo/library_handles.h"

namespace velmo::db::mongo {

namespace {

struct FieldTally {
    std::string name;
    std::uint64_t count = 0;
    std::uint64_t position_sum = 0;
    std::vector<std::pair<std::string_view, std::uint64_t>> types;  // in order of first sight
    std::uint64_t last_document = 0;  // 1-based; a repeated key counts once per document
};

// Cross-multiplied so that no division rounds two different means together.
bool comes_before(const FieldTally& a, const FieldTally& b, std::uint64_t documents) {
    const bool a_id = a.name == "_id";
    const bool b_id = b.name == "_id";
    if (a_id != b_id) return a_id;
    const bool a_frequent = 2 * a.count >= documents;
    const bool b_frequent = 2 * b.count >= documents;
    if (a_frequent != b_frequent) return a_frequent;
    const auto left = static_cast<unsigned __int128>(a.position_sum) * b.count;
    const auto right = static_cast<unsigned __int128>(b.position_sum) * a.count;
    if (left != right) return left < right;
    return a.name < b.name;
}

}  // namespace

std::string_view type_alias(bson_type_t type) {
    switch (type) {
        case BSON_TYPE_DOUBLE:
            return "double";
        case BSON_TYPE_UTF8:
            return "string";
        case BSON_TYPE_ARRAY:
            return "array";
        case BSON_TYPE_DOCUMENT:
            return "object";
        case BSON_TYPE_BOOL:
            return "bool";
        case BSON_TYPE_NULL:
            return "null";
        case BSON_TYPE_REGEX:
            return "regex";
        case BSON_TYPE_CODE:
            return "javascript";
        case BSON_TYPE_CODEWSCOPE:
            return "javascriptWithScope";
        case BSON_TYPE_INT32:
            return "int";
        case BSON_TYPE_INT64:
            return "long";
        case BSON_TYPE_TIMESTAMP:
            return "timestamp";
        case BSON_TYPE_BINARY:
            return "binData";
        case BSON_TYPE_OID:
            return "objectId";
        case BSON_TYPE_DATE_TIME:
            return "date";
        case BSON_TYPE_SYMBOL:
            return "symbol";
        case BSON_TYPE_DECIMAL128:
            return "decimal";
        case BSON_TYPE_UNDEFINED:
            return "undefined";
        case BSON_TYPE_MAXKEY:
            return "maxKey";
        case BSON_TYPE_MINKEY:
            return "minKey";
        case BSON_TYPE_DBPOINTER:
            return "dbPointer";
        case BSON_TYPE_EOD:
            break;
    }
    return "undefined";
}

std::vector<MongoFieldInfo> infer_fields(std::span<const Document> documents) {
    std::vector<FieldTally> tallies;
    std::unordered_map<std::string, std::size_t> index;
    std::uint64_t document_number = 0;
    for (const auto& document : documents) {
        ++document_number;
        bson_iter_t iter;
        if (!bson_iter_init(&iter, document.get())) continue;
        std::uint64_t position = 0;
        while (bson_iter_next(&iter)) {
            std::string key(bson_iter_key(&iter), bson_iter_key_len(&iter));
            auto [it, inserted] = index.try_emplace(key, tallies.size());
            if (inserted) tallies.push_back(FieldTally{std::move(key), 0, 0, {}, 0});
            auto& tally = tallies[it->second];
            const std::uint64_t at = position++;
            // The first of a repeated key is the value the row shows.
            if (tally.last_document == document_number) continue;
            tally.last_document = document_number;
            ++tally.count;
            tally.position_sum += at;
            const auto alias = type_alias(bson_iter_type(&iter));
            auto type = std::find_if(tally.types.begin(), tally.types.end(),
                                     [&](const auto& seen) { return seen.first == alias; });
            if (type == tally.types.end()) {
                tally.types.emplace_back(alias, 1);
            } else {
                ++type->second;
            }
        }
    }
    const std::uint64_t n = documents.size();
    const auto order = [n](const FieldTally& a, const FieldTally& b) {
        return comes_before(a, b, n);
    };
    // Short lists by insertion, which is what a stable sort does for them anyway.
    std::stable_sort(tallies.begin(), tallies.end(), order);

    std::vector<MongoFieldInfo> fields;
    fields.reserve(tallies.size());
    for (auto& tally : tallies) {
        std::stable_sort(tally.types.begin(), tally.types.end(), [](const auto& a, const auto& b) {
            if (a.second != b.second) return a.second > b.second;
            return a.first < b.first;
        });
        MongoFieldInfo field{std::move(tally.name), {}, n - tally.count};
        field.types.reserve(tally.types.size());
        for (const auto& type : tally.types) field.types.emplace_back(type.first);
        fields.push_back(std::move(field));
    }
    return fields;
}

std::expected<std::vector<MongoFieldInfo>, driver::DbError> sample_fields(
    const ClientPool& client, const std::string& database, const std::string& collection,
    std::uint64_t sample_size, bool first_documents, std::chrono::milliseconds time_limit) {
    const auto size = static_cast<std::int64_t>(std::min<std::uint64_t>(sample_size, INT64_MAX));
    Document stage;
    if (first_documents) {
        append_int64(stage, "$limit", size);
    } else {
        Document sample;
        append_int64(sample, "size", size);
        append_document(stage, "$sample", *sample.get());
    }
    Document pipeline;
    append_document(pipeline, "0", *stage.get());
    Document options;
    append_int64(options, "maxTimeMS", time_limit.count());

    auto lease = client.lease();
    CollectionHandle handle(
        mongoc_client_get_collection(lease.get(), database.c_str(), collection.c_str()));
    CursorHandle cursor(mongoc_collection_aggregate(handle.get(), MONGOC_QUERY_NONE, pipeline.get(),
                                                    options.get(), nullptr));
    auto documents = read_cursor(cursor.get());
    if (!documents) return std::unexpected(query_failed(documents.error()));
    return infer_fields(*documents);
}

std::vector<std::string> result_columns(const std::vector<MongoFieldInfo>& fields,
                                        std::span<const Document> documents) {
    std::vector<std::string> columns;
    std::unordered_set<std::string> seen;
    for (const auto& field : fields) {
        if (seen.insert(field.name).second) columns.push_back(field.name);
    }
    for (const auto& document : documents) {
        bson_iter_t iter;
        if (!bson_iter_init(&iter, document.get())) continue;
        while (bson_iter_next(&iter)) {
            std::string key(bson_iter_key(&iter), bson_iter_key_len(&iter));
            if (seen.insert(key).second) columns.push_back(std::move(key));
        }
    }
    if (columns.empty()) columns.emplace_back("_id");
    return columns;
}

}  // namespace velmo::db::mongo
