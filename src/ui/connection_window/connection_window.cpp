#include "ui/connection_window/connection_window.h"

#include <QEvent>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/actions/action.h"
#include "ui/connection_window/window_fit.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/shortcuts/shortcuts.h"
#include "ui/title_bar/fixed_title_bar.h"
#include "ui/title_bar/frameless.h"

namespace velmo::ui::connection_window {
namespace {

constexpr std::string_view kCloseWindow = "connection_window::CloseConnectionWindow";
constexpr std::string_view kCloseTab = "content_tabs::CloseTab";

}  // namespace

ConnectionWindow::ConnectionWindow(std::optional<storage::StoredConnectionConfig> existing,
                                   ConnectionWindowServices services, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      root_(new QVBoxLayout(this)),
      title_bar_(title_bar::render_title_bar(title_bar::FixedTitleBar::titled(false, false, {}))),
      title_label_(title_bar_->findChild<QLabel*>(QStringLiteral("title-text"))),
      container_(new QWidget()),
      container_layout_(new QVBoxLayout(container_)) {
    shortcuts::set_key_context(this, "ConnectionWindow");
    // Holds the focus for its keys, but is no Tab stop: it shows nothing of the focus.
    setFocusPolicy(Qt::ClickFocus);
    root_->setContentsMargins(0, 0, 0, 0);
    root_->setSpacing(0);
    // A window of its own draws its caption: no system frame.
    if (!parent) title_bar::make_frameless(this);
    title_bar_->setObjectName(QStringLiteral("connection-window-title"));
    root_->addWidget(title_bar_);
    container_->setObjectName(QStringLiteral("connection-window-content"));
    container_->setAutoFillBackground(true);
    container_layout_->setContentsMargins(0, 0, 0, 0);
    root_->addWidget(container_, 1);

    for (const auto name : {kCloseWindow, kCloseTab})
        actions::on_action(this, std::string(name),
                           [this](const actions::Action&) { close_window(); });

    picker_ = new KindPicker(services_.parse_address);
    container_layout_->addWidget(picker_);
    auto restyle = [this] {
        const auto& theme = kit::Theme::global();
        QPalette palette = container_->palette();
        palette.setColor(QPalette::Window, theme.color("background"));
        container_->setPalette(palette);
    };
    connect(&kit::Theme::global(), &kit::Theme::changed, this, restyle);
    restyle();
    // A text size chosen while the window is open widens or narrows it as a fit would; other
    // theme changes leave a width the user chose.
    connect(&kit::Theme::global(), &kit::Theme::changed, this,
            [this, scale = kit::text_scale()]() mutable {
                if (kit::text_scale() == scale) return;
                scale = kit::text_scale();
                if (!shown_) return;
                window()->resize(fitted_width(), window()->height());
                fit_window();
            });

    if (existing && services_.show_connection_modal) {
        services_.show_connection_modal(*this, &*existing, std::nullopt);
    } else {
        connect(picker_, &KindPicker::picker_event, this, &ConnectionWindow::on_picker_event);
        connect(picker_, &KindPicker::cancel_requested, this, &ConnectionWindow::close_window);
        picker_->search_input()->setFocus();
    }
    refresh_title();
    fit_window();
}

void ConnectionWindow::show_modal(ModalContent modal) {
    if (!modal.widget) return;
    if (picker_) {
        // The picker and its connections go with it; there is no way back.
        picker_->disconnect(this);
        picker_->hide();
        picker_->deleteLater();
        picker_ = nullptr;
    }
    if (modal_.widget && modal_.widget != modal.widget) {
        modal_.widget->hide();
        modal_.widget->deleteLater();
    }
    modal_ = std::move(modal);
    container_layout_->addWidget(modal_.widget);
    modal_.widget->show();
    refresh_title();
    fit_window();
    setFocus();
}

void ConnectionWindow::on_picker_event(const KindPickerEvent& event) {
    switch (event.type) {
        case KindPickerEvent::Type::Chosen:
            if (services_.show_connection_modal)
                services_.show_connection_modal(*this, nullptr, event.kind);
            return;
        case KindPickerEvent::Type::UseAddress:
            if (event.address) use_address(*event.address);
            return;
        case KindPickerEvent::Type::Import:
            import_connection();
            return;
    }
}

void ConnectionWindow::use_address(const DetectedAddress& address) {
    if (picker_ && services_.show_connection_modal)
        services_.show_connection_modal(*this, nullptr, address.kind);
    if (!shows_modal()) {
        // The dialog could not be shown: the address is dropped.
        fit_window();
        return;
    }
    if (modal_.fill_in) modal_.fill_in(address);
    fit_window();
}

void ConnectionWindow::import_connection() {
    if (!services_.choose_file) return;
    QPointer<ConnectionWindow> self(this);
    services_.choose_file(this, kit::tr("connection.connection_window.import"),
                          [self, services = services_](std::optional<std::string> path) {
                              if (!path || path->empty()) return;
                              // No welcome window to hand the file to: open it first rather than
                              // drop the user's choice.
                              if (services.welcome_window_open && !services.welcome_window_open() &&
                                  services.open_welcome_window)
                                  services.open_welcome_window();
                              if (!services.welcome_window_open ||
                                  !services.welcome_window_open() || !services.import_in_welcome)
                                  return;
                              services.import_in_welcome(*path);
                              if (self) self->close_window();
                          });
}

void ConnectionWindow::fit_window() {
    QWidget* top = window();
    const int desired =
        modal_.widget && modal_.preferred_height ? modal_.preferred_height() : kPickerHeight;
    std::optional<DisplayArea> display;
    if (const QScreen* screen = top->screen()) {
        const QRect area = screen->availableGeometry();
        display = DisplayArea{area.top(), area.height()};
    }
    const int height = fitted_height(desired, display, top->geometry().top());
    if (top->height() != height) top->resize(fitted_width(), height);
}

int ConnectionWindow::fitted_width() const {
    // Wider with a larger text, as the widths laid out inside it grow, but never wider than the
    // display: the form inside scrolls where it needs more.
    const int width = kit::scaled_px(kFittedWidth);
    const QScreen* screen = window()->screen();
    return screen ? std::min(width, screen->availableGeometry().width()) : width;
}

void ConnectionWindow::keep_inside_display() {
    QWidget* top = window();
    const QScreen* screen = top->screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    if (top->width() > area.width()) top->resize(area.width(), top->height());
    const QRect place = top->geometry();
    const int left =
        std::max(area.left(), std::min(place.left(), area.right() + 1 - place.width()));
    if (left != place.left()) top->move(left, top->y());
}

void ConnectionWindow::on_modal_changed() {
    refresh_title();
    fit_window();
}

QString ConnectionWindow::title() const {
    if (modal_.widget && modal_.title) return modal_.title();
    return kit::tr("connection.connection_window.new_connection");
}

void ConnectionWindow::refresh_title() {
    const QString text = title();
    title_label_->setText(text);
    if (window() == this) setWindowTitle(text);
    emit title_changed(text);
}

void ConnectionWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        if (picker_) picker_->retranslate();
        refresh_title();
    }
    QWidget::changeEvent(event);
}

void ConnectionWindow::setVisible(bool visible) {
    // The opener gives the window its first size and place; it fits its content from there. The
    // fit comes before the system shows the window: a resize while it shows loses the window's
    // place on X11, and the next resize would move it to the display's corner.
    if (visible && !shown_) {
        shown_ = true;
        fit_window();
        // A window grown with a larger text moves back inside the display's right edge, or where
        // the display is narrower still, narrows to it.
        keep_inside_display();
    }
    QWidget::setVisible(visible);
}

void ConnectionWindow::close_window() {
    window()->close();
}

}  // namespace velmo::ui::connection_window
