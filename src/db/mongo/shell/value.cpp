/*
 * Gives BSON data ordinary C++ ownership: Value holds one bson_value_t and Document one bson_t,
 * copies duplicate the memory, and the destructors return it to libbson. The from_ functions for
 * single values mostly build a raw bson_value_t and pass it to adopt, which takes it over without
 * copying. Construction by move leaves null in a Value and an empty document in a Document, so the
 * source can still be used and destroyed. Equality compares encoded bytes, not meaning.
 */
#include "db/mongo/shell/value.h"

#include <cstring>
#include <utility>

namespace velmo::db::mongo::shell {

// On success the view borrows the bytes of `value` and is valid only as long as they are. When
// this returns false the view must not be used.
bool container_view(const bson_value_t& value, bson_t& view) {
    return (value.value_type == BSON_TYPE_DOCUMENT || value.value_type == BSON_TYPE_ARRAY) &&
           value.value.v_doc.data != nullptr &&
           bson_init_static(&view, value.value.v_doc.data, value.value.v_doc.data_len);
}

namespace {

bson_value_t null_value() {
    bson_value_t v{};
    v.value_type = BSON_TYPE_NULL;
    return v;
}

bson_value_t container_value(bson_type_t type, const bson_t& container) {
    bson_value_t v{};
    v.value_type = type;
    const auto length = container.len;
    // Allocated with bson_malloc because bson_value_destroy will free it in the destructor of the
    // Value that adopts it.
    v.value.v_doc.data = static_cast<std::uint8_t*>(bson_malloc(length));
    std::memcpy(v.value.v_doc.data, bson_get_data(&container), length);
    v.value.v_doc.data_len = length;
    return v;
}

// {"": value} in encoded form, for byte-wise comparison.
struct Wrapped {
    // Encoding the value as a field gives every type the same comparable form, so equality needs
    // no switch over types.
    explicit Wrapped(const bson_value_t& value) {
        bson_init(&doc);
        bson_append_value(&doc, "", 0, &value);
    }
    ~Wrapped() { bson_destroy(&doc); }
    // A copy would share the buffers of `doc` and destroy them twice.
    Wrapped(const Wrapped&) = delete;
    Wrapped& operator=(const Wrapped&) = delete;
    bson_t doc;
};

// For types that own no memory: `set` fills the union member that belongs to `type`, and the rest
// stays zero.
template <class Set>
Value scalar(bson_type_t type, Set set) {
    bson_value_t out{};
    out.value_type = type;
    set(out.value);
    return Value::adopt(out);
}

}  // namespace

Value::Value() noexcept : value_(null_value()) {}

Value::Value(const bson_value_t& value) : value_{} {
    bson_value_copy(&value, &value_);
}

// Ownership passes to the result, so the caller must not destroy `value`, and its pointers must
// come from libbson's allocator. The null held by `out` owns nothing, so overwriting it leaks
// nothing.
Value Value::adopt(bson_value_t value) noexcept {
    Value out;
    out.value_ = value;
    return out;
}

Value Value::from_document(const bson_t& document) {
    return adopt(container_value(BSON_TYPE_DOCUMENT, document));
}

Value Value::from_array(const bson_t& array) {
    return adopt(container_value(BSON_TYPE_ARRAY, array));
}

Value Value::from_iter(const bson_iter_t& iter) {
    // bson_iter_value fills a field inside the iterator and so wants it non-const. The constructor
    // then makes a deep copy, which outlives the iterator.
    return Value(*bson_iter_value(const_cast<bson_iter_t*>(&iter)));
}

Value Value::from_double(double v) {
    return scalar(BSON_TYPE_DOUBLE, [&](auto& out) { out.v_double = v; });
}

Value Value::from_int32(std::int32_t v) {
    return scalar(BSON_TYPE_INT32, [&](auto& out) { out.v_int32 = v; });
}

Value Value::from_int64(std::int64_t v) {
    return scalar(BSON_TYPE_INT64, [&](auto& out) { out.v_int64 = v; });
}

Value Value::from_bool(bool v) {
    return scalar(BSON_TYPE_BOOL, [&](auto& out) { out.v_bool = v; });
}

Value Value::from_utf8(std::string_view text) {
    bson_value_t out{};
    out.value_type = BSON_TYPE_UTF8;
    // One byte more for the terminator, which the length leaves out: "ab" allocates 3 and stores
    // 2.
    out.value.v_utf8.str = static_cast<char*>(bson_malloc(text.size() + 1));
    // An empty view may have a null pointer, which memcpy must not be given.
    if (!text.empty()) std::memcpy(out.value.v_utf8.str, text.data(), text.size());
    out.value.v_utf8.str[text.size()] = '\0';
    out.value.v_utf8.len = static_cast<std::uint32_t>(text.size());
    return adopt(out);
}

Value Value::from_date_time(std::int64_t millis) {
    return scalar(BSON_TYPE_DATE_TIME, [&](auto& out) { out.v_datetime = millis; });
}

// Suits types whose tag is the whole value, such as MinKey.
Value Value::of_type(bson_type_t type) {
    return scalar(type, [](auto&) {});
}

Value::Value(const Value& other) : value_{} {
    bson_value_copy(&other.value_, &value_);
}

Value& Value::operator=(const Value& other) {
    if (this != &other) {
        Value copy(other);
        // The old value moves into `copy`, which frees it at the end of the block.
        std::swap(value_, copy.value_);
    }
    return *this;
}

// Leaving null behind keeps the two objects from freeing the same memory.
Value::Value(Value&& other) noexcept : value_(std::exchange(other.value_, null_value())) {}

Value& Value::operator=(Value&& other) noexcept {
    // The source receives the old value of this object and frees it in its own time.
    if (this != &other) std::swap(value_, other.value_);
    return *this;
}

Value::~Value() {
    bson_value_destroy(&value_);
}

std::string_view Value::string() const noexcept {
    // Another type gives the same empty view as an empty string, so is_string() must be asked
    // where the difference matters. The view ends with this Value's contents.
    if (!is_string()) return {};
    return {value_.value.v_utf8.str, value_.value.v_utf8.len};
}

std::optional<Document> Value::as_document() const {
    if (!is_document() && !is_array()) return std::nullopt;
    // An array is accepted because BSON encodes it as a document with the keys "0", "1" and so on.
    return Document::from_bytes(value_.value.v_doc.data, value_.value.v_doc.data_len);
}

bool operator==(const Value& a, const Value& b) {
    if (a.type() != b.type()) return false;
    const Wrapped x(a.value_), y(b.value_);
    // Being byte-wise, this treats { a: 1, b: 2 } and { b: 2, a: 1 } as different, and 0.0 and
    // -0.0 too.
    return x.doc.len == y.doc.len &&
           std::memcmp(bson_get_data(&x.doc), bson_get_data(&y.doc), x.doc.len) == 0;
}

Document::Document() : document_(bson_new()) {}

Document::Document(const bson_t& document) : document_(bson_copy(&document)) {}

// Takes over the pointer: the destructor will destroy it, so the caller must not.
Document Document::adopt(bson_t* document) noexcept {
    return Document(document);
}

std::optional<Document> Document::from_bytes(const std::uint8_t* data, std::size_t length) {
    // Copies the bytes, and gives null when libbson refuses them, for instance when `length`
    // differs from the length stored in the data.
    bson_t* document = bson_new_from_data(data, length);
    if (!document) return std::nullopt;
    return Document(document);
}

Document::Document(const Document& other) : document_(bson_copy(other.document_)) {}

Document& Document::operator=(const Document& other) {
    if (this != &other) {
        Document copy(other);
        std::swap(document_, copy.document_);
    }
    return *this;
}

// The source gets a new empty document instead of a null pointer, so the other methods can use
// document_ without testing it.
Document::Document(Document&& other) noexcept
    : document_(std::exchange(other.document_, bson_new())) {}

Document& Document::operator=(Document&& other) noexcept {
    if (this != &other) std::swap(document_, other.document_);
    return *this;
}

Document::~Document() {
    bson_destroy(document_);
}

std::uint32_t Document::field_count() const {
    return bson_count_keys(document_);
}

bool Document::empty() const {
    return bson_empty(document_);
}

bool operator==(const Document& a, const Document& b) {
    return a.document_->len == b.document_->len &&
           std::memcmp(bson_get_data(a.document_), bson_get_data(b.document_), a.document_->len) ==
               0;
}

}  // namespace velmo::db::mongo::shell
