#pragma once

// A restore's skipped statements on its done page: the first few, or after Show all every kept
// entry, in one read-only text box, with Copy. Each text is laid out once, when first shown, and
// a toggle only swaps the two in the box, so a thousand entries open and close at once.

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

class QPlainTextEdit;
class QTextDocument;

namespace velmo::ui::kit {
class Button;
}

namespace velmo::ui::restore_dialog {

class SkippedList : public QWidget {
    Q_OBJECT

  public:
    // `shown` the collapsed text; `every_kept` makes the expanded one when first asked. With
    // `count` at most `shown_entries` there is nothing to expand and no toggle.
    SkippedList(QString shown, std::function<QString()> every_kept, std::uint64_t count,
                std::uint64_t shown_entries, QWidget* parent = nullptr);
    void set_expanded(bool expanded);
    bool expanded() const { return expanded_; }

  signals:
    void toggle_requested();
    void copy_requested();

  private:
    QTextDocument* new_document(const QString& text);

    std::function<QString()> every_kept_;
    std::uint64_t count_ = 0;
    bool expanded_ = false;
    kit::Button* toggle_ = nullptr;
    QPlainTextEdit* box_ = nullptr;
    QTextDocument* collapsed_ = nullptr;
    QTextDocument* every_ = nullptr;
};

}  // namespace velmo::ui::restore_dialog
