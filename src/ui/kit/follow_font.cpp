#include "ui/kit/follow_font.h"

#include <QEvent>
#include <QWidget>

#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"

namespace velmo::ui::kit {
namespace {

// The theme's change comes first, the application's new font and sheet a turn later: the font is
// set at the one and set again after the restyle the other brings.
class FontFollower : public QObject {
  public:
    FontFollower(QWidget* widget, std::function<QFont(const QFont&)> make)
        : QObject(widget), widget_(widget), make_(std::move(make)) {
        widget->installEventFilter(this);
        connect(&Theme::global(), &Theme::changed, this, [this] { apply(); });
    }

    void set_make(std::function<QFont(const QFont&)> make) { make_ = std::move(make); }

    void apply() {
        const QFont font = make_(widget_->font());
        if (widget_->font() != font || widget_->font().resolveMask() != font.resolveMask())
            widget_->setFont(font);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::StyleChange) apply();
        return false;
    }

  private:
    QWidget* widget_;
    std::function<QFont(const QFont&)> make_;
};

}  // namespace

void follow_font(QWidget* widget, std::function<QFont(const QFont&)> make) {
    FontFollower* follower = nullptr;
    for (QObject* child : widget->children()) {
        follower = dynamic_cast<FontFollower*>(child);
        if (follower != nullptr) break;
    }
    if (follower == nullptr)
        follower = new FontFollower(widget, std::move(make));
    else
        follower->set_make(std::move(make));
    follower->apply();
}

void follow_rem_font(QWidget* widget, double size, std::optional<QFont::Weight> weight) {
    follow_font(widget, [size, weight](const QFont& font) {
        QFont sized = rem_font(font, size);
        if (weight) sized.setWeight(*weight);
        return sized;
    });
}

}  // namespace velmo::ui::kit
