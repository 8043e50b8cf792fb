/*
 * Turns column, index, foreign key and trigger records into rows of optional strings, with the
 * cells in the order section_headers names them. Where loaded and draft records differ in type,
 * each has its own row builder, and the two must word the same content alike, because marked_rows
 * compares their cells and marks the ones that differ. section_table picks the builder for a
 * section and pairs the rows with the headers. The functions hold no state between calls.
 */
#include "ui/content/structure/format.h"

#include <algorithm>

#include "db/sql/column_definition.h"
#include "ui/kit/text.h"

namespace velmo::ui::content::structure::format {

namespace {

using db::driver::DefaultValue;
using db::driver::IndexKind;
using db::structure::StructureSection;

// The separator goes in front of an item once there is text before it, so "a" and "b" give "a, b"
// and a single item stands bare. An empty first item therefore leaves no leading comma.
std::string join(const std::vector<std::string>& list) {
    std::string out;
    for (const auto& item : list) out += (out.empty() ? "" : ", ") + item;
    return out;
}

}  // namespace

// The eight cells must keep the order of the Columns headers: marked_rows compares by position, so
// a swapped pair would mark unchanged cells and stand under the wrong header.
Row column_row_cells(const db::driver::ColumnDef& c, const std::string& key) {
    Cell def;
    switch (c.default_value.kind) {
        case DefaultValue::Kind::Literal:
        // A literal and an expression both show their bare text, so the cell alone does not tell
        // them apart.
        case DefaultValue::Kind::Expression:
            def = c.default_value.text;
            break;
        case DefaultValue::Kind::None:
            // A nullable column without a default leaves the cell unset, the same as an explicit
            // NULL default. A NOT NULL column can't fall back to NULL, so it gets an empty text
            // instead of the NULL marker.
            if (!c.nullable) def = "";
            break;
        case DefaultValue::Kind::Null:
            break;
    }
    // The order of the parts is fixed, so equal definitions give equal texts. An auto-increment
    // column with the check "a > 0" reads "auto_increment CHECK (a > 0)".
    std::vector<std::string> extra;
    if (c.auto_increment) extra.emplace_back("auto_increment");
    if (c.on_update) extra.push_back("on update " + *c.on_update);
    if (c.invisible) extra.emplace_back("INVISIBLE");
    if (c.check) extra.push_back("CHECK (" + *c.check + ")");
    std::string extra_text;
    for (const auto& e : extra) extra_text += (extra_text.empty() ? "" : " ") + e;
    return {c.name,      c.data_type, std::string(c.nullable ? "YES" : "NO"), def, extra_text, key,
            c.collation, c.comment};
}

// Takes the default and extra texts as the description carries them instead of building them from
// flags; section_table uses it when no definition can be made from the column.
Row loaded_column_row_cells(const db::driver::ColumnDescription& c, const std::string& key) {
    std::string extra = c.extra;
    // The check is kept apart from the extra text, so it is appended here in the wording
    // column_row_cells uses; the space is left out when there is nothing before it.
    if (c.check) extra += (extra.empty() ? "" : " ") + ("CHECK (" + *c.check + ")");
    return {c.name,          c.column_type, std::string(c.nullable ? "YES" : "NO"),
            c.default_value, extra,         key,
            c.collation,     c.comment};
}

// Column "name" with prefix length 10 and descending order gives "name(10) DESC"; the expression
// "lower(name)" gives "(lower(name))". A column wins over an expression, and with neither the text
// starts empty.
std::string index_part_text(const db::driver::IndexColumnDef& part) {
    std::string out = part.column       ? *part.column
                      : part.expression ? "(" + *part.expression + ")"
                                        : "";
    if (part.prefix_length) out += "(" + std::to_string(*part.prefix_length) + ")";
    if (part.descending) out += " DESC";
    return out;
}

Row index_row_cells(const db::driver::IndexDef& index) {
    std::vector<std::string> parts;
    parts.reserve(index.columns.size());
    for (const auto& part : index.columns) parts.push_back(index_part_text(part));
    // Only full-text and spatial indexes have a type text of their own here; every other kind,
    // primary and unique included, shows as BTREE.
    const char* type = index.kind == IndexKind::Fulltext  ? "FULLTEXT"
                       : index.kind == IndexKind::Spatial ? "SPATIAL"
                                                          : "BTREE";
    // A primary index shows the fixed name whatever its record holds.
    return {index.kind == IndexKind::Primary ? std::string("PRIMARY") : index.name, join(parts),
            std::string(db::driver::index_kind_is_unique(index.kind) ? "YES" : "NO"),
            std::string(type), index.comment};
}

Row loaded_index_row_cells(const db::driver::IndexInfo& index) {
    std::vector<std::string> parts;
    parts.reserve(index.columns.size());
    // Each loaded part is turned into the draft's part type so that both builders share
    // index_part_text and an untouched column list compares equal. An unknown sort direction
    // counts as ascending.
    for (const auto& part : index.columns)
        parts.push_back(index_part_text(
            {part.column, part.expression, part.prefix_length, part.descending.value_or(false)}));
    return {index.name, join(parts), std::string(index.unique ? "YES" : "NO"), index.method,
            index.comment};
}

// The schema is written only when the key leaves the current database: with "shop" open, a key to
// shop.users shows "users" and one to crm.users shows "crm.users".
Row foreign_key_row_cells(const db::driver::ForeignKeyDef& key, const std::string& database) {
    return {key.name,
            join(key.columns),
            key.referenced_schema != database ? key.referenced_schema + "." + key.referenced_table
                                              : key.referenced_table,
            join(key.referenced_columns),
            key.on_update,
            key.on_delete};
}

Row trigger_row_cells(const db::driver::TriggerInfo& trigger) {
    return {trigger.name, trigger.timing, trigger.events, trigger.definition};
}

// Works on loaded data only. A primary key column that is second in a plain index and part of a
// foreign key gives "PK, IDX, FK".
std::string key_badges(const db::driver::TableDescription& d, const std::string& column) {
    std::vector<std::string> badges;
    const auto& pk = d.columns.primary_key;
    if (std::find(pk.begin(), pk.end(), column) != pk.end()) badges.emplace_back("PK");
    bool unique = false, indexed = false;
    for (const auto& index : d.indexes) {
        // The primary key is already covered by the PK badge; counting its index as well would add
        // a second badge to the same column.
        if (index.primary) continue;
        for (std::size_t i = 0; i < index.columns.size(); ++i) {
            if (index.columns[i].column != column) continue;
            // Only the leading column of a unique index earns UNI. A unique index over (a, b)
            // makes a "UNI" and b "IDX", since b alone may repeat.
            if (i == 0 && index.unique) unique = true;
            indexed = true;
        }
    }
    // UNI hides IDX, so a column that is in both a unique and a plain index gets one badge of the
    // two.
    if (unique)
        badges.emplace_back("UNI");
    else if (indexed)
        badges.emplace_back("IDX");
    for (const auto& key : d.foreign_keys)
        if (std::find(key.columns.begin(), key.columns.end(), column) != key.columns.end()) {
            // One badge is enough for a column that takes part in several foreign keys.
            badges.emplace_back("FK");
            break;
        }
    return join(badges);
}

// "Extra", "ON UPDATE" and "ON DELETE" are the same in every language.
QStringList section_headers(StructureSection section) {
    const auto t = [](const char* key) { return kit::tr(key); };
    // The number and order of headers must match the cells of the section's row builder; adding a
    // column means changing both, and the column constants used for editing too.
    switch (section) {
        case StructureSection::Columns:
            return {t("query.structure.header_name"),
                    t("query.structure.header_type"),
                    t("query.structure.header_nullable"),
                    t("query.structure.header_default"),
                    QStringLiteral("Extra"),
                    t("query.structure.header_key"),
                    t("query.structure.header_collation"),
                    t("query.structure.header_comment")};
        case StructureSection::Indexes:
            return {t("query.structure.header_name"), t("query.structure.header_columns"),
                    t("query.structure.header_unique"), t("query.structure.header_type"),
                    t("query.structure.header_comment")};
        case StructureSection::ForeignKeys:
            return {t("query.structure.header_name"),      t("query.structure.header_columns"),
                    t("query.structure.header_ref_table"), t("query.structure.header_ref_columns"),
                    QStringLiteral("ON UPDATE"),           QStringLiteral("ON DELETE")};
        case StructureSection::Triggers:
            return {t("query.structure.header_name"), t("query.structure.header_timing"),
                    t("query.structure.header_event"), t("query.structure.header_statement")};
        // A section without a grid has no headers, and section_table gives it no rows either.
        default:
            return {};
    }
}

QString section_title(StructureSection section) {
    switch (section) {
        case StructureSection::Columns:
            return kit::tr("query.structure.section_columns");
        case StructureSection::Indexes:
            return kit::tr("query.structure.section_indexes");
        case StructureSection::ForeignKeys:
            return kit::tr("query.structure.section_foreign_keys");
        case StructureSection::Triggers:
            return kit::tr("query.structure.section_triggers");
        default:
            // Every section not named above falls back to the DDL title.
            return kit::tr("query.structure.section_ddl");
    }
}

SectionTable section_table(db::driver::SqlDialect dialect, StructureSection section,
                           const db::driver::TableDescription& d, const std::string& database) {
    // The headers are filled in first, so a section with no entries still shows its columns.
    SectionTable out{section_headers(section), {}};
    switch (section) {
        case StructureSection::Columns:
            // A column the definition reader refuses (a generated one) shows its loaded texts.
            for (const auto& column : d.columns.columns) {
                // Badges are looked up by the loaded name, and both branches below get the same
                // ones.
                const std::string key = key_badges(d, column.name);
                if (auto def = db::sql::column_definition(column, dialect))
                    out.rows.push_back(column_row_cells(*def, key));
                else
                    out.rows.push_back(loaded_column_row_cells(column, key));
            }
            break;
        case StructureSection::Indexes:
            for (const auto& index : d.indexes) out.rows.push_back(loaded_index_row_cells(index));
            break;
        // Loaded keys are converted to the draft's type first, so one builder serves both and
        // their texts can't drift apart.
        case StructureSection::ForeignKeys:
            for (const auto& key : d.foreign_keys)
                out.rows.push_back(
                    foreign_key_row_cells(db::structure::foreign_key_def(key), database));
            break;
        case StructureSection::Triggers:
            for (const auto& trigger : d.triggers) out.rows.push_back(trigger_row_cells(trigger));
            break;
        default:
            break;
    }
    return out;
}

QString clickhouse_option_label(ClickHouseTableOption option) {
    switch (option) {
        case ClickHouseTableOption::Engine:
            return kit::tr("query.structure.option_engine");
        case ClickHouseTableOption::OrderBy:
            return QStringLiteral("ORDER BY");
        case ClickHouseTableOption::PartitionBy:
            return QStringLiteral("PARTITION BY");
        case ClickHouseTableOption::PrimaryKey:
            return QStringLiteral("PRIMARY KEY");
        case ClickHouseTableOption::SampleBy:
            return QStringLiteral("SAMPLE BY");
        case ClickHouseTableOption::Ttl:
            return QStringLiteral("TTL");
        case ClickHouseTableOption::Settings:
            return QStringLiteral("SETTINGS");
        case ClickHouseTableOption::Comment:
            return kit::tr("query.structure.option_comment");
    }
    // The switch has no default and names every enumerator, so a compiler can warn about a new one
    // left out; only a value outside the enum gets here.
    return {};
}

std::vector<std::pair<QString, QString>> clickhouse_definition(
    const db::driver::TableOptions& options) {
    using Option = ClickHouseTableOption;
    // The pairs come out in the order of the list below. A clause that is unset and one that is
    // set but empty are both skipped, so no label stands without text.
    std::vector<std::pair<QString, QString>> out;
    for (const auto& [option, value] : {std::pair{Option::OrderBy, options.order_by},
                                        {Option::PartitionBy, options.partition_by},
                                        {Option::PrimaryKey, options.primary_key},
                                        {Option::SampleBy, options.sample_by}})
        if (value && !value->empty())
            out.emplace_back(clickhouse_option_label(option), QString::fromStdString(*value));
    return out;
}

}  // namespace velmo::ui::content::structure::format
