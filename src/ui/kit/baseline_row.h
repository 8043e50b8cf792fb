#pragma once

// A row of one-line texts set on one text baseline, as a title and the smaller line beside it.
// Each widget keeps its own height; the last one takes the width left (a label that cuts its
// text with "…" shrinks there) and the others keep theirs. The row is centred vertically in the
// room it is given.

#include <QList>

#include "ui/kit/list_layout.h"

namespace velmo::ui::kit {

class BaselineRow : public ListLayout {
  public:
    explicit BaselineRow(int spacing, QWidget* parent = nullptr);

    Qt::Orientations expandingDirections() const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

  private:
    struct Placed {
        QLayoutItem* item;
        int top;  // below the row's top
        int height;
    };
    // The shown items, each as far below the row's top as puts its baseline on the row's; the
    // row's height.
    QList<Placed> placed(int* height) const;
    QSize measure(bool least) const;

    int spacing_;
};

// Where a widget draws the baseline of its one line, below its top, at `height`: text centred
// vertically in its contents, as labels draw it.
int text_baseline(const QWidget& widget, int height);

}  // namespace velmo::ui::kit
