#pragma once

// The whole value of a cell that cannot be edited, read-only: the column name, the counts of
// the value, the value itself (a JSON object or array re-indented for reading), Copy and Close.
// Copy and the counts always take the value as it is, not the re-indented text.

#include <string>

#include "ui/kit/dialog.h"

class QPlainTextEdit;
class QPushButton;
class QLabel;

namespace velmo::ui::content::editing {

class CellDetailDialog : public kit::Dialog {
    Q_OBJECT

  public:
    CellDetailDialog(const std::string& column_name, std::string full_text, QWidget* parent);

    QPlainTextEdit* editor() const { return editor_; }
    QLabel* counts_label() const { return counts_; }
    QPushButton* copy_button() const { return copy_; }
    const std::string& full_text() const { return full_text_; }

  private:
    std::string full_text_;
    QPlainTextEdit* editor_;
    QLabel* counts_;
    kit::Button* copy_;
};

}  // namespace velmo::ui::content::editing
