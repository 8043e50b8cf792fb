/*
 * Turns grid queries and staged edits into mongosh-style text without contacting a server. Edits
 * flow from edit_statements through edit_statement, which builds BSON documents from the cells and
 * prints them with document_text; find_statement does the same for a filter and sort. Since
 * neither stored documents nor sampled types are consulted, a value may show here with another
 * type than the one plan_writes settles on. No state is kept between calls.
 */
#include "db/mongo/driver/shell_statements.h"

#include <fmt/format.h>

#include "db/mongo/driver/mongo_driver.h"
#include "db/mongo/query/filter_document.h"
#include "db/mongo/shell/text_writer.h"
#include "db/mongo/tree/cells.h"

namespace velmo::db::mongo {

using driver::CellKind;
using driver::CellValue;
using driver::RowEdit;

namespace {

// Must stay the same test as is_missing_marker in row_edits.cpp, or the preview and the write
// would disagree on which fields are removed.
bool removes_field(const CellValue& cell) {
    return cell.kind() == CellKind::Bson && cell.payload().empty();
}

// The preview shows what the user staged even where the value would be refused at commit.
Value shown_value(const CellValue& cell) {
    auto value = tree::cell_to_bson(cell);
    if (value) return std::move(*value);
    return Value::from_utf8(driver::cell_display_text(cell));
}

// Takes the first _id column and ignores the other key columns. Without one it returns nullopt,
// and the caller shows kNoId.
std::optional<Document> id_filter(const std::vector<driver::ColumnValue>& key) {
    for (const auto& pair : key) {
        if (pair.column != "_id") continue;
        Document filter;
        append(filter, "_id", shown_value(pair.value).raw());
        return filter;
    }
    return std::nullopt;
}

// Begins with a shell comment mark, so pasting it into the shell runs nothing.
constexpr std::string_view kNoId = "// Missing _id to locate document";

}  // namespace

std::string document_text(const bson_t& document, bool pretty) {
    std::string text;
    shell::write_document(text, document, pretty, 0);
    return text;
}

std::expected<std::string, std::string> find_statement(std::string_view collection,
                                                       const driver::GridQuery& query,
                                                       std::optional<std::uint64_t> skip,
                                                       std::uint64_t limit, bool pretty) {
    auto filter = query::parse_filter(query.conditions);
    if (!filter) return std::unexpected(filter.error());
    std::string text =
        collection_ref(collection) + ".find(" + document_text(*filter->get(), pretty) + ")";
    if (auto sort = query::sort_document(query.sort))
        text += ".sort(" + document_text(*sort->get(), pretty) + ")";
    // A skip that is present is printed even when it is 0; leaving it out is up to the caller.
    // With skip 200 and limit 101 the text ends ".skip(200).limit(101)".
    if (skip) text += fmt::format(".skip({})", *skip);
    text += fmt::format(".limit({})", limit);
    return text;
}

// Insert needs no key; update and delete do. Values are shown as staged, so an edit that
// plan_writes would refuse, such as a change to _id, still gets its text.
std::string edit_statement(const RowEdit& edit, std::string_view reference) {
    const std::string ref(reference);
    if (const auto* insert = std::get_if<RowEdit::Insert>(&edit.value)) {
        Document document;
        for (const auto& value : insert->values) {
            if (removes_field(value.value)) continue;
            if (value.column == "_id" && value.value.is_null()) continue;
            append(document, value.column, shown_value(value.value).raw());
        }
        return ref + ".insertOne(" + document_text(*document.get(), true) + ")";
    }
    if (const auto* update = std::get_if<RowEdit::Update>(&edit.value)) {
        const auto filter = id_filter(update->key);
        if (!filter) return std::string(kNoId);
        Document set;
        Document unset;
        for (const auto& change : update->changes) {
            if (removes_field(change.value)) {
                append_utf8(unset, change.column, "");
            } else {
                append(set, change.column, shown_value(change.value).raw());
            }
        }
        // Setting a to 1 and clearing b gives a $set holding a, followed by an $unset holding b.
        // An operator without fields is left out, so an update with no changes prints an empty
        // document.
        Document document;
        if (!set.empty()) append_document(document, "$set", *set.get());
        if (!unset.empty()) append_document(document, "$unset", *unset.get());
        return ref + ".updateOne(" + document_text(*filter->get(), true) + ", " +
               document_text(*document.get(), true) + ")";
    }
    const auto& removal = std::get<RowEdit::Delete>(edit.value);
    const auto filter = id_filter(removal.key);
    if (!filter) return std::string(kNoId);
    return ref + ".deleteOne(" + document_text(*filter->get(), true) + ")";
}

std::vector<std::string> edit_statements(std::string_view collection,
                                         const std::vector<RowEdit>& edits) {
    const std::string reference = collection_ref(collection);
    std::vector<std::string> lines;
    lines.reserve(edits.size());
    // One text per edit, in the same order, so an index into the result is also the index of its
    // edit. An edit without an _id keeps its place with the kNoId text.
    for (const auto& edit : edits) lines.push_back(edit_statement(edit, reference));
    return lines;
}

}  // namespace velmo::db::mongo
