#include "db/mongo/query/filter_document.h"

#include <algorithm>
#include <cctype>

#include "db/mongo/shell/value_reader.h"
#include "db/mongo/tree/cells.h"
#include "lib/white_space.h"

namespace velmo::db::mongo::query {

using driver::CellKind;
using driver::CellValue;
using driver::FilterCondition;
using driver::FilterOperator;

namespace {

std::string missing_value(const FilterCondition& condition) {
    return "Missing filter value for '" + condition.column + "'";
}

Document single(std::string_view column, std::string_view op, const bson_value_t& value) {
    Document inner;
    append(inner, op, value);
    Document outer;
    append_document(outer, column, *inner.get());
    return outer;
}

Document with_inner(std::string_view column, const Document& inner) {
    Document outer;
    append_document(outer, column, *inner.get());
    return outer;
}

std::expected<std::vector<Value>, std::string> merged_candidates(const FilterCondition& condition) {
    std::vector<Value> merged;
    for (const auto& value : condition.values) {
        auto candidates = value_candidates(value);
        if (!candidates) return std::unexpected(candidates.error());
        for (auto& candidate : *candidates) {
            const bool seen = std::any_of(merged.begin(), merged.end(), [&](const Value& v) {
                return same_value(v.raw(), candidate.raw());
            });
            if (!seen) merged.push_back(std::move(candidate));
        }
    }
    if (merged.empty()) return std::unexpected(missing_value(condition));
    return merged;
}

Document regex_condition(std::string_view column, const std::string& pattern) {
    Document inner;
    append_utf8(inner, "$regex", pattern);
    append_utf8(inner, "$options", "i");
    return with_inner(column, inner);
}

}  // namespace

std::string escape_regex(std::string_view text) {
    static constexpr std::string_view kSpecial = "\\^$.|?*+()[]{}/";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (kSpecial.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

std::string like_to_regex(std::string_view pattern) {
    std::string out = "^";
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '%') {
            out += ".*";
        } else if (c == '_') {
            out += '.';
        } else if (c == '\\') {
            if (i + 1 < pattern.size()) {
                // One whole UTF-8 character follows the backslash.
                std::size_t length = 1;
                while (i + 1 + length < pattern.size() &&
                       (static_cast<unsigned char>(pattern[i + 1 + length]) & 0xC0) == 0x80) {
                    ++length;
                }
                out += escape_regex(pattern.substr(i + 1, length));
                i += length;
            } else {
                out += "\\\\";
            }
        } else {
            out += escape_regex(std::string_view(&pattern[i], 1));
        }
    }
    out += '$';
    return out;
}

std::expected<std::vector<Value>, std::string> value_candidates(const CellValue& value) {
    std::vector<Value> candidates;
    if (value.kind() != CellKind::Text) {
        auto converted = tree::cell_to_bson(value);
        if (!converted) return std::unexpected(converted.error());
        candidates.push_back(std::move(*converted));
        return candidates;
    }
    const std::string_view text = value.payload();
    candidates.push_back(Value::from_utf8(text));
    const auto trimmed = lib::trim_white_space(text);
    if (auto literal = shell::parse_value(trimmed)) {
        const auto type = literal->type();
        if (type != BSON_TYPE_UTF8 && type != BSON_TYPE_ARRAY && type != BSON_TYPE_DOCUMENT) {
            candidates.emplace_back(literal->raw());
        }
    }
    if (is_object_id_text(trimmed)) {
        bson_value_t oid{};
        oid.value_type = BSON_TYPE_OID;
        bson_oid_init_from_string(&oid.value.v_oid, std::string(trimmed).c_str());
        candidates.emplace_back(oid);
    }
    return candidates;
}

std::expected<Value, std::string> comparison_value(const CellValue& value) {
    auto candidates = value_candidates(value);
    if (!candidates) return std::unexpected(candidates.error());
    for (auto& candidate : *candidates) {
        if (candidate.type() != BSON_TYPE_UTF8) return std::move(candidate);
    }
    return std::move(candidates->front());
}

std::expected<std::string, std::string> first_value_text(const FilterCondition& condition) {
    if (condition.values.empty() || condition.values.front().is_null()) {
        return std::unexpected(missing_value(condition));
    }
    const auto& first = condition.values.front();
    if (first.holds_text()) return std::string(first.payload());
    return driver::cell_display_text(first);
}

std::expected<Document, std::string> condition_document(const FilterCondition& condition) {
    const std::string& c = condition.column;
    switch (condition.op) {
        case FilterOperator::Eq:
        case FilterOperator::In:
        case FilterOperator::Ne: {
            auto candidates = merged_candidates(condition);
            if (!candidates) return std::unexpected(candidates.error());
            if (condition.op != FilterOperator::Ne && candidates->size() == 1) {
                return single(c, "$eq", candidates->front().raw());
            }
            Document inner;
            append_values(inner, condition.op == FilterOperator::Ne ? "$nin" : "$in", *candidates);
            return with_inner(c, inner);
        }
        case FilterOperator::Lt:
        case FilterOperator::Le:
        case FilterOperator::Gt:
        case FilterOperator::Ge: {
            if (condition.values.empty()) return std::unexpected(missing_value(condition));
            auto v = comparison_value(condition.values.front());
            if (!v) return std::unexpected(v.error());
            const char* op = condition.op == FilterOperator::Lt   ? "$lt"
                             : condition.op == FilterOperator::Le ? "$lte"
                             : condition.op == FilterOperator::Gt ? "$gt"
                                                                  : "$gte";
            return single(c, op, v->raw());
        }
        case FilterOperator::Between: {
            if (condition.values.size() < 2) {
                return std::unexpected("Range for '" + c + "' requires two values");
            }
            auto low = comparison_value(condition.values[0]);
            if (!low) return std::unexpected(low.error());
            auto high = comparison_value(condition.values[1]);
            if (!high) return std::unexpected(high.error());
            Document inner;
            append(inner, "$gte", low->raw());
            append(inner, "$lte", high->raw());
            return with_inner(c, inner);
        }
        case FilterOperator::Contains: {
            auto text = first_value_text(condition);
            if (!text) return std::unexpected(text.error());
            return regex_condition(c, escape_regex(*text));
        }
        case FilterOperator::Like: {
            auto text = first_value_text(condition);
            if (!text) return std::unexpected(text.error());
            return regex_condition(c, like_to_regex(*text));
        }
        case FilterOperator::NotLike: {
            auto text = first_value_text(condition);
            if (!text) return std::unexpected(text.error());
            const std::string pattern = like_to_regex(*text);
            Document inner;
            bson_append_regex(inner.get(), "$not", 4, pattern.c_str(), "i");
            return with_inner(c, inner);
        }
        case FilterOperator::IsNull:
        case FilterOperator::IsNotNull: {
            bson_value_t null{};
            null.value_type = BSON_TYPE_NULL;
            return single(c, condition.op == FilterOperator::IsNull ? "$eq" : "$ne", null);
        }
        case FilterOperator::Raw: {
            auto text = first_value_text(condition);
            if (!text) return std::unexpected(text.error());
            auto document = shell::parse_document(*text);
            if (!document) {
                return std::unexpected(
                    "Filter condition is not a valid document: " + document.error().message +
                    " (at character " + std::to_string(document.error().position + 1) + ")");
            }
            return Document(*document->get());
        }
    }
    return std::unexpected(missing_value(condition));
}

std::expected<Document, std::string> parse_filter(const std::vector<FilterCondition>& conditions) {
    std::vector<Document> parts;
    for (const auto& condition : conditions) {
        auto document = condition_document(condition);
        if (!document) return std::unexpected(document.error());
        if (!document->empty()) parts.push_back(std::move(*document));
    }
    if (parts.empty()) return Document();
    if (parts.size() == 1) return std::move(parts.front());
    Document joined;
    append_documents(joined, "$and", parts);
    return joined;
}

std::optional<Document> sort_document(const std::optional<driver::SortSpec>& sort) {
    if (!sort) return std::nullopt;
    Document document;
    append_int32(document, sort->column,
                 sort->direction == driver::SortDirection::Descending ? -1 : 1);
    if (sort->column != "_id") append_int32(document, "_id", 1);
    return document;
}

}  // namespace velmo::db::mongo::query
