/*
 * Turns a column's catalogue row into the description the rest of the program shares, and picks
 * out columns by their default kind. The type text is read in two ways: stripped of its wrappers
 * for the short type name and the enum labels, whole for the column type and whether it takes
 * nulls. The two kind tests nest, so a kind the server fills also counts as computed.
 */
#include "db/clickhouse/column_info.h"

#include <algorithm>

#include "db/clickhouse/decode.h"
#include "db/driver/driver.h"
#include "lib/ascii_case.h"

namespace velmo::db::clickhouse {

namespace {

std::string_view trim(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// Nullable(...) and LowCardinality(...) removed, nothing else.
std::string_view unwrapped(std::string_view type) {
    type = trim(type);
    // Wrappers may nest in either order, so it peels until neither matches:
    // LowCardinality(Nullable(String)) gives Nullable(String), then String.
    while (true) {
        if (type.size() > 9 && type.starts_with("Nullable(") && type.ends_with(")")) {
            type = trim(type.substr(9, type.size() - 10));
        } else if (type.size() > 15 && type.starts_with("LowCardinality(") && type.ends_with(")")) {
            type = trim(type.substr(15, type.size() - 16));
        } else {
            return type;
        }
    }
}

}  // namespace

bool is_computed_kind(std::string_view kind) {
    return is_server_filled_kind(kind) || kind == "EPHEMERAL";
}

bool is_server_filled_kind(std::string_view kind) {
    return kind == "ALIAS" || kind == "MATERIALIZED";
}

driver::ColumnDescription column_info_from_row(const SystemColumn& column) {
    driver::ColumnDescription out;
    out.name = column.name;
    const std::string_view inner = unwrapped(column.type);
    // Without a bracket, find gives npos and the whole name is kept; Decimal(10, 2) becomes
    // decimal.
    out.data_type = lib::ascii_lower(trim(inner.substr(0, inner.find('('))));
    out.column_type = column.type;
    std::vector<std::string_view> labels;
    if (!column.default_kind.empty()) labels.push_back(column.default_kind);
    if (column.in_sorting_key) labels.emplace_back("sorting key");
    if (column.in_partition_key) labels.emplace_back("partition key");
    if (column.in_primary_key) labels.emplace_back("primary key");
    for (std::string_view label : labels) {
        if (!out.extra.empty()) out.extra += " \xC2\xB7 ";
        out.extra += label;
    }
    out.comment = column.comment;
    // Left unset without a default kind, so having no default and having an empty expression stay
    // apart.
    if (!column.default_kind.empty()) out.default_value = column.default_expression;
    if (out.data_type == "enum8" || out.data_type == "enum16") {
        auto labels_of = driver::type_arguments(inner);
        if (labels_of && !labels_of->empty()) out.enum_values = std::move(*labels_of);
    }
    // Read from the full type, since inner has already lost its Nullable.
    out.nullable = decode::parse_column_type(column.type).nullable;
    return out;
}

std::vector<std::string> computed_column_names(const std::vector<SystemColumn>& columns,
                                               bool (*of_kind)(std::string_view)) {
    std::vector<std::string> names;
    for (const SystemColumn& c : columns)
        if (of_kind(c.default_kind)) names.push_back(c.name);
    return names;
}

}  // namespace velmo::db::clickhouse
