#include "ui/connect_flow/connect_flow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <string>
#include <vector>

#include "db/redis/kv_driver.h"
#include "lib/log.h"
#include "storage/driver_opening.h"
#include "storage/kind_dialect.h"
#include "storage/record_labels.h"
#include "ui/app_state/connection_list.h"
#include "ui/app_state/windows.h"
#include "ui/brand/engine_icon.h"
#include "ui/connect_flow/secret_prompt.h"
#include "ui/connect_flow/ssh_trust.h"
#include "ui/kit/background_task.h"
#include "ui/kit/dialog.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/toast.h"
#include "ui/sql_editor/language_registry.h"
#include "ui/welcome/connection_list/connection_list.h"
#include "ui/welcome/connection_list/rows.h"

namespace velmo::ui::connect_flow {

namespace {

bool is_key_value(storage::DbKind kind) {
    return kind == storage::DbKind::Redis || kind == storage::DbKind::Valkey;
}

// Secret prompts still waiting for an answer, in the order they were asked, with their connection.
struct WaitingPrompt {
    QPointer<kit::Dialog> dialog;
    std::string id;
};
std::vector<WaitingPrompt>& waiting_prompts() {
    static std::vector<WaitingPrompt> prompts;
    return prompts;
}

// Raises the prompt a restore still waits on that takes input, and gives it the keyboard. The
// prompts share their parent window, so only the one shown last takes keys (it blocks the others).
// The blocked ones are left where they are: a window manager may take a raise for a request for
// the keyboard, and a blocked prompt that gets it drops what is typed.
void raise_waiting_prompts() {
    const auto& prompts = waiting_prompts();
    const auto taking_input = std::ranges::find_if(prompts, [](const WaitingPrompt& prompt) {
        return prompt.dialog && prompt.dialog->isVisible() &&
               app_state::restore_waits_for(prompt.id) && prompt.dialog->windowHandle() &&
               prompt.dialog->windowHandle() == QGuiApplication::modalWindow();
    });
    if (taking_input == prompts.end()) return;
    taking_input->dialog->raise();
    taking_input->dialog->activateWindow();
}

bool restore_prompt_waits() {
    auto& prompts = waiting_prompts();
    std::erase_if(prompts, [](const WaitingPrompt& prompt) {
        return !prompt.dialog || !prompt.dialog->isVisible();
    });
    return std::ranges::any_of(prompts, [](const WaitingPrompt& prompt) {
        return app_state::restore_waits_for(prompt.id);
    });
}

bool is_prompt(const QWindow* window) {
    return std::ranges::any_of(waiting_prompts(), [window](const WaitingPrompt& prompt) {
        return prompt.dialog && prompt.dialog->isVisible() &&
               prompt.dialog->windowHandle() == window;
    });
}

bool is_prompt_parent(const QWindow* window) {
    return std::ranges::any_of(waiting_prompts(), [window](const WaitingPrompt& prompt) {
        return prompt.dialog && prompt.dialog->isVisible() && prompt.dialog->windowHandle() &&
               prompt.dialog->windowHandle()->transientParent() == window;
    });
}

// A window a waiting prompt blocks drops the keys typed into it, yet the window manager may still
// hand it the keyboard (when another window closes, say): the prompt that takes input takes it.
void keep_keyboard_off_blocked_windows() {
    constexpr const char* kName = "prompt-keyboard-keeper";
    if (qGuiApp->findChild<QObject*>(kName, Qt::FindDirectChildrenOnly)) return;
    auto* keeper = new QObject(qGuiApp);
    keeper->setObjectName(kName);
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, keeper, [](QWindow* focus) {
        QWindow* taking_keys = QGuiApplication::modalWindow();
        if (!focus || !taking_keys || focus == taking_keys || !is_prompt(taking_keys)) return;
        if (is_prompt_parent(focus) || is_prompt(focus)) taking_keys->requestActivate();
    });
}

// The window manager stacks a new window on top and gives it the keyboard once it maps it, after
// the program showed it: the prompts come back over it when it is exposed, and again when it first
// takes the keyboard after that, unless the user moved to another window meanwhile.
class PromptsOverNewWindow : public QObject {
  public:
    static constexpr const char* kName = "prompts-over-new-window";

    explicit PromptsOverNewWindow(QWindow* window) : QObject(window), window_(window) {
        setObjectName(kName);
        window->installEventFilter(this);
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focus) {
            if (!focus || !exposed_) return;
            const bool waits = restore_prompt_waits();
            if (waits && focus == window_ && !is_prompt(window_)) {
                raise_waiting_prompts();
                deleteLater();
                return;
            }
            if (!waits || !(is_prompt(focus) || is_prompt_parent(focus))) deleteLater();
        });
        if (window->isExposed()) over_exposed();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Expose && window_->isExposed() &&
            !exposed_)
            over_exposed();
        return false;
    }

  private:
    void over_exposed() {
        exposed_ = true;
        if (!restore_prompt_waits()) {
            deleteLater();
            return;
        }
        raise_waiting_prompts();
    }

    QWindow* window_;
    bool exposed_ = false;
};

// A restore that asks for several secrets opens windows over the prompts still waiting: they come
// back over the window just opened once it has shown, the one that takes the keys on top. A prompt
// the user left waiting outside a restore stays behind the window they opened next.
void bring_waiting_prompts_forward(QWindow* opened) {
    if (!opened) {
        QTimer::singleShot(0, qApp, raise_waiting_prompts);
        return;
    }
    if (!opened->findChild<QObject*>(PromptsOverNewWindow::kName, Qt::FindDirectChildrenOnly))
        new PromptsOverNewWindow(opened);
}

void bring_waiting_prompts_forward(const std::string& id) {
    if (!restore_prompt_waits()) return;
    QWidget* opened = app_state::window_of_connection(id);
    bring_waiting_prompts_forward(opened ? opened->windowHandle() : nullptr);
}

void open_secret_prompt_for(storage::SecretKind kind, QString note, const std::string& id,
                            const app_state::WindowRef& destination,
                            const app_state::WindowRef& origin) {
    auto* state = app_state::AppState::global();
    if (!state || !origin) return;
    auto record = state->connection_list().find(id);
    if (!record) return;
    SecretPromptRequest prompt;
    prompt.name = QString::fromStdString(record->name);
    prompt.subtitle = QString::fromStdString(welcome::connection_list::summary_line(*record));
    prompt.secret = kind;
    prompt.kind = record->kind;
    prompt.note = std::move(note);
    prompt.engine_icon = [](storage::DbKind engine, int size_px) -> QWidget* {
        return brand::engine_icon(engine, size_px / kit::rem(1));
    };
    prompt.on_submit = keep_session_secret(
        state->connection_manager(), id, kind,
        [id, destination, origin](QWidget*) { app_state::connect_by_id(id, destination, origin); });
    auto* dialog = open_secret_prompt(origin, std::move(prompt));
    waiting_prompts().push_back({dialog, id});
    keep_keyboard_off_blocked_windows();
    // Several prompts of a restore open at once: the window manager stacks them as it maps them.
    // Whether the restore waits on this one is known only once its queue went on.
    bring_waiting_prompts_forward(dialog->windowHandle());
    QObject::connect(dialog, &QDialog::rejected, dialog,
                     [id] { app_state::forget_restore_window(id); });
}

}  // namespace

std::expected<storage::DriverHandle, storage::StorageError> open_sql_driver(
    storage::ConnectionManager& manager, const storage::StoredConnectionConfig& record) {
    if (record.kind == storage::DbKind::SqlServer) {
        if (auto token = manager.ensure_entra_sign_in(record); !token)
            return std::unexpected(std::move(token.error()));
    }
    return storage::open_logged_driver(manager, record);
}

ProbeOutcome open_and_probe(storage::ConnectionManager& manager,
                            const storage::StoredConnectionConfig& record) {
    if (is_key_value(record.kind)) {
        auto driver = manager.get_kv_driver(record);
        if (!driver) return std::unexpected(std::move(driver.error()));
        // Signing in alone does not show that the user may read the server.
        auto databases = (*driver)->list_databases();
        if (!databases)
            return std::unexpected(storage::StorageError::database(std::move(databases.error())));
        return {};
    }
    auto driver = open_sql_driver(manager, record);
    if (!driver) return std::unexpected(std::move(driver.error()));
    auto schemas = (*driver)->list_schemas();
    if (!schemas)
        return std::unexpected(storage::StorageError::database(std::move(schemas.error())));
    return {};
}

void handle_connect_failure(const storage::StorageError& error, const std::string& id,
                            const std::string& name, const app_state::WindowRef& destination,
                            const app_state::WindowRef& origin) {
    if (const auto* missing = std::get_if<storage::StorageError::NeedSecret>(&error.value)) {
        lib::log::info("Connection \"{}\" requires {}", name,
                       storage::secret_kind_label(missing->kind));
        // A kept secret with no keyring entry says so; one asked for each time needs no word.
        open_secret_prompt_for(missing->kind,
                               missing->lost ? QString::fromStdString(error.display()) : QString(),
                               id, destination, origin);
        return;
    }
    if (const auto* tunnel = std::get_if<storage::StorageError::Tunnel>(&error.value);
        tunnel && tunnel->unknown_host) {
        auto* state = app_state::AppState::global();
        HostTrustRequest request;
        request.id = id;
        request.host = tunnel->unknown_host->host;
        request.port = tunnel->unknown_host->port;
        request.key = tunnel->unknown_host->key_line;
        request.fingerprint = tunnel->unknown_host->fingerprint;
        request.known_with_other_type = tunnel->unknown_host->known_with_other_type;
        if (state) request.known_hosts = state->connection_manager()->known_hosts_path();
        request.origin_window = origin ? origin : destination;
        request.reconnect = [id, destination, origin] {
            app_state::connect_by_id(id, destination, origin);
        };
        lib::log::info("Connection \"{}\" requires confirming SSH host", name);
        confirm_ssh_host(std::move(request));
        return;
    }
    const auto text = error.display();
    lib::log::error("Connection \"{}\" failed: {}", name, text);
    kit::push_notification(
        origin, kit::make_notification(kit::ToastKind::Error,
                                       kit::tr("connection.connect_flow.failed_connect_name",
                                               {{"name", name}, {"err", text}})));
    // A typed secret the server refused is forgotten by the manager, so the next attempt asks
    // for it again; this one only says why it failed.
}

AttemptHooks app_state_hooks() {
    AttemptHooks hooks;
    hooks.finish_connecting = [](const std::string& id, std::uint64_t attempt) {
        return app_state::finish_connecting(id, attempt);
    };
    hooks.is_open = [](const std::string& id) {
        return !app_state::window_of_connection(id).isNull();
    };
    hooks.is_connecting = [](const std::string& id) { return app_state::is_connecting(id); };
    hooks.mark_opened = [](const std::string& id) {
        // The welcome list stores the time itself, so its Recent view and the file agree.
        if (auto* list = welcome::connection_list::ConnectionList::of_app()) list->mark_opened(id);
    };
    hooks.open_in_window = [](const std::string& id, const app_state::WindowRef& target) {
        app_state::windows::open_connection_workspace(id, target);
    };
    hooks.open_in_new_window = [](const std::string& id) {
        // A restored workspace that waited for a secret joins the window its saved group opened in.
        if (const app_state::WindowRef group = app_state::restore_window_of(id)) {
            app_state::windows::open_connection_workspace(id, group);
            return;
        }
        app_state::windows::open_workspace_window(id);
    };
    hooks.activate_window = [](QWidget* window) { app_state::windows::activate_if_open(window); };
    hooks.bring_prompts_forward = [](const std::string& id) { bring_waiting_prompts_forward(id); };
    hooks.handle_failure = handle_connect_failure;
    hooks.resume_restore_queue = [](const std::string& id) { app_state::resume_restore_queue(id); };
    hooks.close_welcome_if_idle = [](QWidget* origin) {
        app_state::windows::close_welcome_if_idle(origin);
    };
    hooks.release = [](const std::string& id) {
        auto* state = app_state::AppState::global();
        if (!state) return;
        kit::background_pool().start(
            [manager = state->connection_manager(), id] { manager->disconnect(id); });
    };
    return hooks;
}

void finish_attempt(const app_state::ConnectRequest& request, bool had_destination,
                    ProbeOutcome outcome, const AttemptHooks& hooks) {
    const std::string& id = request.record.id;
    const std::string& name = request.record.name;
    if (!hooks.finish_connecting(id, request.attempt)) {
        // Cancelled or superseded: show nothing; release a late success nobody uses.
        if (hooks.is_open(id)) return;
        if (outcome && !hooks.is_connecting(id)) hooks.release(id);
        return;
    }
    if (!outcome) {
        if (request.origin) {
            hooks.handle_failure(outcome.error(), id, name, request.destination, request.origin);
        }
        hooks.resume_restore_queue(id);
        if (!request.origin) {
            lib::log::warn(
                "Originating window for connection \"{}\" closed; subsequent prompt not "
                "shown",
                name);
        }
        return;
    }
    hooks.mark_opened(id);
    if (had_destination) {
        hooks.open_in_window(id, request.destination);
        if (request.destination) hooks.activate_window(request.destination);
    } else {
        hooks.open_in_new_window(id);
    }
    if (hooks.bring_prompts_forward) hooks.bring_prompts_forward(id);
    hooks.resume_restore_queue(id);
    hooks.close_welcome_if_idle(request.origin);
}

void connect_in_background(app_state::ConnectRequest request, AttemptHooks hooks) {
    const bool had_destination = !request.destination.isNull();
    // The first query tab waits for the SQL highlight query; it compiles while the server answers.
    if (storage::dialect_of_kind(request.record.kind))
        sql_editor::LanguageRegistry::global().prepare("sql");
    auto job = [record = request.record, manager = request.manager] {
        return open_and_probe(*manager, record);
    };
    kit::run_in_background(QCoreApplication::instance(), std::move(job),
                           [request = std::move(request), had_destination,
                            hooks = std::move(hooks)](ProbeOutcome outcome) {
                               finish_attempt(request, had_destination, std::move(outcome), hooks);
                           });
}

void connect_in_background(app_state::ConnectRequest request) {
    connect_in_background(std::move(request), app_state_hooks());
}

}  // namespace velmo::ui::connect_flow
