/*
 * Shows a workspace's menus, search view and write mode in its title row and keeps them in step
 * with window state. Each widget stores its state in members and has one private method that turns
 * them into what is seen: apply() for the two slots, rebuild() for the badge. Constructors and
 * setters store first, then run that method. A theme change runs it again for the search slot and
 * the badge, a language change for the menu slot and the badge. The badge's outline is drawn apart
 * from this, in paintEvent(), beneath its child widgets.
 */
#include "ui/title_bar/workspace_title.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <utility>

#include "ui/app_menu/menu_bar.h"
#include "ui/kit/button.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/text_color_sheet.h"
#include "ui/kit/theme.h"

namespace velmo::ui::title_bar {
namespace {

using kit::q;

constexpr int kBadgeHeightPx = 24;
constexpr int kBadgeDotPx = 6;

}  // namespace

// Needs a real menu bar, since it is reparented and laid out here without a test; render_menu()
// makes that test. The bar and the button both stay in the layout for good, and apply() shows one
// of them.
MenuSlot::MenuSlot(bool collapsed, QMenuBar* menu_bar, QWidget* focus_handle, QWidget* parent)
    : QWidget(parent), collapsed_(collapsed), menu_bar_(menu_bar), focus_handle_(focus_handle) {
    setObjectName("title-menu-slot");
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    menu_bar->setParent(this);
    layout->addWidget(menu_bar);

    // The same look as the workspace's other title-row tool buttons.
    button_ = new kit::Button(kit::ButtonStyle::Ghost, {}, this);
    button_->setObjectName("title-menu");
    button_->set_compact(true);
    button_->set_icon_path("icons/menu.svg");
    button_->setToolTip(kit::tr("title_bar.menu"));
    layout->addWidget(button_);
    connect(button_, &QPushButton::clicked, this, [this] { open_menu(); });
    apply();
}

void MenuSlot::set_collapsed(bool collapsed) {
    if (collapsed == collapsed_) return;
    collapsed_ = collapsed;
    apply();
}

void MenuSlot::apply() {
    // The bar is held by a QPointer, so it may be destroyed elsewhere while the slot lives on; the
    // button belongs to the slot and needs no test.
    if (menu_bar_) menu_bar_->setVisible(!collapsed_);
    button_->setVisible(collapsed_);
    button_->setToolTip(kit::tr("title_bar.menu"));
}

void MenuSlot::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) apply();
}

// addMenu() does not take ownership of a menu, so the popup borrows the bar's own menus and they
// survive when it is deleted. Bar entries without a menu are skipped, and with the bar gone the
// popup is empty.
QMenu* MenuSlot::build_popup(QWidget* parent) const {
    auto* popup = new QMenu(parent);
    popup->setObjectName("title-menu-popup");
    if (!menu_bar_) return popup;
    // The application menus as the bar holds them, in order; their items dispatch from the focus.
    if (auto* app_menus = qobject_cast<app_menu::AppMenuBar*>(menu_bar_.data()))
        app_menus->build_drop_downs();
    for (QAction* entry : menu_bar_->actions())
        if (auto* menu = entry->menu<QMenu*>()) popup->addMenu(menu);
    return popup;
}

void MenuSlot::open_menu() {
    if (popup_) popup_->close();
    // The focus has to move before the popup opens, because its items act on whatever holds the
    // focus.
    if (focus_handle_) focus_handle_->setFocus(Qt::PopupFocusReason);
    QMenu* popup = build_popup(this);
    // A new popup is built for each click and deletes itself on closing; popup_ is a QPointer and
    // turns null by itself then.
    popup->setAttribute(Qt::WA_DeleteOnClose, true);
    popup_ = popup;
    // Opens with its top left corner at the button's lower left one. popup() returns at once
    // instead of waiting for a choice.
    popup->popup(button_->mapToGlobal(QPoint(0, button_->height())));
}

MenuSlot* render_menu(bool collapsed, QMenuBar* menu_bar, QWidget* focus_handle, QWidget* parent) {
    if (!menu_bar) return nullptr;
    return new MenuSlot(collapsed, menu_bar, focus_handle, parent);
}

SearchSlot::SearchSlot(bool narrow, QWidget* view, QWidget* parent)
    : QWidget(parent), narrow_(narrow), view_(view) {
    setObjectName("title-search-slot");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (view) {
        view->setParent(this);
        layout->addWidget(view);
    }
    // The maximum width is given in rem, so it is worked out again when the theme changes.
    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] { apply(); });
    apply();
}

void SearchSlot::set_narrow(bool narrow) {
    narrow_ = narrow;
    apply();
}

void SearchSlot::apply() {
    setMinimumWidth(narrow_ ? kSearchSlotNarrowMinPx : kSearchSlotMinPx);
    setMaximumWidth(kit::rem_px(kSearchSlotMaxRem));
}

SearchSlot* search_slot(bool narrow, QWidget* view, QWidget* parent) {
    return new SearchSlot(narrow, view, parent);
}

// The keys and icon paths are views of string literals, so the result can be kept for as long as
// needed. With both flags set the answer is the read-only one.
WriteMode write_mode(bool read_only, bool guarded) {
    if (read_only)
        return {"title_bar.mode.read_only", "title_bar.mode.read_only_tip", "icons/lock.svg"};
    if (guarded)
        return {"title_bar.mode.guarded", "title_bar.mode.guarded_tip", "icons/shield-check.svg"};
    return {"title_bar.mode.read_write", "title_bar.mode.read_write_tip", {}};
}

WriteModeBadge::WriteModeBadge(std::optional<QColor> color, bool read_only, bool guarded,
                               bool compact, QWidget* parent)
    : QWidget(parent) {
    setObjectName("title-mode");
    setFixedHeight(kBadgeHeightPx);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    dot_ = new QWidget(this);
    dot_->setObjectName("title-mode-dot");
    dot_->setFixedSize(kBadgeDotPx, kBadgeDotPx);
    layout->addWidget(dot_);
    // rebuild() uses the layout and dot_, so both are made before anything can call it.
    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] { rebuild(); });
    set_state(color, read_only, guarded, compact);
}

void WriteModeBadge::set_state(std::optional<QColor> color, bool read_only, bool guarded,
                               bool compact) {
    // Owners apply their state on every frame: rebuilding an unchanged badge would replace its
    // children while the previous ones still wait to be shown.
    if (built_ && color_ == color && read_only_ == read_only && guarded_ == guarded &&
        compact_ == compact)
        return;
    // Makes the first call build even when its arguments equal the member defaults: no colour and
    // three times false would otherwise count as unchanged and leave the badge without texts.
    built_ = true;
    color_ = color;
    read_only_ = read_only;
    guarded_ = guarded;
    compact_ = compact;
    rebuild();
}

QColor WriteModeBadge::accent() const {
    return color_.value_or(kit::Theme::global().color("muted.foreground"));
}

// A connection colour is used alike for outline, dot and text. Without one the three differ:
// accent() falls back to a muted tone, the dot to the success colour and the text to the normal
// foreground.
QColor WriteModeBadge::dot_color() const {
    return color_.value_or(kit::Theme::global().color("success.background"));
}

QColor WriteModeBadge::text_color() const {
    return color_.value_or(kit::Theme::global().color("foreground"));
}

void WriteModeBadge::rebuild() {
    mode_ = write_mode(read_only_, guarded_);
    auto* layout = static_cast<QHBoxLayout*>(this->layout());
    layout->setSpacing(kit::rem_px(0.375));
    layout->setContentsMargins(kit::rem_px(0.625), 0, kit::rem_px(0.625), 0);
    // Deleting a child widget also takes it out of the layout. The dot is kept, so what is added
    // below lands after it in the order dot, icon, label. The pointers are cleared because
    // icon_box() and label() report null when the part is not shown.
    delete icon_box_;
    icon_box_ = nullptr;
    delete label_;
    label_ = nullptr;

    // HexArgb keeps the colour's alpha. A radius of 6 / 2 = 3 px turns the 6 px square into a
    // circle.
    dot_->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                            .arg(dot_color().name(QColor::HexArgb))
                            .arg(kBadgeDotPx / 2));
    if (!mode_.icon.empty()) {
        icon_box_ = new QWidget(this);
        icon_box_->setObjectName("title-mode-icon");
        auto* box = new QHBoxLayout(icon_box_);
        box->setContentsMargins(0, 0, 0, 0);
        auto* icon =
            new kit::IconLabel(q(mode_.icon), "foreground",
                               kit::rem_px(kit::icon_size_rem(kit::IconSize::XSmall)), icon_box_);
        // Replaces the "foreground" colour given above, so that the icon matches the label when
        // the connection has its own colour.
        icon->set_color(text_color());
        box->addWidget(icon);
        layout->addWidget(icon_box_);
    }
    if (!compact_) {
        label_ = new QLabel(kit::tr(mode_.label_key), this);
        label_->setObjectName("title-mode-label");
        QFont font = label_->font();
        font.setPixelSize(kit::rem_px(0.75));
        font.setWeight(QFont::Medium);
        kit::set_sheet_and_font(label_,
                                QStringLiteral("color: %1; background: transparent;")
                                    .arg(text_color().name(QColor::HexArgb)),
                                font);
        layout->addWidget(label_);
    }
    // The tooltip stays in compact form too, where it is the only text.
    setToolTip(kit::tr(mode_.tooltip_key));
    adjustSize();
    update();
}

void WriteModeBadge::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A language change that arrives before the first set_state() is passed over; that call builds
    // the texts anyway.
    if (event->type() == QEvent::LanguageChange && built_) rebuild();
}

void WriteModeBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side puts the middle of the 1 px pen on pixel centres, so the
    // outline stays sharp and is not cut off. At the fixed height of 24 px the box is 23 px high
    // and the radius 11.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = box.height() / 2;  // fully rounded
    painter.setPen(QPen(kit::with_opacity(accent(), 0.45), 1));
    painter.setBrush(kit::with_opacity(accent(), 0.1));
    painter.drawRoundedRect(box, radius, radius);
}

WriteModeBadge* render_write_mode(std::optional<QColor> color, bool read_only, bool guarded,
                                  bool compact, QWidget* parent) {
    return new WriteModeBadge(color, read_only, guarded, compact, parent);
}

}  // namespace velmo::ui::title_bar
