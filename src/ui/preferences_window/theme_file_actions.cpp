/*
 * Imports theme files as new families and deletes families' files, keeping disk work in background
 * tasks and leaving registries, preferences and toasts to the callbacks that follow them. An
 * import takes two background steps: the first parses the chosen file and lists the ids in the
 * themes folder, the second writes the prepared family. Names and ids are settled between the two.
 * A family is registered and selected only once its file is written, and unregistered only once
 * its file is gone, so a failed disk step leaves the preferences as they were. The window is
 * carried through the steps as a QPointer.
 */
#include "ui/preferences_window/theme_file_actions.h"

#include <QApplication>
#include <QFileDialog>
#include <set>

#include "lib/log.h"
#include "ui/appearance/theme_choices.h"
#include "ui/danger_dialog/danger_dialog.h"
#include "ui/kit/background_task.h"
#include "ui/kit/text.h"
#include "ui/kit/toast.h"
#include "ui/kit/windows.h"
#include "ui/preferences_window/theme_page_model.h"
#include "ui/theme_files/theme_files.h"

namespace velmo::ui::preferences_window {
namespace {

namespace fs = std::filesystem;
using kit::ToastKind;

// A toast now (before any background step) or after one, by the window's handle.
void toast_now(QWidget* window, ToastKind kind, const QString& text) {
    // The toast belongs to the top-level window, whichever widget inside it was passed; without a
    // widget nothing is shown.
    if (window) kit::push_notification(window->window(), kit::make_notification(kind, text));
}
// The QPointer turns null when the widget is destroyed, which may happen while a task runs; a
// plain pointer would dangle here.
void toast_later(const QPointer<QWidget>& window, ToastKind kind, const QString& text) {
    if (!window) return;
    kit::notify_window_deferred(QPointer<QWidget>(window->window()),
                                kit::make_notification(kind, text));
}

// Background work outlives the settings window: it is owned by the application.
QObject* task_owner() {
    return QCoreApplication::instance();
}

// What the first background step hands back. Both parts touch the disk, so they are gathered
// together off the UI thread; the ids are listed even when parsing failed.
struct ImportRead {
    std::expected<theme_files::ParsedThemeFile, theme_files::ThemeFileError> parsed;
    std::set<std::string> file_ids;
};

// Callers may leave `done` empty, and calling an empty std::function throws, so each exit goes
// through this check.
void finish(const std::function<void()>& done) {
    if (done) done();
}

}  // namespace

ThemeFileHooks default_theme_file_hooks() {
    ThemeFileHooks hooks;
    hooks.themes_dir = [] { return theme_files::themes_dir(); };
    hooks.choose_import_file = [](QWidget* window) -> std::optional<fs::path> {
        // A cancelled dialog returns an empty string, which becomes nullopt so that callers can
        // tell it from a path.
        const QString chosen = QFileDialog::getOpenFileName(window);
        if (chosen.isEmpty()) return std::nullopt;
        return fs::path(chosen.toStdString());
    };
    hooks.confirm_delete = [](QWidget* window, const QString& family_name,
                              std::function<void()> confirmed) {
        // `confirmed` moves into the dialog's callback because the answer may come after this hook
        // has returned.
        danger_dialog::confirm(
            window ? window->window() : nullptr, kit::tr("prefs.theme.delete_title"),
            kit::tr("prefs.theme.delete_ok"),
            kit::tr("prefs.theme.delete_description", {{"family", kit::to_utf8(family_name)}}),
            [confirmed = std::move(confirmed)](QWidget*) {
                confirmed();
                return true;
            });
    };
    return hooks;
}

// Runs on the UI thread up to the first task, then alternates: read in the background, prepare
// here, write in the background, register here. Each early exit calls `done` itself, so exactly
// one call is made on whichever path is taken.
void import_theme(QWidget* window, const PreferenceAccess& access, const ThemeFileHooks& hooks,
                  const std::function<void()>& done) {
    // The folder is checked before the user is asked for a file, since without it there would be
    // nowhere to save the choice.
    const auto folder = hooks.themes_dir();
    if (!folder) {
        toast_now(window, ToastKind::Error, kit::tr("prefs.theme.save_failed"));
        return finish(done);
    }
    const auto path = hooks.choose_import_file(window);
    // Cancelling is no failure: no toast appears, and `done` runs at once, before this function
    // returns.
    if (!path) return finish(done);
    QPointer<QWidget> target(window);
    // The closures outlive this call, so they hold copies of the path, the folder, `access` and
    // `done` rather than references to the parameters.
    kit::run_in_background(
        task_owner(),
        [path = *path, folder = *folder] {
            return ImportRead{theme_files::parse_theme_file(path),
                              theme_files::file_ids_in(folder)};
        },
        [target, access, folder = *folder, done](ImportRead read) {
            if (!read.parsed) {
                const auto& error = read.parsed.error();
                // A file that could not be read is an error and is logged with its cause. Any
                // other problem lies in the file's content, so it is only a warning and is not
                // logged.
                const bool unreadable = error.kind == theme_files::ThemeFileError::Kind::Read;
                if (unreadable) lib::log::warn("Failed to read theme file: " + error.read_error);
                toast_later(target, unreadable ? ToastKind::Error : ToastKind::Warning,
                            kit::tr(import_problem_key(error)));
                return finish(done);
            }
            // Every file of the folder counts as taken, also one the start-up scan skipped, so an
            // import never writes over it.
            std::set<std::string> ids = theme_files::family_ids();
            ids.insert(read.file_ids.begin(), read.file_ids.end());
            auto prepared =
                theme_files::prepare_family(*read.parsed, theme_files::taken_theme_names(), ids);
            if (!prepared) {
                toast_later(target, ToastKind::Error, kit::tr("prefs.theme.save_failed"));
                return finish(done);
            }
            // Copied out because `read` ends with this callback, while the count is needed after
            // the write.
            const std::size_t extra_sets = read.parsed->extra_sets;
            // Shared by the writing task and its callback, so the JSON loaded later is the very
            // text that was written.
            auto family = std::make_shared<theme_files::PreparedFamily>(std::move(*prepared));
            kit::run_in_background(
                task_owner(),
                [folder, family] {
                    return theme_files::write_theme_file(folder, family->family.id, family->json);
                },
                [target, access, family, extra_sets, done](std::expected<void, std::string> saved) {
                    if (!saved) {
                        lib::log::warn("Failed to save imported theme: " + saved.error());
                        toast_later(target, ToastKind::Error, kit::tr("prefs.theme.save_failed"));
                        return finish(done);
                    }
                    // The order matters from here on: the themes are loaded and the family
                    // registered before the preferences name its id, and the windows are redrawn
                    // last so that they paint with the new choice.
                    auto loaded = kit::ThemeRegistry::global().load_family(family->json);
                    if (!loaded) {
                        lib::log::warn("Failed to load imported theme " + family->family.name +
                                       ": " + loaded.error());
                        toast_later(target, ToastKind::Error, kit::tr("prefs.theme.save_failed"));
                        return finish(done);
                    }
                    const std::string id = family->family.id;
                    const std::string name = family->family.name;
                    appearance::register_family(
                        std::make_shared<const appearance::ThemeFamily>(family->family));
                    access.update(appearance::select_theme_family(access.current(), id));
                    kit::redraw_all_windows();
                    // With extra_sets 2 the message is informational and carries n = 2; with 0 it
                    // is the plain success message.
                    if (extra_sets > 0)
                        toast_later(target, ToastKind::Info,
                                    kit::tr("prefs.theme.import_done_ignored",
                                            {{"name", name}, {"n", extra_sets}}));
                    else
                        toast_later(target, ToastKind::Success,
                                    kit::tr("prefs.theme.import_done", {{"name", name}}));
                    finish(done);
                });
        });
}

// Nothing is deleted and `done` does not run unless the hook calls its callback. The closure
// copies its arguments because the answer may come much later.
void confirm_delete_family(QWidget* window, const PreferenceAccess& access,
                           const ThemeFileHooks& hooks, const std::string& id,
                           const std::string& name, const std::function<void()>& done) {
    QPointer<QWidget> target(window);
    hooks.confirm_delete(window, QString::fromStdString(name),
                         [target, access, hooks, id, name, done] {
                             // If the window closed while the question was open, data() gives
                             // null; the deletion still goes ahead, only without toasts.
                             delete_family(target.data(), access, hooks, id, name, done);
                         });
}

// Deletes without asking; confirm_delete_family is the way in that asks first. The file goes
// first, and a failure there returns before the family or the preferences are touched.
void delete_family(QWidget* window, const PreferenceAccess& access, const ThemeFileHooks& hooks,
                   const std::string& id, const std::string& name,
                   const std::function<void()>& done) {
    const auto folder = hooks.themes_dir();
    if (!folder) {
        toast_now(window, ToastKind::Error, kit::tr("prefs.theme.delete_failed"));
        return finish(done);
    }
    QPointer<QWidget> target(window);
    kit::run_in_background(
        task_owner(), [folder = *folder, id] { return theme_files::delete_theme_file(folder, id); },
        [target, access, id, name, done](std::expected<void, std::string> removed) {
            if (!removed) {
                lib::log::warn("Failed to delete theme file: " + removed.error());
                toast_later(target, ToastKind::Error, kit::tr("prefs.theme.delete_failed"));
                return finish(done);
            }
            appearance::unregister_family(id);
            // The preferences are read now rather than before the task, so changes made while the
            // file was being deleted are kept.
            access.update(appearance::reset_deleted_family(access.current(), id));
            kit::redraw_all_windows();
            toast_later(target, ToastKind::Success,
                        kit::tr("prefs.theme.delete_done", {{"family", name}}));
            finish(done);
        });
}

}  // namespace velmo::ui::preferences_window
