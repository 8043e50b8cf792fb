#pragma once

// An owned BSON document with value semantics over the BSON library's bson_t, and the few
// appends and reads the driver repeats everywhere.

#include <bson/bson.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::db::mongo {

class Document {
  public:
    Document() { bson_init(&doc_); }
    // A copy of the document.
    explicit Document(const bson_t& source) { bson_copy_to(&source, &doc_); }
    Document(const Document& other) { bson_copy_to(&other.doc_, &doc_); }
    Document(Document&& other) noexcept {
        bson_steal(&doc_, &other.doc_);
        bson_init(&other.doc_);
    }
    Document& operator=(const Document& other) {
        if (this != &other) {
            bson_destroy(&doc_);
            bson_copy_to(&other.doc_, &doc_);
        }
        return *this;
    }
    Document& operator=(Document&& other) noexcept {
        if (this != &other) {
            bson_destroy(&doc_);
            bson_steal(&doc_, &other.doc_);
            bson_init(&other.doc_);
        }
        return *this;
    }
    ~Document() { bson_destroy(&doc_); }

    // Takes over a document the library allocated (bson_new and friends); null gives an empty one.
    static Document adopt(bson_t* heap);

    bson_t* get() { return &doc_; }
    const bson_t* get() const { return &doc_; }
    bool empty() const { return bson_count_keys(&doc_) == 0; }
    std::uint32_t field_count() const { return bson_count_keys(&doc_); }

    friend bool operator==(const Document& a, const Document& b) {
        return bson_equal(&a.doc_, &b.doc_);
    }

  private:
    bson_t doc_;
};

// A BSON value as an owned, copyable object (bson_value_copy underneath).
class Value {
  public:
    Value() { value_.value_type = BSON_TYPE_NULL; }
    explicit Value(const bson_value_t& value) { bson_value_copy(&value, &value_); }
    Value(const Value& other) { bson_value_copy(&other.value_, &value_); }
    Value(Value&& other) noexcept : value_(other.value_) { other.value_.value_type = BSON_TYPE_NULL; }
    Value& operator=(const Value& other) {
        if (this != &other) {
            bson_value_destroy(&value_);
            bson_value_copy(&other.value_, &value_);
        }
        return *this;
    }
    Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            bson_value_destroy(&value_);
            value_ = other.value_;
            other.value_.value_type = BSON_TYPE_NULL;
        }
        return *this;
    }
    ~Value() { bson_value_destroy(&value_); }

    static Value from_utf8(std::string_view text);
    static Value from_int32(std::int32_t number);
    static Value from_int64(std::int64_t number);
    static Value from_document(const bson_t& document);

    const bson_value_t& raw() const { return value_; }
    bson_type_t type() const { return value_.value_type; }

  private:
    bson_value_t value_;
};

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

// Same type and same value, as BSON compares them.
bool same_value(const bson_value_t& a, const bson_value_t& b);

// A number of type Int32, Int64 or Double as a signed 64-bit integer (doubles truncated toward
// zero and saturated, NaN 0); none for other types.
std::optional<std::int64_t> integer_of(const bson_value_t& value);

}  // namespace velmo::db::mongo
