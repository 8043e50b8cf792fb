#pragma once

// The JSON view of a collection's page: a list of cards, one document each, drawn with the
// status stripe of its staged changes. A click asks the tab to select or edit the row; the
// document being edited opens in an editor laid over its card, with the parse error under it.

#include <QListView>
#include <QPointer>
#include <optional>
#include <vector>

#include "ui/content/table_tab/json_cards.h"

class QLabel;
class QMenu;
class QPlainTextEdit;

namespace velmo::ui::content::table_tab {

class JsonCardsModel;

class JsonCardsView : public QListView {
    Q_OBJECT

  public:
    explicit JsonCardsView(QWidget* parent = nullptr);

    void set_cards(std::vector<JsonCard> cards);
    const std::vector<JsonCard>& cards() const;
    void set_selected_row(std::optional<std::size_t> row);
    // What an empty page shows in place of cards.
    void set_empty_text(const QString& text);
    const QString& empty_text() const { return empty_text_; }

    // The document of `row` in the editor, focused; replaces an open one.
    void open_editor(std::size_t row, const QString& text);
    void close_editor();
    std::optional<std::size_t> editing_row() const { return editing_; }
    QString editor_text() const;
    QPlainTextEdit* editor() const { return editor_; }
    void set_editor_error(const QString& error);
    // A card's menu as a right click opens it: Copy Document.
    QMenu* open_card_menu(std::size_t card, QPoint global);
    // How far a card's text is scrolled sideways, in pixels; a sideways wheel (or Shift and the
    // wheel) over a card whose lines are wider than it scrolls it.
    int card_scroll(std::size_t card) const;

  signals:
    void card_clicked(std::size_t row);
    // The editor lost the focus with its document still open.
    void editor_left();
    // Escape in the editor, Up or Down on the list: the tab's JSON model decides.
    void key_pressed(int key);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void place_editor();
    // Scrolls the list so that the editor's cursor is in sight.
    void show_cursor();

    JsonCardsModel* model_;
    QPlainTextEdit* editor_;
    QLabel* error_;
    std::optional<std::size_t> editing_;
    QString empty_text_;
};

}  // namespace velmo::ui::content::table_tab
