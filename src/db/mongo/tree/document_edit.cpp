/*
 * Turns a grid row into a document and its text, works out which cells an edited text changes, and
 * reads, replaces or adds a value inside one cell. Writing the text and comparing it both go
 * through the same row-to-document conversion, so an edit is measured against the document that
 * was shown. Edits inside a cell convert it to a Value, walk the path, rebuild the containers
 * along it and convert the result back, leaving the given cell as it was. Typed numbers are
 * carried beside the parsed document as text, because their meaning depends on the value they
 * replace. No state is kept between calls.
 */
#include "db/mongo/tree/document_edit.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "db/mongo/field_inference.h"
#include "db/mongo/shell/constructors.h"
#include "db/mongo/shell/text_writer.h"
#include "db/mongo/shell/value_reader.h"
#include "lib/white_space.h"

namespace velmo::db::mongo::tree {

using driver::CellKind;
using driver::CellValue;

namespace {

constexpr std::string_view kPathMismatch = "Path does not match document structure";
constexpr std::string_view kAbsent = "Field does not exist";

// Callers test this ahead of cell_to_bson and answer in their own way: a row skips the field,
// entry and type lookups give none, and edits return kAbsent.
bool is_absent(const CellValue& cell) {
    return cell.kind() == CellKind::Bson && cell.payload().empty();
}

using shell::container_view;

// Takes over `built`: the content goes into the returned Value and the bson_t is destroyed here,
// so the caller must neither use nor destroy it afterwards.
Value container_of(bool array, bson_t& built) {
    Value value = array ? Value::from_array(built) : Value::from_document(built);
    bson_destroy(&built);
    return value;
}

// Counts direct children only, so {a: {b: 1, c: 2}} shows as "{ 1 }". The count stays 0 when no
// view of the container can be had.
std::string element_count_text(const bson_value_t& value, bool array) {
    bson_t view;
    std::size_t n = 0;
    if (container_view(value, view)) n = bson_count_keys(&view);
    return (array ? "[ " : "{ ") + std::to_string(n) + (array ? " ]" : " }");
}

// Rebuilds `value` with what the path reaches (from `step` on) replaced by `leaf` of it.
std::expected<Value, std::string> rebuild(
    const Value& value, std::span<const PathSegment> path, std::size_t step,
    const std::function<std::expected<Value, std::string>(const Value&)>& leaf) {
    // End of the path: `leaf` decides what stands here. An empty path gets here at once and so
    // replaces the whole value.
    if (step == path.size()) return leaf(value);
    const bool array = value.type() == BSON_TYPE_ARRAY;
    const auto* key = std::get_if<PathKey>(&path[step]);
    const auto* index = std::get_if<PathIndex>(&path[step]);
    bson_t view;
    // An array needs an index and a document needs a key; the loop below dereferences whichever
    // one fits, so a mismatch has to be caught first.
    if ((array && !index) || (value.type() == BSON_TYPE_DOCUMENT && !key) ||
        !container_view(value.raw(), view))
        return std::unexpected(std::string(kPathMismatch));
    // BSON is one packed buffer, so a changed child means a new container. With the path a, 1 and
    // a leaf giving 9, {a: [1, 2], b: 3} becomes {a: [1, 9], b: 3}: the inner call rebuilds the
    // array, this one copies b unchanged.
    bson_t built = BSON_INITIALIZER;
    bson_iter_t iter;
    bson_iter_init(&iter, &view);
    bool found = false;
    std::uint64_t position = 0;
    while (bson_iter_next(&iter)) {
        const std::string_view name(bson_iter_key(&iter), bson_iter_key_len(&iter));
        // Array elements are matched by counted position, not by their stored key. Once something
        // has matched, later fields of the same name are copied unchanged.
        const bool here = !found && (array ? position == index->index : name == key->name);
        ++position;
        if (!here) {
            bson_append_value(&built, name.data(), static_cast<int>(name.size()),
                              bson_iter_value(&iter));
            continue;
        }
        found = true;
        auto inner = rebuild(Value(*bson_iter_value(&iter)), path, step + 1, leaf);
        // `built` owns memory until container_of takes it, so each early return has to destroy it.
        // The inner error goes up as it is.
        if (!inner) {
            bson_destroy(&built);
            return inner;
        }
        bson_append_value(&built, name.data(), static_cast<int>(name.size()), &inner->raw());
    }
    // Nothing matched, so nothing was replaced; returning the plain copy would pass off a failed
    // edit as a success.
    if (!found) {
        bson_destroy(&built);
        if (array)
            return std::unexpected("Index " + std::to_string(index->index) + " out of bounds");
        return std::unexpected("Field '" + key->name + "' does not exist");
    }
    return container_of(array, built);
}

// A shell value, else the text as a string; a decimal number no double holds is refused.
std::expected<Value, std::string> string_or_value(std::string_view text) {
    // White space is trimmed only for the range check below; text that ends up as a string keeps
    // its spaces.
    auto parsed = shell::parse_value(text, shell::kAsTyped);
    if (parsed) return Value(parsed->raw());
    if (const auto trimmed = lib::trim_white_space(text); shell::decimal_beyond_double(trimmed))
        return std::unexpected(shell::double_range_message(trimmed));
    return Value::from_utf8(text);
}

// Field order does not count: {a: 1, b: 2} equals {b: 2, a: 1}.
bool documents_equal(const bson_value_t& a, const bson_value_t& b) {
    bson_t left;
    bson_t right;
    if (!container_view(a, left) || !container_view(b, right)) return false;
    // The loop looks up the left side's fields in the right side only, so without this count {a:
    // 1} would equal {a: 1, b: 2}.
    if (bson_count_keys(&left) != bson_count_keys(&right)) return false;
    bson_iter_t iter;
    bson_iter_init(&iter, &left);
    while (bson_iter_next(&iter)) {
        bson_iter_t other;
        if (!bson_iter_init_find_w_len(&other, &right, bson_iter_key(&iter),
                                       static_cast<int>(bson_iter_key_len(&iter))))
            return false;
        if (!values_equal(*bson_iter_value(&iter), *bson_iter_value(&other))) return false;
    }
    return true;
}

// Order counts here, and the stored element keys are not compared.
bool arrays_equal(const bson_value_t& a, const bson_value_t& b) {
    bson_t left;
    bson_t right;
    if (!container_view(a, left) || !container_view(b, right)) return false;
    bson_iter_t i;
    bson_iter_t j;
    bson_iter_init(&i, &left);
    bson_iter_init(&j, &right);
    while (true) {
        // Both sides step before either result is tested, which keeps them on the same position;
        // when just one has run out, the lengths differ.
        const bool more_left = bson_iter_next(&i);
        const bool more_right = bson_iter_next(&j);
        if (more_left != more_right) return false;
        if (!more_left) return true;
        if (!values_equal(*bson_iter_value(&i), *bson_iter_value(&j))) return false;
    }
}

// An edited value as its cell. A bare number literal is typed text and so takes the type its
// field holds, as a grid edit does; NumberInt(5), Long('5'), Double(5), Decimal128('5') and the
// others name their type and keep it.
CellValue edited_cell(const bson_value_t& value, bool bare) {
    // number_cell gives none for anything but Int32, Int64 and Double, so a bare value of another
    // kind still falls through to the typed cell.
    if (auto cell = bare ? number_cell(value) : std::nullopt) return *cell;
    return bson_to_cell(value);
}

std::optional<Value> find_field(const Document& document, std::string_view name) {
    return field(*document.get(), name);
}

// Each Decimal128 `value` holds, by the keys down to it (an array's positions as digits): found
// in one pass, read in place, so a large document typed over costs no copy per number in it.
using DecimalPlaces = std::map<std::vector<std::string>, std::pair<Path, Value>>;

// `keys` and `path` describe the same place in two forms and act as stacks: each child pushes one
// entry on both and pops it after its visit. For {a: [Decimal128('1.5')]} the entry is stored
// under the keys "a", "0" with the path key a, index 0.
void find_decimals(const bson_value_t& value, std::vector<std::string>& keys, Path& path,
                   DecimalPlaces& found) {
    if (value.value_type == BSON_TYPE_DECIMAL128) {
        // try_emplace keeps the first of two fields with the same name, which is also the one
        // rebuild replaces.
        found.try_emplace(keys, path, Value(value));
        return;
    }
    const bool array = value.value_type == BSON_TYPE_ARRAY;
    bson_t view;
    // Other scalars end the descent here.
    if (!(array || value.value_type == BSON_TYPE_DOCUMENT) || !container_view(value, view)) return;
    bson_iter_t iter;
    bson_iter_init(&iter, &view);
    for (std::uint64_t position = 0; bson_iter_next(&iter); ++position) {
        if (array) {
            keys.push_back(std::to_string(position));
            path.emplace_back(PathIndex{position});
        } else {
            keys.emplace_back(bson_iter_key(&iter), bson_iter_key_len(&iter));
            path.emplace_back(PathKey{keys.back()});
        }
        find_decimals(*bson_iter_value(&iter), keys, path, found);
        keys.pop_back();
        path.pop_back();
    }
}

bool is_number_type(bson_type_t type) {
    return type == BSON_TYPE_INT32 || type == BSON_TYPE_INT64 || type == BSON_TYPE_DOUBLE ||
           type == BSON_TYPE_DECIMAL128;
}

}  // namespace

bool same_segment(const PathSegment& a, const PathSegment& b) {
    // index() tells which alternative the variant holds, not an array position. The key "0" and
    // the element index 0 are therefore different segments, and the std::get calls below cannot
    // throw.
    if (a.index() != b.index()) return false;
    if (const auto* key = std::get_if<PathKey>(&a)) return key->name == std::get<PathKey>(b).name;
    return std::get<PathIndex>(a).index == std::get<PathIndex>(b).index;
}

// Paths of different length differ, so a prefix does not match the longer path. Two empty paths
// are the same.
bool same_path(std::span<const PathSegment> a, std::span<const PathSegment> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_segment(a[i], b[i])) return false;
    return true;
}

bool values_equal(const bson_value_t& a, const bson_value_t& b) {
    // Types come first: an Int32 5 and an Int64 5 are different values, so a change of width alone
    // counts as a change.
    if (a.value_type != b.value_type) return false;
    switch (a.value_type) {
        case BSON_TYPE_DOUBLE:
            // The server keeps a zero's sign: -0.0 edited to 0.0 is a change to write. NaN is
            // unequal to itself, but the server matches NaN by NaN, so a NaN stays the same value.
            if (std::isnan(a.value.v_double) || std::isnan(b.value.v_double))
                return std::isnan(a.value.v_double) && std::isnan(b.value.v_double);
            return a.value.v_double == b.value.v_double &&
                   std::signbit(a.value.v_double) == std::signbit(b.value.v_double);
        case BSON_TYPE_INT32:
            return a.value.v_int32 == b.value.v_int32;
        case BSON_TYPE_INT64:
            return a.value.v_int64 == b.value.v_int64;
        case BSON_TYPE_DOCUMENT:
            return documents_equal(a, b);
        case BSON_TYPE_ARRAY:
            return arrays_equal(a, b);
        default:
            return same_value(a, b);
    }
}

std::expected<Document, std::string> row_to_document(std::span<const std::string> columns,
                                                     std::span<const CellValue> cells) {
    // A repeated name keeps its first place and takes the later value: collect, then write.
    std::vector<std::pair<std::string_view, Value>> fields;
    // Only columns that have a cell are read; surplus entries on either side are ignored.
    const std::size_t n = std::min(columns.size(), cells.size());
    for (std::size_t i = 0; i < n; ++i) {
        // An absent cell is passed over, so it does not take away a value that an earlier column
        // of the same name gave.
        if (is_absent(cells[i])) continue;
        auto value = cell_to_bson(cells[i]);
        if (!value) return std::unexpected(value.error());
        auto same = std::find_if(fields.begin(), fields.end(),
                                 [&](const auto& f) { return f.first == columns[i]; });
        // Columns a, b, a with the cells 1, 2, 3 give {a: 3, b: 2}.
        if (same != fields.end()) {
            same->second = std::move(*value);
        } else {
            fields.emplace_back(columns[i], std::move(*value));
        }
    }
    Document document;
    // The names are views into `columns`, which outlives this loop.
    for (const auto& [name, value] : fields) append(document, name, value.raw());
    return document;
}

std::expected<std::string, std::string> row_to_text(std::span<const std::string> columns,
                                                    std::span<const CellValue> cells) {
    auto document = row_to_document(columns, cells);
    if (!document) return std::unexpected(document.error());
    std::string text;
    shell::write_document(text, *document->get(), true, 0);
    return text;
}

// Parses the text, refuses what cannot be stored, then compares by name: first each column, then
// the fields of the text that no column has. The first error ends the call, so a caller gets all
// the changes or none.
std::expected<DocumentChanges, std::string> diff_document_text(std::span<const std::string> columns,
                                                               std::span<const CellValue> cells,
                                                               std::string_view edited) {
    // Number literals without a type name, by field name, with their text as typed. std::less<>
    // lets find take a string_view without building a string.
    std::map<std::string, shell::BareNumber, std::less<>> bare;
    // The same for numbers inside containers, each with its keys from the top of the document;
    // keep_decimals reads them.
    std::vector<shell::NestedNumber> nested;
    auto parsed = shell::parse_document(
        edited, {.exact_numbers = true, .bare_numbers = &bare, .nested_numbers = &nested});
    // Parser positions start at 0 and the message counts from 1, so an error at position 0 is
    // reported at character 1.
    const auto refusal = [](const shell::ParseError& error) {
        return std::unexpected(error.message + " (at character " +
                               std::to_string(error.position + 1) + ")");
    };
    if (!parsed) return refusal(parsed.error());
    auto current = row_to_document(columns, cells);
    if (!current) return std::unexpected(current.error());
    // A bare number over a number field is its typed text, read as a grid edit over the field
    // reads it: every digit kept, -0 keeps its sign, 0x1F stays a Long in a Long field.
    const auto number_text = [&](std::string_view name,
                                 bool decimal_only) -> std::optional<std::string> {
        const auto written = bare.find(name);
        if (written == bare.end() || written->second.text.empty()) return std::nullopt;
        const auto before = find_field(*current, name);
        if (!before || !(before->type() == BSON_TYPE_DECIMAL128 ||
                         (!decimal_only && is_number_type(before->type()))))
            return std::nullopt;
        return written->second.text;
    };
    // Only a Decimal128 holds what exact reading refuses (1e400).
    for (const auto& [name, written] : bare)
        if (written.refused && !number_text(name, true)) return refusal(*written.refused);
    // Adding, removing and changing _id are all refused: it must be missing on both sides or equal
    // on both. This runs before any change is collected.
    const auto old_id = find_field(*current, "_id");
    const auto new_id = find_field(*parsed, "_id");
    if (old_id.has_value() != new_id.has_value() ||
        (old_id && !values_equal(old_id->raw(), new_id->raw())))
        return std::unexpected(std::string("_id cannot be modified"));

    DocumentChanges changes;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const auto before = find_field(*current, columns[c]);
        auto after = find_field(*parsed, columns[c]);
        // Decimals inside the field are restored before the comparison. Otherwise an untouched
        // Decimal128 whose number was typed bare would be compared in the type the parser gave it.
        if (before && after) {
            auto kept = keep_decimals(*before, *after, nested, std::span(&columns[c], 1));
            if (!kept) return std::unexpected(std::move(kept.error()));
            after = std::move(*kept);
        }
        if (!after) {
            // The field is in the row but not in the text, which is a removal, staged as the empty
            // Bson cell. When both lack it there is nothing to do.
            if (before) changes.columns.emplace_back(c, CellValue::from_bson(""));
            continue;
        }
        // The text is converted toward the field's type before comparing: a Long field holding 5
        // whose text says 5 is compared as a Long and yields no change.
        if (const auto text = number_text(columns[c], false); text && before) {
            auto stored = cell_to_bson_strict(CellValue::from_text(*text), *before);
            if (!stored) return std::unexpected(std::move(stored.error()));
            if (!values_equal(before->raw(), stored->raw()))
                changes.columns.emplace_back(c, bson_to_cell(stored->raw()));
            continue;
        }
        if (before && values_equal(before->raw(), after->raw())) continue;
        // Reached by fields the row lacks and by values that differ. A bare number here replaces
        // something that is not a number, or fills an empty column, so its cell states no width.
        const auto written = bare.find(columns[c]);
        changes.columns.emplace_back(
            c, edited_cell(after->raw(), written != bare.end() && !written->second.text.empty()));
    }
    // The second pass follows the text, so new fields come out in the order they were typed.
    bson_iter_t iter;
    bson_iter_init(&iter, parsed->get());
    while (bson_iter_next(&iter)) {
        const std::string name(bson_iter_key(&iter), bson_iter_key_len(&iter));
        if (std::find(columns.begin(), columns.end(), name) != columns.end()) continue;
        changes.new_fields.emplace_back(name, bson_to_cell(*bson_iter_value(&iter)));
    }
    return changes;
}

// Looks up each noted number among the Decimal128 places of `before` and, on a match, rereads its
// text against the held Decimal128 and puts the result into `after`. Say column p holds {q:
// Decimal128('1.10')} and the text has p: {q: 1.20}: the number's keys are "p", "q", `under` is
// "p", the rest "q" is found, and "1.20" is read as a Decimal128.
std::expected<Value, std::string> keep_decimals(const Value& before, Value after,
                                                std::span<const shell::NestedNumber> numbers,
                                                std::span<const std::string> under) {
    // Without bare numbers, or without a Decimal128 in `before`, `after` goes back untouched and
    // no container is rebuilt.
    if (numbers.empty()) return after;
    DecimalPlaces places;
    std::vector<std::string> keys;
    Path path;
    find_decimals(before.raw(), keys, path, places);
    if (places.empty()) return after;
    for (const auto& number : numbers) {
        // The length test has to come first, since first() needs at least that many keys. It also
        // drops a number that is the field itself, which diff_document_text handles through
        // `bare`.
        if (number.path.size() <= under.size() ||
            !std::ranges::equal(under, std::span(number.path).first(under.size())))
            continue;
        const auto place = places.find(std::vector<std::string>(
            number.path.begin() + static_cast<std::ptrdiff_t>(under.size()), number.path.end()));
        if (place == places.end()) continue;
        const auto& [at, held] = place->second;
        // The number is at a Decimal128's place but cannot be stored there, so the whole call
        // fails and the value is not kept in another type.
        auto stored = cell_to_bson_strict(CellValue::from_text(number.text), held);
        if (!stored) return std::unexpected(std::move(stored.error()));
        // A failed rebuild is ignored on purpose of the lookup by plain keys: if `before` had an
        // array and the text now has a document with the field "0", the keys agree but the index
        // does not fit, and `after` keeps the number as it was read.
        if (auto changed = rebuild(after, at, 0, [&](const Value&) { return *stored; }))
            after = std::move(*changed);
    }
    return after;
}

std::expected<CellValue, std::string> text_to_cell(std::string_view text) {
    auto value = string_or_value(text);
    if (!value) return std::unexpected(std::move(value.error()));
    return bson_to_cell(value->raw());
}

// Builds the node and, by recursion, all nodes below it. `column` is handed down unchanged, so a
// nested entry still tells which grid column it belongs to.
DocumentEntry value_node(std::string key, Path path, std::size_t column, const Value& value) {
    DocumentEntry entry;
    entry.key = std::move(key);
    entry.column = column;
    entry.type_name = type_alias(value.type());
    const bool array = value.is_array();
    if (array || value.is_document()) {
        entry.text = element_count_text(value.raw(), array);
        bson_t view;
        if (container_view(value.raw(), view)) {
            bson_iter_t iter;
            bson_iter_init(&iter, &view);
            std::uint64_t position = 0;
            while (bson_iter_next(&iter)) {
                std::string child_key(bson_iter_key(&iter), bson_iter_key_len(&iter));
                // Each child gets its own copy of the parent's path with one segment added.
                Path child_path = path;
                if (array) {
                    // Elements are named by counted position, the same numbering value_at and
                    // rebuild use, so a child's path leads back to this element.
                    child_key = std::to_string(position);
                    child_path.emplace_back(PathIndex{position});
                } else {
                    child_path.emplace_back(PathKey{child_key});
                }
                ++position;
                entry.children.push_back(value_node(std::move(child_key), std::move(child_path),
                                                    column, Value(*bson_iter_value(&iter))));
            }
        }
    } else if (value.is_string()) {
        // Strings are shown raw, without quotes or escapes, unlike the other scalars below.
        entry.text = std::string(value.string());
    } else {
        shell::write_pretty(entry.text, value.raw(), true, 0);
    }
    // Moved last, because the children above are built from copies of `path`.
    entry.path = std::move(path);
    return entry;
}

// None for an absent cell and also for one that cell_to_bson refuses; the caller cannot tell the
// two apart.
std::optional<DocumentEntry> cell_entries(std::string_view column_name, const CellValue& cell,
                                          std::size_t column) {
    if (is_absent(cell)) return std::nullopt;
    auto value = cell_to_bson(cell);
    if (!value) return std::nullopt;
    return value_node(std::string(column_name), {}, column, *value);
}

// Goes down one segment at a time; an empty path returns `value` itself. For a repeated field name
// it takes the first, as rebuild does.
std::expected<Value, std::string> value_at(const Value& value, std::span<const PathSegment> path) {
    Value current = value;
    for (const auto& segment : path) {
        bson_t view;
        const auto* index = std::get_if<PathIndex>(&segment);
        const auto* key = std::get_if<PathKey>(&segment);
        if (current.is_array() && index && container_view(current.raw(), view)) {
            bson_iter_t iter;
            bson_iter_init(&iter, &view);
            std::uint64_t position = 0;
            bool found = false;
            while (bson_iter_next(&iter)) {
                if (position++ == index->index) {
                    current = Value(*bson_iter_value(&iter));
                    found = true;
                    // The loop must stop here: the iterator runs over a view of the value that
                    // `current` has just replaced.
                    break;
                }
            }
            if (!found)
                return std::unexpected("Index " + std::to_string(index->index) + " out of bounds");
        } else if (current.is_document() && key && container_view(current.raw(), view)) {
            bson_iter_t iter;
            if (!bson_iter_init_find_w_len(&iter, &view, key->name.data(),
                                           static_cast<int>(key->name.size())))
                return std::unexpected("Field '" + key->name + "' does not exist");
            current = Value(*bson_iter_value(&iter));
        } else {
            return std::unexpected(std::string(kPathMismatch));
        }
    }
    return current;
}

// Every failure gives none: an absent cell, one that does not convert, or a path that leads
// nowhere. An empty path gives the type of the cell's own value.
std::optional<std::string_view> type_at_path(const CellValue& cell,
                                             std::span<const PathSegment> path) {
    if (is_absent(cell)) return std::nullopt;
    auto root = cell_to_bson(cell);
    if (!root) return std::nullopt;
    auto reached = value_at(*root, path);
    if (!reached) return std::nullopt;
    return type_alias(reached->type());
}

std::expected<CellValue, std::string> set_value_at(const CellValue& cell,
                                                   std::span<const PathSegment> path,
                                                   std::string_view text) {
    if (is_absent(cell)) return std::unexpected(std::string(kAbsent));
    auto root = cell_to_bson(cell);
    if (!root) return std::unexpected(root.error());
    if (auto reached = value_at(*root, path); !reached) return std::unexpected(reached.error());
    // The leaf receives the value being replaced, and that value sets the type the text is read
    // toward. Text refused for that type makes the rebuild fail, and no cell is returned.
    auto changed = rebuild(*root, path, 0, [&](const Value& found) {
        return cell_to_bson_strict(CellValue::from_text(text), found);
    });
    if (!changed) return std::unexpected(changed.error());
    return bson_to_cell(changed->raw());
}

std::expected<CellValue, std::string> insert_at(const CellValue& cell,
                                                std::span<const PathSegment> path,
                                                std::optional<std::string_view> name,
                                                std::string_view text) {
    if (is_absent(cell)) return std::unexpected(std::string(kAbsent));
    auto root = cell_to_bson(cell);
    if (!root) return std::unexpected(root.error());
    // The text is read before the path is followed, so when both are bad the error is about the
    // text. There is no old value here to take a type from, so text that is not shell syntax
    // becomes a string.
    const auto typed = string_or_value(text);
    if (!typed) return std::unexpected(typed.error());
    const Value& child = *typed;
    // Only the error matters here; the leaf below is given the container itself.
    auto container = value_at(*root, path);
    if (!container) return std::unexpected(container.error());
    auto changed =
        rebuild(*root, path, 0, [&](const Value& found) -> std::expected<Value, std::string> {
            bson_t view;
            if (found.is_array() && container_view(found.raw(), view)) {
                bson_t built;
                // bson_copy_to initialises `built`, so it must not be initialised before, and
                // container_of destroys it.
                bson_copy_to(&view, &built);
                // The next key is the element count: an array of two elements, keys "0" and "1",
                // gets the new one under "2". `name` is not used for arrays.
                const std::string key = std::to_string(bson_count_keys(&view));
                bson_append_value(&built, key.c_str(), static_cast<int>(key.size()), &child.raw());
                return container_of(true, built);
            }
            if (found.is_document() && container_view(found.raw(), view)) {
                // A missing name and one of white space alone both end as an empty view and are
                // refused.
                const std::string_view trimmed =
                    name ? lib::trim_white_space(*name) : std::string_view();
                if (trimmed.empty()) return std::unexpected(std::string("Expected field name"));
                bson_iter_t iter;
                // BSON itself would accept a second field of the same name, so the clash has to be
                // found before appending. The trimmed name is what is compared and stored: " a "
                // clashes with a.
                if (bson_iter_init_find_w_len(&iter, &view, trimmed.data(),
                                              static_cast<int>(trimmed.size())))
                    return std::unexpected("Field '" + std::string(trimmed) + "' already exists");
                bson_t built;
                bson_copy_to(&view, &built);
                bson_append_value(&built, trimmed.data(), static_cast<int>(trimmed.size()),
                                  &child.raw());
                return container_of(false, built);
            }
            return std::unexpected(std::string("Can only insert into document or array"));
        });
    if (!changed) return std::unexpected(changed.error());
    return bson_to_cell(changed->raw());
}

}  // namespace velmo::db::mongo::tree
