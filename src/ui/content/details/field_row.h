#pragma once

// One field of the details panel's Fields page: its card (key mark, name, copy, large editor,
// revert, type, then the value, the inline editor or the choice button) and the inline editor.
// Both are kept across rows; they hand the user's actions to the panel.

#include <QFrame>
#include <QPlainTextEdit>
#include <cstddef>
#include <cstdint>

#include "ui/content/details/details_texts.h"
#include "ui/content/table_tab/cell_commands.h"
#include "ui/kit/plain_text_edit.h"

class QLabel;
class QVBoxLayout;

namespace velmo::ui::kit {
class Button;
class CopyButton;
class ElidedLabel;
}  // namespace velmo::ui::kit

namespace velmo::ui::content::details {

class DetailsPanel;

// A text input that grows from one to eight lines. Enter ends the edit (Shift+Enter breaks the
// line), Escape undoes it, Tab and Shift+Tab move between fields.
class FieldEditor : public kit::PlainTextEdit {
  public:
    FieldEditor(DetailsPanel* panel, std::size_t column, QWidget* parent);

    // Text set by the panel, not typed.
    void set_text_quietly(const QString& text);
    // The text the panel means the editor to hold; `fresh` when it is another field's or row's.
    // It goes in at `fill`, once the editor is on screen or about to be.
    void want_text(const QString& text, bool fresh);
    bool stale() const { return stale_; }
    void fill();
    void release_focus();

    std::uint64_t bound_source = 0;
    std::size_t bound_row = 0;
    std::size_t bound_column = 0;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }
    void resizeEvent(QResizeEvent* event) override;

  private:
    void fit_height();

    DetailsPanel* panel_;
    std::size_t column_;
    bool quiet_ = false;
    QString wanted_;
    bool stale_ = false;
};

// One field's card; `apply` shows a field of a row.
class FieldRow : public QFrame {
  public:
    FieldRow(DetailsPanel* panel, std::size_t column, QWidget* parent);

    void apply(const table_tab::RowDetail& row, const RowDetailField& field, FieldValueMode mode,
               FieldEditor* editor, bool expanded);

  protected:
    // A move or a show may bring the card's editor on screen: the panel fills it then.
    bool event(QEvent* event) override;

  private:
    kit::Button* icon_button(const char* icon, const char* tip, const char* id, QWidget* parent);

    DetailsPanel* panel_;
    std::size_t column_;
    std::size_t row_ = 0;
    bool hovered_ = false;
    bool has_copy_ = false;
    QLabel* key_;
    kit::ElidedLabel* name_;
    QWidget* copy_holder_;
    kit::Button* copy_;
    kit::Button* edit_;
    kit::Button* revert_;
    kit::ElidedLabel* type_;
    kit::CopyButton* type_card_;
    QFrame* value_box_;
    QLabel* value_;
    // The line height the value's text was given, in pixels.
    double value_line_px_ = 0;
    kit::Button* fold_;
    kit::Button* enum_;
    QVBoxLayout* body_;
    FieldEditor* editor_ = nullptr;
};

}  // namespace velmo::ui::content::details
