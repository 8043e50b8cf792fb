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

#include "lib/white_space.h"
#include "ui/danger_dialog/danger_dialog.h"
#include "ui/kit/background_task.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/redis/follow_language.h"
#include "ui/redis_acl/new_user_opener.h"

namespace velmo::ui::redis::acl {

namespace rules = db::redis::acl_rules;
using db::redis::KvDriver;
using db::redis::KvResult;

namespace {

using UserList = std::pair<std::vector<db::redis::AclUserLine>, std::optional<std::string>>;

QLabel* muted(const QString& text, QWidget* parent, double scale = 1.0) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    kit::use_text_color(label, "muted.foreground");
    if (scale != 1.0) {
        QFont f = label->font();
        f = kit::scaled_font(f, scale);
        label->setFont(f);
    }
    return label;
}

// The text of the key, following the interface language.
QLabel* muted_of(const char* key, QWidget* parent, double scale) {
    auto* label = muted({}, parent, scale);
    set_text_following_language(label, key);
    return label;
}

QLabel* label_of(const char* key, QWidget* parent) {
    auto* label = new QLabel(parent);
    set_text_following_language(label, key);
    return label;
}

// `label` is a text key (none: the render sets the text).
kit::Button* small(kit::ButtonStyle style, const char* id, const char* label, QWidget* parent) {
    auto* b = new kit::Button(style, QString(), parent);
    if (label) set_text_following_language(b, label);
    b->setObjectName(id);
    b->set_size(kit::ButtonSize::Small);
    return b;
}

// One change on every node in turn, each on a connection of its own; a failing node never stops
// the others.
template <typename Change>
std::vector<AclNodeFailure> on_every_node(const std::shared_ptr<KvDriver>& driver,
                                          const std::vector<std::string>& addresses,
                                          Change change) {
    std::vector<AclNodeFailure> failures;
    for (const auto& addr : addresses) {
        auto node = driver->node_driver(addr);
        if (!node) {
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
    build();
    // The users, the form's states and its messages are drawn again in the new language.
    follow_language(this, [this] { render(); });
    // The rows and panes carry the theme's colours in their style sheets.
    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] {
        if (auto* users = findChild<QWidget*>("acl-users-pane"))
            users->setStyleSheet(QStringLiteral("#acl-users-pane { border-right: 1px solid %1; }")
                                     .arg(kit::theme_css("border")));
        render();
    });
    load_users();
    QPointer<AclTab> self(this);
    node_choice::load_nodes(node_host(), driver_, [self](const std::string& address) {
        if (self) self->select_node(address);
    });
}

AclTab::~AclTab() = default;

node_choice::NodeHost AclTab::node_host() {
    QPointer<AclTab> self(this);
    node_choice::NodeHost host;
    host.owner = this;
    host.choice = &node_choice_;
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
        self->list_state_ = NotLoaded{};
    };
    return host;
}

std::shared_ptr<KvDriver> AclTab::read_driver() const {
    return node_choice::active_driver(node_choice_, driver_);
}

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
    const auto generation = ++generation_;
    kit::run_in_background(
        this,
        [driver]() -> KvResult<UserList> {
            auto listed = driver->list_acl_users();
            if (!listed) return std::unexpected(std::move(listed.error()));
            auto whoami = driver->acl_whoami();
            return UserList{std::move(*listed),
                            whoami ? std::optional(std::move(*whoami)) : std::nullopt};
        },
        [this, generation, select = std::move(select)](KvResult<UserList> result) {
            apply_users(std::move(result), generation, select);
        });
}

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
    auto target = select ? select : selected_user_;
    const auto listed = [&](const std::string& name) {
        return std::any_of(users_.begin(), users_.end(),
                           [&](const auto& u) { return u.user == name; });
    };
    if (!target || !listed(*target))
        target = users_.empty() ? std::nullopt : std::optional(users_.front().user);
    selected_user_.reset();
    if (target) load_user(*target);
    render();
}

void AclTab::select_node(const std::string& addr) {
    node_choice::select_node(node_host(), driver_, addr);
}

void AclTab::load_user(const std::string& name) {
    if (selected_user_ == name) return;
    auto driver = read_driver();
    if (!driver) return;
    selected_user_ = name;
    loaded_user_.reset();
    user_message_.reset();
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
        user_message_ = QString::fromStdString(outcome.error().display());
    } else if (const std::optional<db::redis::AclUser>& found = *outcome; !found) {
        user_message_ = kit::tr("redis.acl_tab.user_gone");
    } else {
        const auto& user = *found;
        enabled_ = std::find(user.flags.begin(), user.flags.end(), "on") != user.flags.end();
        password_mode_ = PassMode::Keep;
        new_password_->clear();
        confirm_password_->clear();
        keys_->setText(QString::fromStdString(user.keys));
        channels_->setText(QString::fromStdString(user.channels));
        const bool no_commands = lib::trim_white_space(user.commands) == "-@all";
        commands_->setPlainText(no_commands ? QString() : QString::fromStdString(user.commands));
        loaded_user_ = user;
    }
    render();
}

// --- Saving and deleting ---------------------------------------------------------------------

void AclTab::confirm_save() {
    if (!selected_user_ || read_only_ || saving_) return;
    const auto name = *selected_user_;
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
    auto built = rules::build_setuser_rules(draft);
    if (!built) {
        user_message_ = QString::fromStdString(built.error());
        return render();
    }
    const auto preview = QString::fromStdString(rules::masked_setuser_text(name, false, *built));
    const auto warning =
        current_user_ && *current_user_ == name ? rules::lockout_warning(draft) : std::nullopt;
    auto* dialog = new kit::Dialog(window_ ? window_.data() : window());
    dialog->setObjectName("acl-save-confirm");
    dialog->set_title(kit::tr("redis.acl_tab.confirm_save_acl_user", {{"name", name}}));
    dialog->set_description(kit::tr("redis.acl_tab.acl_commands_intro"));
    if (many_nodes()) {
        dialog->add_body(muted(
            kit::tr("redis.acl_tab.apply_to_all_nodes", {{"count", node_choice_.nodes.size()}}),
            dialog, 0.875));
    }
    auto* block = new QLabel(preview, dialog);
    block->setObjectName("acl-preview");
    block->setTextFormat(Qt::PlainText);
    block->setWordWrap(true);
    block->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont mono(kit::Theme::global().mono_font_family());
    mono.setStyleHint(QFont::Monospace);
    block->setFont(mono);
    dialog->add_body(block);
    if (warning) {
        auto* note = new QLabel(QString::fromStdString(*warning), dialog);
        note->setObjectName("acl-lockout-warning");
        note->setWordWrap(true);
        kit::use_text_color(note, "danger.background");
        dialog->add_body(note);
    }
    dialog->set_confirm_text(kit::tr("redis.acl_tab.save"));
    dialog->set_confirm_style(warning ? kit::ButtonStyle::Danger : kit::ButtonStyle::Primary);
    dialog->set_cancel_text(kit::tr("common.cancel"));
    QPointer<AclTab> self(this);
    // What the dialog showed is what is sent: the inputs are not read again.
    dialog->set_confirm_handler([self, name, rules = std::move(*built)] {
        if (self) self->save_user(name, false, rules);
        return true;
    });
    dialog->open();
}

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
    if (failures.size() < total) {
        password_mode_ = PassMode::Keep;
        selected_user_.reset();
        load_users(name);
    }
    render();
}

void AclTab::confirm_delete() {
    if (!selected_user_ || read_only_ || *selected_user_ == "default") return;
    const auto name = *selected_user_;
    auto message = current_user_ && *current_user_ == name
                       ? kit::tr("redis.acl_tab.delete_current_user_warning")
                       : kit::tr("redis.acl_tab.delete_acl_user_warning");
    if (many_nodes())
        message += " " + kit::tr("redis.acl_tab.apply_to_all_nodes",
                                 {{"count", node_choice_.nodes.size()}});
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
        selected_user_.reset();
        load_users();
    }
    render();
}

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

void AclTab::new_user() {
    if (read_only_) return;
    std::vector<std::string> names;
    names.reserve(users_.size());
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
                if (!box || !state.name_input) return true;
                if (!self) return true;
                return self->create_user(*box, state.name_input, state.existing_names);
            });
        });
}

bool AclTab::create_user(kit::Dialog& dialog, QLineEdit* input,
                         const std::vector<std::string>& existing) {
    const std::string name(lib::trim_white_space(kit::to_utf8(input->text())));
    if (auto refused = rules::check_new_user_name(name, existing)) {
        kit::push_notification(&dialog, kit::make_notification(kit::ToastKind::Warning, *refused));
        return false;
    }
    // "reset" would empty a same-named user that the list did not show (made meanwhile, or on
    // another node only): every node is asked first, and such a name is refused naming the node.
    dialog.confirm_button()->setEnabled(false);
    QPointer<kit::Dialog> box(&dialog);
    auto driver = driver_;
    const auto addresses = many_nodes() ? node_addresses() : std::vector<std::string>{};
    kit::run_in_background(
        this,
        [driver, addresses, name]() -> std::optional<std::string> {
            if (addresses.empty()) {
                auto found = driver->acl_get_user(name);
                return found && *found ? std::optional<std::string>("") : std::nullopt;
            }
            for (const auto& addr : addresses) {
                auto node = driver->node_driver(addr);
                if (!node) continue;  // its failure shows when the change runs there
                auto found = (*node)->acl_get_user(name);
                if (found && *found) return addr;
            }
            return std::nullopt;
        },
        [this, box, name](std::optional<std::string> taken_on) {
            if (!box) return;
            if (taken_on) {
                box->confirm_button()->setEnabled(true);
                const auto text =
                    taken_on->empty()
                        ? kit::tr("redis.acl_rules.user_already_exists", {{"name", name}})
                        : kit::tr("redis.acl_rules.user_exists_on_node",
                                  {{"name", name}, {"addr", *taken_on}});
                kit::push_notification(box, kit::make_notification(kit::ToastKind::Warning, text));
                return;
            }
            save_user(name, true, {"off"});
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

void AclTab::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const int rem = fontMetrics().height();

    node_bar_ = new QWidget(this);
    node_bar_->setObjectName("acl-node-bar");
    auto* node_row = new QHBoxLayout(node_bar_);
    node_row->setContentsMargins(12, 8, 12, 8);
    QPointer<AclTab> self(this);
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

    failure_ = new QWidget(this);
    failure_->setObjectName("acl-failure");
    auto* failure_column = new QVBoxLayout(failure_);
    failure_column->setContentsMargins(2 * rem, 2 * rem, 2 * rem, 2 * rem);
    failure_column->setSpacing(rem / 2);
    failure_column->addStretch(1);
    auto* heading = label_of("redis.acl_tab.acl_read_failed", failure_);
    heading->setAlignment(Qt::AlignCenter);
    failure_column->addWidget(heading);
    failure_text_ = muted({}, failure_, 0.875);
    failure_text_->setObjectName("acl-failure-text");
    failure_text_->setAlignment(Qt::AlignCenter);
    failure_column->addWidget(failure_text_);
    auto* hint = muted_of("redis.acl_tab.acl_unsupported", failure_, 0.75);
    hint->setAlignment(Qt::AlignCenter);
    failure_column->addWidget(hint);
    failure_column->addStretch(1);
    column->addWidget(failure_, 1);

    panes_ = new QWidget(this);
    auto* panes_row = new QHBoxLayout(panes_);
    panes_row->setContentsMargins(0, 0, 0, 0);
    panes_row->setSpacing(0);
    auto* users = new QWidget(panes_);
    users->setObjectName("acl-users-pane");
    users->setFixedWidth(15 * rem);
    users->setStyleSheet(QStringLiteral("#acl-users-pane { border-right: 1px solid %1; }")
                             .arg(kit::theme_css("border")));
    auto* users_column = new QVBoxLayout(users);
    users_column->setContentsMargins(0, 0, 0, 0);
    auto* users_header = new QHBoxLayout;
    users_header->setContentsMargins(8, 8, 8, 8);
    users_header->setSpacing(4);
    auto* users_title = label_of("redis.acl_tab.users", users);
    QFont semibold = users_title->font();
    semibold.setWeight(QFont::DemiBold);
    users_title->setFont(semibold);
    users_header->addWidget(users_title, 1);
    new_button_ = small(kit::ButtonStyle::Ghost, "acl-new", "redis.acl_tab.new_user", users);
    new_button_->set_icon_path("icons/plus.svg");
    new_button_->setEnabled(!read_only_);
    connect(new_button_, &QPushButton::clicked, this, [this] { new_user(); });
    users_header->addWidget(new_button_);
    auto* refresh = small(kit::ButtonStyle::Ghost, "acl-refresh", "redis.acl_tab.refresh", users);
    refresh->set_icon_path("icons/refresh-cw.svg");
    connect(refresh, &QPushButton::clicked, this, [this] { load_users(); });
    users_header->addWidget(refresh);
    users_column->addLayout(users_header);
    // Wide enough for its header's buttons whatever the language and font.
    users->setFixedWidth(std::max(15 * rem, users_header->sizeHint().width()));
    auto* scroll = new QScrollArea(users);
    scroll->setObjectName("acl-users");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    user_list_ = new QWidget(scroll);
    user_rows_ = new QVBoxLayout(user_list_);
    user_rows_->setContentsMargins(0, 0, 0, 0);
    user_rows_->setSpacing(0);
    user_rows_->addStretch(1);
    scroll->setWidget(user_list_);
    users_column->addWidget(scroll, 1);
    panes_row->addWidget(users);

    auto* editor = new QWidget(panes_);
    auto* editor_column = new QVBoxLayout(editor);
    editor_column->setContentsMargins(0, 0, 0, 0);
    placeholder_ = muted({}, editor, 0.875);
    placeholder_->setObjectName("acl-placeholder");
    placeholder_->setContentsMargins(rem * 3 / 2, rem * 3 / 2, rem * 3 / 2, rem * 3 / 2);
    placeholder_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    editor_column->addWidget(placeholder_, 1);
    auto* form_scroll = new QScrollArea(editor);
    form_scroll->setWidgetResizable(true);
    form_scroll->setFrameShape(QFrame::NoFrame);
    form_ = new QWidget(form_scroll);
    form_->setObjectName("acl-form");
    auto* form = new QVBoxLayout(form_);
    form->setContentsMargins(rem, rem, rem, rem);
    form->setSpacing(rem);
    auto* header = new QHBoxLayout;
    form_title_ = new QLabel(form_);
    form_title_->setTextFormat(Qt::PlainText);
    form_title_->setFont(semibold);
    header->addWidget(form_title_, 1);
    delete_button_ =
        small(kit::ButtonStyle::Ghost, "acl-delete", "redis.acl_tab.delete_user_ellipsis", form_);
    connect(delete_button_, &QPushButton::clicked, this, [this] { confirm_delete(); });
    header->addWidget(delete_button_);
    save_button_ = small(kit::ButtonStyle::Primary, "acl-save", nullptr, form_);
    connect(save_button_, &QPushButton::clicked, this, [this] { confirm_save(); });
    header->addWidget(save_button_);
    form->addLayout(header);

    const auto card = [this, &semibold, form](const char* id, const char* title) {
        auto* box = new QWidget(form_);
        box->setObjectName(id);
        auto* box_column = new QVBoxLayout(box);
        if (title) {
            auto* heading_label = label_of(title, box);
            heading_label->setFont(semibold);
            box_column->addWidget(heading_label);
        }
        form->addWidget(box);
        return box_column;
    };
    auto* status = card("acl-card-status", "redis.acl_tab.status_heading");
    enabled_box_ = new QCheckBox(form_);
    set_text_following_language(enabled_box_, "redis.acl_tab.enabled_toggle");
    enabled_box_->setObjectName("acl-enabled");
    connect(enabled_box_, &QCheckBox::clicked, this, [this](bool on) { set_enabled(on); });
    status->addWidget(enabled_box_);

    auto* password = card("acl-card-password", "redis.acl_tab.password_heading");
    auto* mode_row = new QHBoxLayout;
    mode_button_ = small(kit::ButtonStyle::Secondary, "acl-password-mode", {}, form_);
    auto* menu = new QMenu(mode_button_);
    menu->setObjectName("acl-password-mode-menu");
    for (std::uint8_t mode = 0; mode <= 4; ++mode) {
        auto* item = menu->addAction(QString::fromStdString(rules::password_mode_label(mode)));
        item->setCheckable(true);
        connect(item, &QAction::triggered, this,
                [this, mode] { set_password_mode(static_cast<PassMode>(mode)); });
    }
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        const auto items = menu->actions();
        for (int i = 0; i < items.size(); ++i)
            items[i]->setChecked(i == static_cast<int>(password_mode_));
    });
    mode_button_->setMenu(menu);
    mode_row->addWidget(mode_button_);
    password_state_ = muted({}, form_, 0.75);
    password_state_->setObjectName("acl-password-state");
    mode_row->addWidget(password_state_, 1);
    password->addLayout(mode_row);
    password_inputs_ = new QWidget(form_);
    auto* inputs_row = new QHBoxLayout(password_inputs_);
    inputs_row->setContentsMargins(0, 0, 0, 0);
    new_password_ = redis_acl::placeholder_input({}, password_inputs_);
    set_placeholder_following_language(new_password_, "redis.acl_tab.new_password_placeholder");
    new_password_->setObjectName("acl-new-password");
    new_password_->setEchoMode(QLineEdit::Password);
    confirm_password_ = redis_acl::placeholder_input({}, password_inputs_);
    set_placeholder_following_language(confirm_password_,
                                       "redis.acl_tab.confirm_password_placeholder");
    confirm_password_->setObjectName("acl-confirm-password");
    confirm_password_->setEchoMode(QLineEdit::Password);
    inputs_row->addWidget(new_password_, 1);
    inputs_row->addWidget(confirm_password_, 1);
    password->addWidget(password_inputs_);
    clear_warning_ = label_of("redis.acl_tab.clear_password_warning", form_);
    clear_warning_->setWordWrap(true);
    kit::use_text_color(clear_warning_, "warning.background");
    password->addWidget(clear_warning_);

    auto* rules_card = card("acl-card-rules", nullptr);
    const auto field = [&](const char* label, const char* hint, QWidget* control) {
        rules_card->addWidget(label_of(label, form_));
        rules_card->addWidget(muted_of(hint, form_, 0.75));
        rules_card->addWidget(control);
    };
    commands_ = new QPlainTextEdit(form_);
    commands_->setObjectName("acl-commands");
    commands_->setFixedHeight(4 * rem);
    keys_ = redis_acl::placeholder_input(QStringLiteral("~cache:*  %R~ro:*  allkeys"), form_);
    keys_->setObjectName("acl-keys");
    channels_ = redis_acl::placeholder_input(QStringLiteral("&news.*  allchannels"), form_);
    channels_->setObjectName("acl-channels");
    field("redis.acl_tab.commands_heading", "redis.acl_tab.commands_hint", commands_);
    field("redis.acl_tab.keys_heading", "redis.acl_tab.keys_hint", keys_);
    field("redis.acl_tab.channels_heading", "redis.acl_tab.channels_hint", channels_);
    selectors_ = new QWidget(form_);
    auto* selectors_column = new QVBoxLayout(selectors_);
    selectors_column->setContentsMargins(0, 0, 0, 0);
    selectors_column->addWidget(label_of("redis.acl_tab.selectors_heading", selectors_));
    selectors_column->addWidget(muted_of("redis.acl_tab.selectors_hint", selectors_, 0.75));
    selectors_text_ = new QLabel(selectors_);
    selectors_text_->setObjectName("acl-selectors");
    selectors_text_->setTextFormat(Qt::PlainText);
    selectors_column->addWidget(selectors_text_);
    rules_card->addWidget(selectors_);
    message_ = new QLabel(form_);
    message_->setObjectName("acl-message");
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    kit::use_text_color(message_, "danger.background");
    form->addWidget(message_);
    form->addStretch(1);
    form_scroll->setWidget(form_);
    editor_column->addWidget(form_scroll, 1);
    panes_row->addWidget(editor, 1);
    column->addWidget(panes_, 1);
}

void AclTab::render() {
    render_nodes();
    const bool failed = std::holds_alternative<Failed>(list_state_);
    failure_->setVisible(failed);
    panes_->setVisible(!failed);
    if (failed) failure_text_->setText(std::get<Failed>(list_state_).text);
    render_users();
    render_editor();
}

void AclTab::render_nodes() {
    node_bar_->setVisible(many_nodes());
    node_picker_->apply(node_choice_);
    const bool error = node_choice_.error && node_choice_.chosen;
    node_error_->setVisible(error);
    if (error) node_error_->set_error(QString::fromStdString(*node_choice_.error));
}

void AclTab::render_users() {
    while (user_rows_->count() > 1) {
        auto* item = user_rows_->takeAt(0);
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
    for (std::size_t i = 0; i < users_.size(); ++i) {
        const auto& user = users_[i];
        auto* row = new QPushButton(user_list_);
        row->setObjectName(QStringLiteral("acl-user-%1").arg(i));
        row->setCursor(Qt::PointingHandCursor);
        row->setFlat(true);
        const bool on = rules::rule_tokens(user.rules).size() > 0 &&
                        rules::rule_tokens(user.rules).front() == "on";
        const bool selected = selected_user_ == user.user;
        auto text = QStringLiteral("\u25CF  ") + QString::fromStdString(user.user);
        if (current_user_ == user.user)
            text += QStringLiteral("   ") + kit::tr("redis.acl_tab.current");
        row->setText(text);
        row->setProperty("acl_on", on);
        row->setStyleSheet(
            QStringLiteral(
                "QPushButton { text-align: left; padding: 4px 8px; border: none; %1 color: %2; }"
                "QPushButton:hover { background: %3; }")
                .arg(
                    selected
                        ? QStringLiteral("background: %1;").arg(kit::theme_css("accent.background"))
                        : QString(),
                    kit::theme_css("foreground"),
                    kit::css_color(
                        kit::with_opacity(kit::Theme::global().color("accent.background"), 0.6))));
        connect(row, &QPushButton::clicked, this, [this, name = user.user] { load_user(name); });
        user_rows_->insertWidget(static_cast<int>(i), row);
    }
}

void AclTab::render_editor() {
    const bool show_form = selected_user_ && loaded_user_;
    placeholder_->setVisible(!show_form);
    form_->parentWidget()->parentWidget()->setVisible(show_form);
    if (!selected_user_) {
        placeholder_->setText(kit::tr("redis.acl_tab.select_user_hint"));
        return;
    }
    if (!loaded_user_) {
        placeholder_->setText(user_message_.value_or(kit::tr("redis.acl_tab.loading")));
        return;
    }
    form_title_->setText(QString::fromStdString(*selected_user_));
    delete_button_->setEnabled(!read_only_ && *selected_user_ != "default");
    save_button_->setText(saving_ ? kit::tr("redis.acl_tab.saving_acl_user_state")
                                  : kit::tr("redis.acl_tab.save_acl_user_button"));
    save_button_->setEnabled(!read_only_ && !saving_);
    enabled_box_->setChecked(enabled_);
    enabled_box_->setEnabled(!read_only_);
    mode_button_->setText(QString::fromStdString(
        rules::password_mode_label(static_cast<std::uint8_t>(password_mode_))));
    mode_button_->setEnabled(!read_only_);
    const auto& flags = loaded_user_->flags;
    password_state_->setText(std::find(flags.begin(), flags.end(), "nopass") != flags.end()
                                 ? kit::tr("redis.acl_tab.current_nopass_status")
                                 : kit::tr("redis.acl_tab.current_passwords_count",
                                           {{"count", loaded_user_->passwords}}));
    password_inputs_->setVisible(password_mode_ == PassMode::Replace ||
                                 password_mode_ == PassMode::Add);
    clear_warning_->setVisible(password_mode_ == PassMode::Clear);
    commands_->setEnabled(!read_only_);
    keys_->setEnabled(!read_only_);
    channels_->setEnabled(!read_only_);
    selectors_->setVisible(!loaded_user_->selectors.empty());
    QStringList lines;
    for (const auto& selector : loaded_user_->selectors)
        lines << "(" + QString::fromStdString(selector) + ")";
    selectors_text_->setText(lines.join("\n"));
    message_->setVisible(user_message_.has_value());
    message_->setText(user_message_.value_or(QString()));
}

void install_acl_view() {
    tabs::tab_views().acl = [](const tabs::TabArgs& args) -> QWidget* { return new AclTab(args); };
}

}  // namespace velmo::ui::redis::acl
