#pragma once

// A read-only text view that lays out only the rows on screen, so a mebibyte of text shows at
// once: rows are cut by width from cached character advances (breaking anywhere, never inside a
// character), and each visible row is shaped on its own when painted. It keeps a caret and a
// selection, selectable by mouse and keyboard, and copies the selected text unchanged.

#include <QAbstractScrollArea>
#include <QString>
#include <cstdint>
#include <vector>

class QTextLayout;

namespace velmo::ui::kit {

class LargeTextView : public QAbstractScrollArea {
    Q_OBJECT

  public:
    explicit LargeTextView(QWidget* parent = nullptr);
    ~LargeTextView() override;

    // Shows `text` from its top, with the caret at its start and nothing selected.
    void set_text(QString text);
    const QString& text() const { return text_; }

    // Where the caret is (UTF-16 position) and where the selection started.
    int position() const { return position_; }
    int anchor() const { return anchor_; }
    void select(int anchor, int position);
    void select_all();
    QString selected_text() const;

    // Rows as laid out for the current width, and the first one on screen.
    int row_count() const { return static_cast<int>(rows_.size()); }
    int first_visible_row() const;
    // The row holding a position.
    int row_of(int position) const;

  signals:
    // A key the view does not use itself (an edit): the owner may hand it over to an editor.
    void unhandled_key(QKeyEvent* event);
    void unhandled_input(QInputMethodEvent* event);
    void selection_changed();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    struct Row {
        int start = 0;
        int end = 0;  // past the row's last character, before any line feed or separator
    };
    void relayout();
    qreal advance_of(int position);
    int rows_per_page() const;
    int row_height() const;
    void layout_row(int row, QTextLayout& layout) const;
    int position_at(QPoint point);
    int x_of(int position);
    void move_to(int position, bool keep_anchor);
    void ensure_visible(int position);
    void copy_selection() const;
    void drag_to(QPoint point);

    QString text_;
    std::vector<Row> rows_;
    std::vector<float> advances_;  // per UTF-16 unit of the basic plane; < 0 until measured
    int laid_out_width_ = -1;
    int anchor_ = 0;
    int position_ = 0;
    // The caret's x kept across rows of different widths (Up and Down).
    int goal_x_ = -1;
    bool selecting_ = false;
    int drag_timer_ = 0;
    QPoint last_drag_;
};

}  // namespace velmo::ui::kit
