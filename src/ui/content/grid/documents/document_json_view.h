#pragma once

// The JSON view of a result's rows: one card per document with its text; a double click opens the
// document in the editor, whose text is applied to the row when another document opens or the
// view changes (`JsonModel::apply_document_edit`).
//
//   auto* cards = new documents::DocumentJsonView(host, parent);
//   cards->refresh();   // after the grid's rows, columns or staged edits changed

#include <QAbstractScrollArea>

#include <optional>
#include <string>
#include <vector>

#include "ui/content/grid/documents/json_model.h"

class QPlainTextEdit;

namespace velmo::ui::content::grid::documents {

class DocumentJsonView : public QAbstractScrollArea {
    Q_OBJECT

  public:
    explicit DocumentJsonView(DocumentHost& host, QWidget* parent = nullptr);

    JsonModel& model() { return model_; }
    QPlainTextEdit* editor() const { return editor_; }
    // The editor's text, for applying it (`JsonModel::apply_document_edit`).
    std::string editor_text() const;

    void refresh();
    void reveal_row(std::size_t row);
    // A card's rectangle in the viewport (tests click it).
    std::optional<QRect> card_rect(std::size_t row) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Card {
        int top = 0;
        int height = 0;
        std::vector<QString> lines;
    };
    void rebuild();
    void place_editor();
    std::optional<std::size_t> card_at(int viewport_y) const;
    int line_height() const;

    JsonModel model_;
    std::vector<Card> cards_;
    int content_height_ = 0;
    QPlainTextEdit* editor_;
};

}  // namespace velmo::ui::content::grid::documents
