/*
 * Builds the dialogs that create a MongoDB user, edit its roles and change its password. Each
 * opener makes a dialog frame and puts a UserDialog subclass in it as content. Confirming checks
 * the input where needed and hands a job to run_command(), which runs it in the background through
 * run_logged(), then reloads the users tab and closes, or shows the error and lets the user try
 * again. Two of the dialogs embed a RoleEditor, which writes its messages into the dialog's own
 * error_. busy_ blocks a second submit while a command runs.
 */
#include "ui/content/mongo_admin/user_dialogs.h"

#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "db/mongo/driver/mongo_driver.h"
#include "lib/white_space.h"
#include "ui/content/mongo_admin/admin_page_state.h"
#include "ui/content/mongo_admin/users_tab.h"
#include "ui/kit/background_task.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/flow_layout.h"
#include "ui/kit/follow_font.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"

namespace velmo::ui::content::mongo_admin {

namespace admin = db::mongo::admin;

namespace {

// Makes a wrapping row at least as tall as its lines at its width: the dialog's layout leaves
// the wrapped lines out of its minimum height and would squeeze the inputs instead.
void fit_wrapped(QWidget* row) {
    // Before the first layout the width may be 0, and no height can be worked out from it; the
    // resize filter calls again once there is a width.
    if (auto* layout = row->layout(); layout && row->width() > 0)
        row->setMinimumHeight(layout->heightForWidth(row->width()));
}

// Fits the row again whenever its width changes.
class WrappedHeight : public QObject {
  public:
    // The row is the parent, so the filter lives exactly as long as the row and nobody has to keep
    // a pointer to it.
    explicit WrappedHeight(QWidget* row) : QObject(row), row_(row) {
        row->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == row_ && event->type() == QEvent::Resize) fit_wrapped(row_);
        // False lets the row handle the event as usual; the filter only watches.
        return false;
    }

  private:
    QWidget* row_;
};

// Chips and quick-add buttons wrap onto further lines, each as wide as its text.
kit::FlowLayout* wrapping_row(QWidget* widget) {
    // The layout is installed on the widget, which owns it; the returned pointer is for setting
    // margins.
    auto* flow = new kit::FlowLayout(widget, kit::rem_px(0.25));
    new WrappedHeight(widget);
    return flow;
}

QLabel* small_label(const QString& text, const char* colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    kit::follow_rem_font(label, 0.75);
    tint(label, colour);
    return label;
}

// takeAt() hands the item to the caller, and deleting an item does not delete its widget, so both
// are dealt with separately.
void clear_layout(QLayout* layout) {
    while (auto* item = layout->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // Off the dialog at once (a button may be the one being clicked); deleted later.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

// Equal minimum and maximum widths fix the width and leave the height free, so that the dialog can
// grow with its role rows.
kit::Dialog* new_dialog(QWidget* window, const char* id, const char* title_key, int width) {
    auto* dialog = new kit::Dialog(window);
    dialog->setObjectName(id);
    dialog->setMinimumWidth(width);
    dialog->setMaximumWidth(width);
    dialog->set_show_cancel(true);
    // Captures the key as a bare pointer and reads it again on each language change, so title_key
    // must outlive the dialog. The callers pass string literals.
    kit::follow_language(dialog, [dialog, title_key] {
        dialog->set_title(kit::tr(title_key));
        dialog->set_cancel_text(kit::tr("common.cancel"));
    });
    return dialog;
}

// A label of the key's text, in the language now in use.
QLabel* text_label(const char* key, QWidget* parent) {
    auto* label = new QLabel(parent);
    kit::set_text_following_language(label, key);
    return label;
}

// "User … on …" of the user the dialog changes, in the language now in use.
QLabel* user_line(const admin::MongoUserInfo& user, QWidget* parent) {
    auto* label = small_label({}, "muted.foreground", parent);
    // Name and database are copied into the callback, because the label may be redrawn after the
    // caller's user object has gone.
    kit::follow_language(label, [label, name = user.user, db = user.db] {
        label->setText(
            kit::tr("admin.mongo_users_tab.user_and_auth_db", {{"p0", name}, {"p1", db}}));
    });
    return label;
}

// The dialog's confirm button names the key's text, in the language now in use.
void confirm_text_following_language(kit::Dialog* dialog, const char* key) {
    kit::follow_language(dialog, [dialog, key] { dialog->set_confirm_text(kit::tr(key)); });
}

// Used for names and databases. Passwords are read without it and keep their blanks.
std::string trimmed(const QString& text) {
    return std::string(lib::trim_white_space(kit::to_utf8(text)));
}

}  // namespace

// Runs one command and turns its failure into display text. It waits for the command, so the
// dialogs call it inside a background job. log_text is recorded as given and therefore must not
// contain a password.
std::expected<void, std::string> run_logged(
    const std::shared_ptr<db::driver::Driver>& driver, const std::string& log_text,
    const std::function<std::expected<void, db::driver::DbError>(const db::mongo::ClientPool&)>&
        command) {
    auto mongo = mongo_driver_of(driver);
    // Without a MongoDB driver nothing is recorded and nothing runs.
    if (!mongo) return std::unexpected(mongo.error());
    // Logged before it runs, whatever the outcome.
    (*mongo)->record(log_text);
    auto done = command(*(*mongo)->client());
    if (!done) return std::unexpected(done.error().display());
    return {};
}

// Edits a list of roles as three separate widgets: chips, quick-add buttons and a typed row, which
// the dialog places itself. The list in roles_ is the truth and the widgets are rebuilt from it.
// `error` points to a string of the dialog and must stay valid while the editor is in use;
// `default_db` is a function so that each add sees the database of that moment.
RoleEditor::RoleEditor(Ids ids, std::vector<RoleEntry> roles,
                       std::function<std::string()> default_db, std::optional<std::string>* error,
                       std::function<void()> changed, QWidget* parent)
    : QObject(parent),
      ids_(ids),
      roles_(std::move(roles)),
      default_db_(std::move(default_db)),
      error_(error),
      changed_(std::move(changed)) {
    const auto& theme = kit::Theme::global();
    chips_ = new QWidget(parent);
    chips_->setObjectName(QStringLiteral("%1-box").arg(ids_.remove_prefix));
    chips_->setAttribute(Qt::WA_StyledBackground, true);
    // The selector names this one object, so the border does not spread to the chips and labels
    // inside the box.
    chips_->setStyleSheet(
        QStringLiteral("#%1 { border: 1px solid %2; border-radius: %3px; background: %4; }")
            .arg(chips_->objectName(), kit::css_color(theme.color("border")))
            .arg(theme.radius())
            .arg(kit::css_color(theme.color("background"))));
    const int inset = kit::rem_px(0.375);
    wrapping_row(chips_)->setContentsMargins(inset, inset, inset, inset);

    quick_ = new QWidget(parent);
    auto* quick_column = new QVBoxLayout(quick_);
    quick_column->setContentsMargins(0, 0, 0, 0);
    quick_column->setSpacing(4);
    quick_buttons_ = new QWidget(quick_);
    wrapping_row(quick_buttons_);
    quick_column->addWidget(quick_buttons_);

    typed_ = new QWidget(parent);
    auto* typed_line = new QHBoxLayout(typed_);
    typed_line->setContentsMargins(0, 0, 0, 0);
    typed_line->setSpacing(4);
    input_ = new QLineEdit(typed_);
    // Derived from the button's name: "add-custom-role" gives "add-custom-role-input".
    input_->setObjectName(QStringLiteral("%1-input").arg(ids_.add_button));
    kit::set_placeholder_following_language(input_, "admin.mongo_users_tab.role_at_db_hint");
    add_ = new kit::Button(kit::ButtonStyle::Secondary, QString(), typed_);
    kit::set_text_following_language(add_, "admin.mongo_users_tab.add_role");
    add_->setObjectName(ids_.add_button);
    add_->set_size(kit::ButtonSize::Small);
    typed_line->addWidget(input_, 1);
    typed_line->addWidget(add_);
    // The button and Enter take the same path, so both follow the same rules.
    connect(add_, &QPushButton::clicked, this, [this] { add_typed(); });
    connect(input_, &QLineEdit::returnPressed, this, [this] { add_typed(); });
    // The empty list's text is drawn again in a new language.
    kit::follow_language(chips_, [this] { redraw(); });
}

// Replaces the offered names and leaves the chosen roles alone. All names are kept, though
// redraw() shows only the first kQuickAddShown.
void RoleEditor::set_role_names(std::vector<std::string> names) {
    names_ = std::move(names);
    redraw();
}

// The shared path of quick-add buttons and typed text. True means that something needs drawing,
// not that a role was added: refused text also returns true, with the message in *error_, and
// changed_() lets the dialog show it. A duplicate returns false and draws nothing.
bool RoleEditor::add(std::string_view text) {
    if (!add_role_entry(roles_, *error_, text, default_db_())) return false;
    redraw();
    changed_();
    return true;
}

void RoleEditor::remove_at(std::size_t index) {
    // A chip drawn before the list shrank removes nothing.
    if (index >= roles_.size()) return;
    // Later entries move down by one: after removing index 1 of three, the old index 2 is 1. The
    // redraw gives the remaining buttons their new indexes.
    roles_.erase(roles_.begin() + static_cast<std::ptrdiff_t>(index));
    redraw();
    changed_();
}

void RoleEditor::add_typed() {
    const std::string text = kit::to_utf8(input_->text());
    // Enter on a blank input is ignored, without the message that parse_role_entry() would give
    // for an empty role.
    if (lib::trim_white_space(text).empty()) return;
    add(text);
    input_->clear();
}

// Throws away all chips and quick-add buttons and builds them anew from roles_ and names_. It can
// run inside a click on one of those very buttons, which is why clear_layout() defers the
// deletion.
void RoleEditor::redraw() {
    const auto& theme = kit::Theme::global();
    clear_layout(chips_->layout());
    // An empty list shows a text in place of chips, so the box does not collapse to an empty
    // frame.
    if (roles_.empty()) {
        chips_->layout()->addWidget(
            small_label(kit::tr(ids_.empty_text_key), "muted.foreground", chips_));
    }
    for (std::size_t i = 0; i < roles_.size(); ++i) {
        auto* chip = new QWidget(chips_);
        chip->setObjectName(QStringLiteral("role-entry-chip"));
        chip->setAttribute(Qt::WA_StyledBackground, true);
        chip->setStyleSheet(
            QStringLiteral("#role-entry-chip { background: %1; border-radius: %2px; }")
                .arg(kit::css_color(theme.color("muted.background")))
                .arg(theme.radius()));
        auto* line = new QHBoxLayout(chip);
        const int side = kit::rem_px(0.375);
        const int edge = kit::rem_px(0.125);
        line->setContentsMargins(side, edge, side, edge);
        line->setSpacing(kit::rem_px(0.25));
        auto* text = new QLabel(QString::fromStdString(admin::role_entry_text(roles_[i])), chip);
        text->setTextFormat(Qt::PlainText);
        kit::follow_rem_font(text, 0.75);
        auto* remove = new kit::Button(kit::ButtonStyle::Ghost, QString(), chip);
        // Numbered by position: the first chip of the create dialog has "remove-create-role-0".
        // The same role can have another name after a removal.
        remove->setObjectName(QStringLiteral("%1-%2").arg(ids_.remove_prefix).arg(i));
        remove->set_size(kit::ButtonSize::Small);
        remove->set_compact(true);
        remove->set_icon_path("icons/x.svg");
        // An icon alone: the name tells a screen reader which role it takes away.
        remove->setAccessibleName(kit::tr("admin.mongo_users_tab.remove_role_named",
                                          {{"role", admin::role_entry_text(roles_[i])}}));
        line->addWidget(text);
        line->addWidget(remove);
        // Holds the index, not the entry. It matches roles_ until the next redraw, and remove_at()
        // checks the range in case a chip outlives that.
        connect(remove, &QPushButton::clicked, this, [this, i] { remove_at(i); });
        chips_->layout()->addWidget(chip);
    }
    clear_layout(quick_buttons_->layout());
    // Both limits are needed: five names give five buttons, thirty give the first twelve.
    for (std::size_t i = 0; i < names_.size() && i < kQuickAddShown; ++i) {
        auto* button = new kit::Button(kit::ButtonStyle::Secondary,
                                       QString::fromStdString(names_[i]), quick_buttons_);
        button->setObjectName(
            QStringLiteral("%1-%2").arg(ids_.quick_prefix, QString::fromStdString(names_[i])));
        button->set_size(kit::ButtonSize::Small);
        button->set_compact(true);
        // Captures a copy of the name, since set_role_names() replaces the list it comes from. The
        // name goes through the same parsing as typed text, so a bare "read" is placed on the
        // default database.
        connect(button, &QPushButton::clicked, this, [this, name = names_[i]] { add(name); });
        quick_buttons_->layout()->addWidget(button);
    }
    // Fitted by hand because new contents at the same width cause no resize event, and the filter
    // would not run.
    fit_wrapped(chips_);
    fit_wrapped(quick_buttons_);
    chips_->updateGeometry();
    quick_buttons_->updateGeometry();
    // The dialog grows with the wrapped rows, not squeezing its inputs.
    if (auto* window = chips_->window(); window && window != chips_ && window->isVisible()) {
        // Activating the layout first applies the new minimum heights, so that adjustSize() works
        // from the current sizes and not from those before the redraw.
        window->layout()->activate();
        window->adjustSize();
    }
}

// The common base of the three dialogs' contents. The window and driver are taken from the tab
// right away, so that a job can start and a success notice can be shown without asking the tab
// again.
UserDialog::UserDialog(MongoUsersTab* tab, kit::Dialog* dialog, const char* id)
    : QWidget(dialog), tab_(tab), window_(tab->window()), driver_(tab->driver()), dialog_(dialog) {
    setObjectName(id);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(12);
    error_box_ = new QLabel(this);
    error_box_->setObjectName(QStringLiteral("%1-error").arg(id));
    error_box_->setTextFormat(Qt::PlainText);
    error_box_->setWordWrap(true);
    error_box_->hide();
    // First in the column, so fields added by the subclasses come below it. Dialogs that name
    // their user insert that line at position 0, above the box.
    column_->addWidget(error_box_);
}

// Field checks, the role editor and failed commands all put their message in error_, so the box
// shows one message at a time, the latest.
void UserDialog::redraw_error() {
    error_box_->setVisible(error_.has_value());
    if (!error_) return;
    error_box_->setText(QString::fromStdString(*error_));
    style_danger_box(error_box_, false);
}

// Starts the job, which must not touch widgets, and handles its outcome. Callers check busy_
// first, as this method does not. Success reloads the tab, shows the text and closes the dialog;
// failure keeps the dialog and its input.
void UserDialog::run_command(std::function<std::expected<void, std::string>()> job,
                             const QString& success_text) {
    // Set before redraw_busy(), which reads it to disable the controls.
    busy_ = true;
    error_.reset();
    redraw_error();
    redraw_busy();
    QPointer<UserDialog> self(this);
    // Owned by the dialog's content: a closed dialog drops the outcome (the command still runs).
    kit::run_in_background(
        this, std::move(job), [self, success_text](std::expected<void, std::string> outcome) {
            // Checked before anything else is touched, since the user may have closed the dialog
            // while the command ran. In that case neither the notice nor the reload happens.
            if (!self || !self->dialog_ || self->dialog_->is_closing()) return;
            self->busy_ = false;
            if (outcome) {
                // The tab can be closed while its dialog is still open; the notice then goes
                // straight to the window and there is no list to reload.
                if (self->tab_) {
                    self->tab_->reload();
                    self->tab_->notify(kit::ToastKind::Success, success_text);
                } else if (self->window_) {
                    kit::push_notification(
                        self->window_,
                        kit::make_notification(kit::ToastKind::Success, success_text));
                }
                // Emitted before the dialog is closed, while this content still exists for its
                // listeners.
                emit self->finished(true);
                // The confirm handlers return false and leave closing to this point, so the dialog
                // goes away only after the server has accepted the command.
                self->dialog_->cancel();
                return;
            }
            self->error_ = outcome.error();
            self->redraw_error();
            // busy_ is false again, so this enables the controls for another try with the input
            // still in place.
            self->redraw_busy();
            emit self->finished(false);
        });
}

// Lists the roles of `db` in the background for the quick-add buttons. `wanted` is asked when the
// answer arrives, not when the request starts, so the caller can turn down an answer that has been
// overtaken.
void UserDialog::load_role_names(RoleEditor* editor, const std::string& db,
                                 std::function<bool(const std::string&)> wanted) {
    QPointer<UserDialog> self(this);
    // Guarded apart from the dialog, as the callback uses both and either may be gone when the
    // answer comes.
    QPointer<RoleEditor> target(editor);
    kit::run_in_background(
        this,
        [driver = driver_, db]() -> std::expected<std::vector<std::string>, std::string> {
            auto client = mongo_client(driver);
            if (!client) return std::unexpected(client.error());
            auto names = admin::list_role_names(**client, db);
            if (!names) return std::unexpected(names.error().display());
            return std::move(*names);
        },
        [self, target, db,
         wanted = std::move(wanted)](std::expected<std::vector<std::string>, std::string> names) {
            if (!self || !target) return;
            // A failed listing shows nothing; an answer for a database no longer typed is dropped.
            const bool applied = names.has_value() && wanted(db);
            // When the answer is not applied, the buttons shown before stay as they are.
            if (applied) target->set_role_names(std::move(*names));
            // Sent for failed and outdated answers as well, with `applied` false, so a listener
            // learns that the request has ended.
            emit self->role_names_answered(QString::fromStdString(db), applied);
        });
}

CreateUserDialog::CreateUserDialog(MongoUsersTab* tab, kit::Dialog* dialog)
    : UserDialog(tab, dialog, "mongo-create-user") {
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft);
    form->setVerticalSpacing(8);
    // Filled in from the start, so the first listing has a database to ask about.
    auth_db_ = new QLineEdit(QStringLiteral("admin"), this);
    auth_db_->setObjectName("create-user-auth-db");
    user_name_ = new QLineEdit(this);
    user_name_->setObjectName("create-user-name");
    kit::set_placeholder_following_language(user_name_, "admin.mongo_users_tab.user_name_label");
    password_ = new QLineEdit(this);
    password_->setObjectName("create-user-password");
    kit::set_placeholder_following_language(password_, "admin.mongo_users_tab.user_password_label");
    password_->setEchoMode(QLineEdit::Password);
    // The default database is read from the field at each add: with "shop" typed there, "read"
    // becomes read on shop, and changing the field later does not alter roles already listed.
    // parse_role_entry() trims the text, so it is passed as typed.
    roles_ = new RoleEditor(
        {"remove-create-role", "role-chip", "add-custom-role",
         "admin.mongo_users_tab.no_roles_added"},
        {}, [this] { return kit::to_utf8(auth_db_->text()); }, &error_, [this] { redraw_error(); },
        this);
    form->addRow(text_label("admin.mongo_users_tab.auth_database_db", this), auth_db_);
    form->addRow(text_label("admin.mongo_users_tab.user_name", this), user_name_);
    form->addRow(text_label("admin.mongo_users_tab.password", this), password_);
    column_->addLayout(form);
    // The role parts take the dialog's whole width, their labels above them, so the buttons wrap.
    column_->addWidget(text_label("admin.mongo_users_tab.selected_roles", this));
    column_->addWidget(roles_->chips());
    column_->addWidget(text_label("admin.mongo_users_tab.quick_add_builtin_roles", this));
    column_->addWidget(roles_->quick_add());
    column_->addWidget(roles_->typed_row());
    // Enter in the role input adds the role; creating the user is the button's alone.
    dialog->keep_enter(roles_->typed_row());
    dialog->confirm_button()->setObjectName("ok-create-user");
    dialog->cancel_button()->setObjectName("cancel-create-user");
    confirm_text_following_language(dialog, "admin.mongo_users_tab.create_user");
    // Returning false keeps the dialog open while the command runs; run_command() closes it on
    // success.
    dialog->set_confirm_handler([this] {
        submit();
        return false;
    });
    connect(auth_db_, &QLineEdit::textChanged, this, [this] { reload_role_names(); });
    // The field got its text before the signal was connected, so the first listing has to be
    // started by hand.
    reload_role_names();
}

void CreateUserDialog::reload_role_names() {
    // Compared in trimmed form here and when the answer arrives, so a trailing blank does not make
    // an answer look outdated.
    const std::string db = trimmed(auth_db_->text());
    // Cleared: the buttons of the last listed database stay.
    if (db.empty()) return;
    // Each keystroke lists at once and nothing orders the answers: only the answer for the text
    // typed now is taken, so "sh" answering after "shop" does not show sh's roles under shop.
    load_role_names(roles_, db,
                    [self = QPointer<CreateUserDialog>(this)](const std::string& answered) {
                        // The pointer is checked first because the answer can arrive after the
                        // dialog was closed.
                        return self && trimmed(self->auth_db_->text()) == answered;
                    });
}

// Called when a command starts and when it fails. The role widgets stay enabled, but changes made
// there do not reach the running command, which has its own copy of the list.
void CreateUserDialog::redraw_busy() {
    auth_db_->setEnabled(!busy_);
    user_name_->setEnabled(!busy_);
    password_->setEnabled(!busy_);
    dialog_->confirm_button()->setEnabled(!busy_);
    dialog_->cancel_button()->setEnabled(!busy_);
}

void CreateUserDialog::submit() {
    // A second confirm during a running command is ignored, so the same user is not sent twice.
    if (busy_) return;
    const std::string auth_db = trimmed(auth_db_->text());
    const std::string user = trimmed(user_name_->text());
    const std::string password = kit::to_utf8(password_->text());
    // Checked before anything is sent; a failed check leaves busy_ unset and the fields editable.
    if (auto message = check_new_user(auth_db, user, !password.empty())) {
        error_ = std::move(*message);
        redraw_error();
        return;
    }
    // The job owns copies of all values, because it runs in the background and may outlast the
    // dialog. The inner function can capture them by reference, as run_logged() calls it before
    // returning. The log text is made without the password, which goes only to create_user().
    run_command(
        [driver = driver_, auth_db, user, password, roles = roles_->roles()] {
            return run_logged(driver, admin::create_user_text(auth_db, user, roles),
                              [&](const db::mongo::ClientPool& client) {
                                  return admin::create_user(client, auth_db, user, password, roles);
                              });
        },
        kit::tr("admin.mongo_users_tab.created_user_notify", {{"user_name", user}}));
}

// Works on a copy of the user taken when the dialog opened, so a reload of the tab meanwhile does
// not change what is being edited.
EditRolesDialog::EditRolesDialog(MongoUsersTab* tab, kit::Dialog* dialog, admin::MongoUserInfo user)
    : UserDialog(tab, dialog, "mongo-edit-roles"), user_(std::move(user)) {
    // Position 0 puts the line above the error box that the base class has already added.
    column_->insertWidget(0, user_line(user_, this));
    // The editor starts from a copy of the user's roles. The default database is the user's own
    // and cannot change here: for a user on "shop", a bare "read" means read on shop.
    roles_ = new RoleEditor(
        {"remove-edit-role", "edit-role-chip", "add-edit-role", "admin.mongo_users_tab.no_roles"},
        user_.roles, [this] { return user_.db; }, &error_, [this] { redraw_error(); }, this);
    column_->addWidget(text_label("admin.mongo_users_tab.granted_roles", this));
    column_->addWidget(roles_->chips());
    column_->addWidget(text_label("admin.mongo_users_tab.quick_add_builtin_roles", this));
    column_->addWidget(roles_->quick_add());
    column_->addWidget(roles_->typed_row());
    // Enter in the role input adds the role; saving is the button's alone.
    dialog->keep_enter(roles_->typed_row());
    dialog->confirm_button()->setObjectName("ok-edit-roles");
    dialog->cancel_button()->setObjectName("cancel-edit-roles");
    confirm_text_following_language(dialog, "admin.mongo_users_tab.save_roles");
    dialog->set_confirm_handler([this] {
        save();
        return false;
    });
    // The database is fixed for this dialog, so there is a single request and its answer is still
    // wanted whenever it comes.
    load_role_names(roles_, user_.db, [](const std::string&) { return true; });
}

void EditRolesDialog::redraw_busy() {
    dialog_->confirm_button()->setEnabled(!busy_);
    dialog_->cancel_button()->setEnabled(!busy_);
}

// Passes on the complete edited list, not just the differences. There is no check beforehand, so a
// list with no roles is sent as it stands.
void EditRolesDialog::save() {
    if (busy_) return;
    run_command(
        [driver = driver_, db = user_.db, name = user_.user, roles = roles_->roles()] {
            return run_logged(driver, admin::update_roles_text(db, name, roles),
                              [&](const db::mongo::ClientPool& client) {
                                  return admin::update_user_roles(client, db, name, roles);
                              });
        },
        kit::tr("admin.mongo_users_tab.updated_user_roles", {{"user", user_.user}}));
}

// Asks for the new password alone; the user is identified by the name and database of the copy
// taken here.
ChangePasswordDialog::ChangePasswordDialog(MongoUsersTab* tab, kit::Dialog* dialog,
                                           admin::MongoUserInfo user)
    : UserDialog(tab, dialog, "mongo-change-password"), user_(std::move(user)) {
    column_->insertWidget(0, user_line(user_, this));
    column_->addWidget(text_label("admin.mongo_users_tab.new_password", this));
    password_ = new QLineEdit(this);
    password_->setObjectName("change-user-password");
    kit::set_placeholder_following_language(password_, "admin.mongo_users_tab.new_password_label");
    password_->setEchoMode(QLineEdit::Password);
    column_->addWidget(password_);
    dialog->confirm_button()->setObjectName("ok-change-pwd");
    dialog->cancel_button()->setObjectName("cancel-change-pwd");
    confirm_text_following_language(dialog, "admin.mongo_users_tab.change_password");
    dialog->set_confirm_handler([this] {
        submit();
        return false;
    });
}

// The input is locked too, so the text on screen remains the one that was sent.
void ChangePasswordDialog::redraw_busy() {
    password_->setEnabled(!busy_);
    dialog_->confirm_button()->setEnabled(!busy_);
    dialog_->cancel_button()->setEnabled(!busy_);
}

void ChangePasswordDialog::submit() {
    if (busy_) return;
    // Sent exactly as typed: never trimmed.
    const std::string password = kit::to_utf8(password_->text());
    // Refuses an empty password only. The message goes through error_ and no command is started.
    if (auto message = check_new_password(password)) {
        error_ = std::move(*message);
        redraw_error();
        return;
    }
    run_command(
        [driver = driver_, db = user_.db, name = user_.user, password] {
            // The recorded text is built from database and name alone; the password reaches only
            // change_user_password().
            return run_logged(driver, admin::change_password_text(db, name),
                              [&](const db::mongo::ClientPool& client) {
                                  return admin::change_user_password(client, db, name, password);
                              });
        },
        kit::tr("admin.mongo_users_tab.changed_user_password", {{"user", user_.user}}));
}

// Makes the frame, puts the content in it and opens it. The returned content belongs to the
// dialog, so the caller may use it while the dialog is open but must not delete it.
CreateUserDialog* open_create_user_dialog(MongoUsersTab* tab) {
    auto* dialog = new_dialog(tab->window(), "mongo-create-user-dialog",
                              "admin.mongo_users_tab.new_mongo_user", 520);
    auto* content = new CreateUserDialog(tab, dialog);
    dialog->add_body(content);
    dialog->open();
    // Starts in the name field, since the database above it is already filled in.
    content->user_name_input()->setFocus();
    return content;
}

EditRolesDialog* open_edit_roles_dialog(MongoUsersTab* tab, const admin::MongoUserInfo& user) {
    auto* dialog = new_dialog(tab->window(), "mongo-edit-roles-dialog",
                              "admin.mongo_users_tab.edit_user_roles", 520);
    auto* content = new EditRolesDialog(tab, dialog, user);
    dialog->add_body(content);
    dialog->open();
    // The role input comes last in the dialog, so it is given the focus explicitly.
    content->roles()->role_input()->setFocus();
    return content;
}

// Same steps as the other openers, in a narrower frame because there is no role list to wrap.
ChangePasswordDialog* open_change_password_dialog(MongoUsersTab* tab,
                                                  const admin::MongoUserInfo& user) {
    auto* dialog = new_dialog(tab->window(), "mongo-change-password-dialog",
                              "admin.mongo_users_tab.change_user_password", 420);
    auto* content = new ChangePasswordDialog(tab, dialog, user);
    dialog->add_body(content);
    dialog->open();
    content->password_input()->setFocus();
    return content;
}

}  // namespace velmo::ui::content::mongo_admin
