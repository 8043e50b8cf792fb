/*
 * Detects AI client programs in the background, lists their registration state, and adds or
 * removes the registration of this program on request. Detection fills `tools_` and `clients_`,
 * and a change uses those tools, reports with a toast and then detects again, so the rows show
 * what was found rather than what was expected. The display is thrown away and rebuilt by render
 * after each state change, so lasting state lives in the members and not in the widgets. Object
 * names are stable across renders, which lets the keyboard focus be handed on.
 */
#include "ui/preferences_window/ai_clients.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/kit/background_task.h"
#include "ui/kit/button.h"
#include "ui/kit/copy.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/preferences_window/ai_page.h"
#include "ui/preferences_window/settings_page.h"

namespace velmo::ui::preferences_window {
namespace {

namespace clients = mcp::clients;
using clients::ClientError;
using clients::RegistrationState;

// Falls back to the bare program name when Qt cannot tell the path, so the command is not left
// empty.
std::string running_executable() {
    const QString path = QCoreApplication::applicationFilePath();
    return path.isEmpty() ? std::string("velmo") : path.toStdString();
}

// A button in a container of its own, known by `id`.
QWidget* in_box(QWidget* button, const QString& id) {
    auto* box = new QWidget();
    box->setObjectName(id);
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(button);
    return box;
}

// Whether the widget is part of a render that was cleared and waits for its deletion.
bool going(const QWidget* widget) {
    // The mark may sit on a container above the widget, so the search climbs the whole parent
    // chain, starting with the widget itself.
    for (; widget; widget = widget->parentWidget())
        if (widget->property("deleting").toBool()) return true;
    return false;
}

}  // namespace

// Leaves the path bare when it consists of ASCII letters, digits and the listed signs, and puts it
// in double quotes otherwise. "/opt/velmo" gives `/opt/velmo --mcp`, while "/opt/my apps/velmo"
// gives `"/opt/my apps/velmo" --mcp` because of the space. An empty path is quoted too, so the
// option does not slip into the place of the program.
std::string quote_command_line(std::string_view executable) {
    const bool bare =
        !executable.empty() && std::all_of(executable.begin(), executable.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   std::string_view("/\\._-:+=@,").find(c) != std::string_view::npos;
        });
    const std::string path(executable);
    return (bare ? path : "\"" + path + "\"") + " --mcp";
}

// Maps the outcome of an add or remove to a text and a severity. Success and general failure have
// separate wordings for the two actions; a client that was not found or cannot be changed reads
// the same for both.
ChangeToast change_toast(Client client, bool remove,
                         const std::expected<void, ClientError>& result) {
    const std::string name(clients::client_name(client));
    if (result)
        return {lib::i18n::t(remove ? "prefs.ai.toast_removed" : "prefs.ai.toast_added",
                             {{"name", name}}),
                kit::ToastKind::Success};
    switch (result.error().kind) {
        case ClientError::Kind::CliNotFound:
            return {lib::i18n::t("prefs.ai.toast_not_found", {{"name", name}}),
                    kit::ToastKind::Error};
        case ClientError::Kind::Unchangeable:
            return {lib::i18n::t("prefs.ai.toast_unchangeable", {{"name", name}}),
                    kit::ToastKind::Warning};
        // These two kinds leave the switch for the general failure text below, which includes the
        // error's detail.
        case ClientError::Kind::FileFailed:
        case ClientError::Kind::CliFailed:
            break;
    }
    return {lib::i18n::t(remove ? "prefs.ai.toast_remove_failed" : "prefs.ai.toast_add_failed",
                         {{"name", name}, {"detail", clients::config_file_error(result.error())}}),
            kit::ToastKind::Error};
}

// An empty `executable` means the running program. Detection starts at once, so the panel first
// shows its waiting text and fills in when the result arrives.
AiClientsPanel::AiClientsPanel(platform::EnvironmentReader env, std::string executable,
                               QWidget* parent)
    : QWidget(parent),
      env_(std::move(env)),
      executable_(executable.empty() ? running_executable() : std::move(executable)) {
    setObjectName(QStringLiteral("ai-clients"));
    body_ = new QVBoxLayout(this);
    body_->setContentsMargins(0, 4, 0, 4);
    body_->setSpacing(kit::rem_px(0.75));
    // The rows' icons, state dots and texts hold theme colours.
    connect(&kit::Theme::global(), &kit::Theme::changed, this, &AiClientsPanel::render);
    detect();
}

// Can be called again while an earlier run is under way: each call takes the next generation
// number, and a result is accepted only if its number is still the latest. If run 2 starts before
// run 1 ends, the result of run 1 is dropped and the refresh button stays disabled until run 2
// reports.
void AiClientsPanel::detect() {
    const std::uint64_t generation = ++generation_;
    detecting_ = true;
    kit::run_in_background(
        this,
        [env = env_, executable = executable_] {
            // The job works on its own copies of the environment reader and path, not on the
            // panel's members. The tools are shared and const, so a later change can hold them
            // without copying.
            auto tools = std::make_shared<const clients::CliTools>(clients::locate_cli_tools(env));
            auto found = clients::detect_clients(executable, *tools, clients::user_folders(env));
            return std::make_pair(tools, std::move(found));
        },
        [this, generation](auto result) {
            // A newer run supersedes this one: its result is dropped and detecting stays set.
            if (generation == generation_) {
                tools_ = std::move(result.first);
                clients_ = std::move(result.second);
                detecting_ = false;
            }
            // Reached by a dropped result too, so `settled` means that a run has ended, not that
            // detection as a whole is over.
            render();
            emit settled();
        });
    render();
}

// Does nothing before the first detection has delivered the tools, or while a change of the same
// client is running. Changes of different clients may overlap, as `busy_` is kept per client.
void AiClientsPanel::start_change(Client client, bool remove) {
    if (!tools_ || busy_.contains(client)) return;
    busy_.insert(client);
    // The captured shared pointer keeps this set of tools alive even if a new detection replaces
    // `tools_` in the meantime.
    kit::run_in_background(
        this,
        [env = env_, executable = executable_, tools = tools_, client, remove] {
            const auto folders = clients::user_folders(env);
            return remove ? clients::remove_client(client, *tools, folders)
                          : clients::add_client(client, *tools, executable, folders);
        },
        [this, client, remove](std::expected<void, ClientError> result) {
            // Must come before detect, which renders at once: with the client still marked busy,
            // its buttons would be drawn disabled.
            busy_.erase(client);
            const ChangeToast toast = change_toast(client, remove, result);
            kit::push_notification(window(), kit::make_notification(toast.kind, toast.text));
            // Runs after a failure as well, since a failed change may still have altered
            // something.
            detect();
        });
    render();
}

void AiClientsPanel::toggle_other() {
    other_open_ = !other_open_;
    render();
}

// `body` is what the user sees and `copied` is what the button puts on the clipboard. They match
// for the command line, but the JSON row shows a hint and copies the entry. The names "-copy" and
// "-copy-btn" are derived from `id`, so it must be unique within the panel.
QWidget* AiClientsPanel::copy_field(const QString& id, const QString& title, const QString& body,
                                    std::string copied, bool mono) {
    auto* row = new QWidget();
    row->setObjectName(id);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kit::rem_px(0.75));
    auto* texts = new QVBoxLayout();
    texts->setSpacing(kit::rem_px(0.125));
    texts->addWidget(new QLabel(title));
    auto* text = new QLabel(body);
    // Commands and paths are shown literally and can be selected with the mouse, as an alternative
    // to the button.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    mute(text, 0.75);
    if (mono) text->setFont(QFont(kit::Theme::global().mono_font_family()));
    texts->addWidget(text);
    layout->addLayout(texts, 1);
    auto* copy = new kit::Button(kit::ButtonStyle::Secondary, kit::tr("common.copy"));
    copy->setObjectName(id + QStringLiteral("-copy-btn"));
    copy->set_size(kit::ButtonSize::Small);
    connect(copy, &QPushButton::clicked, this, [this, copied = std::move(copied)] {
        kit::copy_with_notice_in_window(QString::fromStdString(copied), QString(), window());
    });
    layout->addWidget(in_box(copy, id + QStringLiteral("-copy")));
    return row;
}

// Builds one row from a detected client: icon, name, state line and the buttons that fit the
// state. The client's id is part of the object names, which keeps the rows apart and lets render
// find the same control again.
QWidget* AiClientsPanel::client_row(const ClientStatus& status) {
    const std::string id(clients::client_id(status.client));
    auto* row = new QWidget();
    row->setObjectName(QString::fromStdString("ai-client-row-" + id));
    row->setMinimumHeight(52);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kit::rem_px(0.75));
    auto* icon = new QLabel();
    icon->setPixmap(
        kit::icon_pixmap("icons/bot.svg", kit::Theme::global().color("muted.foreground"), 18));
    icon->setFixedSize(28, 28);
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    // The name and the state line stay together, centred in the row.
    auto* text_box = new QWidget();
    auto* texts = new QVBoxLayout(text_box);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(kit::rem_px(0.125));
    auto* name = new QLabel(QString::fromUtf8(clients::client_name(status.client).data()));
    name->setObjectName(QString::fromStdString("ai-client-name-" + id));
    QFont font = kit::rem_font(name->font(), 0.875);
    font.setWeight(QFont::Medium);
    name->setFont(font);
    texts->addWidget(name);
    // Absent is the starting case and the two others override it. The dot and the text take the
    // same colour, so the pair stays in step.
    const char* state_key = "prefs.ai.client_absent";
    const char* colour = "muted.foreground";
    if (status.state == RegistrationState::Current) {
        state_key = "prefs.ai.client_current";
        colour = "success.background";
    } else if (status.state == RegistrationState::Stale) {
        state_key = "prefs.ai.client_stale";
        colour = "warning.background";
    }
    auto* state_line = new QHBoxLayout();
    state_line->setSpacing(kit::rem_px(0.375));
    auto* dot = new QFrame();
    dot->setObjectName(QString::fromStdString("ai-client-dot-" + id));
    dot->setFixedSize(6, 6);
    dot->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 3px;").arg(kit::theme_css(colour)));
    state_line->addWidget(dot, 0, Qt::AlignVCenter);
    auto* state = new QLabel(kit::tr(state_key));
    state->setObjectName(QString::fromStdString("ai-client-state-" + id));
    state->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;")
                             .arg(kit::theme_css(colour))
                             .arg(kit::rem_px(0.75)));
    state_line->addWidget(state, 1);
    texts->addLayout(state_line);
    layout->addWidget(text_box, 1, Qt::AlignVCenter);
    // Captures by reference, which is fine because it is called only before this function returns.
    // The click handler inside outlives it and copies the client instead, as `status` refers to an
    // element that the next detection replaces.
    const auto button = [&](const char* label_key, const std::string& action, bool with_icon) {
        auto* b = new kit::Button(
            action == "remove" ? kit::ButtonStyle::Ghost : kit::ButtonStyle::Secondary,
            kit::tr(label_key));
        const QString box_id = QString::fromStdString("ai-client-" + id + "-" + action);
        b->setObjectName(box_id + QStringLiteral("-btn"));
        b->set_size(kit::ButtonSize::Small);
        if (with_icon) b->set_icon_path(QStringLiteral("icons/plus.svg"));
        const bool is_busy = busy_.contains(status.client);
        // Buttons wait for the tools and for a running change of this client, the same two
        // conditions start_change tests. The ellipsis marks the busy case alone.
        b->setEnabled(tools_ && !is_busy);
        if (is_busy) b->setText(b->text() + QStringLiteral("…"));
        connect(b, &QPushButton::clicked, this,
                [this, client = status.client, remove = action == "remove"] {
                    start_change(client, remove);
                });
        layout->addWidget(in_box(b, box_id));
    };
    // A stale entry can be renewed or removed, and renewing goes through the same "add" action as
    // a first registration. A current entry offers removal, an absent one adding.
    switch (status.state) {
        case RegistrationState::Stale:
            button("prefs.ai.client_readd", "add", true);
            button("prefs.ai.client_remove", "remove", false);
            break;
        case RegistrationState::Current:
            button("prefs.ai.client_remove", "remove", false);
            break;
        case RegistrationState::Absent:
            button("prefs.ai.client_add", "add", true);
            break;
    }
    return row;
}

// Rebuilds the whole panel from the members, so it may be called whenever one of them or the theme
// changes.
void AiClientsPanel::render() {
    // The rows are made anew: the control that had the keyboard focus hands it to its new self.
    // The window's own focus child, as a theme switch mostly comes while another window is active.
    QString focused;
    // Only a control inside this panel is remembered, so a render does not pull the focus away
    // from elsewhere in the window. Its name is kept rather than its pointer, since the widget
    // itself is about to go.
    if (QWidget* now = window()->focusWidget(); now && isAncestorOf(now))
        focused = now->objectName();
    clear_layout(body_);
    build();
    if (focused.isEmpty()) return;
    // Cleared widgets may still be children while they await deletion, so a name such as
    // "ai-clients-refresh-btn" can match twice; the one on its way out is skipped. If the new rows
    // lack that control, as when "add" has given way to "remove", no focus is set.
    for (auto* again : findChildren<QWidget*>(focused)) {
        if (going(again)) continue;
        // Once the layout has shown it.
        kit::post_to(again, [again] { again->setFocus(Qt::OtherFocusReason); });
        return;
    }
}

// Fills the empty body from top to bottom: the waiting text or the client rows, the footer, then
// the optional section for other clients. It relies on render having cleared the layout.
void AiClientsPanel::build() {
    body_->setSpacing(kit::rem_px(0.75));
    // The waiting text is for a panel with no clients listed yet. During a later detection the
    // known rows stay visible until the new result replaces them.
    if (detecting_ && clients_.empty()) {
        auto* waiting = new QLabel(kit::tr("prefs.ai.clients_detecting"));
        waiting->setObjectName(QStringLiteral("ai-clients-detecting"));
        mute(waiting);
        body_->addWidget(waiting);
    }
    std::vector<QWidget*> rows;
    QStringList missing;
    // A client that was not detected gets no row; its name joins the footer text, where two such
    // names read "A, B".
    for (const auto& status : clients_) {
        if (status.detected)
            rows.push_back(client_row(status));
        else
            missing << QString::fromUtf8(clients::client_name(status.client).data());
    }
    if (!rows.empty()) body_->addWidget(divided_list(QStringLiteral("ai-client-list"), rows));

    auto* footer = new QHBoxLayout();
    footer->setSpacing(kit::rem_px(0.5));
    // The left part: the not-detected text, then "Detect again" right after it.
    auto* left = new QHBoxLayout();
    left->setSpacing(kit::rem_px(0.5));
    // Added even when its text is empty, so the footer is put together the same way in both cases.
    auto* not_found =
        new QLabel(missing.isEmpty() ? QString()
                                     : kit::tr("prefs.ai.clients_not_found",
                                               {{"names", kit::to_utf8(missing.join(", "))}}));
    not_found->setObjectName(QStringLiteral("ai-clients-not-found"));
    mute(not_found, 0.75);
    not_found->setWordWrap(true);
    left->addWidget(not_found);
    auto* refresh = new kit::Button(kit::ButtonStyle::Ghost, kit::tr("prefs.ai.clients_refresh"));
    refresh->setObjectName(QStringLiteral("ai-clients-refresh-btn"));
    refresh->set_size(kit::ButtonSize::Small);
    refresh->set_icon_path(QStringLiteral("icons/refresh-cw.svg"));
    // Stays disabled until the latest run is in, which keeps clicks from starting overlapping
    // detections.
    refresh->setEnabled(!detecting_);
    connect(refresh, &QPushButton::clicked, this, [this] { detect(); });
    left->addWidget(in_box(refresh, QStringLiteral("ai-clients-refresh")));
    // The stretch takes up the spare width, keeping the button next to the text, while the stretch
    // factor of the left part pushes the toggle to the far edge.
    left->addStretch(1);
    footer->addLayout(left, 1);
    auto* toggle = new kit::Button(kit::ButtonStyle::Ghost, kit::tr("prefs.ai.other_clients"));
    toggle->setObjectName(QStringLiteral("ai-other-toggle-btn"));
    toggle->set_size(kit::ButtonSize::Small);
    toggle->set_icon_path(other_open_ ? QStringLiteral("icons/chevron-down.svg")
                                      : QStringLiteral("icons/chevron-right.svg"));
    connect(toggle, &QPushButton::clicked, this, [this] { toggle_other(); });
    footer->addWidget(in_box(toggle, QStringLiteral("ai-other-toggle")));
    body_->addLayout(footer);

    // The section is made only while open. As `other_open_` is a member, it stays open through the
    // renders that detection and theme changes cause.
    if (other_open_) {
        auto* other = new QVBoxLayout();
        other->setSpacing(kit::rem_px(0.5));
        auto* hint = new QLabel(kit::tr("prefs.ai.other_clients_hint"));
        hint->setObjectName(QStringLiteral("ai-other-hint"));
        hint->setWordWrap(true);
        mute(hint);
        other->addWidget(hint);
        // The same string is shown and copied, so what the user reads is exactly what gets pasted.
        const std::string command = quote_command_line(executable_);
        other->addWidget(copy_field(QStringLiteral("ai-other-command"),
                                    kit::tr("prefs.ai.other_command"),
                                    QString::fromStdString(command), command, true));
        other->addWidget(copy_field(QStringLiteral("ai-other-json"), kit::tr("prefs.ai.other_json"),
                                    kit::tr("prefs.ai.other_json_hint"),
                                    clients::server_entry_json(executable_), false));
        body_->addLayout(other);
    }
}

}  // namespace velmo::ui::preferences_window
