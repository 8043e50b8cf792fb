#include "db/mongo/bson_document.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <string>

namespace velmo::db::mongo {

namespace {

// libbson takes every key with its length, so a view needs no terminator.
const char* key_data(std::string_view key) {
    return key.data();
}

int key_length(std::string_view key) {
    return static_cast<int>(key.size());
}

}  // namespace

Document document_of(const bson_value_t& value) {
    bson_t view;
    if (!shell::container_view(value, view)) return Document();
    return Document(view);
}

void append(Document& document, std::string_view key, const bson_value_t& value) {
    bson_append_value(document.get(), key_data(key), key_length(key), &value);
}

void append_utf8(Document& document, std::string_view key, std::string_view value) {
    bson_append_utf8(document.get(), key_data(key), key_length(key), value.data(),
                     static_cast<int>(value.size()));
}

void append_int32(Document& document, std::string_view key, std::int32_t value) {
    bson_append_int32(document.get(), key_data(key), key_length(key), value);
}

void append_int64(Document& document, std::string_view key, std::int64_t value) {
    bson_append_int64(document.get(), key_data(key), key_length(key), value);
}

void append_bool(Document& document, std::string_view key, bool value) {
    bson_append_bool(document.get(), key_data(key), key_length(key), value);
}

void append_null(Document& document, std::string_view key) {
    bson_append_null(document.get(), key_data(key), key_length(key));
}

void append_document(Document& document, std::string_view key, const bson_t& value) {
    bson_append_document(document.get(), key_data(key), key_length(key), &value);
}

void append_values(Document& document, std::string_view key, const std::vector<Value>& values) {
    bson_t array;
    bson_append_array_begin(document.get(), key_data(key), key_length(key), &array);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string index = std::to_string(i);
        bson_append_value(&array, index.c_str(), -1, &values[i].raw());
    }
    bson_append_array_end(document.get(), &array);
}

void append_documents(Document& document, std::string_view key,
                      const std::vector<Document>& values) {
    bson_t array;
    bson_append_array_begin(document.get(), key_data(key), key_length(key), &array);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string index = std::to_string(i);
        bson_append_document(&array, index.c_str(), -1, values[i].get());
    }
    bson_append_array_end(document.get(), &array);
}

std::optional<Value> field(const bson_t& document, std::string_view key) {
    bson_iter_t iter;
    if (!bson_iter_init(&iter, &document)) return std::nullopt;
    while (bson_iter_next(&iter)) {
        if (std::string_view(bson_iter_key(&iter), bson_iter_key_len(&iter)) == key) {
            return Value(*bson_iter_value(&iter));
        }
    }
    return std::nullopt;
}

std::optional<std::string> utf8_field(const bson_t& document, std::string_view key) {
    auto value = field(document, key);
    if (!value || value->type() != BSON_TYPE_UTF8) return std::nullopt;
    return std::string(value->raw().value.v_utf8.str, value->raw().value.v_utf8.len);
}

std::vector<Value> array_elements(const bson_value_t& value) {
    std::vector<Value> elements;
    bson_t view;
    if (!shell::container_view(value, view)) return elements;
    bson_iter_t iter;
    if (!bson_iter_init(&iter, &view)) return elements;
    while (bson_iter_next(&iter)) elements.emplace_back(*bson_iter_value(&iter));
    return elements;
}

std::vector<Document> document_elements(const bson_value_t& value) {
    std::vector<Document> documents;
    for (const auto& element : array_elements(value)) {
        if (element.type() == BSON_TYPE_DOCUMENT) {
            documents.push_back(document_of(element.raw()));
        }
    }
    return documents;
}

bool is_object_id_text(std::string_view text) {
    return text.size() == 24 && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) != 0;
           });
}

bool same_value(const bson_value_t& a, const bson_value_t& b) {
    if (a.value_type != b.value_type) return false;
    bson_t left = BSON_INITIALIZER;
    bson_t right = BSON_INITIALIZER;
    bson_append_value(&left, "v", 1, &a);
    bson_append_value(&right, "v", 1, &b);
    const bool equal = bson_equal(&left, &right);
    bson_destroy(&left);
    bson_destroy(&right);
    return equal;
}

std::optional<std::int64_t> integer_of(const bson_value_t& value) {
    switch (value.value_type) {
        case BSON_TYPE_INT32:
            return value.value.v_int32;
        case BSON_TYPE_INT64:
            return value.value.v_int64;
        case BSON_TYPE_DOUBLE: {
            const double d = value.value.v_double;
            if (std::isnan(d)) return 0;
            if (d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
            if (d < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
            return static_cast<std::int64_t>(d);
        }
        default:
            return std::nullopt;
    }
}

}  // namespace velmo::db::mongo
