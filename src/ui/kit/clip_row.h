#pragma once

// A strip that never asks its window for more width than one pixel: its content keeps at least
// its own least width and is cut at the right end when the strip is narrower, as a row whose
// groups do not shrink overflows. The window then stays the size the user gave it.

#include <QWidget>

namespace velmo::ui::kit {

class ClipRow : public QWidget {
    Q_OBJECT

  public:
    explicit ClipRow(QWidget* parent = nullptr);

    // The widget laid out inside; the strip owns it.
    QWidget* content() const { return content_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void place();

    QWidget* content_;
};

}  // namespace velmo::ui::kit
