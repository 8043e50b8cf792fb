#pragma once

// The large editor for one cell: the value as text (bytes as hex, checked as the user types),
// character and byte counts, Set to NULL, Format JSON for text that looks like JSON, Copy,
// Cancel and Stage Changes. Stage Changes on unchanged text hands back nothing, so opening and
// closing the dialog never stages a change.

#include <QDialog>
#include <optional>
#include <string>

#include "db/driver/cell_value.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace velmo::ui::content::editing {

using db::driver::CellValue;

class CellEditorDialog : public QDialog {
    Q_OBJECT

  public:
    CellEditorDialog(const std::string& column_name, const CellValue& value, QWidget* parent);

    // The value chosen when the dialog was accepted; nothing when it was left unchanged.
    const std::optional<CellValue>& chosen() const { return chosen_; }

    QPlainTextEdit* editor() const { return editor_; }
    QPushButton* stage_button() const { return stage_; }
    QPushButton* null_button() const { return null_; }
    QPushButton* format_button() const { return format_; }
    QPushButton* copy_button() const { return copy_; }
    QLabel* counts_label() const { return counts_; }
    QLabel* message_label() const { return message_; }

  private:
    void update_counts();
    void format_json();
    void stage();

    QPlainTextEdit* editor_;
    QLabel* counts_;
    QLabel* message_;
    QPushButton* null_;
    QPushButton* format_;
    QPushButton* copy_;
    QPushButton* stage_;
    std::string initial_text_;
    bool original_null_;
    bool binary_;
    std::optional<CellValue> chosen_;
};

}  // namespace velmo::ui::content::editing
