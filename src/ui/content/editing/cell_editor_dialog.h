#pragma once

// The large editor for one cell: the value as text (bytes as hex, checked as the user types),
// character and byte counts, Set to NULL, Format JSON for text that looks like JSON, Copy,
// Cancel and Stage Changes. Stage Changes on unchanged text hands back nothing, so opening and
// closing the dialog never stages a change.

#include <optional>
#include <string>

#include "db/driver/cell_value.h"
#include "ui/kit/dialog.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace velmo::ui::content::editing {

using db::driver::CellValue;

// A MongoDB document or array in shell syntax written out two spaces per level; nothing for any
// other value or text that does not parse.
std::optional<std::string> format_document(std::string_view text);

// A kit dialog: it closes before its opener hears of the chosen value (`closed`, then `chosen`).
class CellEditorDialog : public kit::Dialog {
    Q_OBJECT

  public:
    // `title_key`: a table tab's grid and a query result title the dialog by their own keys.
    CellEditorDialog(const std::string& column_name, const CellValue& value, QWidget* parent,
                     const char* title_key = "table.cell.edit_title");

    // The value chosen when the dialog was accepted; nothing when it was left unchanged.
    const std::optional<CellValue>& chosen() const { return chosen_; }

    QPlainTextEdit* editor() const { return editor_; }
    QPushButton* stage_button() const { return confirm_button(); }
    QPushButton* null_button() const { return null_; }
    QPushButton* format_button() const { return format_; }
    QPushButton* copy_button() const { return copy_; }
    QLabel* counts_label() const { return counts_; }
    QLabel* message_label() const { return message_; }

  private:
    void update_counts();
    void format_json();
    bool stage();

    QPlainTextEdit* editor_;
    QLabel* counts_;
    QLabel* message_;
    kit::Button* null_;
    kit::Button* format_;
    kit::Button* copy_;
    std::string initial_text_;
    bool original_null_;
    bool binary_;
    bool document_;  // a MongoDB value: Format JSON reads shell syntax
    std::optional<CellValue> chosen_;
};

}  // namespace velmo::ui::content::editing
