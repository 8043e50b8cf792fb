/*
 * Turns the current theme into the application's palette, font and style sheet, and keeps them in
 * step with it. Installing the look refreshes it once directly; after that, theme changes queue a
 * refresh, and a refresh touches Qt only when one of the three values differs. Start-up may defer
 * the sheet: an application-wide event filter then watches for the first event that needs it, ends
 * the sheet-free state, and the refresh that follows sets the full sheet. Deferral has to be
 * started before the look is installed, because it does nothing once the application carries a
 * sheet. Two process-wide flags link these paths: whether the look is installed and whether a
 * refresh is queued.
 */
#include "ui/appearance/application_look.h"

#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <vector>

#include "ui/appearance/application_style.h"
#include "ui/appearance/sheet_free_look.h"
#include "ui/appearance/system_appearance.h"
#include "ui/kit/focus_ring.h"
#include "ui/kit/sheet_state.h"
#include "ui/kit/wheel_guard.h"

namespace velmo::ui::appearance {
namespace {

// Writes a colour in the form a style sheet reads. The short hex form carries no alpha, so a
// translucent colour written that way would turn opaque; it goes out as rgba() instead, with alpha
// as a fraction: an alpha of 128 becomes 128/255, written 0.502.
QString css(const QColor& color) {
    if (color.alpha() == 255) return color.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

// Returned by reference so that callers can set it. It keeps a second install from connecting
// everything twice, and tells the handler of arriving sheets whether there is a look to refresh
// yet.
bool& look_installed() {
    static bool installed = false;
    return installed;
}

// True from the first theme change until the next refresh, whichever path runs that refresh.
// Further changes in between queue nothing.
bool& refresh_pending() {
    static bool pending = false;
    return pending;
}

// Asks for the application's sheet before the first widget it alone styles is polished or shown,
// and before any input, which may open a menu, a popup or a window: the mouse's first move too,
// so that no hover begins without the sheets. A mouse resting where the window opens shows no
// hover under the sheets either.
class SheetArrival : public QObject {
  public:
    // Installed on the application object, so it sees an event before the object it is meant for
    // does; the sheets can therefore be asked for before the widget handles its own polish, show
    // or input.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseMove:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            // Qt sends this ahead of matching a key against shortcuts, and a key taken by a
            // shortcut does not arrive as a KeyPress. Without this case a shortcut could open a
            // window before the sheets were asked for.
            case QEvent::ShortcutOverride:
            case QEvent::KeyPress:
            case QEvent::Wheel:
            case QEvent::ToolTip:
            case QEvent::ContextMenu:
                kit::SheetState::global().need_sheets();
                break;
            case QEvent::Polish:
            case QEvent::Show:
                // Events for objects that are not widgets, such as the native window behind a
                // top-level widget, pass here too; the cast yields null for them and they are
                // skipped.
                if (auto* widget = qobject_cast<QWidget*>(watched); widget && needs_sheet(widget))
                    kit::SheetState::global().need_sheets();
                break;
            // A widget given a sheet of its own once polished is not polished again.
            case QEvent::StyleChange:
                // Style changes also reach widgets that have no sheet of their own, for instance
                // when the application's style is replaced. Only a widget with a non-empty sheet
                // counts, and not one that is drawn without sheets anyway.
                if (auto* widget = qobject_cast<QWidget*>(watched);
                    widget && !widget->styleSheet().isEmpty() && !kit::drawn_without_sheets(widget))
                    kit::SheetState::global().need_sheets();
                break;
            default:
                break;
        }
        // The filter only watches: returning true would swallow the event, and the click or key
        // that brought the sheets would be lost to its widget.
        return false;
    }

  private:
    // A child widget is judged on its own, by whether it can be styled without a sheet. Among
    // windows only the first one may do without: a second window needs the sheets even if it could
    // be styled without them. The call has a side effect, as it records which window came first.
    bool needs_sheet(QWidget* widget) {
        if (!widget->isWindow()) return !styled_without_sheet(widget);
        // A window that draws itself in code (a drag's preview, a tile painted from) is not the
        // first.
        if (kit::drawn_without_sheets(widget)) return false;
        // Recorded after the check for self-drawn windows, so a drag preview shown early does not
        // use up the place of the first window.
        if (!first_window_) first_window_ = widget;
        return widget != first_window_ || !styled_without_sheet(widget);
    }

    // Becomes null when that window is destroyed, and the next window to be polished or shown then
    // counts as the first.
    QPointer<QWidget> first_window_;
};

}  // namespace

// Builds the palette from theme colours alone, without touching the application, so that the
// refresh can compare it with the one in use before setting anything.
QPalette theme_palette(const kit::Theme& theme) {
    const auto c = [&](std::string_view key) { return theme.color(key); };
    QPalette palette;
    const QColor background = c("background");
    const QColor muted = c("muted.foreground");
    struct RoleColor {
        QPalette::ColorRole role;
        std::string_view key;
    };
    // Maps each palette role to its theme key. Both link roles share a key, so a visited link
    // looks like any other, and highlighted text keeps the ordinary foreground, as the selection
    // colours in the sheet do.
    static constexpr RoleColor roles[] = {
        {QPalette::Window, "background"},
        {QPalette::WindowText, "foreground"},
        {QPalette::Base, "list.background"},
        {QPalette::AlternateBase, "list.even.background"},
        {QPalette::Text, "foreground"},
        {QPalette::PlaceholderText, "muted.foreground"},
        {QPalette::Button, "secondary.background"},
        {QPalette::ButtonText, "secondary.foreground"},
        {QPalette::BrightText, "danger.foreground"},
        {QPalette::ToolTipBase, "popover.background"},
        {QPalette::ToolTipText, "popover.foreground"},
        {QPalette::Highlight, "selection.background"},
        {QPalette::HighlightedText, "foreground"},
        {QPalette::Link, "link"},
        {QPalette::LinkVisited, "link"},
        {QPalette::Light, "secondary.hover.background"},
        {QPalette::Midlight, "secondary.background"},
        {QPalette::Mid, "border"},
        {QPalette::Dark, "input.border"},
        {QPalette::Shadow, "overlay"},
    };
    // Active and Inactive get the same colours, so a window does not change its look when it loses
    // activation.
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        for (const auto& entry : roles) palette.setColor(group, entry.role, c(entry.key));
    palette.setColor(QPalette::Disabled, QPalette::Window, background);
    // Disabled widgets keep the window background but take muted ink, and below a muted fill.
    // Highlight is muted as well, so a selection in a disabled view does not look live. Disabled
    // roles not set here stay as a default-constructed palette has them.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, muted);
    palette.setColor(QPalette::Disabled, QPalette::Base, c("muted.background"));
    palette.setColor(QPalette::Disabled, QPalette::Button, c("muted.background"));
    palette.setColor(QPalette::Disabled, QPalette::Highlight, c("muted.background"));
    return palette;
}

// Starts from the font in use and replaces only its size, so family and other traits survive. With
// an unchanged theme size the result equals the current font, which lets the refresh see that
// nothing changed.
QFont application_font(const kit::Theme& theme) {
    QFont font = QApplication::font();
    // Rounded to whole pixels and never below 8: a theme size of 13.5 gives 14, and 5 gives 8.
    font.setPixelSize(std::max(8, static_cast<int>(std::lround(theme.font_size()))));
    return font;
}

// Fills a fixed template in which each "@name" stands for a theme colour, a corner radius or an
// arrow image. Only builds the string; the refresh decides whether it is set.
QString application_style_sheet(const kit::Theme& theme) {
    const auto c = [&](std::string_view key) { return css(theme.color(key)); };
    const QString radius = QString::number(theme.radius());
    const QString radius_lg = QString::number(theme.radius_lg());
    // A label whose "tone" is "muted" is inked here, so views with many (a plan's rows) need no
    // sheet of their own for it.
    // A menu taller than the screen scrolls in one column: Qt would otherwise set its entries in
    // columns side by side, past the screen's right edge.
    const QString sheet = QStringLiteral(R"(
QToolTip { background: @popover.background; color: @popover.foreground;
  border: 1px solid @border; border-radius: @r; padding: 4px 6px; }
QMenu { background: @popover.background; color: @popover.foreground; border: 1px solid @border;
  border-radius: @rlg; padding: 4px; menu-scrollable: 1; }
QMenu::item { padding: 5px 18px 5px 10px; border-radius: @r; }
QMenu::item:selected { background: @list.hover.background; }
QMenu::item:disabled { color: @muted.foreground; }
QMenu::separator { height: 1px; background: @border; margin: 4px 6px; }
QMenuBar { background: @title_bar.background; color: @foreground; }
QMenuBar::item:selected { background: @secondary.hover.background; border-radius: @r; }
QPushButton { background: @secondary.background; color: @secondary.foreground;
  border: 1px solid @border; border-radius: @r; padding: 4px 12px; min-height: 18px; }
QPushButton:hover { background: @secondary.hover.background; }
QPushButton:pressed { background: @secondary.active.background; }
QPushButton:default { background: @primary.background; color: @primary.foreground;
  border-color: @primary.background; }
QPushButton:default:hover { background: @primary.hover.background; }
QPushButton:disabled { color: @muted.foreground; background: @muted.background; }
QPushButton:focus { outline: none; }
QToolButton { background: transparent; color: @foreground; border: 1px solid transparent;
  border-radius: @r; padding: 3px; }
QToolButton:hover { background: @secondary.hover.background; }
QToolButton:pressed, QToolButton:checked { background: @secondary.active.background; }
QLineEdit, QPlainTextEdit, velmo--ui--kit--LargeTextView, QTextEdit, QSpinBox, QDoubleSpinBox, QComboBox {
  background: @background; color: @foreground; border: 1px solid @input.border;
  border-radius: @r; padding: 3px 6px; selection-background-color: @selection.background;
  selection-color: @foreground; }
QLineEdit:focus, QPlainTextEdit:focus, velmo--ui--kit--LargeTextView:focus, QTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus,
QComboBox:focus { border-color: @ring; }
QLineEdit:disabled, QComboBox:disabled, QSpinBox:disabled { color: @muted.foreground;
  background: @muted.background; }
QComboBox::drop-down { border: none; width: 20px; subcontrol-position: center right; }
QComboBox::down-arrow { image: url(@arrow); width: 10px; height: 10px; }
QSpinBox, QDoubleSpinBox { padding-right: 18px; }
QSpinBox::up-button, QDoubleSpinBox::up-button, QSpinBox::down-button, QDoubleSpinBox::down-button {
  subcontrol-origin: border; width: 16px; border: none; background: transparent; }
QSpinBox::up-button, QDoubleSpinBox::up-button { subcontrol-position: top right; }
QSpinBox::down-button, QDoubleSpinBox::down-button { subcontrol-position: bottom right; }
QSpinBox::up-button:hover, QDoubleSpinBox::up-button:hover, QSpinBox::down-button:hover,
QDoubleSpinBox::down-button:hover { background: @secondary.hover.background; border-radius: @r; }
QSpinBox::up-arrow, QDoubleSpinBox::up-arrow { image: url(@uparrow); width: 8px; height: 8px; }
QSpinBox::down-arrow, QDoubleSpinBox::down-arrow { image: url(@arrow); width: 8px; height: 8px; }
QComboBox QAbstractItemView { background: @popover.background; color: @popover.foreground;
  border: 1px solid @border; selection-background-color: @list.active.background;
  selection-color: @foreground; outline: 0; }
QCheckBox, QRadioButton, QLabel { color: @foreground; background: transparent; }
QCheckBox:disabled, QRadioButton:disabled, QLabel:disabled { color: @muted.foreground; }
QCheckBox:focus, QRadioButton:focus { outline: none; }
QLabel[tone="muted"] { color: @muted.foreground; }
QCheckBox::indicator, QRadioButton::indicator { width: 14px; height: 14px;
  border: 1px solid @input.border; background: @background; }
QCheckBox::indicator { border-radius: 3px; }
QRadioButton::indicator { border-radius: 8px; }
QCheckBox::indicator:checked, QRadioButton::indicator:checked { background: @primary.background;
  border-color: @primary.background; }
QCheckBox::indicator:hover, QRadioButton::indicator:hover { border-color: @ring; }
QGroupBox { background: @group_box.background; color: @group_box.foreground;
  border: 1px solid @border; border-radius: @rlg; margin-top: 14px; padding: 8px; }
QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 4px; }
QTabWidget::pane { border: 1px solid @border; border-radius: @r; }
QTabBar::tab { background: @tab.background; color: @tab.foreground; padding: 5px 12px;
  border: none; }
QTabBar::tab:selected { background: @tab.active.background; color: @tab.active.foreground; }
QTabBar::tab:hover:!selected { background: @secondary.hover.background; }
QListView, QTreeView, QTableView, QListWidget, QTreeWidget, QTableWidget {
  background: @list.background; color: @foreground; border: 1px solid @border;
  alternate-background-color: @list.even.background; outline: 0;
  selection-background-color: @list.active.background; selection-color: @foreground; }
QListView::item:hover, QTreeView::item:hover { background: @list.hover.background; }
QListView::item:selected, QTreeView::item:selected { background: @list.active.background;
  color: @foreground; }
QTableView { gridline-color: @table.row.border; background: @table.background; }
QHeaderView::section { background: @table.head.background; color: @table.head.foreground;
  border: none; border-right: 1px solid @table.row.border;
  border-bottom: 1px solid @table.row.border; padding: 4px 6px; }
QTableCornerButton::section { background: @table.head.background; border: none; }
QScrollBar:vertical { background: @scrollbar.background; width: 10px; margin: 0; }
QScrollBar:horizontal { background: @scrollbar.background; height: 10px; margin: 0; }
QScrollBar::handle { background: @scrollbar.thumb.background; border-radius: 4px; margin: 2px; }
QScrollBar::handle:hover { background: @scrollbar.thumb.hover.background; }
QScrollBar::handle:vertical { min-height: 24px; }
QScrollBar::handle:horizontal { min-width: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QSplitter::handle { background: @border; }
QProgressBar { background: @secondary.background; border: none; border-radius: @r;
  color: @foreground; text-align: center; }
QProgressBar::chunk { background: @progress.bar.background; border-radius: @r; }
QSlider::groove:horizontal { background: @secondary.background; height: 4px; border-radius: 2px; }
QSlider::sub-page:horizontal { background: @slider.background; border-radius: 2px; }
QSlider::handle:horizontal { background: @slider.thumb.background; border: 1px solid @input.border;
  width: 14px; margin: -6px 0; border-radius: 7px; }
QStatusBar { background: @title_bar.background; color: @muted.foreground; }
)");
    // Longest names first, so "@border" never takes the front of a longer name.
    static constexpr const char* color_keys[] = {"scrollbar.thumb.hover.background",
                                                 "slider.thumb.background",
                                                 "secondary.active.background",
                                                 "secondary.hover.background",
                                                 "primary.hover.background",
                                                 "scrollbar.thumb.background",
                                                 "progress.bar.background",
                                                 "secondary.foreground",
                                                 "secondary.background",
                                                 "popover.background",
                                                 "popover.foreground",
                                                 "primary.background",
                                                 "primary.foreground",
                                                 "group_box.background",
                                                 "group_box.foreground",
                                                 "list.active.background",
                                                 "list.hover.background",
                                                 "list.even.background",
                                                 "list.background",
                                                 "table.head.background",
                                                 "table.head.foreground",
                                                 "table.row.border",
                                                 "table.background",
                                                 "tab.active.background",
                                                 "tab.active.foreground",
                                                 "tab.background",
                                                 "tab.foreground",
                                                 "title_bar.background",
                                                 "selection.background",
                                                 "scrollbar.background",
                                                 "slider.background",
                                                 "muted.background",
                                                 "muted.foreground",
                                                 "input.border",
                                                 "background",
                                                 "foreground",
                                                 "border",
                                                 "ring"};
    struct Placeholder {
        // A view of a string literal, which lives as long as the program, so no name is copied;
        // the value is owned.
        QLatin1StringView name;
        QString value;
    };
    std::vector<Placeholder> placeholders;
    // The four extra places are for the two arrow images and the two radii added after the
    // colours.
    placeholders.reserve(std::size(color_keys) + 4);
    // Keeps the order of the key array. The search below takes the first name that fits, so this
    // order decides which placeholder wins.
    for (const char* key : color_keys) placeholders.push_back({QLatin1StringView(key), c(key)});
    // After the colours: "@arrow" and "@rlg" before "@r".
    placeholders.push_back({QLatin1StringView("uparrow"),
                            drop_down_arrow_file(theme.color("muted.foreground"), true)});
    // Shared by the combo box and the down buttons of spin boxes. Both arrows take the muted
    // foreground, so their files follow the theme.
    placeholders.push_back(
        {QLatin1StringView("arrow"), drop_down_arrow_file(theme.color("muted.foreground"))});
    placeholders.push_back({QLatin1StringView("rlg"), radius_lg + QStringLiteral("px")});
    // Has to stay last, since "r" is the front of "rlg" and "ring". With a radius of 6 and this
    // entry first, "@rlg" would come out as "6pxlg". The unit is part of the value, as the
    // template writes none after the placeholder.
    placeholders.push_back({QLatin1StringView("r"), radius + QStringLiteral("px")});

    // One pass over the template: the sheet is built at every start and theme change.
    QString filled;
    filled.reserve(sheet.size() + sheet.size() / 2);
    const QStringView text(sheet);
    // Offset of the first template character not yet dealt with; everything before it is already
    // in the output.
    qsizetype done = 0;
    // For "width: @r;" with a radius of 6, the "@" is at 7: "width: " is copied, the name matches
    // at 8, "6px" is appended and the search goes on from 9. Inserted values are never searched
    // themselves, so an "@" in an arrow's file path stays as it is.
    for (qsizetype at = text.indexOf(u'@'); at >= 0; at = text.indexOf(u'@', done)) {
        filled.append(text.sliced(done, at - done));
        const QStringView rest = text.sliced(at + 1);
        done = at + 1;
        for (const auto& placeholder : placeholders) {
            if (!rest.startsWith(placeholder.name)) continue;
            filled.append(placeholder.value);
            done += placeholder.name.size();
            break;
        }
        // A match moves the offset past a name of at least one character, so an unmoved offset
        // means no name fitted. The "@" is then kept as plain text.
        if (done == at + 1) filled.append(u'@');
    }
    // Copies what follows the last placeholder, or the whole template if it had none.
    filled.append(text.sliced(done));
    return filled;
}

// Brings palette, font and sheet in line with the theme as it is now. Used for the first look, for
// queued theme changes and when the sheets arrive; calling it again with nothing changed has no
// effect.
void refresh_application_look() {
    // Cleared before the work starts, so a theme change from here on queues a new refresh, and one
    // queued earlier finds the flag down and does nothing.
    refresh_pending() = false;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Without a widget application, either none at all or one without widgets, there is nothing to
    // style.
    if (app == nullptr) return;
    const auto& theme = kit::Theme::global();
    QPalette palette = theme_palette(theme);
    QFont font = application_font(theme);
    // None yet while the first window draws without sheets.
    QString sheet = kit::sheet_free() ? QString() : application_style_sheet(theme);
    // Setting them re-polishes every widget of the program, even to what it already has: a theme
    // change the look does not show (a syntax colour) touches no widget. Any change sets all
    // three, as the sheet's re-polish is what carries a new font to widgets it styles.
    if (palette == QApplication::palette() && font == QApplication::font() &&
        sheet == app->styleSheet())
        return;
    QApplication::setPalette(palette);
    QApplication::setFont(font);
    // Skipped only when there is neither an old nor a new sheet, as in the sheet-free start. An
    // unchanged sheet is set again on purpose when the palette or font differs, and it goes last
    // so that its re-polish works with the new font.
    if (!sheet.isEmpty() || !app->styleSheet().isEmpty()) app->setStyleSheet(sheet);
}

// Starts the sheet-free phase. Call it before install_application_look(), whose refresh would
// otherwise set the sheet and leave this function to return at once.
void defer_application_sheet() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    auto& state = kit::SheetState::global();
    // Never taken away once set: Qt does not come through removing an application sheet while
    // widgets with sheets of their own live.
    if (app == nullptr || state.sheet_free() || !app->styleSheet().isEmpty()) return;
    // The phase can end without a sheet being set, if the look is not installed by then, and may
    // later be started again. These two connections live as long as the application, so they are
    // made only the first time.
    static bool connected = false;
    if (!connected) {
        connected = true;
        // Connected before any widget is built: the sheet is set before widgets take their own.
        QObject::connect(&state, &kit::SheetState::sheets_arrived, app, [] {
            // If the look is not installed yet, nothing is lost: its installation does a refresh
            // of its own, which then includes the sheet.
            if (look_installed()) refresh_application_look();
        });
        // A theme that changes before the sheet came brings it: the first window then takes its
        // sheets, which follow the theme.
        QObject::connect(&kit::Theme::global(), &kit::Theme::changed, app,
                         [] { kit::SheetState::global().need_sheets(); });
    }
    state.begin_sheet_free();
    // Has no parent; the handler below is what deletes it. The handler's connection uses it as
    // context and so goes away with it, leaving a later phase to connect its own.
    auto* arrival = new SheetArrival;
    app->installEventFilter(arrival);
    QObject::connect(&state, &kit::SheetState::needed, arrival, [arrival] {
        // Removed before the phase ends, because setting the sheet re-polishes widgets and those
        // events would otherwise come back through this filter.
        QCoreApplication::instance()->removeEventFilter(arrival);
        // Not deleted at once: the request for sheets can come from this object's own
        // eventFilter(), which still has to return.
        arrival->deleteLater();
        kit::SheetState::global().end_sheet_free();
    });
}

// Needs the application object. Called too early, it returns without marking the look as
// installed, so a later call can still do the work.
void install_application_look() {
    if (look_installed() || QCoreApplication::instance() == nullptr) return;
    look_installed() = true;
    // Scrolling a form never picks other values in the selects it passes.
    kit::wheel_changes_only_when_focused_everywhere();
    // Every push and tool button shows the focus the keyboard brought, not only the kit's.
    kit::focus_rings_everywhere();
    // Must come before the first refresh, which replaces the application's palette with the
    // theme's; after that the platform's own colours could no longer be read here.
    remember_platform_palette(QGuiApplication::palette());
    install_application_style();
    // Several theme changes in a row cost one refresh: the first raises the flag and queues the
    // call, the others return, and the queued call reads the theme as it stands at the end.
    QObject::connect(&kit::Theme::global(), &kit::Theme::changed, QCoreApplication::instance(), [] {
        if (refresh_pending()) return;
        refresh_pending() = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                // The flag is already down if the arrival of the sheets caused a refresh in the
                // meantime; the queued one is then not needed.
                if (refresh_pending()) refresh_application_look();
            },
            Qt::QueuedConnection);
    });
    // Run directly rather than queued, so widgets built right after this call already find the
    // theme's palette and font.
    refresh_application_look();
}

}  // namespace velmo::ui::appearance
