/*
 * Attaches a function to a widget through a QObject child that reruns it on Theme::changed and on
 * the widget's StyleChange events. follow_text_size adds a fresh follower at each call, while
 * follow_font looks for its earlier one and swaps the function inside it. The rem variants build
 * their functions on top of these two. The widget owns the follower, so nothing needs to be
 * released by hand.
 */
#include "ui/kit/follow_font.h"

#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QWidget>

#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"

namespace velmo::ui::kit {
namespace {

// The theme's change comes first, the application's new font and sheet a turn later: `apply` runs
// at the one and again after the restyle the other brings.
class SizeFollower : public QObject {
  public:
    SizeFollower(QWidget* widget, std::function<void()> apply)
        : QObject(widget), widget_(widget), apply_(std::move(apply)) {
        widget->installEventFilter(this);
        connect(&Theme::global(), &Theme::changed, this, [this] { apply_(); });
    }

    void set_apply(std::function<void()> apply) { apply_ = std::move(apply); }
    void apply() const { apply_(); }

    // Runs before the widget handles the event itself; false lets the event go on to it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::StyleChange) apply_();
        return false;
    }

  private:
    QWidget* widget_;
    std::function<void()> apply_;
};

// The follower of follow_font, told apart from those of follow_text_size.
class FontFollower : public SizeFollower {
  public:
    using SizeFollower::SizeFollower;
};

std::function<void()> font_setter(QWidget* widget, std::function<QFont(const QFont&)> make) {
    return [widget, make = std::move(make)] {
        const QFont font = make(widget->font());
        // QFont equality leaves out the resolve mask, which tells attributes set here from those
        // taken from the parent, so it is compared too. A font that matches in both is not set
        // again.
        if (widget->font() != font || widget->font().resolveMask() != font.resolveMask())
            widget->setFont(font);
    };
}

}  // namespace

void follow_text_size(QWidget* widget, std::function<void()> apply) {
    (new SizeFollower(widget, std::move(apply)))->apply();
}

void follow_font(QWidget* widget, std::function<QFont(const QFont&)> make) {
    FontFollower* follower = nullptr;
    for (QObject* child : widget->children()) {
        // A dynamic_cast, as the class has no Q_OBJECT for qobject_cast to go by.
        follower = dynamic_cast<FontFollower*>(child);
        if (follower != nullptr) break;
    }
    if (follower == nullptr)
        follower = new FontFollower(widget, font_setter(widget, std::move(make)));
    else
        follower->set_apply(font_setter(widget, std::move(make)));
    follower->apply();
}

void follow_rem_font(QWidget* widget, double size, std::optional<QFont::Weight> weight) {
    follow_font(widget, [size, weight](const QFont& font) {
        QFont sized = rem_font(font, size);
        if (weight) sized.setWeight(*weight);
        return sized;
    });
}

void follow_rem_gaps(QLayout* layout, double spacing, std::optional<double> margins) {
    follow_text_size(layout->parentWidget(),
                     [layout = QPointer<QLayout>(layout), spacing, margins] {
                         // The follower belongs to the parent widget, which may outlive the
                         // layout; the QPointer is null by then.
                         if (!layout) return;
                         layout->setSpacing(rem_px(spacing));
                         if (margins) {
                             const int margin = rem_px(*margins);
                             layout->setContentsMargins(margin, margin, margin, margin);
                         }
                     });
}

}  // namespace velmo::ui::kit
