#pragma once

// A read-only text of a few lines that wraps at its spaces and, where a word is longer than the
// line (an id, a path, a hash), inside the word: the whole text stays readable in any width. Its
// menu copies the text unchanged.

#include <QString>
#include <QWidget>

namespace velmo::ui::kit {

class WrappingText : public QWidget {
    Q_OBJECT

  public:
    explicit WrappingText(QString text, QWidget* parent = nullptr);
    const QString& text() const { return text_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
};

}  // namespace velmo::ui::kit
