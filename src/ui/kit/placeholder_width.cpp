#include "ui/kit/placeholder_width.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLineEdit>
#include <algorithm>
#include <cmath>

namespace velmo::ui::kit {

int placeholder_width(const QLineEdit& edit) {
    // The stock hint, not an override that may call this.
    const int stock = edit.QLineEdit::sizeHint().width();
    const int room = 17 * edit.fontMetrics().horizontalAdvance(QLatin1Char('x'));
    // Rounded up, as the placeholder is cut against its fractional width; a pixel for the cursor.
    const int text = static_cast<int>(
        std::ceil(QFontMetricsF(edit.font()).horizontalAdvance(edit.placeholderText())));
    return std::max(stock, stock - room + text + 1);
}

namespace {

class PlaceholderFit : public QObject {
  public:
    PlaceholderFit(QLineEdit* edit, std::function<QString()> full, std::function<QString()> shorter)
        : QObject(edit), edit_(edit), full_(std::move(full)), shorter_(std::move(shorter)) {
        edit->installEventFilter(this);
        connect(edit, &QLineEdit::textChanged, this, [this] { show_tooltip(); });
    }

    void fit() {
        full_text_ = full_();
        edit_->setPlaceholderText(full_text_);
        if (placeholder_width(*edit_) > edit_->width()) edit_->setPlaceholderText(shorter_());
        show_tooltip();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == edit_ && event->type() == QEvent::Resize) fit();
        return false;
    }

  private:
    // The whole text only while the shorter placeholder stands in for it.
    void show_tooltip() {
        const bool shortened = edit_->text().isEmpty() && edit_->placeholderText() != full_text_;
        const QString tip = shortened ? full_text_ : QString();
        if (edit_->toolTip() != tip) edit_->setToolTip(tip);
    }

    QLineEdit* edit_;
    QString full_text_;
    std::function<QString()> full_;
    std::function<QString()> shorter_;
};

}  // namespace

std::function<void()> keep_placeholder_whole(QLineEdit* edit, std::function<QString()> full,
                                             std::function<QString()> shorter) {
    auto* fit = new PlaceholderFit(edit, std::move(full), std::move(shorter));
    fit->fit();
    // The fitter lives as long as the edit, its parent.
    return [fit] { fit->fit(); };
}

}  // namespace velmo::ui::kit
