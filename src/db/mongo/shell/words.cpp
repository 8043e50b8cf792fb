/*
 * Keeps the fixed word lists of the shell language as compile-time arrays and gives them out in
 * two ways: as spans in their written order, and through exact membership tests for the three
 * method lists. The tests share one template, contains(), so they compare names alike. Nothing
 * here changes at run time, so calls need no order and no setup.
 */
#include "db/mongo/shell/words.h"

#include <algorithm>
#include <array>

namespace velmo::db::mongo::shell {

namespace {

// The size is part of the type and must change with the list. A surplus word does not compile, but
// a word too few leaves an empty view at the end, and contains() would then accept an empty name.
constexpr std::array<std::string_view, 7> kDatabaseMethods = {
    "runCommand",   "adminCommand", "getCollectionNames", "createCollection", "createView",
    "dropDatabase", "stats",
};

// "stats" is also a database method and "count" a cursor method, so a name alone does not tell
// which kind of object it is called on.
constexpr std::array<std::string_view, 28> kCollectionMethods = {
    // reading
    "find",
    "findOne",
    "aggregate",
    "countDocuments",
    "estimatedDocumentCount",
    "count",
    "distinct",
    "getIndexes",
    "stats",
    // writing
    "insertOne",
    "insertMany",
    "updateOne",
    "updateMany",
    "replaceOne",
    "deleteOne",
    "deleteMany",
    "findOneAndUpdate",
    "findOneAndReplace",
    "findOneAndDelete",
    "bulkWrite",
    // administration
    "createIndex",
    "createIndexes",
    "dropIndex",
    "dropIndexes",
    "hideIndex",
    "unhideIndex",
    "drop",
    "renameCollection",
};

constexpr std::array<std::string_view, 15> kCursorMethods = {
    "sort",    "limit",     "skip",    "projection", "project", "hint",  "maxTimeMS", "batchSize",
    "comment", "collation", "explain", "toArray",    "pretty",  "count", "itcount",
};

// No membership test reads this list. Repeated words reach the caller of operator_words() as they
// stand, so one that needs distinct words has to drop the repeats.
constexpr std::array<std::string_view, 84> kOperatorWords = {
    "$eq",
    "$ne",
    "$gt",
    "$gte",
    "$lt",
    "$lte",
    "$in",
    "$nin",
    "$and",
    "$or",
    "$nor",
    "$not",
    "$exists",
    "$type",
    "$regex",
    "$options",
    "$expr",
    "$elemMatch",
    "$size",
    "$all",
    "$mod",
    "$text",
    "$search",
    "$where",
    "$jsonSchema",
    "$near",
    "$geoWithin",
    "$set",
    "$unset",
    "$inc",
    "$mul",
    "$rename",
    "$min",
    "$max",
    "$currentDate",
    "$setOnInsert",
    "$push",
    "$addToSet",
    "$pull",
    "$pullAll",
    "$pop",
    "$each",
    "$position",
    "$slice",
    "$sort",
    "$match",
    "$project",
    "$group",
    "$sort",
    "$limit",
    "$skip",
    "$unwind",
    "$lookup",
    "$addFields",
    "$replaceRoot",
    "$count",
    "$facet",
    "$bucket",
    "$sample",
    "$out",
    "$merge",
    "$unionWith",
    "$sortByCount",
    "$graphLookup",
    "$densify",
    "$fill",
    "$setWindowFields",
    "$sum",
    "$avg",
    "$first",
    "$last",
    "$push",
    "$concat",
    "$substr",
    "$toLower",
    "$toUpper",
    "$dateToString",
    "$cond",
    "$ifNull",
    "$arrayElemAt",
    "$filter",
    "$map",
    "$reduce",
    "$size",
};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& words, std::string_view name) {
    // A linear, case-sensitive comparison of whole names: "findOne" is found, "findone" and "find"
    // followed by a space are not.
    return std::find(words.begin(), words.end(), name) != words.end();
}

}  // namespace

// The span points into an array with static storage, so it and its views stay valid for the whole
// run.
std::span<const std::string_view> database_methods() {
    return kDatabaseMethods;
}
std::span<const std::string_view> collection_methods() {
    return kCollectionMethods;
}
std::span<const std::string_view> cursor_methods() {
    return kCursorMethods;
}
std::span<const std::string_view> operator_words() {
    return kOperatorWords;
}

bool is_database_method(std::string_view name) {
    return contains(kDatabaseMethods, name);
}
bool is_collection_method(std::string_view name) {
    return contains(kCollectionMethods, name);
}
bool is_cursor_method(std::string_view name) {
    return contains(kCursorMethods, name);
}

}  // namespace velmo::db::mongo::shell
