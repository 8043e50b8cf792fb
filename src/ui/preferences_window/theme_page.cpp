/*
 * Builds the theme page: the mode row, the family cards for light and dark, the font fields and an
 * optional colour panel. Data runs in a circle: a card emits `chosen`, FamilySection stores a new
 * preferences record through its access, and the page's refreshers push the record back into the
 * widgets, building the card lists afresh. Cards therefore keep a fixed copy of their model and
 * never change their own selection. File work is handed to the theme file functions, which get the
 * same access.
 */
#include "ui/preferences_window/theme_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/app_state/preference_setters.h"
#include "ui/appearance/theme_choices.h"
#include "ui/appearance/theme_export.h"
#include "ui/kit/button.h"
#include "ui/kit/flow_layout.h"
#include "ui/kit/icons.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/preferences_window/general_page.h"
#include "ui/preferences_window/theme_mode_row.h"

namespace velmo::ui::preferences_window {
namespace {

// A colour of the family's theme for the mode, else the current theme's.
QColor family_color(const kit::SharedThemeConfig& config, std::string_view key) {
    // Falls through to the current theme in four cases: no config, no such key, a value that is
    // not a string, or a string that does not parse as a colour. The is_string test must come
    // first, because get_ref throws on a value of another type.
    if (config) {
        const auto it = config->colors.find(std::string(key));
        if (it != config->colors.end() && it->is_string())
            if (auto colour = kit::parse_color(it->get_ref<const std::string&>())) return *colour;
    }
    return kit::Theme::global().color(key);
}

}  // namespace

// The size is fixed here, not left to a layout, because family_list reads card->size() straight
// after construction to size the surrounding cell.
FamilyCard::FamilyCard(FamilyCardModel model, bool dark, QWidget* parent)
    : QFrame(parent), model_(std::move(model)), dark_(dark) {
    setObjectName(QString::fromStdString(model_.card_id));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    setToolTip(QString::fromStdString(model_.name));
}

void FamilyCard::paintEvent(QPaintEvent*) {
    // The lookup may answer with a different family when the id is unknown. Comparing ids catches
    // that and leaves the config empty, so the card shows the current theme's colours instead of
    // passing off another family's as its own.
    const auto family = appearance::theme_family_or_default(model_.id);
    const auto config = family->id == model_.id ? appearance::theme_for_mode(*family, dark_)
                                                : kit::SharedThemeConfig{};
    const QColor background = family_color(config, "background");
    const QColor foreground = family_color(config, "foreground");
    const QColor accent = family_color(config, "primary.background");
    const auto& theme = kit::Theme::global();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Keyboard focus shows as a fill behind the whole card; the preview painted next covers its
    // middle.
    if (hasFocus()) painter.fillRect(rect(), theme.color("list.hover.background"));
    // The 3 px margin leaves room for the 2 px outline, which extends 1 px beyond the path. The
    // preview spans y 3 to 71, clear of the name that starts at 76.
    const QRectF preview(3, 3, width() - 6, 68);
    QPainterPath frame;
    frame.addRoundedRect(preview, 8, 8);
    painter.fillPath(frame, background);
    // The frame is drawn on every card, transparent when not chosen, so choosing moves nothing.
    painter.setPen(QPen(model_.selected ? accent : QColor(Qt::transparent), 2));
    painter.drawPath(frame);
    // A card that is not chosen gets a thin border in the current theme's colour, not the family's
    // own.
    if (!model_.selected) {
        painter.setPen(QPen(theme.color("border"), 1));
        painter.drawPath(frame);
    }

    QFont big = font();
    big.setPixelSize(18);
    big.setWeight(QFont::DemiBold);
    painter.setFont(big);
    painter.setPen(foreground);
    // A point given to drawText is the baseline, not the top: "Aa" sits on y 27 and "SELECT" on y
    // 43, above the dots at 53 to 63.
    painter.drawText(QPointF(preview.left() + 10, preview.top() + 24), QStringLiteral("Aa"));
    QFont mono(theme.mono_font_family());
    mono.setPixelSize(10);
    painter.setFont(mono);
    painter.setPen(accent);
    painter.drawText(QPointF(preview.left() + 10, preview.top() + 40), QStringLiteral("SELECT"));
    // Six dots, 10 px wide and 14 px apart: their left edges fall at x 13, 27, 41, 55, 69 and 83,
    // so the row ends at 93.
    const char* dots[] = {
        "primary.background", "chart.1", "chart.2", "chart.3", "chart.4", "chart.5"};
    qreal x = preview.left() + 10;
    painter.setPen(Qt::NoPen);
    for (const char* key : dots) {
        painter.setBrush(family_color(config, key));
        painter.drawEllipse(QRectF(x, preview.top() + 50, 10, 10));
        x += 14;
    }
    QFont name_font = font();
    name_font.setWeight(QFont::DemiBold);
    painter.setFont(name_font);
    painter.setPen(model_.selected ? theme.color("foreground") : theme.color("muted.foreground"));
    // The name is shortened to the same width it is drawn in. fontMetrics() follows the painter's
    // current font, so the bold font must be set before measuring. The tooltip holds the full
    // name.
    painter.drawText(QRectF(4, 76, width() - 8, 24), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(QString::fromStdString(model_.name),
                                                      Qt::ElideRight, width() - 8));
}

// Acts on release, and only inside the card, so dragging off before letting go cancels the click.
void FamilyCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit chosen();
}

// paintEvent reads hasFocus(), so gaining or losing focus needs a repaint.
void FamilyCard::focusInEvent(QFocusEvent* event) {
    QFrame::focusInEvent(event);
    update();
}

void FamilyCard::focusOutEvent(QFocusEvent* event) {
    QFrame::focusOutEvent(event);
    update();
}

// Makes only the lasting parts: the menu button and an empty container. The lists appear with the
// first rebuild(), and the button stays outside the container so that clearing it leaves the menu
// alone.
FamilySection::FamilySection(PreferenceAccess access, ThemeFileHooks hooks, QWidget* parent)
    : QWidget(parent), access_(std::move(access)), hooks_(std::move(hooks)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(10);
    auto* menu_row = new QHBoxLayout();
    menu_row->addStretch(1);
    files_menu_ = new QToolButton();
    files_menu_->setObjectName(QStringLiteral("theme-files-menu"));
    files_menu_->setIcon(kit::asset_icon(QStringLiteral("icons/ellipsis.svg")));
    files_menu_->setToolTip(kit::tr("prefs.theme.files_menu"));
    files_menu_->setAutoRaise(true);
    files_menu_->setPopupMode(QToolButton::InstantPopup);
    // The ellipsis already says it opens a menu; Qt's small arrow would sit over its corner.
    files_menu_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    // setMenu does not take ownership, so the button is made the menu's parent to have it deleted
    // along with it.
    auto* menu = new QMenu(files_menu_);
    menu->addAction(kit::tr("prefs.theme.import"), this, [this] { import_theme(); });
    menu->addAction(kit::tr("prefs.theme.export"), this, [this] { export_theme(); });
    files_menu_->setMenu(menu);
    menu_row->addWidget(files_menu_);
    layout->addLayout(menu_row);
    lists_ = new QWidget();
    // Constructing the layout with a widget installs it there, which is why no pointer is kept and
    // later code asks lists_->layout().
    new QVBoxLayout(lists_);
    lists_->layout()->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lists_);
}

// The qualified name is needed because this member hides the free function. Passing window() ties
// the toasts to the top-level window rather than to this section.
void FamilySection::import_theme(const std::function<void()>& done) {
    preferences_window::import_theme(window(), access_, hooks_, done);
}

void FamilySection::export_theme() {
    appearance::export_current_theme(this, access_.current());
}

// Visibility is asked relative to lists_, so the cards are found even while the page itself is not
// on screen.
std::vector<FamilyCard*> FamilySection::cards() const {
    std::vector<FamilyCard*> out;
    for (auto* card : lists_->findChildren<FamilyCard*>())
        if (card->isVisibleTo(lists_)) out.push_back(card);  // not those of a list being replaced
    return out;
}

// Builds one mode's list from scratch: heading, badge and cards. Both modes' lists are shown
// whatever mode is active, so a family can be picked for the other mode in advance.
QWidget* FamilySection::family_list(const Preferences& preferences, bool dark) {
    auto* list = new QWidget();
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* heading_row = new QHBoxLayout();
    auto* heading =
        new QLabel(kit::tr(dark ? "prefs.theme.dark_group" : "prefs.theme.light_group"));
    QFont font = heading->font();
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    heading_row->addWidget(heading);
    // Only the list of the mode on screen gets the badge: under a dark theme the call with dark =
    // true adds it and the other does not.
    if (kit::Theme::global().is_dark() == dark) {
        auto* badge = new QLabel(kit::tr("prefs.theme.current"));
        badge->setObjectName(
            QString::fromStdString("theme-current-" + std::string(mode_word(dark))));
        // The colours are written into the style sheet as text, so the badge takes new ones only
        // when the list is built again.
        badge->setStyleSheet(
            QStringLiteral("color: %1; background: %2; border-radius: 4px; "
                           "padding: 1px 6px;")
                .arg(kit::theme_css("primary.foreground"), kit::theme_css("primary.background")));
        heading_row->addWidget(badge);
    }
    heading_row->addStretch(1);
    layout->addLayout(heading_row);

    // The cards wrap onto further lines when the page is narrow.
    auto* cards = new QWidget();
    auto* flow = new kit::FlowLayout(cards, 10);
    // Each mode remembers its own family, so the same family can be marked in one list and not in
    // the other.
    const std::string& chosen = dark ? preferences.theme_dark : preferences.theme_light;
    for (const auto& model : family_cards(appearance::families(), chosen, dark)) {
        // The cell holds the card and the delete button as siblings. As the button is not a child
        // of the card, a click on it does not reach the card and choose the family. The cell has
        // no layout to give it a size, so it takes the card's.
        auto* cell = new QWidget();
        auto* card = new FamilyCard(model, dark, cell);
        cell->setFixedSize(card->size());
        // The id and selection are copied because `model` ends with the loop step. The selection
        // is the one at build time, which stays right because a new record leads to new cards.
        connect(card, &FamilyCard::chosen, this,
                [this, id = model.id, dark, selected = model.selected] {
                    if (selected) return;  // the chosen card changes nothing
                    access_.update(appearance::set_mode_theme(access_.current(), dark, id));
                });
        // Only families whose model carries a delete id get the button.
        if (!model.delete_id.empty()) {
            auto* remove = new QToolButton(cell);
            remove->setObjectName(QString::fromStdString(model.delete_id));
            remove->setIcon(kit::asset_icon(QStringLiteral("icons/delete.svg")));
            remove->setToolTip(kit::tr("prefs.theme.delete_family"));
            remove->setAutoRaise(true);
            remove->setFixedSize(22, 22);
            // The button is 22 px wide and starts 28 px from the card's right edge, leaving a 6 px
            // gap.
            remove->move(card->width() - 28, 8);
            connect(remove, &QToolButton::clicked, this, [this, id = model.id, name = model.name] {
                confirm_delete_family(window(), access_, hooks_, id, name);
            });
        }
        flow->addWidget(cell);
    }
    layout->addWidget(cards);
    return list;
}

// Replaces both lists, light first, instead of updating cards in place. Replaced cards may linger
// for a moment, so code that needs the present ones should go through cards(). The menu button is
// not part of the lists, so its icon is renewed separately.
void FamilySection::rebuild(const Preferences& preferences) {
    files_menu_->setIcon(kit::asset_icon(QStringLiteral("icons/ellipsis.svg")));
    auto* layout = lists_->layout();
    clear_layout(layout);
    layout->addWidget(family_list(preferences, false));
    layout->addWidget(family_list(preferences, true));
}

// Each section adds its widgets, then a refresher that shows a new record and, where offered, a
// default that resets it. The order of the groups here is their order on the page.
SettingsPage* make_theme_page(PreferenceAccess access,
                              const std::vector<std::pair<std::string, std::string>>& editor_fonts,
                              QWidget* colors_panel, ThemeFileHooks hooks) {
    // `access` is moved into the page, so everything below reads and writes preferences through
    // `page`.
    auto* page = new SettingsPage(std::move(access), kit::tr("prefs.theme.description"));
    auto* appearance_group = page->add_group(kit::tr("prefs.theme.appearance"));
    auto* mode = new ThemeModeRow(page->current().theme, [page](app_state::ThemePreference chosen) {
        page->update(app_state::with_theme_mode(page->current(), chosen));
    });
    appearance_group->add_widget(mode);
    page->add_refresher([mode](const Preferences& p) {
        // set_current builds the strip's buttons anew, so it is skipped when some other preference
        // changed.
        if (mode->current() != p.theme) mode->set_current(p.theme);
    });
    page->add_default(app_state::theme_mode_reset_offered, [](Preferences p) {
        return app_state::with_theme_mode(std::move(p), app_state::ThemePreference::System);
    });
    // The section gets the page's own access, so choices made on cards and by file tasks ending
    // later go through the page like any other edit.
    auto* families = new FamilySection(page->refreshing_access(), std::move(hooks));
    families->setObjectName(QStringLiteral("theme-families"));
    appearance_group->add_widget(families);
    page->add_refresher([families](const Preferences& p) { families->rebuild(p); });
    page->add_default(app_state::theme_families_reset_offered,
                      app_state::with_default_theme_families);

    auto* fonts =
        page->add_group(kit::tr("prefs.theme.fonts"), kit::tr("prefs.theme.fonts_description"));
    fonts->add_item(kit::tr("prefs.general.ui_font_size"),
                    kit::tr("prefs.general.ui_font_size_description"),
                    page->number_field(
                        QStringLiteral("prefs-ui-font-size"), 12, 20,
                        [](const Preferences& p) { return double(p.ui_font_size); },
                        app_state::with_ui_font_size));
    // The setter returns an optional; this one always holds a value, so no chosen font is turned
    // down here.
    fonts->add_item(kit::tr("prefs.theme.editor_font"),
                    kit::tr("prefs.theme.editor_font_description"),
                    page->select_field(
                        QStringLiteral("prefs-editor-font"), select_options(editor_fonts),
                        app_state::editor_font_text, [](Preferences p, const std::string& value) {
                            return std::optional(app_state::with_editor_font(std::move(p), value));
                        }));
    // The editor's range starts at 10, lower than the 12 of the interface font; both end at 20.
    fonts->add_item(kit::tr("prefs.theme.editor_font_size"), {},
                    page->number_field(
                        QStringLiteral("prefs-editor-font-size"), 10, 20,
                        [](const Preferences& p) { return double(p.mono_font_size); },
                        app_state::with_mono_font_size));
    // Without a panel the whole group is left out, so no empty heading remains.
    if (colors_panel) {
        auto* colors = page->add_group(kit::tr("prefs.theme.colors_group"));
        colors->add_widget(colors_panel);
    }
    // Must follow the registrations above: this first refresh runs the refreshers, and the family
    // lists are empty until then.
    page->refresh();
    return page;
}

}  // namespace velmo::ui::preferences_window
