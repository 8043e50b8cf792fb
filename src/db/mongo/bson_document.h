#pragma once

// The few appends and reads of BSON documents that the driver repeats everywhere.

#include <bson/bson.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/mongo/shell/value.h"

namespace velmo::db::mongo {

// The shell's owned BSON values and documents serve the whole driver.
using shell::Document;
using shell::Value;

// The document of a BSON value of type document or array (empty for other types).
Document document_of(const bson_value_t& value);

// Appends in the order called; keys are used as given.
void append(Document& document, std::string_view key, const bson_value_t& value);
void append_utf8(Document& document, std::string_view key, std::string_view value);
void append_int32(Document& document, std::string_view key, std::int32_t value);
void append_int64(Document& document, std::string_view key, std::int64_t value);
void append_bool(Document& document, std::string_view key, bool value);
void append_null(Document& document, std::string_view key);
void append_document(Document& document, std::string_view key, const bson_t& value);
void append_values(Document& document, std::string_view key, const std::vector<Value>& values);
void append_documents(Document& document, std::string_view key,
                      const std::vector<Document>& values);

// A copy of the value under a top-level key (exact comparison).
std::optional<Value> field(const bson_t& document, std::string_view key);
std::optional<std::string> utf8_field(const bson_t& document, std::string_view key);

// The elements of an array value (or the values of a document), in order.
std::vector<Value> array_elements(const bson_value_t& value);
// The documents among the elements of an array value, in order; other elements are dropped.
std::vector<Document> document_elements(const bson_value_t& value);

// 24 hexadecimal digits (either case): the text of an ObjectId.
bool is_object_id_text(std::string_view text);

// Same type and same value, as BSON compares them.
bool same_value(const bson_value_t& a, const bson_value_t& b);

// A number of type Int32, Int64 or Double as a signed 64-bit integer (doubles truncated toward
// zero and saturated, NaN 0); none for other types.
std::optional<std::int64_t> integer_of(const bson_value_t& value);

}  // namespace velmo::db::mongo
