/*
 * Turns a description of staged changes into a floating bar and its button clicks into the
 * description's handlers. The free functions start a PendingBar with translated texts, the
 * rvalue-qualified steps add handlers and states to it, and show_bar moves the result into the
 * widget's shown_. The button slots, the keymap slot and show_tooltips read shown_ at the time
 * they run, so connections made once in the constructor serve each later description. Colours and
 * sizes take a separate path: restyle sets them at construction and again on each theme change,
 * without touching the texts.
 */
#include "ui/content/editing/pending_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <algorithm>

#include "lib/i18n.h"
#include "ui/kit/button.h"
#include "ui/kit/panel_motion.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/text_color_sheet.h"
#include "ui/kit/theme.h"
#include "ui/shortcuts/installation.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::content::editing {

namespace {

using lib::i18n::t;

// Looks the key label up at each call and adds it in parentheses: "Commit" and a label "Ctrl+S"
// give "Commit (Ctrl+S)". The result is fixed text, so a tooltip made from it has to be built
// again when a binding changes.
std::string with_key(const std::string& text, std::string_view command) {
    return text + " (" + kit::to_utf8(shortcuts::shortcut_label(command)) + ")";
}

// A count of 1 takes the text `one`; 0, 2 and above take `other`. Summary and button label are
// translated here, while the tip stays a key so that the tooltip can be rebuilt later with the
// binding of that moment. The handlers start empty, which leaves all three buttons hidden until
// the with_ steps fill them.
PendingBar summary_bar(std::string id_prefix, std::size_t count, std::string_view one,
                       std::string_view other, std::string_view label, std::string_view tip) {
    PendingBar bar;
    bar.summary = t(count == 1 ? one : other, {{"n", count}});
    bar.primary_label = t(label);
    bar.primary_tip_key = std::string(tip);
    bar.id_prefix = std::move(id_prefix);
    return bar;
}

using kit::q;

// The popover surface the bar sits on: it floats over the owner's rows, so it is opaque and
// casts a soft shadow. The surface is inside the appear motion so that it fades with its buttons.
class BarBody : public QWidget {
  public:
    static constexpr int kShadow = 4;  // room around the surface for its shadow

    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto& theme = kit::Theme::global();
        const double radius = theme.radius_lg();
        // The surface sits 1 px above the middle of the widget to leave room for a shadow that
        // falls downwards. With kShadow 4 the insets are 4 left, 3 top, 4 right and 5 bottom; the
        // widest ring below, moved 1 px down and grown by 4, then ends exactly at the widget's
        // edges and is not clipped.
        const QRectF surface =
            QRectF(rect()).adjusted(kShadow, kShadow - 1, -kShadow, -kShadow - 1);
        painter.setPen(Qt::NoPen);
        // Rings go from widest to narrowest and overlap, so the shade builds up towards the
        // surface. In a light theme their alpha runs from 0.12 / 5 = 0.024 at i = 4 to 0.12 / 2 =
        // 0.06 at i = 1.
        for (int i = kShadow; i >= 1; --i) {
            QColor shadow(0, 0, 0);
            shadow.setAlphaF(static_cast<float>((theme.is_dark() ? 0.35 : 0.12) / (i + 1)));
            painter.setBrush(shadow);
            painter.drawRoundedRect(surface.translated(0, 1).adjusted(-i, -i, i, i), radius + i,
                                    radius + i);
        }
        // Painted last, so that it covers the middle of the rings and leaves their rims as the
        // shadow.
        painter.setBrush(theme.color("popover.background"));
        painter.drawRoundedRect(surface, radius, radius);
    }
};

// The warning-coloured dot before the count.
class Dot : public QWidget {
  public:
    explicit Dot(QWidget* parent) : QWidget(parent) {}
    // The size policy is Fixed, so this hint is the dot's size. It follows the rem, and the layout
    // asks for it again after restyle calls updateGeometry.
    QSize sizeHint() const override {
        const int side = kit::rem_px(0.375);
        return {side, side};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kit::Theme::global().color("warning.background"));
        // Keeps the dot round and centred whatever box it is given: in 8 by 6 the side is 6 and
        // the circle starts at x = 1, y = 0.
        const int side = std::min(width(), height());
        painter.drawEllipse(QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side));
    }
};

// The button starts without text, which show_bar sets on each call, and belongs to `parent`.
kit::Button* bar_button(kit::ButtonStyle style, QWidget* parent) {
    auto* button = new kit::Button(style, QString(), parent);
    button->set_size(kit::ButtonSize::Small);
    button->set_compact(true);
    return button;
}

}  // namespace

// Passing false clears an earlier busy text and drops `text`. With true even an empty text counts
// as busy, since show_bar tests whether a value is present. Like the other steps it needs an
// rvalue and returns it by move, so a chain such as uncommitted_summary(id, 2).busy(false, "")
// moves one description along.
PendingBar PendingBar::busy(bool flag, std::string text) && {
    busy_text = flag ? std::optional(std::move(text)) : std::nullopt;
    return std::move(*this);
}
PendingBar PendingBar::with_summary(std::string text) && {
    summary = std::move(text);
    return std::move(*this);
}
// A reason both disables the primary button and takes the place of its tooltip; nullopt leaves the
// button usable unless the bar is busy.
PendingBar PendingBar::with_disabled_reason(std::optional<std::string> reason) && {
    disabled_reason = std::move(reason);
    return std::move(*this);
}
// The handler also decides visibility: show_bar hides a button whose handler is empty. The same
// holds for discard and commit.
PendingBar PendingBar::with_preview(BarHandler handler) && {
    on_preview = std::move(handler);
    return std::move(*this);
}
PendingBar PendingBar::with_discard(BarHandler handler) && {
    on_discard = std::move(handler);
    return std::move(*this);
}
PendingBar PendingBar::with_commit(BarHandler handler) && {
    on_commit = std::move(handler);
    return std::move(*this);
}

std::string PendingBar::primary_tooltip() const {
    return with_key(t(primary_tip_key), "data.commit");
}

PendingBar uncommitted_summary(std::string id_prefix, std::size_t count) {
    return summary_bar(std::move(id_prefix), count, "table.pending.uncommitted_one",
                       "table.pending.uncommitted_other", "table.pending.commit",
                       "table.pending.commit_tip");
}

PendingBar not_run_summary(std::string id_prefix, std::size_t count) {
    return summary_bar(std::move(id_prefix), count, "table.pending.not_run_one",
                       "table.pending.not_run_other", "table.pending.run", "table.pending.run_tip");
}

std::string discard_tooltip() {
    return with_key(t("table.pending.discard_tip"), "data.discard");
}

// Nests the widgets as this, then appear_, then body_, which holds the dot and summary, the
// divider and the three buttons. The texts are left to show_bar, the measures and colours to
// restyle.
PendingBarWidget::PendingBarWidget(QWidget* parent) : QWidget(parent) {
    body_ = new BarBody(this);
    body_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(body_);
    auto* group = group_ = new QHBoxLayout;
    dot_ = new Dot(body_);
    dot_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    group->addWidget(dot_, 0, Qt::AlignVCenter);
    summary_ = new QLabel(body_);
    group->addWidget(summary_, 0, Qt::AlignVCenter);
    layout->addLayout(group);
    // A 1 px divider needs space on both sides that differs from the row's spacing, so it sits in
    // a holder whose layout margins restyle sets.
    auto* divider_room = new QWidget(body_);
    (new QHBoxLayout(divider_room))->setContentsMargins(0, 0, 0, 0);
    divider_ = new QWidget(divider_room);
    // The style sheet in restyle selects the divider by this name, so the two must stay equal.
    divider_->setObjectName(QStringLiteral("pending-divider"));
    divider_->setAttribute(Qt::WA_StyledBackground, true);
    divider_room->layout()->addWidget(divider_);
    layout->addWidget(divider_room, 0, Qt::AlignVCenter);
    preview_ = bar_button(kit::ButtonStyle::Ghost, body_);
    discard_ = bar_button(kit::ButtonStyle::Ghost, body_);
    primary_ = bar_button(kit::ButtonStyle::Primary, body_);
    // The tooltips name the keys as bound, also after a rebind while the bar is shown.
    connect(&shortcuts::KeymapNotifier::global(), &shortcuts::KeymapNotifier::changed, this,
            [this] {
                // Before the first description and after hiding, shown_ has no tip key to
                // translate, so there is no tooltip to renew.
                if (!shown_.primary_tip_key.empty()) show_tooltips();
            });
    layout->addWidget(preview_, 0, Qt::AlignVCenter);
    layout->addWidget(discard_, 0, Qt::AlignVCenter);
    layout->addWidget(primary_, 0, Qt::AlignVCenter);
    // Has to come after the body's layout, the group, the dot, the summary and the divider exist,
    // because restyle dereferences them all.
    restyle();
    connect(&kit::Theme::global(), &kit::Theme::changed, this, &PendingBarWidget::restyle);
    // This id stands until show_bar replaces it with the prefixed one.
    appear_ = kit::motion::animated(QStringLiteral("pending-appear"),
                                    kit::motion::EnterFrom::Bottom, body_, this);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The bar keeps its natural width, centred in the strip it is given.
    outer->addWidget(appear_, 0, Qt::AlignHCenter);
    connect(preview_, &QPushButton::clicked, this, [this] {
        if (shown_.on_preview) shown_.on_preview();
    });
    connect(discard_, &QPushButton::clicked, this, [this] {
        if (shown_.on_discard) shown_.on_discard();
    });
    connect(primary_, &QPushButton::clicked, this, [this] {
        if (shown_.on_commit) shown_.on_commit();
    });
    // Stays out of sight until show_bar receives a description.
    hide();
}

// Recomputes each measure from the current rem and each colour from the current theme, so it can
// be run any number of times. The shadow's room is added to the body's margins to keep the
// contents on the painted surface: at a 16 px rem the left margin is 12 + 4 and the others 4 + 4.
void PendingBarWidget::restyle() {
    const auto& theme = kit::Theme::global();
    const int shadow = BarBody::kShadow;
    const int pad = kit::rem_px(0.25);
    body_->layout()->setContentsMargins(kit::rem_px(0.75) + shadow, pad + shadow, pad + shadow,
                                        pad + shadow);
    body_->layout()->setSpacing(pad);
    group_->setSpacing(kit::rem_px(0.5));
    group_->setContentsMargins(0, 0, kit::rem_px(0.375), 0);
    QFont font = summary_->font();
    font.setPixelSize(kit::rem_px(0.875));
    kit::set_sheet_and_font(summary_,
                            QStringLiteral("QLabel { color: %1; }")
                                .arg(kit::css_color(theme.color("popover.foreground"))),
                            font);
    dot_->updateGeometry();
    // 1 px by 1 rem, with 0.25 rem on either side.
    divider_->parentWidget()->layout()->setContentsMargins(pad, 0, pad, 0);
    divider_->setFixedSize(1, kit::rem_px(1));
    divider_->setStyleSheet(QStringLiteral("#pending-divider { background: %1; }")
                                .arg(kit::css_color(theme.color("button.background"))));
}

// Called by show_bar and after a key change. A disabled reason is shown as it stands, without a
// key, since the commit it would name cannot be clicked.
void PendingBarWidget::show_tooltips() {
    discard_->setToolTip(q(discard_tooltip()));
    primary_->setToolTip(
        q(shown_.disabled_reason ? *shown_.disabled_reason : shown_.primary_tooltip()));
}

void PendingBarWidget::show_bar(std::optional<PendingBar> bar) {
    if (!bar) {
        // Clearing the description also releases the handlers with whatever they captured, and
        // empties the tip key that the keymap slot tests.
        shown_ = {};
        hide();
        return;
    }
    // Stored first, since the lines below and show_tooltips all read shown_.
    shown_ = std::move(*bar);
    const QString prefix = q(shown_.id_prefix) + QLatin1Char('-');
    setObjectName(prefix + QStringLiteral("pending-bar"));
    preview_->setObjectName(prefix + QStringLiteral("preview-sql"));
    discard_->setObjectName(prefix + QStringLiteral("discard"));
    primary_->setObjectName(prefix + QStringLiteral("primary"));
    appear_->set_id(prefix + QStringLiteral("pending-appear"));
    const bool busy = shown_.busy_text.has_value();
    // While busy, the progress text takes the summary's place and all three buttons are disabled,
    // though they stay visible if they have handlers.
    summary_->setText(q(busy ? *shown_.busy_text : shown_.summary));

    preview_->setText(q(t("table.pending.preview_sql")));
    preview_->setVisible(bool(shown_.on_preview));
    preview_->setEnabled(!busy);

    discard_->setText(q(t("table.pending.discard")));
    discard_->setVisible(bool(shown_.on_discard));
    discard_->setEnabled(!busy);

    primary_->setText(q(shown_.primary_label));
    show_tooltips();
    primary_->setVisible(bool(shown_.on_commit));
    primary_->setEnabled(!busy && !shown_.disabled_reason);
    // The texts just set may change the box's size: the owner places the bar by it at once. The
    // box's layout measures its nested rows again first, or it hands on the size of the text
    // shown before (the count cut to the width "Committing…" took).
    body_->layout()->activate();
    appear_->updateGeometry();
    // The bar floats over sibling widgets, so it is also raised to the top of their stacking order
    // on each call.
    show();
    raise();
}

}  // namespace velmo::ui::content::editing
