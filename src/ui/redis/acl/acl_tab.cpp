/*
 * Shows the Redis ACL users of a server or of one chosen node, and edits, creates and deletes
 * them. The tab's members hold the state; handlers change them and then call render(), which hands
 * the parts a fresh view. Loads go through the driver that read_driver() picks, while saves and
 * deletes go through driver_, or to each listed node in turn when many_nodes() holds. Loads run in
 * the background and carry a generation number, so a reply overtaken by a newer load is dropped. A
 * successful save or delete reloads the list, which then loads one user's rules into the form.
 */
#include "ui/redis/acl/acl_tab.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <expected>

#include "lib/white_space.h"
#include "ui/danger_dialog/danger_dialog.h"
#include "ui/danger_dialog/statement_confirmation.h"
#include "ui/kit/background_task.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/redis/acl/acl_parts.h"
#include "ui/redis_acl/new_user_opener.h"

namespace velmo::ui::redis::acl {

namespace rules = db::redis::acl_rules;
using db::redis::KvDriver;
using db::redis::KvResult;

namespace {

using UserList = std::pair<std::vector<db::redis::AclUserLine>, std::optional<std::string>>;

// One change on every node in turn, each on a connection of its own; a failing node never stops
// the others.
template <typename Change>
std::vector<AclNodeFailure> on_every_node(const std::shared_ptr<KvDriver>& driver,
                                          const std::vector<std::string>& addresses,
                                          Change change) {
    std::vector<AclNodeFailure> failures;
    for (const auto& addr : addresses) {
        // A connection of its own, closed after the change: the drivers the node choice keeps for
        // reading never write.
        auto node = driver->connect_node(addr);
        if (!node) {
            // An unreachable node is reported in the same way as one that refuses the change. With
            // nodes a, b and c and only b down, a and c are changed and the result holds one
            // entry, for b. An empty result means that every address took the change.
            failures.push_back({addr, node.error().display()});
            continue;
        }
        if (auto done = change(**node); !done) failures.push_back({addr, done.error().display()});
    }
    return failures;
}

}  // namespace

AclTab::AclTab(const tabs::TabArgs& args, QWidget* parent)
    : QWidget(parent), driver_(args.driver), read_only_(args.read_only), window_(args.window) {
    setObjectName("redis-acl");
    setFocusPolicy(Qt::StrongFocus);
    // The widgets must exist before the callbacks below are connected and before the first load,
    // because render() and the restyle calls use them without a null check.
    build();
    // The users, the form's states and its messages are drawn again in the new language.
    kit::follow_language(this, [this] { render(); });
    // The rows and panes carry the theme's colours in their style sheets.
    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] {
        users_pane_->restyle();
        restyle_node_bar();
        render();
    });
    // The list is asked for at once, without waiting for the node look-up that starts next.
    load_users();
    QPointer<AclTab> self(this);
    node_choice::load_nodes(node_host(), driver_, [self](const std::string& address) {
        if (self) self->select_node(address);
    });
}

AclTab::~AclTab() = default;

node_choice::NodeHost AclTab::node_host() {
    // The callbacks are copied into the host, which may be kept longer than the tab lives, so each
    // one checks this guarded pointer before it touches a member.
    QPointer<AclTab> self(this);
    node_choice::NodeHost host;
    host.owner = this;
    host.choice = &node_choice_;
    // The host shares the counter that load_users() and load_user() advance. Whichever side
    // advances it makes the replies still on their way stale, so a list asked of the previous node
    // cannot land under the new one.
    host.generation = &generation_;
    host.reload = [self] {
        if (self) self->load_users();
    };
    host.redraw = [self] {
        if (self) self->render();
    };
    // Each node has its own list: nothing of the previous node's stays shown.
    host.on_switch = [self] {
        if (!self) return;
        self->selected_user_.reset();
        self->loaded_user_.reset();
        self->current_user_.reset();
        self->users_.clear();
        // Leaving a Failed state in place would keep the previous node's error on screen, and the
        // panes hidden, until the new node answers.
        self->list_state_ = NotLoaded{};
    };
    return host;
}

// Only for what the tab shows. Saves and deletes start from driver_ instead, so the node chosen
// for viewing does not limit where a change goes. The result can be null, and both loaders then
// return without changing anything.
std::shared_ptr<KvDriver> AclTab::read_driver() const {
    return node_choice::active_driver(node_choice_, driver_);
}

// Returns copies, so that background work can walk the addresses while the tab's own node list
// changes.
std::vector<std::string> AclTab::node_addresses() const {
    std::vector<std::string> out;
    out.reserve(node_choice_.nodes.size());
    for (const auto& node : node_choice_.nodes) out.push_back(node.address);
    return out;
}

// --- Loading ---------------------------------------------------------------------------------

void AclTab::load_users(std::optional<std::string> select) {
    auto driver = read_driver();
    if (!driver) return;
    // Taken before the work starts and compared when it ends. If two refreshes run as generations
    // 7 and 8, the reply for 7 no longer matches the member and is ignored, whichever arrives
    // first. It also drops a pending load_user() reply, since the counter is shared.
    const auto generation = ++generation_;
    kit::run_in_background(
        this,
        [driver]() -> KvResult<UserList> {
            auto listed = driver->list_acl_users();
            if (!listed) return std::unexpected(std::move(listed.error()));
            // Not knowing the current user does not fail the load: the list is still shown, and
            // the name is simply absent. Only a failed list call turns the whole result into an
            // error.
            auto whoami = driver->acl_whoami();
            return UserList{std::move(*listed),
                            whoami ? std::optional(std::move(*whoami)) : std::nullopt};
        },
        [this, generation, select = std::move(select)](KvResult<UserList> result) {
            apply_users(std::move(result), generation, select);
        });
}

// Runs when the list arrives and decides which user is opened. A failure replaces the panes with
// its text but leaves the users and the selection as they were, so a later refresh can return to
// the same user.
void AclTab::apply_users(KvResult<UserList> result, std::uint64_t generation,
                         const std::optional<std::string>& select) {
    if (generation != generation_) return;
    if (!result) {
        list_state_ = Failed{QString::fromStdString(result.error().display())};
        return render();
    }
    list_state_ = Loaded{};
    users_ = std::move(result->first);
    current_user_ = std::move(result->second);
    // An explicit request wins over the present selection, and a name that is not listed falls
    // back to the first user. With default and alice listed, a request for bob opens default; with
    // an empty list nothing is selected.
    auto target = select ? select : selected_user_;
    const auto listed = [&](const std::string& name) {
        return std::any_of(users_.begin(), users_.end(),
                           [&](const auto& u) { return u.user == name; });
    };
    if (!target || !listed(*target))
        target = users_.empty() ? std::nullopt : std::optional(users_.front().user);
    // load_user() returns early for the name already selected. Without this reset a refresh, or
    // the reload after a save, would keep showing the old rules of that user.
    selected_user_.reset();
    if (target) load_user(*target);
    // load_user() draws too, but it is not reached when there is no target and returns early
    // without a driver, so the new list is drawn here in any case.
    render();
}

void AclTab::select_node(const std::string& addr) {
    node_choice::select_node(node_host(), driver_, addr);
}

// Selects the user at once and fills the form later, in on_user_loaded(). Until then loaded_user_
// is empty, which tells the editor that the inputs do not yet belong to the selected name.
void AclTab::load_user(const std::string& name) {
    if (selected_user_ == name) return;
    auto driver = read_driver();
    if (!driver) return;
    selected_user_ = name;
    loaded_user_.reset();
    user_message_.reset();
    // Clicking alice and then bob starts two loads; the second advance makes alice's reply stale,
    // so her rules cannot fill the form under bob's name.
    const auto generation = ++generation_;
    kit::run_in_background(
        this, [driver, name] { return driver->acl_get_user(name); },
        [this, generation](KvResult<std::optional<db::redis::AclUser>> outcome) {
            on_user_loaded(std::move(outcome), generation);
        });
    render();
}

void AclTab::on_user_loaded(KvResult<std::optional<db::redis::AclUser>> outcome,
                            std::uint64_t generation) {
    if (generation != generation_) return;
    if (!outcome) {
        // On an error or a vanished user loaded_user_ stays empty and only the message is set, so
        // the inputs are not presented as this user's rules.
        user_message_ = QString::fromStdString(outcome.error().display());
    } else if (const std::optional<db::redis::AclUser>& found = *outcome; !found) {
        user_message_ = kit::tr("redis.acl_tab.user_gone");
    } else {
        const auto& user = *found;
        enabled_ = std::find(user.flags.begin(), user.flags.end(), "on") != user.flags.end();
        // The password part starts afresh for each loaded user: a password typed for the previous
        // one must not be sent for this one, and Keep is the mode in which nothing typed is
        // compared or needed.
        password_mode_ = PassMode::Keep;
        new_password_->clear();
        confirm_password_->clear();
        keys_->setText(QString::fromStdString(user.keys));
        channels_->setText(QString::fromStdString(user.channels));
        // A user without any command is shown as an empty field. Only the exact text counts, after
        // trimming: \" -@all \" gives an empty field, while \"-@all +get\" is shown whole.
        const bool no_commands = lib::trim_white_space(user.commands) == "-@all";
        commands_->setPlainText(no_commands ? QString() : QString::fromStdString(user.commands));
        loaded_user_ = user;
    }
    render();
}

// --- Saving and deleting ---------------------------------------------------------------------

void AclTab::confirm_save() {
    // Checked here as well as in the editor's view, since this method is what the button's
    // callback reaches. saving_ keeps a second dialog from opening while a save is on its way.
    if (!selected_user_ || read_only_ || saving_) return;
    const auto name = *selected_user_;
    // The two inputs are compared only in the modes that send a password. In the other modes
    // leftover text in one of them does not block the save.
    const bool with_password =
        password_mode_ == PassMode::Replace || password_mode_ == PassMode::Add;
    if (with_password && new_password_->text() != confirm_password_->text()) {
        user_message_ = kit::tr("redis.acl_tab.passwords_mismatch");
        return render();
    }
    rules::AclEditDraft draft;
    draft.password_mode = password_mode_;
    draft.new_password = kit::to_utf8(new_password_->text());
    draft.commands_text = kit::to_utf8(commands_->toPlainText());
    draft.keys_text = kit::to_utf8(keys_->text());
    draft.channels_text = kit::to_utf8(channels_->text());
    draft.enabled = enabled_;
    // The rules are built before the dialog opens, so input that cannot be turned into rules ends
    // as a message in the form and the user is not asked to confirm it.
    auto built = rules::build_setuser_rules(draft);
    if (!built) {
        user_message_ = QString::fromStdString(built.error());
        return render();
    }
    // The preview has to be made here, while built still holds the rules: they are moved into the
    // confirm handler below. The dialog gets the masked text, the handler the real words.
    const auto preview = QString::fromStdString(rules::masked_setuser_text(name, false, *built));
    // Lockout matters only when the edited user is the one this connection is logged in as. A
    // warning also turns the confirm button to the danger style.
    const auto warning =
        current_user_ && *current_user_ == name ? rules::lockout_warning(draft) : std::nullopt;
    danger_dialog::DangerDialogRequest request;
    request.statements << preview;
    request.title = kit::tr("redis.acl_tab.confirm_save_acl_user", {{"name", name}});
    request.description = kit::tr("redis.acl_tab.acl_commands_intro");
    if (many_nodes()) {
        request.notices_before.push_back(
            {kit::tr("redis.acl_tab.apply_to_all_nodes", {{"count", node_choice_.nodes.size()}}),
             statement_dialog::NoticeKind::Muted});
    }
    if (warning) {
        request.notices_after.push_back(
            {QString::fromStdString(*warning), statement_dialog::NoticeKind::Danger});
    }
    request.confirm_label = kit::tr("redis.acl_tab.save");
    request.confirm_style = warning ? kit::ButtonStyle::Danger : kit::ButtonStyle::Primary;
    request.preview_id = "acl-preview";
    QPointer<AclTab> self(this);
    // What the dialog showed is what is sent: the inputs are not read again.
    request.on_confirm = [self, name, rules = std::move(*built)](QWidget*) {
        if (self) self->save_user(name, false, rules);
    };
    auto* dialog =
        danger_dialog::build_danger_dialog(std::move(request), window_ ? window_.data() : window());
    dialog->setObjectName("acl-save-confirm");
}

// Sends the rules for both an edited user and a new one; reset is true only for the new one.
// saving_ is set before the first draw and cleared by whichever completion handler runs, so both
// handlers must clear it on success and on failure.
void AclTab::save_user(const std::string& name, bool reset, std::vector<std::string> rule_words) {
    saving_ = true;
    user_message_.reset();
    render();
    auto driver = driver_;
    if (many_nodes()) {
        const auto addresses = node_addresses();
        kit::run_in_background(
            this,
            [driver, addresses, name, reset, rule_words] {
                return on_every_node(driver, addresses, [&](KvDriver& node) {
                    return node.acl_set_user(name, reset, rule_words);
                });
            },
            [this, name, total = addresses.size()](const std::vector<AclNodeFailure>& failures) {
                on_saved_on_nodes(name, total, failures);
            });
        return;
    }
    kit::run_in_background(
        this,
        [driver, name, reset, rule_words] { return driver->acl_set_user(name, reset, rule_words); },
        [this, name](KvResult<void> outcome) { on_user_saved(name, std::move(outcome)); });
}

// On success the saved name is passed to the reload, which is also how a user just created becomes
// the selected one. On failure the selection and the typed values stay, so the save can be tried
// again.
void AclTab::on_user_saved(const std::string& name, KvResult<void> outcome) {
    saving_ = false;
    if (outcome) {
        password_mode_ = PassMode::Keep;
        selected_user_.reset();
        load_users(name);
    } else {
        user_message_ =
            kit::tr("redis.acl_tab.failed_save_acl_user", {{"err", outcome.error().display()}});
    }
    render();
}

void AclTab::on_saved_on_nodes(const std::string& name, std::size_t total,
                               const std::vector<AclNodeFailure>& failures) {
    saving_ = false;
    report_node_outcome(total, failures);
    // One node that took the change is enough to reload. With 3 nodes and 2 failures the form is
    // read again; with 3 failures nothing changed, so the typed values stay for another try.
    if (failures.size() < total) {
        password_mode_ = PassMode::Keep;
        selected_user_.reset();
        load_users(name);
    }
    render();
}

void AclTab::confirm_delete() {
    // Redis does not allow its default user to be deleted, so that name is stopped before a dialog
    // opens.
    if (!selected_user_ || read_only_ || *selected_user_ == "default") return;
    const auto name = *selected_user_;
    auto message = current_user_ && *current_user_ == name
                       ? kit::tr("redis.acl_tab.delete_current_user_warning")
                       : kit::tr("redis.acl_tab.delete_acl_user_warning");
    if (many_nodes())
        message += " " + kit::tr("redis.acl_tab.apply_to_all_nodes",
                                 {{"count", node_choice_.nodes.size()}});
    // The dialog can outlive the tab; confirming it then closes it without deleting anything. The
    // name is captured by value, so selecting another user meanwhile does not change which one is
    // deleted.
    QPointer<AclTab> self(this);
    auto* dialog =
        danger_dialog::confirm(window_ ? window_.data() : window(),
                               kit::tr("redis.acl_tab.confirm_delete_acl_user", {{"name", name}}),
                               kit::tr("redis.acl_tab.delete"), message, [self, name](QWidget*) {
                                   if (self) self->delete_user(name);
                                   return true;
                               });
    if (dialog) dialog->setObjectName("acl-delete-confirm");
}

void AclTab::delete_user(const std::string& name) {
    auto driver = driver_;
    if (many_nodes()) {
        const auto addresses = node_addresses();
        kit::run_in_background(
            this,
            [driver, addresses, name] {
                return on_every_node(driver, addresses,
                                     [&](KvDriver& node) { return node.acl_delete_user(name); });
            },
            [this, total = addresses.size()](const std::vector<AclNodeFailure>& failures) {
                on_deleted_on_nodes(total, failures);
            });
        return;
    }
    kit::run_in_background(
        this, [driver, name] { return driver->acl_delete_user(name); },
        [this](KvResult<void> outcome) { on_user_deleted(std::move(outcome)); });
}

void AclTab::on_user_deleted(KvResult<void> outcome) {
    if (outcome) {
        // With the selection cleared and no name passed on, the reload opens the first user of the
        // new list.
        selected_user_.reset();
        load_users();
    } else {
        user_message_ =
            kit::tr("redis.acl_tab.failed_delete_acl_user", {{"err", outcome.error().display()}});
    }
    render();
}

void AclTab::on_deleted_on_nodes(std::size_t total, const std::vector<AclNodeFailure>& failures) {
    report_node_outcome(total, failures);
    if (failures.size() < total) {
        // The name may still be listed when the shown node is one of those that failed. Clearing
        // the selection keeps the reload from opening it again.
        selected_user_.reset();
        load_users();
    }
    render();
}

// Tells three outcomes apart by the number of failures. With 3 nodes, none gives a success toast,
// 1 or 2 a warning with the details, and 3 an error. The toast goes to the window, so it does not
// depend on which user the form shows.
void AclTab::report_node_outcome(std::size_t total, const std::vector<AclNodeFailure>& failures) {
    QString text;
    auto kind = kit::ToastKind::Success;
    if (failures.empty()) {
        text = kit::tr("redis.acl_tab.applied_all_nodes", {{"total", total}});
    } else {
        const auto detail = rules::format_node_failures(failures, 3);
        if (failures.size() < total) {
            text = kit::tr("redis.acl_tab.partial_nodes_failed",
                           {{"total", total}, {"failed", failures.size()}, {"detail", detail}});
            kind = kit::ToastKind::Warning;
        } else {
            text =
                kit::tr("redis.acl_tab.all_nodes_failed", {{"total", total}, {"detail", detail}});
            kind = kit::ToastKind::Error;
        }
    }
    kit::notify_window_deferred(window_ ? window_ : QPointer<QWidget>(window()),
                                kit::make_notification(kind, text));
}

// --- New user --------------------------------------------------------------------------------

namespace {

// The typed name without its surrounding blanks, or none after a warning in the dialog.
std::optional<std::string> accepted_new_name(kit::Dialog& dialog, QLineEdit* input,
                                             const std::vector<std::string>& existing) {
    // The trimmed name is both what is checked and what is returned, so \"  bob \" is compared
    // with the existing names, and later created, as \"bob\".
    std::string name(lib::trim_white_space(kit::to_utf8(input->text())));
    if (auto refused = rules::check_new_user_name(name, existing)) {
        kit::push_notification(&dialog, kit::make_notification(kit::ToastKind::Warning, *refused));
        return std::nullopt;
    }
    return name;
}

}  // namespace

void AclTab::new_user() {
    if (read_only_) return;
    std::vector<std::string> names;
    names.reserve(users_.size());
    // These are the names from the list on screen, so they catch a duplicate without a call.
    // create_user() asks the server as well, because the list can be out of date.
    for (const auto& u : users_) names.push_back(u.user);
    QPointer<AclTab> self(this);
    redis_acl::open_new_user_dialog(
        window_ ? window_.data() : window(), this, read_only_, names,
        [self](kit::Dialog& dialog, const redis_acl::NewUserDialogState& state) {
            dialog.set_title(kit::tr("redis.acl_tab.new_acl_user"));
            dialog.set_description(kit::tr("redis.acl_tab.new_acl_user_hint"));
            dialog.add_body(state.name_input);
            dialog.set_confirm_text(kit::tr("redis.acl_tab.create"));
            dialog.set_cancel_text(kit::tr("common.cancel"));
            QPointer<kit::Dialog> box(&dialog);
            dialog.set_confirm_handler([self, box, state] {
                // Returning true lets the dialog close, false keeps it open. Without the dialog or
                // its input there is nothing left to check, and without the tab a valid name
                // closes the dialog but creates nothing.
                if (!box || !state.name_input) return true;
                if (!self)
                    return accepted_new_name(*box, state.name_input, state.existing_names)
                        .has_value();
                return self->create_user(*box, state.name_input, state.existing_names);
            });
        });
}

// Returns false on every path: either the name was refused, or the look-up has only begun and the
// dialog must wait for it. The callback closes the dialog later by swapping in a handler that
// accepts and confirming again.
bool AclTab::create_user(kit::Dialog& dialog, QLineEdit* input,
                         const std::vector<std::string>& existing) {
    const auto name = accepted_new_name(dialog, input, existing);
    if (!name) return false;
    // "reset" would empty a same-named user that the list did not show (made meanwhile, or on
    // another node only): every node is asked first, and such a name is refused naming the node.
    dialog.confirm_button()->setEnabled(false);
    QPointer<kit::Dialog> box(&dialog);
    QPointer<AclTab> self(this);
    auto driver = driver_;
    // An empty list stands for the single-server case, and the look-up below branches on it.
    const auto addresses = many_nodes() ? node_addresses() : std::vector<std::string>{};
    // The answer goes to the dialog: a tab closed meanwhile leaves it to close without sending.
    // A look-up that fails cannot tell the name is free: it refuses as a taken name would.
    using Lookup = std::expected<std::optional<std::string>, std::string>;
    kit::run_in_background(
        &dialog,
        [driver, addresses, name = *name]() -> Lookup {
            if (addresses.empty()) {
                auto found = driver->acl_get_user(name);
                if (!found) return std::unexpected(found.error().display());
                // The look-up has three results: an error, no value for a free name, or a string
                // for a taken one. The string is the node's address, and it is empty here because
                // there is no node to name; the callback picks its message by that.
                return *found ? std::optional<std::string>("") : std::nullopt;
            }
            for (const auto& addr : addresses) {
                // Looking up only reads, so it uses node_driver() rather than the separate
                // connection that on_every_node() opens for a change.
                auto node = driver->node_driver(addr);
                if (!node) continue;  // its failure shows when the change runs there
                auto found = (*node)->acl_get_user(name);
                if (!found) return std::unexpected(addr + ": " + found.error().display());
                // The first node that knows the name settles it. If the second of three has it,
                // its address is returned and the third is not asked.
                if (*found) return addr;
            }
            return std::nullopt;
        },
        [self, box, name = *name](Lookup lookup) {
            if (!box) return;
            if (!self) {
                // The original handler would check the name again and could refuse it, which would
                // leave the dialog open with its button disabled.
                box->set_confirm_handler([] { return true; });
                return box->confirm();
            }
            if (!lookup) {
                // The button was disabled when the look-up began, so each refusal has to enable it
                // again or the user could not try another name.
                box->confirm_button()->setEnabled(true);
                kit::push_notification(
                    box, kit::make_notification(kit::ToastKind::Error,
                                                kit::tr("redis.acl_tab.failed_save_acl_user",
                                                        {{"err", lookup.error()}})));
                return;
            }
            if (const std::optional<std::string>& taken_on = *lookup) {
                box->confirm_button()->setEnabled(true);
                const auto text =
                    taken_on->empty()
                        ? kit::tr("redis.acl_rules.user_already_exists", {{"name", name}})
                        : kit::tr("redis.acl_rules.user_exists_on_node",
                                  {{"name", name}, {"addr", *taken_on}});
                kit::push_notification(box, kit::make_notification(kit::ToastKind::Warning, text));
                return;
            }
            // The new user starts switched off, so nobody can log in with it before its rules are
            // set. Once saved, it is selected and opened in the editor.
            self->save_user(name, true, {"off"});
            // The handler is replaced before confirm(), which would otherwise run create_user() a
            // second time for the name just sent.
            box->set_confirm_handler([] { return true; });
            box->confirm();
        });
    return false;
}

// --- Editor state ----------------------------------------------------------------------------

void AclTab::set_password_mode(PassMode mode) {
    password_mode_ = mode;
    render();
}

void AclTab::set_enabled(bool enabled) {
    enabled_ = enabled;
    render();
}

// --- Drawing ---------------------------------------------------------------------------------

void AclTab::restyle_node_bar() {
    node_bar_->setStyleSheet(QStringLiteral("#acl-node-bar { border-bottom: 1px solid %1; }")
                                 .arg(kit::theme_css("border")));
}

void AclTab::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    node_bar_ = new QWidget(this);
    node_bar_->setObjectName("acl-node-bar");
    node_bar_->setAttribute(Qt::WA_StyledBackground);
    restyle_node_bar();
    auto* node_row = new QHBoxLayout(node_bar_);
    node_row->setContentsMargins(12, 8, 12, 8);
    QPointer<AclTab> self(this);
    // The picker and the retry button both end in select_node(); a retry simply chooses the same
    // address again.
    node_picker_ = new node_choice::NodePicker(
        "acl-node",
        [self](const std::string& address) {
            if (self) self->select_node(address);
        },
        node_bar_);
    node_row->addWidget(node_picker_);
    node_row->addStretch(1);
    column->addWidget(node_bar_);

    node_error_ = new node_choice::NodeErrorView(
        [self] {
            if (self && self->node_choice_.chosen) self->select_node(*self->node_choice_.chosen);
        },
        this);
    node_error_->hide();
    column->addWidget(node_error_);

    failure_ = new FailureView(this);
    // The failure view and the panes both take the free height, which works because render() shows
    // exactly one of them at a time.
    column->addWidget(failure_, 1);

    panes_ = new QWidget(this);
    auto* panes_row = new QHBoxLayout(panes_);
    panes_row->setContentsMargins(0, 0, 0, 0);
    panes_row->setSpacing(0);
    users_pane_ =
        new UsersPane({
                          .new_user = [this] { new_user(); },
                          .refresh = [this] { load_users(); },
                          .open_user = [this](const std::string& name) { load_user(name); },
                      },
                      read_only_, panes_);
    panes_row->addWidget(users_pane_);
    editor_ =
        new UserEditor({
                           .confirm_delete = [this] { confirm_delete(); },
                           .confirm_save = [this] { confirm_save(); },
                           .set_enabled = [this](bool on) { set_enabled(on); },
                           .set_password_mode = [this](PassMode mode) { set_password_mode(mode); },
                       },
                       panes_);
    // The typed text lives only in these widgets, which the editor creates. on_user_loaded() fills
    // them and confirm_save() reads them; the view passed by render() carries none of it, so the
    // pointers must stay valid as long as the tab uses them.
    new_password_ = editor_->new_password();
    confirm_password_ = editor_->confirm_password();
    commands_ = editor_->commands();
    keys_ = editor_->keys();
    channels_ = editor_->channels();
    panes_row->addWidget(editor_, 1);
    column->addWidget(panes_, 1);
}

// Draws everything from the present state, so a handler may call it at any time and more than
// once. Only Failed hides the panes; a list not loaded yet shows them with whatever users are
// held.
void AclTab::render() {
    render_nodes();
    const bool failed = std::holds_alternative<Failed>(list_state_);
    failure_->setVisible(failed);
    panes_->setVisible(!failed);
    if (failed) failure_->render(std::get<Failed>(list_state_).text);
    users_pane_->render(user_rows(users_, current_user_, selected_user_));
    // The view points at the tab's own members instead of copying them, so it reflects them only
    // as they are during this call.
    editor_->render({
        .selected = &selected_user_,
        .loaded = &loaded_user_,
        .message = &user_message_,
        .read_only = read_only_,
        .saving = saving_,
        .enabled = enabled_,
        .password_mode = password_mode_,
    });
}

void AclTab::render_nodes() {
    node_bar_->setVisible(many_nodes());
    node_picker_->apply(node_choice_);
    // An error is shown only together with a chosen node, because the retry needs an address to
    // select again.
    const bool error = node_choice_.error && node_choice_.chosen;
    node_error_->setVisible(error);
    if (error) node_error_->set_error(QString::fromStdString(*node_choice_.error));
}

// Registers how an ACL tab is made; it has to run before the first such tab is opened through this
// hook. The widget is created without a parent here, so the caller has to place it.
void install_acl_view() {
    tabs::tab_views().acl = [](const tabs::TabArgs& args) -> QWidget* { return new AclTab(args); };
}

}  // namespace velmo::ui::redis::acl
