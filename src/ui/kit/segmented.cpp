/*
 * Lays out, paints and drives a strip of exclusive options. build_specs() keeps one SegmentButton
 * per spec, at the same index, and hands each its spec through apply(), which derives the look,
 * handler, cursor, tooltip and size policy. Clicks, keys and accessibility presses all end in
 * SegmentButton::choose(), which calls the owner's handler; `chosen` changes only when the owner
 * builds the strip again. That may happen while the handler still runs, so handlers are copied
 * before the call and surplus buttons are deleted later. Widths are measured with the same font
 * the options are painted in.
 */
#include "ui/kit/segmented.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "ui/kit/focus_ring.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"

namespace velmo::ui::kit {
namespace {

// Includes the bottom pixel that paintEvent() keeps for the shadow, so the option's own box is 23
// px high.
constexpr int kOptionHeight = 24;
constexpr double kOptionRadius = 6;
constexpr int kBorder = 1;  // the strip's border, on each side
// As the kit's disabled buttons.
constexpr double kGreyedOpacity = 0.45;

double shadow_alpha() {
    return Theme::global().is_dark() ? 0.4 : 0.15;
}

// Measuring and painting both take their font from here; a size set in one place only would make
// labels overrun or be cut too early.
QFont option_font(const QFont& base, int weight) {
    QFont font = base;
    font.setPixelSize(rem_px(0.875));
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

// Read as a radio button: its label, whether it is chosen, and why it cannot be.
class SegmentAccessible : public QAccessibleWidget {
  public:
    explicit SegmentAccessible(SegmentButton* button)
        : QAccessibleWidget(button, QAccessible::RadioButton) {}

    QString text(QAccessible::Text kind) const override {
        const SegmentSpec& spec = segment()->spec();
        if (kind == QAccessible::Name) return spec.label;
        if (kind == QAccessible::Description) return spec.disabled_reason.value_or(QString());
        return QAccessibleWidget::text(kind);
    }
    // The flags come from the spec, because apply() leaves the QWidget itself enabled and the base
    // state would not report a disabled option.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = segment()->spec().chosen;
        if (segment()->spec().disabled_reason) state.disabled = true;
        return state;
    }
    // The press action is listed only while the option can be chosen. doAction() needs no such
    // test, since choose() does nothing without a handler and apply() gives a disabled option
    // none.
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (!segment()->spec().disabled_reason) names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& name) override {
        if (name == pressAction())
            segment()->choose();
        else
            QAccessibleWidget::doAction(name);
    }

  private:
    // The cast holds because segment_accessible() makes this interface for a SegmentButton only.
    SegmentButton* segment() const { return static_cast<SegmentButton*>(widget()); }
};

// Qt asks about objects of other classes too; null leaves them to the other factories.
QAccessibleInterface* segment_accessible(const QString& /*key*/, QObject* object) {
    if (auto* button = qobject_cast<SegmentButton*>(object)) return new SegmentAccessible(button);
    return nullptr;
}

bool enabled(const SegmentSpec& spec) {
    return !spec.disabled_reason.has_value();
}

}  // namespace

// Depends on the spec and the active theme only, and returns resolved colours, so a look goes
// stale when the theme changes and has to be derived again.
SegmentLook segment_look(const SegmentSpec& spec) {
    const Theme& theme = Theme::global();
    const bool enabled = !spec.disabled_reason.has_value();
    SegmentLook look;
    if (spec.chosen) {
        if (spec.accent) {
            look.text = *spec.accent;
            look.background = with_opacity(*spec.accent, 0.12);
        } else {
            look.background =
                theme.color(theme.is_dark() ? "secondary.hover.background" : "background");
            look.text = theme.color(enabled ? "foreground" : "muted.foreground");
        }
        look.font_weight = 500;
        look.shadow = true;
        look.shadow_alpha = shadow_alpha();
        look.shows_icon = spec.icon.has_value();
    } else {
        // Enabled and disabled options share this colour while unchosen. Without `keeps_look`, a
        // disabled one is told apart only by its cursor, its tooltip and the missing hover colour.
        look.text = theme.color("muted.foreground");
        look.shows_icon = spec.keeps_look && spec.icon.has_value();
    }
    if (spec.keeps_look) {
        if (spec.accent) look.icon_colour = *spec.accent;
        if (!enabled) look.opacity = kGreyedOpacity;
    }
    look.clickable = enabled;
    look.hover_strong = enabled && !spec.chosen;
    return look;
}

SegmentButton::SegmentButton(QWidget* parent) : QWidget(parent) {
    // A function-local static is initialised once, so the factory is installed a single time
    // however many options are made.
    static const bool accessible = [] {
        QAccessible::installFactory(segment_accessible);
        return true;
    }();
    (void)accessible;
    setFixedHeight(kOptionHeight);
    setAttribute(Qt::WA_Hover);
    // Focus is granted later by set_tab_stop(), to one option of the strip at most.
    setFocusPolicy(Qt::NoFocus);
    ring_keyboard_focus(this);
}

// The order matters: look_ is derived from the new spec_, and the handler, cursor, tooltip and
// folding test below all read look_. The closing updateGeometry() and update() are needed because
// label, weight and icon may each have changed the size and the picture.
void SegmentButton::apply(const SegmentSpec& spec, bool compact, std::function<void()> on_click) {
    const bool was_chosen = spec_.chosen;
    spec_ = spec;
    // Assistive tools hear only of a real change, so building again with the same choice stays
    // silent. The event goes out after spec_ is replaced, so a state() query made in response gets
    // the new value.
    if (was_chosen != spec_.chosen) {
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
    look_ = segment_look(spec_);
    compact_ = compact;
    // Dropping the handler is what disables the option: choose() and mouseReleaseEvent() test for
    // it and nothing else.
    on_click_ = look_.clickable ? std::move(on_click) : std::function<void()>{};
    setCursor(look_.clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    fit_tooltip();
    if (compact_) {
        // Maximum lets the layout squeeze a foldable option below its hint, down to its minimum;
        // Fixed holds the others at their full width.
        setSizePolicy(can_fold() ? QSizePolicy::Maximum : QSizePolicy::Fixed, QSizePolicy::Fixed);
    } else {
        // Ignored makes the layout disregard the label's width, and the equal stretch then gives
        // every option the same share.
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        policy.setHorizontalStretch(1);
        setSizePolicy(policy);
    }
    updateGeometry();
    update();
}

// For example, if 0.75 rem is 12 px and 0.25 rem is 4 px, a compact option with a 40 px label and
// a shown icon asks for 40 + 12 + 4 + 24 = 80 px.
QSize SegmentButton::sizeHint() const {
    const QFontMetrics metrics(option_font(font(), look_.font_weight));
    int width = metrics.horizontalAdvance(spec_.label);
    if (look_.shows_icon) width += rem_px(0.75) + rem_px(0.25);
    if (compact_) width += 2 * rem_px(0.75);
    return {width, kOptionHeight};
}

// A foldable option may shrink to its icon with 0.5 rem on each side. Other compact options keep
// their full hint, and options in equal shares may shrink to nothing, their labels being cut on
// the way.
QSize SegmentButton::minimumSizeHint() const {
    if (can_fold()) return {rem_px(0.75) + 2 * rem_px(0.5), kOptionHeight};
    return compact_ ? sizeHint() : QSize(0, kOptionHeight);
}

void SegmentButton::set_may_fold(bool may_fold) {
    may_fold_ = may_fold;
}

// Says whether folding is allowed at all; folded() adds the test of the current width. The chosen
// option is excluded, so its label stays in view, and an option that shows no icon would have
// nothing left to draw.
bool SegmentButton::can_fold() const {
    return may_fold_ && compact_ && !spec_.chosen && look_.shows_icon && spec_.icon.has_value();
}

bool SegmentButton::folded() const {
    return can_fold() && width() < sizeHint().width();
}

void SegmentButton::fit_tooltip() {
    // A disabled option shows its reason, also an empty one; a folded one its label.
    if (spec_.disabled_reason)
        setToolTip(*spec_.disabled_reason);
    else
        setToolTip(folded() ? spec_.label : QString());
}

// Folding depends on the width, so the tooltip has to be settled again after each resize.
void SegmentButton::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fit_tooltip();
}

// Paints from back to front: shadow, background, then icon and label. The opacity is set first, so
// it greys all of them alike.
void SegmentButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(look_.opacity);
    const QRectF box = QRectF(rect()).adjusted(0, 0, 0, -1);  // room for the 1 px shadow below
    if (look_.shadow) {
        // Black at the shadow alpha, 1 px down, 3 px blur: drawn as a few soft outlines, outside
        // the option only, so a see-through accent background does not darken.
        painter.save();
        QPainterPath outside;
        outside.addRect(QRectF(rect()));
        QPainterPath inside;
        inside.addRoundedRect(box, kOptionRadius, kOptionRadius);
        painter.setClipPath(outside.subtracted(inside));
        // Goes from the widest, faintest outline inward. At an alpha of 0.4 the fills are 0.1
        // grown by 1 px, 0.13 by 2/3 px and 0.2 by 1/3 px; they overlap, so the shade is darkest
        // next to the option.
        for (int i = 3; i >= 1; --i) {
            QColor shadow(0, 0, 0);
            shadow.setAlphaF(static_cast<float>(look_.shadow_alpha / (i + 1)));
            painter.setPen(Qt::NoPen);
            painter.setBrush(shadow);
            painter.drawRoundedRect(
                box.translated(0, 1).adjusted(-i / 3.0, -i / 3.0, i / 3.0, i / 3.0), kOptionRadius,
                kOptionRadius);
        }
        // Also drops the clip, which would otherwise keep the background and label from being
        // drawn inside the box.
        painter.restore();
    }
    if (look_.background) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(*look_.background);
        painter.drawRoundedRect(box, kOptionRadius, kOptionRadius);
    }
    QColor text = look_.text;
    if (look_.hover_strong && hovered_) text = Theme::global().color("foreground");
    const QFont font = option_font(this->font(), look_.font_weight);
    const int icon_px = rem_px(0.75);
    // A folded option draws its icon alone, centred, and returns before any label is placed.
    if (folded() && spec_.icon) {
        const QPixmap icon =
            icon_pixmap(spec_.icon->toStdString(), look_.icon_colour.value_or(text), icon_px);
        painter.drawPixmap(QPointF((width() - icon_px) / 2.0, (box.height() - icon_px) / 2.0),
                           icon);
        return;
    }
    const qreal start = label_start();
    qreal x = start;
    if (look_.shows_icon && spec_.icon) {
        const QPixmap icon =
            icon_pixmap(spec_.icon->toStdString(), look_.icon_colour.value_or(text), icon_px);
        painter.drawPixmap(QPointF(x, (box.height() - icon_px) / 2.0), icon);
        x += icon_px + rem_px(0.25);
    }
    painter.setFont(font);
    painter.setPen(text);
    painter.drawText(QRectF(x, 0, width() - x, box.height()), Qt::AlignVCenter | Qt::AlignLeft,
                     shown_label());
}

// For example, with 6 px of padding, 60 px of content in a 100 px option starts at 20; 80 px of
// content in a 60 px option would start at -10, so the padding wins.
qreal SegmentButton::label_start() const {
    const QFontMetrics metrics(option_font(font(), look_.font_weight));
    int content = metrics.horizontalAdvance(spec_.label);
    if (look_.shows_icon) content += rem_px(0.75) + rem_px(0.25);
    // Centred when it fits; else from the padding, cut at its end, so its start always shows.
    return std::max<qreal>(rem_px(0.375), (width() - content) / 2.0);
}

// The step past the icon must match the one in paintEvent(), or the label would be cut for a
// different room than it is drawn in.
QString SegmentButton::shown_label() const {
    if (folded()) return {};
    const QFontMetrics metrics(option_font(font(), look_.font_weight));
    qreal x = label_start();
    if (look_.shows_icon && spec_.icon) x += rem_px(0.75) + rem_px(0.25);
    // Rounded up: a centred label starts at a half pixel, and a room cut down to whole pixels
    // would then cut a label that fits it.
    return metrics.elidedText(spec_.label, Qt::ElideRight,
                              static_cast<int>(std::ceil(width() - x - rem_px(0.375))));
}

// Nothing after the call touches a member, since the handler may have deleted this button.
void SegmentButton::choose() {
    if (!on_click_) return;
    auto click = on_click_;  // the handler may build the strip again
    click();
}

// The strip decides what a key does; the option only finds its own position. A button dropped by
// build_specs() stays a child of the strip until it is deleted but is no longer listed, so the
// search yields count() and the key goes to the base class.
void SegmentButton::keyPressEvent(QKeyEvent* event) {
    auto* strip = qobject_cast<SegmentedStrip*>(parentWidget());
    const int index =
        strip ? static_cast<int>(std::find(strip->buttons_.begin(), strip->buttons_.end(), this) -
                                 strip->buttons_.begin())
              : -1;
    if (strip && index < strip->count() && strip->key(index, *event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SegmentButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void SegmentButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

// Qt sends the release to the widget that was pressed, so the position test lets the user cancel
// by dragging off the option before letting go.
void SegmentButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        on_click_) {
        choose();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

SegmentedStrip::SegmentedStrip(QWidget* parent) : QFrame(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3);  // 2 px padding inside a 1 px border
    row->setSpacing(0);
    // The selector in restyle() matches this property, which keeps the border and background off
    // other frames.
    setProperty("segmented_strip", true);
    // Each look holds colours already resolved, so every option is applied again from its stored
    // spec. The width is fitted last, as it is measured from the current font and rem size.
    connect(&Theme::global(), &Theme::changed, this, [this] {
        restyle();
        for (std::size_t i = 0; i < buttons_.size(); ++i)
            buttons_[i]->apply(specs_[i], compact_, click_of(i));
        fit_fixed_width();
    });
    restyle();
}

// Binds the position only and reads on_click_ at the time of the click, so it reaches the handler
// of the latest build.
std::function<void()> SegmentedStrip::click_of(std::size_t index) {
    return [this, index] {
        // The handler may build the strip again, which replaces the handler being run.
        auto click = on_click_;
        if (click) click(index);
    };
}

void SegmentedStrip::restyle() {
    const Theme& theme = Theme::global();
    // HexArgb keeps the alpha of the theme's colours, which a plain RGB name would drop.
    setStyleSheet(
        QStringLiteral("QFrame[segmented_strip=\"true\"]{background:%1;border:%2px solid %3;"
                       "border-radius:%4px;}")
            .arg(theme.color("tab_bar.segmented.background").name(QColor::HexArgb))
            .arg(kBorder)
            .arg(theme.color("border").name(QColor::HexArgb))
            .arg(theme.radius()));
}

// Fits the buttons to the new specs instead of starting afresh: going from three options to two
// drops the last button and applies new specs to the first two, which keep their hover state.
// specs_ and buttons_ have equal length again once the two loops are done, and the indexing
// elsewhere relies on that.
void SegmentedStrip::build_specs(const QString& id, std::vector<SegmentSpec> specs, bool compact,
                                 std::function<void(std::size_t)> on_click) {
    setObjectName(id);
    compact_ = compact;
    specs_ = std::move(specs);
    on_click_ = std::move(on_click);
    fit_size_policy();
    while (buttons_.size() > specs_.size()) {
        // Later: the strip may be built again from inside a click on that very option.
        buttons_.back()->hide();
        // Hidden first, because the object lives on until the event loop deletes it and would
        // otherwise keep its place in the row.
        buttons_.back()->deleteLater();
        buttons_.pop_back();
    }
    const bool added = buttons_.size() < specs_.size();
    while (buttons_.size() < specs_.size()) {
        auto* button = new SegmentButton(this);
        layout()->addWidget(button);
        buttons_.push_back(button);
    }
    if (added) place_in_tab_order();
    for (std::size_t i = 0; i < specs_.size(); ++i) {
        buttons_[i]->setObjectName(QStringLiteral("%1-%2").arg(id).arg(i));
        // Must precede apply(), which reads the flag through can_fold() when it picks the size
        // policy and tooltip.
        buttons_[i]->set_may_fold(folds_when_short_);
        buttons_[i]->apply(specs_[i], compact_, click_of(i));
    }
    set_tab_stop();
    fit_fixed_width();
}

// May be called before the first build: there are no buttons to visit then, and build_specs()
// passes the stored flag on.
void SegmentedStrip::set_folds_when_short(bool folds) {
    folds_when_short_ = folds;
    fit_size_policy();
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        buttons_[i]->set_may_fold(folds);
        buttons_[i]->apply(specs_[i], compact_, click_of(i));
    }
    updateGeometry();
}

void SegmentedStrip::fit_size_policy() {
    // Compact strips keep their content width in a column, or less where they fold.
    setSizePolicy(!compact_           ? QSizePolicy::Preferred
                  : folds_when_short_ ? QSizePolicy::Maximum
                                      : QSizePolicy::Fixed,
                  QSizePolicy::Fixed);
}

void SegmentedStrip::place_in_tab_order() {
    // Options made after the widgets that follow the strip would come after them in the window's
    // Tab order; they go right after the strip. Qt orders only widgets that take the focus, so
    // each takes it here, until set_tab_stop() says which one keeps it.
    const Qt::FocusPolicy own = focusPolicy();
    // The strip needs a focus policy as well, as it is the first link: the calls chain strip,
    // option 0, option 1 and so on. Its own policy is put back at the end.
    setFocusPolicy(Qt::TabFocus);
    QWidget* previous = this;
    for (auto* button : buttons_) {
        button->setFocusPolicy(Qt::TabFocus);
        QWidget::setTabOrder(previous, button);
        previous = button;
    }
    setFocusPolicy(own);
}

// A chosen option that is disabled is passed over: with the first of three chosen but disabled and
// the others enabled, the result is 1.
int SegmentedStrip::tab_stop() const {
    const auto chosen = std::find_if(specs_.begin(), specs_.end(), [](const SegmentSpec& spec) {
        return spec.chosen && enabled(spec);
    });
    const auto stop =
        chosen != specs_.end() ? chosen : std::find_if(specs_.begin(), specs_.end(), enabled);
    return stop == specs_.end() ? -1 : static_cast<int>(stop - specs_.begin());
}

void SegmentedStrip::set_tab_stop() {
    // One stop for the whole strip, as a group of radio buttons; a click leaves the focus where
    // it was. The focus moves on before the option that held it stops taking it.
    const int stop = tab_stop();
    // Asked before any policy changes. The focus is moved only if it was already inside the strip,
    // so a rebuild does not pull it away from another widget.
    const bool had_keys =
        std::any_of(buttons_.begin(), buttons_.end(), [](QWidget* b) { return b->hasFocus(); });
    if (stop >= 0) buttons_[static_cast<std::size_t>(stop)]->setFocusPolicy(Qt::TabFocus);
    if (had_keys && stop >= 0)
        buttons_[static_cast<std::size_t>(stop)]->setFocus(Qt::OtherFocusReason);
    // When no option is enabled, `stop` is -1 and this takes the focus policy from every option,
    // so Tab passes over them all.
    for (int i = 0; i < count(); ++i)
        if (i != stop) buttons_[static_cast<std::size_t>(i)]->setFocusPolicy(Qt::NoFocus);
}

// Returns true for a key it handles even if no option could be chosen, so an arrow pressed here
// does not go on to the parent.
bool SegmentedStrip::key(int from, const QKeyEvent& event) {
    // Qt sets the keypad flag on keypad keys, and with it kept their arrows and Enter would be
    // refused. Keys held with Shift, Ctrl or Alt are left to others.
    const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::NoModifier || count() == 0) return false;
    const int last = count() - 1;
    // The next enabled option from `start` in `step`, round the ends.
    const auto next = [this, last](int start, int step) {
        // Adding the count before the remainder keeps the index from going negative: of three
        // options, one step back from 0 gives (0 - 1 + 3) % 3 = 2. The last round lands on `start`
        // itself, so a sole enabled option finds itself, and -1 means none is enabled.
        for (int n = 0, i = start; n <= last; ++n) {
            i = (i + step + last + 1) % (last + 1);
            if (enabled(specs_[static_cast<std::size_t>(i)])) return i;
        }
        return -1;
    };
    // Left and Right follow the screen, so they swap in a right-to-left layout; Up and Down follow
    // the order of the list.
    const bool reversed = layoutDirection() == Qt::RightToLeft;
    int target = -1;
    switch (event.key()) {
        case Qt::Key_Left:
            target = next(from, reversed ? 1 : -1);
            break;
        case Qt::Key_Right:
            target = next(from, reversed ? -1 : 1);
            break;
        case Qt::Key_Up:
            target = next(from, -1);
            break;
        case Qt::Key_Down:
            target = next(from, 1);
            break;
        case Qt::Key_Home:
            // Starting at the last option and stepping forward wraps to index 0 first, which finds
            // the first enabled option. End does the reverse from index 0.
            target = next(last, 1);
            break;
        case Qt::Key_End:
            target = next(0, -1);
            break;
        case Qt::Key_Space:
            // Swallowed, so holding Space down chooses once.
            if (event.isAutoRepeat()) return true;
            target = from;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // On the chosen option there is nothing to choose: the window's default button runs.
            if (specs_[static_cast<std::size_t>(from)].chosen) return false;
            target = from;
            break;
        default:
            return false;
    }
    // The arrows, Home and End have already skipped disabled options; the test is for Space and
    // Enter, whose target is the option that got the key.
    if (target >= 0 && enabled(specs_[static_cast<std::size_t>(target)])) choose_by_key(target);
    return true;
}

void SegmentedStrip::choose_by_key(int index) {
    auto* button = buttons_[static_cast<std::size_t>(index)];
    // The keys follow the choice at once, also while the owner has yet to build the strip again.
    if (!specs_[static_cast<std::size_t>(index)].chosen) button->setFocus(Qt::OtherFocusReason);
    button->choose();  // may delete this strip
}

void SegmentedStrip::set_fixed_rem_width(double rem) {
    fixed_rem_ = rem;
    fit_fixed_width();
}

// Sets a wish and a floor: if `rem` comes to 300 px and the options need 220 px, sizeHint() asks
// for 300 and the minimum width stays at 220. A fixed width, where set, overrides the floor.
void SegmentedStrip::set_preferred_rem_width(double rem) {
    preferred_rem_ = rem;
    reads_whole_ = true;
    fit_fixed_width();
}

QSize SegmentedStrip::sizeHint() const {
    QSize size = QFrame::sizeHint();
    if (preferred_rem_) size.setWidth(std::max(rem_px(*preferred_rem_), whole_width()));
    return size;
}

void SegmentedStrip::set_reads_whole(bool whole) {
    reads_whole_ = whole;
    // Lifts the minimum left by an earlier fit. With a fixed width the minimum is part of that
    // width and has to stay.
    if (!whole && !fixed_rem_) setMinimumWidth(0);
    fit_fixed_width();
}

// Has to run after any change of labels, font or rem size, since whole_width() is measured afresh
// here and not tracked.
void SegmentedStrip::fit_fixed_width() {
    if (fixed_rem_)
        setFixedWidth(std::max(rem_px(*fixed_rem_), whole_width()));
    else if (reads_whole_)
        setMinimumWidth(whole_width());
    updateGeometry();
}

int SegmentedStrip::whole_width() const {
    // Measured at the chosen option's weight, the widest any option is drawn in.
    const QFontMetrics metrics(option_font(font(), 500));
    int share = 0;
    for (const auto& spec : specs_) {
        // The icon is counted even on options that hide it while unchosen, so the width does not
        // jump as the choice moves.
        int need = metrics.horizontalAdvance(spec.label) + 2 * rem_px(0.375);
        if (spec.icon) need += rem_px(0.75) + rem_px(0.25);
        share = std::max(share, need);
    }
    // The shares of the width left inside the margins differ by a pixel at most.
    const QMargins margins = layout()->contentsMargins();
    const int count = static_cast<int>(specs_.size());
    // For example, three options whose widest needs 80 px give 3 * 81 + 3 + 3 + 2 = 251 px.
    return count * (share + 1) + margins.left() + margins.right() + 2 * kBorder;
}

}  // namespace velmo::ui::kit
