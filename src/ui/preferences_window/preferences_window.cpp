/*
 * Shows the settings window: a searchable page list on the left and the chosen page in a stack on
 * the right. One table fixes the page order, and its index serves as list row, stack position and
 * slot in settings_. Pages write through a wrapped access that stores the record and then
 * refreshes every page, or rebuilds them all when the locale changed. Service and theme signals
 * lead to the same refresh. The search hides rows and items and may swap in a notice kept as the
 * last widget of the stack.
 */
#include "ui/preferences_window/preferences_window.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <array>

#include "lib/i18n.h"
#include "lib/log.h"
#include "ui/actions/action.h"
#include "ui/appearance/apply_theme.h"
#include "ui/kit/icons.h"
#include "ui/kit/search_fold.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/mcp_service/mcp_events.h"
#include "ui/mcp_service/mcp_service_control.h"
#include "ui/preferences_window/ai_clients.h"
#include "ui/preferences_window/ai_connections.h"
#include "ui/preferences_window/ai_page.h"
#include "ui/preferences_window/general_page.h"
#include "ui/preferences_window/settings_page.h"
#include "ui/preferences_window/shortcuts_page.h"
#include "ui/preferences_window/theme_colors.h"
#include "ui/preferences_window/theme_page.h"
#include "ui/title_bar/fixed_title_bar.h"
#include "ui/title_bar/frameless.h"

namespace velmo::ui::preferences_window {
namespace {

// Holds the title as a text key, not as text, so that each rebuild looks it up in the current
// language.
struct PageSpec {
    PreferencesPage page;
    std::string_view title_key;
    const char* icon = nullptr;  // drawn before the title
};

// The order here is the order in the sidebar. Code below uses the index for pages_, stack_ and
// settings_ alike, so a new page needs an entry here and a case in make_page_content.
constexpr std::array kPages{
    PageSpec{PreferencesPage::General, "prefs.general.title", "icons/settings.svg"},
    PageSpec{PreferencesPage::Theme, "prefs.theme.title", "icons/palette.svg"},
    PageSpec{PreferencesPage::Shortcuts, "prefs.shortcuts.title", "icons/keyboard.svg"},
    PageSpec{PreferencesPage::Data, "prefs.data.title", "icons/database.svg"},
    PageSpec{PreferencesPage::Mcp, "prefs.ai.title", "icons/bot.svg"},
};

constexpr const char* kBodyName = "preferences_page_body";

// Computed on each call, because the scaled size can change while the window is open.
int sidebar_width() {
    return kit::scaled_px(220);
}

// Wraps a page's content in a scroll area with its heading. A null `content_view` gives a page
// with a notice in its body.
QWidget* make_page(const PageSpec& spec, QWidget* content_view) {
    auto* scroll = new QScrollArea();
    // No Tab stop of its own: Tab reaches the page's controls, scrolled into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The content takes the width of the view; with the horizontal bar off, only the height
    // scrolls.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(12);
    auto* title = new QLabel(kit::tr(spec.title_key));
    title->setObjectName(QStringLiteral("preferences_page_title"));
    QFont font = title->font();
    font.setPixelSize(20);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    if (spec.icon) {
        auto* heading = new QHBoxLayout();
        heading->setSpacing(8);
        auto* icon = new kit::IconLabel(QString::fromLatin1(spec.icon), "foreground", 22);
        icon->setObjectName(QStringLiteral("preferences_page_icon"));
        heading->addWidget(icon);
        heading->addWidget(title);
        heading->addStretch(1);
        layout->addLayout(heading);
    } else {
        layout->addWidget(title);
    }
    auto* body = new QWidget();
    // page_body finds the body by this name, so the two must agree.
    body->setObjectName(QString::fromLatin1(kBodyName));
    auto* body_layout = new QVBoxLayout(body);
    body_layout->setContentsMargins(0, 0, 0, 0);
    if (content_view) {
        body_layout->addWidget(content_view);
    } else {
        auto* empty = new QLabel(kit::tr("prefs.page_empty"));
        // apply_theme_colors collects the notices by this name to colour them.
        empty->setObjectName(QStringLiteral("preferences_page_empty"));
        body_layout->addWidget(empty);
    }
    layout->addWidget(body);
    // Takes up the spare height, so a short page stays at the top.
    layout->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

// A page that is not in the table gets index 0, the same as General.
std::size_t page_index(PreferencesPage page) {
    for (std::size_t i = 0; i < kPages.size(); ++i)
        if (kPages[i].page == page) return i;
    return 0;
}

}  // namespace

// The widgets are created first, then build_pages fills them, and the theme colours come last
// because they look up the finished sidebar. Closing deletes the window, so holders need a guarded
// pointer.
PreferencesWindow::PreferencesWindow(PreferenceAccess access, QWidget* parent)
    : QWidget(parent, Qt::Window), source_(std::move(access)) {
    setObjectName(QStringLiteral("PreferencesWindow"));
    setProperty("key_context", QStringLiteral("PreferencesWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(760, 560);
    resize(980, 680);

    // Writing a preference can run code that closes this window, so the update checks this pointer
    // before it touches a member again.
    QPointer<PreferencesWindow> self(this);
    // Reads go straight to the source; only writes are wrapped. The pages are given access_, not
    // source_, or their changes would not refresh the other pages.
    access_.current = source_.current;
    access_.update = [self, source = source_](app_state::Preferences next) {
        // Taken before the write, since the write itself may switch the locale.
        const std::string locale_before = lib::i18n::locale();
        source.update(std::move(next));
        if (!self) return;
        // The new language reaches every text at once: the pages are built again.
        if (lib::i18n::locale() != locale_before) {
            // Queued, because the write usually comes from a control on one of the pages about to
            // be replaced: its handler returns first. The window may be gone by then, hence the
            // second check.
            QMetaObject::invokeMethod(
                self.data(),
                [self] {
                    if (self) self->build_pages();
                },
                Qt::QueuedConnection);
            return;
        }
        self->refresh_pages();
    };

    // The window draws its own caption: maximise and close, the title centred.
    title_bar::make_frameless(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    title_bar_ = title_bar::render_title_bar(
        title_bar::FixedTitleBar::titled(false, true, kit::tr("prefs.window_title")), this);
    title_bar_->setObjectName(QStringLiteral("preferences-title-bar"));
    outer->addWidget(title_bar_);
    // The settings view: the sidebar with the search and the pages, then the page shown.
    auto* view = new QWidget();
    view->setObjectName(QStringLiteral("preferences"));
    auto* root = new QHBoxLayout(view);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    outer->addWidget(view, 1);

    auto* sidebar = new QWidget();
    sidebar->setObjectName(QStringLiteral("preferences_sidebar"));
    sidebar->setFixedWidth(sidebar_width());
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(12, 14, 12, 14);
    side->setSpacing(10);
    search_ = new QLineEdit();
    search_->setClearButtonEnabled(true);
    side->addWidget(search_);
    pages_ = new QListWidget();
    pages_->setObjectName(QStringLiteral("preferences_pages"));
    pages_->setFrameShape(QFrame::NoFrame);
    side->addWidget(pages_, 1);
    root->addWidget(sidebar);

    // The stack holds only the no-match notice at first. build_pages inserts the pages in front of
    // it, so with five pages they take positions 0 to 4 and the notice 5.
    stack_ = new QStackedWidget();
    for (std::size_t i = 0; i < kPages.size(); ++i) {
        auto* item = new QListWidgetItem();
        // The rows start without text or icon: build_pages sets the titles and apply_theme_colors
        // the icons.
        item->setSizeHint(QSize(0, 32));
        pages_->addItem(item);
    }
    // Shown in place of a page while the search matches none.
    no_match_ = new QLabel();
    no_match_->setObjectName(QStringLiteral("preferences_no_match"));
    no_match_->setTextFormat(Qt::PlainText);
    no_match_->setAlignment(Qt::AlignCenter);
    no_match_->setWordWrap(true);
    stack_->addWidget(no_match_);
    root->addWidget(stack_, 1);

    // Row -1, which means that no row is current, leaves the stack as it is.
    connect(pages_, &QListWidget::currentRowChanged, stack_, [this](int row) {
        if (row >= 0 && row < static_cast<int>(kPages.size())) stack_->setCurrentIndex(row);
    });
    connect(search_, &QLineEdit::textChanged, this, &PreferencesWindow::filter_pages);
    // Needs the title bar, the search field, the list rows and the stack with its notice to exist
    // already.
    build_pages();
    pages_->setCurrentRow(0);

    const auto close_window = [this](const actions::Action&) { close(); };
    actions::on_action(this, "preferences_window::ClosePreferences", close_window);
    actions::on_action(this, "content_tabs::CloseTab", close_window);

    // Clients that connect or go and statements that start or end show in the MCP page's status.
    connect(&mcp_service::McpUiNotifier::global(), &mcp_service::McpUiNotifier::status_changed,
            this, &PreferencesWindow::refresh_pages);
    connect(&kit::Theme::global(), &kit::Theme::changed, this,
            &PreferencesWindow::apply_theme_colors);
    apply_theme_colors();
    // Holds the focus for its keys when a click lands on nothing that takes it, but is no Tab
    // stop: it shows nothing of the focus.
    setFocusPolicy(Qt::ClickFocus);
}

// Creates the content for one page and records it in settings_, where the refresh and the search
// find it. The pages get the wrapped access_, so it must be set before this runs.
QWidget* PreferencesWindow::make_page_content(PreferencesPage page) {
    SettingsPage* settings = nullptr;
    switch (page) {
        case PreferencesPage::General:
            settings = make_general_page(access_, lib::i18n::system_ui_language());
            break;
        case PreferencesPage::Data:
            settings = make_data_page(access_);
            break;
        case PreferencesPage::Shortcuts:
            settings = make_shortcuts_page(access_);
            break;
        case PreferencesPage::Mcp: {
            auto* clients = new AiClientsPanel();
            auto* connections = new AiConnectionsPanel(app_connection_source());
            // A connection an AI statement runs on shows it in its row.
            connect(&mcp_service::McpUiNotifier::global(),
                    &mcp_service::McpUiNotifier::status_changed, connections,
                    &AiConnectionsPanel::render);
            // Runs again on each refresh of the page and captures nothing. is_running may be an
            // empty function, which counts as not running; the client names and the querying flag
            // are then left at their defaults.
            settings = make_mcp_page(access_, clients, connections, [] {
                McpStatus status;
                const auto control = mcp_service::service_control();
                status.running = control.is_running && control.is_running();
                if (status.running) {
                    status.clients = mcp_service::status_model().client_names();
                    status.querying = mcp_service::status_model().querying();
                }
                return std::optional(status);
            });
            break;
        }
        case PreferencesPage::Theme: {
            // Read anew on each build, so fonts installed since then appear only after the pages
            // are built again.
            std::vector<std::string> installed;
            for (const QString& family : QFontDatabase::families())
                installed.push_back(family.toStdString());
            settings = make_theme_page(access_, editor_font_choices(installed),
                                       new ThemeColorsPanel(access_));
            break;
        }
        default:
            break;
    }
    // Stored at the table index, which is also the list row; filter_pages depends on that match.
    settings_[page_index(page)] = settings;
    return settings;
}

// Builds (or builds again, in the current language) every page, keeping the page shown.
void PreferencesWindow::build_pages() {
    // -1 on the first build, when no row has been chosen yet; the stack index is then left to
    // filter_pages.
    const int row = pages_->currentRow();
    setWindowTitle(kit::tr("prefs.window_title"));
    if (auto* title = title_bar_->findChild<QLabel*>(QStringLiteral("title-text")))
        title->setText(kit::tr("prefs.window_title"));
    search_->setPlaceholderText(kit::tr("prefs.search_placeholder"));
    // Cleared before the old pages go, so that no refresh can reach a page that is waiting for
    // deletion.
    settings_.fill(nullptr);
    // Removes from the front until only the last widget, the no-match notice, is left. On the
    // first build the count is already 1 and nothing is removed.
    while (stack_->count() > 1) {
        QWidget* old = stack_->widget(0);
        stack_->removeWidget(old);
        // removeWidget does not delete the page, so it has to be disposed of here. Deferring that
        // to the event loop keeps it alive for code still running on it.
        old->deleteLater();
    }
    for (std::size_t i = 0; i < kPages.size(); ++i) {
        pages_->item(static_cast<int>(i))->setText(kit::tr(kPages[i].title_key));
        stack_->insertWidget(static_cast<int>(i),
                             make_page(kPages[i], make_page_content(kPages[i].page)));
    }
    if (row >= 0) stack_->setCurrentIndex(row);
    // The new pages are unfiltered and their titles may be in another language, so the current
    // search is applied again. This also makes the final choice of the widget shown.
    filter_pages(search_->text());
}

// Refreshes every page and not just the visible one, since a preference or the theme can show on
// several.
void PreferencesWindow::refresh_pages() {
    // Rebuilt parts shrink the page for a moment; the view stays where the user scrolled to.
    auto* scroll = qobject_cast<QScrollArea*>(stack_->currentWidget());
    const int position = scroll ? scroll->verticalScrollBar()->value() : 0;
    for (auto* page : settings_)
        if (page) page->refresh();
    // Set back from the event loop, once the refresh has finished. The scroll area is the timer's
    // context, so nothing runs if it has been deleted meanwhile. A page at the top needs no
    // restoring.
    if (scroll && position > 0)
        QTimer::singleShot(0, scroll,
                           [scroll, position] { scroll->verticalScrollBar()->setValue(position); });
}

// The event comes both when the window gains and when it loses activation; the isActiveWindow test
// keeps only the gain.
void PreferencesWindow::changeEvent(QEvent* event) {
    // What changed elsewhere (the MCP switch turned back off, say) shows when the window returns.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) refresh_pages();
    QWidget::changeEvent(event);
}

// Null if the page has no settings content.
SettingsPage* PreferencesWindow::settings_page(PreferencesPage page) const {
    return settings_[page_index(page)];
}

// With no current row, -1 is raised to 0 and the first page is reported.
PreferencesPage PreferencesWindow::current_page() const {
    const int row = std::max(0, pages_->currentRow());
    return kPages[static_cast<std::size_t>(row)].page;
}

// Only moves the list row; the stack follows through currentRowChanged. A page that is not in the
// table changes nothing.
void PreferencesWindow::select_page(PreferencesPage page) {
    for (std::size_t i = 0; i < kPages.size(); ++i)
        if (kPages[i].page == page) pages_->setCurrentRow(static_cast<int>(i));
}

// Searches inside one stack page only, because every page has a body of the same name.
QWidget* PreferencesWindow::page_body(PreferencesPage page) const {
    for (std::size_t i = 0; i < kPages.size(); ++i)
        if (kPages[i].page == page)
            return stack_->widget(static_cast<int>(i))
                ->findChild<QWidget*>(QString::fromLatin1(kBodyName));
    return nullptr;
}

// Key presses arrive here when the focused child leaves them unhandled. Escape with a modifier is
// not taken and goes on to the base class.
void PreferencesWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Runs at the end of the constructor and on each theme change. Style sheets hold fixed colour
// values, so they have to be written again each time.
void PreferencesWindow::apply_theme_colors() {
    refresh_pages();  // the cards and the "Current" badge follow the appearance in effect
    restyle_settings(this);
    const auto& theme = kit::Theme::global();
    const QString sidebar = theme.color("sidebar.background").name();
    const QString border = theme.color("sidebar.border").name();
    auto* sidebar_widget = findChild<QWidget*>(QStringLiteral("preferences_sidebar"));
    // The page titles grow with the text: so does the room they have.
    sidebar_widget->setFixedWidth(sidebar_width());
    // The first arg call fills %1 and %2 together, and the second puts the corner radius into %3.
    sidebar_widget->setStyleSheet(
        QStringLiteral("#preferences_sidebar { background: %1; border-right: 1px "
                       "solid %2; } #preferences_pages { background: transparent; "
                       "border: none; } #preferences_pages::item { border-radius: "
                       "%3px; padding: 0 8px; }")
            .arg(sidebar, border)
            .arg(theme.radius()));
    // The sidebar items carry their pages' icons in the text colour.
    for (std::size_t i = 0; i < kPages.size(); ++i)
        if (auto* item = pages_->item(static_cast<int>(i)); item && kPages[i].icon)
            item->setIcon(kit::icon(kPages[i].icon, theme.color("foreground")));
    no_match_->setStyleSheet(
        QStringLiteral("color: %1;").arg(theme.color("muted.foreground").name()));
    for (auto* empty : findChildren<QLabel*>(QStringLiteral("preferences_page_empty")))
        empty->setStyleSheet(
            QStringLiteral("color: %1;").arg(theme.color("muted.foreground").name()));
}

// The search narrows the page list to the pages whose titles or items hold the text, and each
// page to its items that do.
void PreferencesWindow::filter_pages(const QString& text) {
    // The trimmed text is kept for the notice, while the folded form is used for matching.
    const QString needle = text.trimmed();
    const QString folded = kit::search_fold(needle);
    int first_title = -1;  // a page named by the search comes before one whose items match
    int first_item = -1;
    for (int i = 0; i < pages_->count(); ++i) {
        // An empty search counts as a title match for every page, which brings all rows and items
        // back.
        const bool title = needle.isEmpty() || kit::search_holds(pages_->item(i)->text(), folded);
        // A page named by the search shows whole; otherwise only its groups and items that match.
        auto* page = settings_[static_cast<std::size_t>(i)];
        // filter_items has to run even when the title matches, because that call is what makes the
        // page show whole again. Testing !title first would skip it and leave the items of an
        // earlier search hidden.
        const bool item = page && page->filter_items(folded, title) && !title;
        pages_->item(i)->setHidden(!title && !item);
        if (title && first_title < 0) first_title = i;
        if (item && first_item < 0) first_item = i;
    }
    // If row 1 matches by an item and row 3 by its title, 3 is chosen, although row 1 comes first.
    const int first_visible = first_title >= 0 ? first_title : first_item;
    // The current row is left alone here, so clearing the search leads back to the page shown
    // before.
    if (first_visible < 0) {
        no_match_->setText(kit::tr("prefs.search_no_match", {{"query", kit::to_utf8(needle)}}));
        stack_->setCurrentWidget(no_match_);
        return;
    }
    const int current = pages_->currentRow();
    // The user's page stays as long as its row is still visible; the selection moves only when the
    // search has hidden it.
    if (current < 0 || pages_->item(current)->isHidden()) {
        pages_->setCurrentRow(first_visible);
    }
    // Needed even when the row did not change: no signal comes then, and the stack could still be
    // showing the notice from the previous search.
    stack_->setCurrentIndex(pages_->currentRow());
}

bool PreferencesWindow::showing_no_match() const {
    return stack_->currentWidget() == no_match_;
}

// Keeps at most one visible window per pointer. If one is already visible, `access` is dropped and
// that window goes on with its own.
PreferencesWindow* open_preferences_window(QPointer<PreferencesWindow>& settings_window,
                                           PreferenceAccess access) {
    if (settings_window && settings_window->isVisible()) {
        // Raised from the event loop, after the caller has returned. The guarded pointer is
        // captured by value, so a window closed in between is simply skipped.
        QMetaObject::invokeMethod(
            settings_window.data(),
            [window = settings_window] {
                if (!window) return;
                window->raise();
                window->activateWindow();
            },
            Qt::QueuedConnection);
        return settings_window.data();
    }
    // Has no parent; WA_DeleteOnClose frees it, and the caller's QPointer then becomes null by
    // itself.
    auto* window = new PreferencesWindow(std::move(access));
    appearance::apply_window_background(window);
    if (auto* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // For a 1920 by 1040 area at the origin the centre is (959, 519); half of the 980 by 680
        // window off that puts its corner at (469, 179).
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    window->show();
    window->activateWindow();
    // The window itself takes the focus, so its keys work before a control is clicked.
    window->setFocus();
    settings_window = window;
    return window;
}

}  // namespace velmo::ui::preferences_window
