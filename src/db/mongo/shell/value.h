#pragma once

// BSON values and documents that own their bytes: what the shell reader builds, the statement
// model carries and the writer reads. Both hand out the libbson structures the client library
// takes (`bson_value_t`, `bson_t`) without copying.

#include <bson/bson.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmo::db::mongo::shell {

// A read-only view of a document or array value's bytes; false for any other value, and for bytes
// that are no document (a corrupt answer, or the copy of one whose length was zero, which holds
// no bytes at all: libbson aborts on a view of those).
bool container_view(const bson_value_t& value, bson_t& view);

class Document;

// One BSON value of any kind; a document or array value holds its encoded bytes.
class Value {
  public:
    Value() noexcept;                           // null
    explicit Value(const bson_value_t& value);  // deep copy
    // Takes over a value whose heap parts (strings, binary data, documents) libbson allocated.
    static Value adopt(bson_value_t value) noexcept;
    static Value from_document(const bson_t& document);
    static Value from_array(const bson_t& array);  // keys "0", "1", ... as libbson writes arrays
    static Value from_iter(const bson_iter_t& iter);

    static Value from_double(double v);
    static Value from_int32(std::int32_t v);
    static Value from_int64(std::int64_t v);
    static Value from_bool(bool v);
    static Value from_utf8(std::string_view text);
    static Value from_date_time(std::int64_t millis);
    static Value of_type(bson_type_t type);  // null, undefined, min key, max key

    Value(const Value& other);
    Value& operator=(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(Value&& other) noexcept;
    ~Value();

    bson_type_t type() const noexcept { return value_.value_type; }
    const bson_value_t& raw() const noexcept { return value_; }

    bool is_document() const noexcept { return type() == BSON_TYPE_DOCUMENT; }
    bool is_array() const noexcept { return type() == BSON_TYPE_ARRAY; }
    bool is_string() const noexcept { return type() == BSON_TYPE_UTF8; }
    // The text of a string value; empty for other kinds.
    std::string_view string() const noexcept;
    // A copy of a document or array value's bytes as a document; none for other kinds.
    std::optional<Document> as_document() const;

    // Same kind and same encoded bytes: field order counts, doubles compare bit by bit.
    friend bool operator==(const Value& a, const Value& b);

  private:
    bson_value_t value_;
};

// A BSON document (fields in insertion order) on the heap.
class Document {
  public:
    Document();                                        // empty
    explicit Document(const bson_t& document);         // copy
    static Document adopt(bson_t* document) noexcept;  // takes a bson_new()-made document
    // A copy of encoded BSON bytes; none when they are not a valid document.
    static std::optional<Document> from_bytes(const std::uint8_t* data, std::size_t length);

    Document(const Document& other);
    Document& operator=(const Document& other);
    Document(Document&& other) noexcept;
    Document& operator=(Document&& other) noexcept;
    ~Document();

    const bson_t* get() const noexcept { return document_; }
    bson_t* get() noexcept { return document_; }
    std::uint32_t field_count() const;
    bool empty() const;

    friend bool operator==(const Document& a, const Document& b);

  private:
    explicit Document(bson_t* document) noexcept : document_(document) {}
    bson_t* document_;
};

}  // namespace velmo::db::mongo::shell
