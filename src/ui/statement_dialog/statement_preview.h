#pragma once

// The statement preview: statements in a compact read-only SQL view inside a rounded block, with a
// copy button in its top right corner; and the notice line, one line of small text coloured by its
// kind.

#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <vector>

namespace velmo::ui::sql_view {
class SqlView;
}
namespace velmo::ui::kit {
class Button;
}

namespace velmo::ui::statement_dialog {

enum class NoticeKind : std::uint8_t { Muted = 0, Warning = 1, Danger = 2 };

struct StatementNotice {
    QString text;
    NoticeKind kind = NoticeKind::Muted;
};

// The theme key of a notice's colour.
const char* notice_color_key(NoticeKind kind);
QLabel* notice_line(const StatementNotice& notice, QWidget* parent = nullptr);

// What the preview shows: the statements with an empty line between them.
QString preview_text(const QStringList& statements);
// What its copy button copies: the statements one line feed apart.
QString copy_text(const QStringList& statements);

class StatementPreview : public QWidget {
    Q_OBJECT

  public:
    // A block with element id `preview_id` over a compact SqlView of its own.
    explicit StatementPreview(const QString& preview_id, QWidget* parent = nullptr);

    // Cheap when the statements are unchanged: the view re-highlights only on a change.
    void set_statements(const QStringList& statements);
    // Statements with their colours given: a kind for each byte of each one's UTF-8 form (see
    // SqlView::set_text).
    void set_statements(const QStringList& statements,
                        const std::vector<std::vector<std::uint8_t>>& kinds);
    const QStringList& statements() const { return statements_; }
    sql_view::SqlView* view() const { return view_; }
    kit::Button* copy_button() const { return copy_; }
    // Copies the statements and shows "Copied statements" in this window.
    void copy();
    // The space above the block, inside the widget.
    static int top_margin();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    sql_view::SqlView* view_ = nullptr;
    kit::Button* copy_ = nullptr;
    QStringList statements_;
};

}  // namespace velmo::ui::statement_dialog
