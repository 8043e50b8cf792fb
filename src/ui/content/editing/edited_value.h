#pragma once

// What an editor's text means for a cell. An editor hands back text for every cell, numbers and
// dates included; text that reads as the cell's own value is no change at all, so the cell
// dialog's "Stage Changes" without typing stages nothing.

#include <optional>
#include <string_view>

#include "db/driver/cell_value.h"
#include "db/driver/sql_dialect.h"

namespace velmo::ui::content::editing {

using db::driver::CellValue;

struct EditorOutcome {
    std::string_view text;
    // The user typed or pasted something (an editor on a NULL cell starts empty).
    bool typed = false;
    // The user chose NULL (Set to NULL, the editor's NULL switch).
    bool set_null = false;
};

// Whether an infinity typed into the column must go as the number, as its engine would keep the
// text as text where the user means the number: SQLite's INTEGER, REAL and NUMERIC affinities.
bool float_column(db::driver::SqlDialect dialect, std::string_view column_type);

// Typed text as staged: text, but in a float column (above) the number when it reads as an
// infinity the way SQLite reads a number (white space around it, a leading '+').
CellValue typed_value(std::string_view text, bool in_float_column);

// The value to stage, or nothing when the outcome leaves the cell as it is. A changed number or
// date keeps its kind where the text reads as one; other text is staged as text.
std::optional<CellValue> edited_value(const CellValue& original, const EditorOutcome& outcome,
                                      bool in_float_column = false);

// A text typed over a whole number or a finite float, as a number of that kind where it reads as
// one exactly (no sign '+', no white space); none otherwise.
std::optional<CellValue> number_like(const CellValue& start, std::string_view text);

// The text an editor starts with: the value in full ("" for NULL).
std::string editor_text(const CellValue& value);

// What the in-grid editor hands back for the text it holds: nothing when the text is the one it
// opened with, else the text as text, whatever kind the cell held. On a NULL cell any text is a
// change, the empty text included. An infinity stays the number in a float's cell and in a float
// column, whatever the editor opened on.
std::optional<CellValue> inline_edit_value(const CellValue& start, std::string_view text,
                                           bool in_float_column = false);

// What the cell dialog's text stages over `start`: the text as it stands, an infinity read as
// the in-grid editor reads one as the number (so confirming a cell holding one is no change).
CellValue dialog_value(const CellValue& start, std::string_view text, bool in_float_column);

// Whether a cell is edited in the cell dialog rather than in the grid: bytes, documents, blob,
// JSON and binary columns, and text that is long, spans lines or is a JSON object or array.
bool needs_dialog_editor(std::string_view column_type, const CellValue& value);

}  // namespace velmo::ui::content::editing
