#pragma once

// A label of the task dialog frame that cuts its text with an ellipsis instead of growing.

#include <QLabel>
#include <QString>

namespace velmo::ui::task_dialog::detail {

class ElidedLabel : public QLabel {
  public:
    ElidedLabel(QString text, QWidget* parent) : QLabel(parent), full_(std::move(text)) {
        setMinimumWidth(0);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        setToolTip(full_);
        setText(full_);
    }
    const QString& full_text() const { return full_; }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::setText(fontMetrics().elidedText(full_, Qt::ElideRight, width()));
        QLabel::resizeEvent(event);
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
    // As wide as the whole text wants, however it is cut now.
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(full_) + 2, QLabel::sizeHint().height()};
    }

  private:
    QString full_;
};

}  // namespace velmo::ui::task_dialog::detail
