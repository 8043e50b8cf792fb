#include "ui/preferences_window/preferences_window.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <array>

#include "lib/log.h"
#include "ui/actions/action.h"
#include "ui/appearance/apply_theme.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::preferences_window {
namespace {

struct PageSpec {
    PreferencesPage page;
    std::string_view title_key;
};

constexpr std::array kPages{
    PageSpec{PreferencesPage::General, "prefs.general.title"},
    PageSpec{PreferencesPage::Theme, "prefs.theme.title"},
    PageSpec{PreferencesPage::Shortcuts, "prefs.shortcuts.title"},
    PageSpec{PreferencesPage::Data, "prefs.data.title"},
    PageSpec{PreferencesPage::Mcp, "prefs.ai.title"},
};

constexpr const char* kBodyName = "preferences_page_body";

QWidget* make_page(std::string_view title_key) {
    auto* scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(12);
    auto* title = new QLabel(kit::tr(title_key));
    title->setObjectName(QStringLiteral("preferences_page_title"));
    QFont font = title->font();
    font.setPixelSize(20);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    layout->addWidget(title);
    auto* body = new QWidget();
    body->setObjectName(QString::fromLatin1(kBodyName));
    auto* body_layout = new QVBoxLayout(body);
    body_layout->setContentsMargins(0, 0, 0, 0);
    auto* empty = new QLabel(kit::tr("prefs.page_empty"));
    empty->setObjectName(QStringLiteral("preferences_page_empty"));
    body_layout->addWidget(empty);
    layout->addWidget(body);
    layout->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

}  // namespace

PreferencesWindow::PreferencesWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("PreferencesWindow"));
    setProperty("key_context", QStringLiteral("PreferencesWindow"));
    setWindowTitle(kit::tr("prefs.window_title"));
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(760, 560);
    resize(980, 680);

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* sidebar = new QWidget();
    sidebar->setObjectName(QStringLiteral("preferences_sidebar"));
    sidebar->setFixedWidth(220);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(12, 14, 12, 14);
    side->setSpacing(10);
    search_ = new QLineEdit();
    search_->setPlaceholderText(kit::tr("prefs.search_placeholder"));
    search_->setClearButtonEnabled(true);
    side->addWidget(search_);
    pages_ = new QListWidget();
    pages_->setObjectName(QStringLiteral("preferences_pages"));
    pages_->setFrameShape(QFrame::NoFrame);
    side->addWidget(pages_, 1);
    root->addWidget(sidebar);

    stack_ = new QStackedWidget();
    for (const auto& spec : kPages) {
        auto* item = new QListWidgetItem(kit::tr(spec.title_key));
        item->setSizeHint(QSize(0, 32));
        pages_->addItem(item);
        stack_->addWidget(make_page(spec.title_key));
    }
    // Shown in place of a page while the search matches none.
    no_match_ = new QLabel();
    no_match_->setObjectName(QStringLiteral("preferences_no_match"));
    no_match_->setTextFormat(Qt::PlainText);
    no_match_->setAlignment(Qt::AlignCenter);
    no_match_->setWordWrap(true);
    stack_->addWidget(no_match_);
    root->addWidget(stack_, 1);

    connect(pages_, &QListWidget::currentRowChanged, stack_, [this](int row) {
        if (row >= 0) stack_->setCurrentIndex(row);
    });
    connect(search_, &QLineEdit::textChanged, this, &PreferencesWindow::filter_pages);
    pages_->setCurrentRow(0);

    const auto close_window = [this](const actions::Action&) { close(); };
    actions::on_action(this, "preferences_window::ClosePreferences", close_window);
    actions::on_action(this, "content_tabs::CloseTab", close_window);

    connect(&kit::Theme::global(), &kit::Theme::changed, this,
            &PreferencesWindow::apply_theme_colors);
    apply_theme_colors();
    setFocusPolicy(Qt::StrongFocus);
}

PreferencesPage PreferencesWindow::current_page() const {
    const int row = std::max(0, pages_->currentRow());
    return kPages[static_cast<std::size_t>(row)].page;
}

void PreferencesWindow::select_page(PreferencesPage page) {
    for (std::size_t i = 0; i < kPages.size(); ++i)
        if (kPages[i].page == page) pages_->setCurrentRow(static_cast<int>(i));
}

QWidget* PreferencesWindow::page_body(PreferencesPage page) const {
    for (std::size_t i = 0; i < kPages.size(); ++i)
        if (kPages[i].page == page)
            return stack_->widget(static_cast<int>(i))->findChild<QWidget*>(
                QString::fromLatin1(kBodyName));
    return nullptr;
}

void PreferencesWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PreferencesWindow::apply_theme_colors() {
    const auto& theme = kit::Theme::global();
    const QString sidebar = theme.color("sidebar.background").name();
    const QString border = theme.color("sidebar.border").name();
    findChild<QWidget*>(QStringLiteral("preferences_sidebar"))
        ->setStyleSheet(QStringLiteral("#preferences_sidebar { background: %1; border-right: 1px "
                                       "solid %2; } #preferences_pages { background: transparent; "
                                       "border: none; } #preferences_pages::item { border-radius: "
                                       "%3px; padding: 0 8px; }")
                            .arg(sidebar, border)
                            .arg(theme.radius()));
    no_match_->setStyleSheet(
        QStringLiteral("color: %1;").arg(theme.color("muted.foreground").name()));
    for (auto* empty : findChildren<QLabel*>(QStringLiteral("preferences_page_empty")))
        empty->setStyleSheet(
            QStringLiteral("color: %1;").arg(theme.color("muted.foreground").name()));
}

// The search narrows the page list to the titles that hold the text; the pages' own items join
// the search once they exist.
void PreferencesWindow::filter_pages(const QString& text) {
    const QString needle = text.trimmed();
    int first_visible = -1;
    for (int i = 0; i < pages_->count(); ++i) {
        const bool shown = needle.isEmpty() || pages_->item(i)->text().contains(needle, Qt::CaseInsensitive);
        pages_->item(i)->setHidden(!shown);
        if (shown && first_visible < 0) first_visible = i;
    }
    if (first_visible < 0) {
        no_match_->setText(kit::tr("prefs.search_no_match", {{"query", kit::to_utf8(needle)}}));
        stack_->setCurrentWidget(no_match_);
        return;
    }
    const int current = pages_->currentRow();
    if (current < 0 || pages_->item(current)->isHidden()) {
        pages_->setCurrentRow(first_visible);
    }
    stack_->setCurrentIndex(pages_->currentRow());
}

bool PreferencesWindow::showing_no_match() const {
    return stack_->currentWidget() == no_match_;
}

PreferencesWindow* open_preferences_window(QPointer<PreferencesWindow>& settings_window) {
    if (settings_window && settings_window->isVisible()) {
        QPointer<PreferencesWindow> window = settings_window;
        QMetaObject::invokeMethod(
            window.data(),
            [window] {
                if (!window) return;
                window->raise();
                window->activateWindow();
            },
            Qt::QueuedConnection);
        return settings_window.data();
    }
    auto* window = new PreferencesWindow();
    appearance::apply_window_background(window);
    if (auto* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    window->show();
    window->activateWindow();
    window->setFocus();
    settings_window = window;
    return window;
}

}  // namespace velmo::ui::preferences_window
