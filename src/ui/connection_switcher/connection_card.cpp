/*
 * Shows a connection as a clickable card with its engine tile, status dot, name and status line,
 * and holds the switcher panel in a popover. The state is one ConnectionCard value: apply replaces
 * it, and render writes it into the widgets, restyles, measures the height, stores the width and
 * brings the popover in line. A click does not open the popover directly; it calls the owner's
 * toggle, and the popover follows the open flag of the next applied card. When the popover closes
 * by itself, the same callback tells the owner.
 */
#include "ui/connection_switcher/connection_card.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "lib/i18n.h"
#include "ui/brand/engine_icon.h"
#include "ui/connection_switcher/switcher_panel.h"
#include "ui/kit/card.h"
#include "ui/kit/follow_font.h"
#include "ui/kit/icons.h"
#include "ui/kit/popup_place.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text_color_sheet.h"
#include "ui/kit/theme.h"

namespace velmo::ui::connection_switcher {
namespace {

// The 10 px include the border on both sides, which leaves 6 px of status colour in the middle.
constexpr int kDotPx = 10;
constexpr int kDotBorderPx = 2;
constexpr int kDotOverhangPx = 3;
constexpr double kTileRem = 2;

}  // namespace

// The with_ methods are rvalue-qualified: they change a temporary and move it on, so calls can be
// chained without copying the card. A named card needs std::move, and its result has to be kept
// because the source is moved from.
ConnectionCard ConnectionCard::with_subtitle(std::string text) && {
    subtitle = std::move(text);
    return std::move(*this);
}

ConnectionCard ConnectionCard::with_database(std::optional<std::string> text) && {
    database = std::move(text);
    return std::move(*this);
}

ConnectionCard ConnectionCard::with_latency(std::optional<std::string> text) && {
    latency = std::move(text);
    return std::move(*this);
}

ConnectionCard ConnectionCard::with_switcher(bool is_open, SwitcherPanel* panel, CardWidth width,
                                             ToggleCallback toggle) && {
    open = is_open;
    // Stored as a plain pointer; once the card is shown, sync_popover makes the panel a child of
    // the popover.
    switcher = panel;
    card_width = std::move(width);
    on_toggle = std::move(toggle);
    return std::move(*this);
}

std::optional<std::string> card_mode_label(bool read_only, bool guarded) {
    // Read-only wins when both flags are set; render picks the icon by the same order, so label
    // and icon agree.
    if (read_only) return lib::i18n::translate("connection.connection_switcher.read_only");
    if (guarded) return lib::i18n::translate("connection.connection_switcher.guarded");
    return std::nullopt;
}

std::string card_tooltip(const ConnectionCard& card) {
    std::string text = card.subtitle;
    const auto mode = card_mode_label(card.read_only, card.guarded);
    // The separator appears when both parts have text; with an empty subtitle the mode label
    // stands alone.
    if (mode && !mode->empty()) text += (text.empty() ? "" : " · ") + *mode;
    return text;
}

std::string card_status_text(const ConnectionCard& card) {
    // While connecting or after a failure the database and latency are ignored; only a connected
    // card goes on below the switch.
    switch (card.status) {
        case CardStatus::Connecting:
            return lib::i18n::translate("connection.connection_switcher.connecting");
        case CardStatus::Failed:
            return lib::i18n::translate("connection.connection_switcher.connect_failed");
        case CardStatus::Connected:
            break;
    }
    if (!card.database) return lib::i18n::translate("connection.connection_switcher.connected");
    // The latency is shown together with a database: a card with latency "12 ms" but no database
    // reads just as connected.
    if (!card.latency) return *card.database;
    return *card.database + " · " + *card.latency;
}

std::string_view card_status_color_key(CardStatus status) {
    switch (status) {
        case CardStatus::Connecting:
            return "warning.background";
        case CardStatus::Connected:
            return "success.background";
        case CardStatus::Failed:
            return "danger.background";
    }
    // Reached only by a value outside the three enumerators. Without a default label the compiler
    // can warn when a new status has no case.
    return "warning.background";
}

QColor card_border_color(const ConnectionCard& card) {
    // The card's own colour comes before the open state, so a coloured card keeps its border when
    // it opens.
    if (card.color) return *card.color;
    return kit::Theme::global().color(card.open ? "ring" : "border");
}

ConnectionCardView::ConnectionCardView(ConnectionCard card, QWidget* parent)
    : QWidget(parent), card_(std::move(card)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    button_ = new QPushButton(this);
    button_->setFlat(true);
    button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    // The filter supplies what the view cannot see on its own: the pointer entering and leaving
    // the button, and the button's resizes.
    button_->installEventFilter(this);
    outer->addWidget(button_);
    auto* row = new QHBoxLayout(button_);

    tile_box_ = new QWidget(button_);
    tile_ = brand::engine_icon(card_.kind, kTileRem, tile_box_);
    dot_ = new QWidget(tile_box_);
    dot_->setObjectName("card-status-dot");
    row->addWidget(tile_box_, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    name_row_ = new QHBoxLayout;
    // Both texts end with "…" where the side column is too narrow for them.
    name_ = new kit::ElidedLabel({}, button_);
    name_->setObjectName("card-name");
    // Asks for its whole text where the row has room, and still shrinks to nothing.
    name_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    name_row_->addWidget(name_, 0);
    mode_icon_ = new kit::IconLabel({}, "muted.foreground", 0, button_);
    name_row_->addWidget(mode_icon_);
    name_row_->addStretch(1);
    column->addLayout(name_row_);
    status_ = new kit::ElidedLabel({}, button_);
    status_->setObjectName("card-status");
    status_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    column->addWidget(status_);
    row->addLayout(column, 1);

    chevron_ = new kit::IconLabel("icons/chevrons-up-down.svg", "muted.foreground", 0, button_);
    row->addWidget(chevron_);

    // Clicks on the parts reach the button.
    for (QWidget* part : {tile_box_, static_cast<QWidget*>(tile_), dot_,
                          static_cast<QWidget*>(name_), static_cast<QWidget*>(mode_icon_),
                          static_cast<QWidget*>(status_), static_cast<QWidget*>(chevron_)})
        part->setAttribute(Qt::WA_TransparentForMouseEvents, true);

    connect(button_, &QPushButton::clicked, this, [this] { clicked(); });
    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] { restyle(); });
    // Runs once all child widgets exist, because render touches each of them.
    render();
    // After restyle at a theme change, so the height is measured in the new fonts.
    kit::follow_text_size(this, [this] { fit_parts(); });
}

// The steps depend on each other: the parts get their sizes first, then the cached layout hints
// are dropped, and last the row's height is read. Reading it earlier would give the height of the
// old sizes or fonts.
void ConnectionCardView::fit_parts() {
    auto* row = button_->layout();
    row->setContentsMargins(kit::rem_px(0.625), kit::rem_px(0.5), kit::rem_px(0.625),
                            kit::rem_px(0.5));
    row->setSpacing(kit::rem_px(0.625));
    name_row_->setSpacing(kit::rem_px(0.25));
    mode_icon_->set_size_px(kit::rem_px(kit::icon_size_rem(kit::IconSize::XSmall)));
    chevron_->set_size_px(kit::rem_px(kit::icon_size_rem(kit::IconSize::Small)));
    const int tile_px = tile_->size_px();
    tile_->setGeometry(0, 0, tile_px, tile_px);
    tile_box_->setFixedSize(tile_px + kDotOverhangPx, tile_px + kDotOverhangPx);
    // Puts the dot in the lower right corner of the box. With a 32 px tile the box is 35 px and
    // the dot starts at 25, so it reaches 3 px past the tile.
    dot_->setGeometry(tile_px + kDotOverhangPx - kDotPx, tile_px + kDotOverhangPx - kDotPx, kDotPx,
                      kDotPx);
    // The row's inner layouts keep the height of the old fonts until told.
    for (QLayout* layout : button_->findChildren<QLayout*>()) layout->invalidate();
    // A push button sizes itself by its own text; the card's row is laid out inside it.
    button_->setMinimumHeight(row->sizeHint().height());
    setMinimumHeight(button_->minimumHeight());
}

void ConnectionCardView::apply(ConnectionCard card) {
    card_ = std::move(card);
    render();
}

void ConnectionCardView::render() {
    button_->setObjectName(QString::fromStdString(card_.id));
    tile_->set_kind(card_.kind);
    tile_->set_corner_radius_px(kit::Theme::global().radius());
    dot_->setVisible(card_.status != CardStatus::Connected);
    name_->set_full_text(QString::fromStdString(card_.name));
    mode_icon_->setVisible(card_.read_only || card_.guarded);
    mode_icon_->set_icon(card_.read_only ? "icons/lock.svg" : "icons/shield-check.svg");
    status_->set_full_text(QString::fromStdString(card_status_text(card_)));
    chevron_->setVisible(card_.has_switcher());
    const std::string tooltip = card_tooltip(card_);
    // An open card shows no tooltip; the empty string also clears one set by an earlier render.
    button_->setToolTip(!card_.open && !tooltip.empty() ? QString::fromStdString(tooltip)
                                                        : QString());
    // restyle has to come before fit_parts, since it sets the fonts that decide the height.
    restyle();
    fit_parts();
    store_width();
    sync_popover();
}

void ConnectionCardView::restyle() {
    const auto& theme = kit::Theme::global();
    // Hovering highlights just the cards with a switcher, because a click on the others does
    // nothing.
    const bool active = card_.open || (hover_ && card_.has_switcher());
    button_->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid %1; border-radius: %2px; background: %3; "
                       "color: %4; text-align: left; padding: 0; }")
            .arg(kit::css_color(card_border_color(card_)))
            .arg(theme.radius_lg())
            .arg(active ? kit::theme_css("secondary.active.background")
                        : kit::theme_css("background"),
                 kit::theme_css("foreground")));
    // The border has the card's background colour, which sets the dot apart from the tile beneath
    // it; half of kDotPx as radius makes it round.
    dot_->setStyleSheet(
        QStringLiteral("background: %1; border: %2px solid %3; border-radius: %4px;")
            .arg(kit::theme_css(card_status_color_key(card_.status)))
            .arg(kDotBorderPx)
            .arg(kit::theme_css("background"))
            .arg(kDotPx / 2));
    QFont name_font = name_->font();
    name_font.setPixelSize(kit::rem_px(0.875));
    name_font.setWeight(QFont::DemiBold);
    kit::set_sheet_and_font(name_, QStringLiteral("color: %1;").arg(kit::theme_css("foreground")),
                            name_font);
    QFont status_font = card_.status == CardStatus::Connected ? QFont(theme.mono_font_family())
                                                              : QFont(status_->font().family());
    status_font.setPixelSize(kit::rem_px(0.75));
    kit::set_sheet_and_font(
        status_, QStringLiteral("color: %1;").arg(kit::theme_css("muted.foreground")), status_font);
}

// Creates the popover on first need, swaps in the current panel, and shows, hides or drops the
// popover to match card_. It runs at every render, so a repeated call with an unchanged card has
// to leave an open popover where it is.
void ConnectionCardView::sync_popover() {
    const bool want = card_.has_switcher();
    if (want && !popover_) {
        popover_ = new QFrame(this, Qt::Popup);
        // A press outside closes the popover without reaching the card, so it does not reopen.
        popover_->setAttribute(Qt::WA_NoMouseReplay, true);
        popover_->setFrameShape(QFrame::StyledPanel);
        auto* layout = new QVBoxLayout(popover_);
        layout->setContentsMargins(0, 0, 0, 0);
        popover_->installEventFilter(this);
    }
    if (!popover_) return;
    // Set on each call because an applied card may carry another id.
    popover_->setObjectName(QString::fromStdString(card_.id) + "-popover");
    if (!want) {
        popover_->hide();
        // Deletion waits for the event loop, as this can run inside the popover's own Hide event
        // when the owner applies a new card from the toggle. A panel that is still its child goes
        // with it.
        popover_->deleteLater();
        popover_ = nullptr;
        shown_panel_ = nullptr;
        return;
    }
    SwitcherPanel* panel = card_.switcher;
    if (panel != shown_panel_) {
        if (shown_panel_) popover_->layout()->removeWidget(shown_panel_);
        shown_panel_ = panel;
        if (panel) {
            // Changing the parent hides the panel, so it is shown again; it becomes visible
            // together with the popover.
            panel->setParent(popover_);
            popover_->layout()->addWidget(panel);
            panel->show();
        }
    }
    // An open card without a panel goes to the other branch, so no empty popover appears.
    if (card_.open && panel) {
        if (!popover_->isVisible()) {
            // The size is settled before placing, so that the position is worked out for the final
            // size.
            popover_->adjustSize();
            kit::place_popup(popover_, button_, 4);
            popover_->show();
        }
        // The popover follows the panel's focus target.
        if (QWidget* focus = panel->focus_handle()) popover_->setFocusProxy(focus);
    } else if (popover_->isVisible()) {
        // After a closed card was applied, card_.open is already false, so the Hide event raised
        // here does not call the toggle.
        popover_->hide();
    }
}

void ConnectionCardView::clicked() {
    if (!card_.has_switcher()) return;
    // The copy keeps the function alive while it runs: the owner may call apply from inside it,
    // which replaces card_ and the callback stored there. The next line relies on has_switcher
    // being true only with a callback set, since calling an empty std::function throws.
    const ToggleCallback toggle = card_.on_toggle;
    toggle(!card_.open, window());
}

void ConnectionCardView::store_width() {
    // Writes through card_width when one was given, so the width is readable outside the view. The
    // view's and the button's resizes arrive as separate events, and both lead here.
    if (card_.card_width) *card_.card_width = button_->width();
}

void ConnectionCardView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    store_width();
}

bool ConnectionCardView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == button_) {
        if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
            hover_ = event->type() == QEvent::Enter;
            restyle();
        } else if (event->type() == QEvent::Resize) {
            store_width();
        }
    }
    // The popover closed by itself (a press outside, Escape): the owner closes the switcher.
    if (watched == popover_ && event->type() == QEvent::Hide && card_.open && card_.on_toggle) {
        const ToggleCallback toggle = card_.on_toggle;
        // Cleared before the call, so a further Hide event finds the card closed and the owner is
        // told once per closing.
        card_.open = false;
        toggle(false, window());
    }
    // The filter only observes: button and popover still handle their events themselves.
    return QWidget::eventFilter(watched, event);
}

}  // namespace velmo::ui::connection_switcher
