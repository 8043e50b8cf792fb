/*
 * Runs the form in which a connection is created or edited, filled from a URL, tested and saved.
 * The form's state lives partly in the widgets and partly in members; one method gathers both into
 * a plain value and another writes such a value back, and larger changes such as a new engine or a
 * pasted address go through that round trip. Saving and testing validate on the UI thread, work in
 * the background, and return through a sequence number so that results of an abandoned operation
 * are dropped. The end of the code connects the form to the window that hosts it.
 */
#include "ui/connection_modal/connection_modal.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

#include "connection_url/address_text.h"
#include "connection_url/parse_address.h"
#include "storage/engine_options.h"
#include "storage/record_labels.h"
#include "storage/record_validation.h"
#include "ui/app_state/app_state.h"
#include "ui/app_state/connection_list.h"
#include "ui/app_state/connection_window.h"
#include "ui/approval/access_picker.h"
#include "ui/connect_flow/ssh_trust.h"
#include "ui/connection_modal/database_file.h"
#include "ui/connection_modal/form_cards.h"
#include "ui/connection_modal/form_page.h"
#include "ui/connection_modal/form_rows.h"
#include "ui/connection_modal/kind_defaults.h"
#include "ui/connection_modal/save_connection.h"
#include "ui/connection_modal/status_boxes.h"
#include "ui/connection_modal/tag_menu.h"
#include "ui/kit/background_task.h"
#include "ui/kit/icons.h"
#include "ui/kit/segmented.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/url_import/url_import_form.h"

namespace velmo::ui::connection_modal {
namespace {

using storage::DbKind;

using kit::q;

std::string text_of(const QLineEdit* edit) {
    return edit ? edit->text().toStdString() : std::string();
}

// Reads the value stored with the selected item, not its row, so items can be reordered freely.
// With nothing selected the data is invalid and the result is the enumerator with value 0.
template <typename Enum>
Enum choice_of(const QComboBox* box) {
    return static_cast<Enum>(box->currentData().toInt());
}

// A value the box doesn't list gives row -1, which leaves the box with no selection.
template <typename Enum>
void set_choice(QComboBox* box, Enum value) {
    box->setCurrentIndex(box->findData(static_cast<int>(value)));
}

}  // namespace

// Fields are found by object name among the descendants, so the names used here must match those
// set by the form page. Several callers use the result directly: "tag", "port", "database" and
// "user" must exist, while text_of accepts a null field.
QLineEdit* ConnectionModal::input(const char* name) const {
    return findChild<QLineEdit*>(QString::fromLatin1(name));
}

// Builds the widgets, connects their signals, then writes the initial values. The order matters:
// the pages must exist before their cards are connected, and write_inputs needs the widgets it
// fills. `manager` may be null; the form then validates but neither saves nor tests.
ConnectionModal::ConnectionModal(std::optional<storage::StoredConnectionConfig> existing,
                                 std::optional<DbKind> kind,
                                 std::shared_ptr<storage::ConnectionManager> manager,
                                 QWidget* parent)
    : QWidget(parent), existing_(std::move(existing)), manager_(std::move(manager)) {
    setObjectName("connection-modal");
    if (auto* state = app_state::AppState::global())
        for (const auto& record : state->connection_list().records())
            if (record.tag) known_tags_.push_back(*record.tag);
    auto start = existing_ ? *existing_ : storage::default_connection_config();
    FormInputs initial = inputs_from_record(start);
    if (!existing_) {
        // A new connection is named after its address unless the user types a name.
        initial.name.clear();
        // The engine is applied to the plain inputs before any widget exists, so the form first
        // appears with values for that engine.
        if (kind) change_kind(initial, *kind);
    }
    kind_ = initial.kind;

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 8, 16, 12);
    tabs_ = new kit::SegmentedStrip(this);
    root->addWidget(tabs_);
    pages_ = new QStackedWidget(this);
    root->addWidget(pages_, 1);
    pages_->addWidget(build_form_page());
    pages_->addWidget(build_url_page());
    render_page();
    // Index 1 puts the banner between the tabs and the pages, although it is created after both.
    // It must exist before offer_address, which shows or hides it.
    root->insertWidget(1, build_clipboard_banner());
    if (!existing_)
        if (const auto* clipboard = QGuiApplication::clipboard())
            offer_address(clipboard->text().toStdString());
    build_feedback(root);
    root->addLayout(build_footer());

    connect(kind_select(), &QComboBox::currentIndexChanged, this, [this] {
        // write_inputs changes this box too. Without the flag, filling the form would be taken for
        // a choice by the user and start a second, nested rewrite.
        if (writing_) return;
        set_kind(static_cast<DbKind>(kind_select()->currentData().toInt()));
    });
    connect(security_card_->ssl_mode, &QComboBox::currentIndexChanged, this, [this] {
        if (writing_) return;
        set_ssl_mode(choice_of<storage::SslMode>(security_card_->ssl_mode));
    });
    connect(ssh_switch(), &QCheckBox::toggled, this, [this](bool on) {
        if (writing_) return;
        ssh_enabled_ = on;
        update_visibility();
    });
    connect(ssh_ask(), &QCheckBox::toggled, this, [this] { update_visibility(); });
    connect(mongo_card_->srv, &QCheckBox::toggled, this, [this] { update_visibility(); });
    // Return in a field saves and connects. This wires the fields that exist now; one created
    // later would need its own connection. The URL field is left out, since Return there must not
    // save the form behind it.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        if (edit != url_input_)
            connect(edit, &QLineEdit::returnPressed, this, [this] {
                if (!busy()) save(true);
            });

    write_inputs(initial);
    // A stored connection keeps its engine: the type menu is offered only while creating one.
    if (existing_) identity_card_->keep_kind(kind_);
    // Focus is set once the event loop runs, after the caller has had the chance to place the
    // widget in a window. With `this` as context, the call is dropped if the form is destroyed
    // first.
    QTimer::singleShot(0, this, [this] {
        if (QLineEdit* first = input(is_file_kind(kind_) ? "file" : "host")) first->setFocus();
    });
}

// Creates the form page and keeps plain pointers to its cards. The page belongs to the stacked
// widget through its Qt parent, so the pointers are valid as long as the dialog's children are.
QWidget* ConnectionModal::build_form_page() {
    auto* form = new FormPage(
        existing_.has_value(),
        [this](storage::AiAccess level) {
            ai_access_ = level;
            show_ai_access();
        },
        pages_);
    identity_card_ = form->identity;
    file_card_ = form->file;
    server_card_ = form->server;
    mongo_card_ = form->mongo;
    security_card_ = form->security;
    ai_access_picker_ = form->ai_access;
    connect(form, &FormPage::tag_menu_requested, this, [this] {
        QPushButton* button = identity_card_->tag_button;
        QMenu* menu = tag_menu();
        // A new menu is made for each request with the dialog as parent. Deleting it on close
        // keeps old menus from piling up until the dialog goes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    });
    connect(form, &FormPage::sign_in_menu_requested, this, [this] {
        QPushButton* button = server_card_->sign_in;
        QMenu* menu = sqlserver_auth_menu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    });
    connect(form, &FormPage::file_requested, this,
            [this](QLineEdit* target, bool create) { choose_file(target, create); });
    return form;
}

QWidget* ConnectionModal::build_url_page() {
    url_form_ = new url_import::UrlImportForm(pages_);
    url_input_ = url_form_->input();
    connect(url_form_, &url_import::UrlImportForm::address_chosen, this,
            [this](const connection_url::ParsedConnectionAddress& address) {
                // Back to the form first, so the user sees the fields the address fills.
                set_page(0);
                // An address the user chose outranks the one on the clipboard.
                clipboard_url_.reset();
                clipboard_banner_->hide();
                fill_in(address);
            });
    return url_form_;
}

// A connection URL on the clipboard is offered for a new connection.
QWidget* ConnectionModal::build_clipboard_banner() {
    clipboard_banner_ = new ClipboardBanner(this);
    clipboard_banner_->hide();
    connect(clipboard_banner_, &ClipboardBanner::fill_in_requested, this, [this] {
        // The address is copied before the offer is cleared, because the copy is what gets filled
        // in. Clearing it first also means a second request finds nothing to apply.
        auto address = clipboard_url_;
        clipboard_url_.reset();
        clipboard_banner_->hide();
        if (address) fill_in(*address);
    });
    connect(clipboard_banner_, &ClipboardBanner::dismissed, this, [this] {
        clipboard_url_.reset();
        clipboard_banner_->hide();
        emit changed();
    });
    return clipboard_banner_;
}

// Under the pages: one status box (the trust prompt or the error box), then the test's summary.
void ConnectionModal::build_feedback(QVBoxLayout* root) {
    trust_box_ = new TrustPrompt(this);
    connect(trust_box_, &TrustPrompt::trust_requested, this, &ConnectionModal::trust_and_retest);
    trust_box_->hide();
    root->addWidget(trust_box_);
    error_box_ = new ErrorBox(this);
    error_box_->hide();
    // The label inside the error box; render_feedback sets its text and shows or hides the box
    // around it.
    error_ = error_box_->message();
    root->addWidget(error_box_);
    test_result_ = new QLabel(this);
    test_result_->setObjectName("test-summary");
    test_result_->setWordWrap(true);
    test_result_->hide();
    root->addWidget(test_result_);
}

QHBoxLayout* ConnectionModal::build_footer() {
    auto* footer = new QHBoxLayout();
    test_ = new QPushButton(kit::tr("connection.connection_modal.test_connection"), this);
    test_->setObjectName("test-connection");
    footer->addWidget(test_);
    footer->addStretch();
    cancel_ = new QPushButton(kit::tr("common.cancel"), this);
    save_ = new QPushButton(kit::tr("connection.connection_modal.save"), this);
    save_->setObjectName("save");
    connect_ = new QPushButton(kit::tr("connection.connection_modal.connect"), this);
    connect_->setObjectName("connect");
    connect_->setDefault(true);
    footer->addWidget(cancel_);
    footer->addWidget(save_);
    footer->addWidget(connect_);
    // The form is content inside another window, so cancelling closes that window, not just this
    // widget.
    connect(cancel_, &QPushButton::clicked, this, [this] { window()->close(); });
    connect(save_, &QPushButton::clicked, this, [this] {
        // The buttons also work on the URL page. The typed address must reach the fields before
        // they are read, and an address that can't be parsed stops the action here.
        if (apply_url_tab()) save(false);
    });
    connect(connect_, &QPushButton::clicked, this, [this] {
        if (apply_url_tab()) save(true);
    });
    connect(test_, &QPushButton::clicked, this, [this] {
        if (apply_url_tab()) start_test();
    });
    return footer;
}

// Replaces the current offer. Text that offered_address doesn't accept clears the earlier offer as
// well, so the banner can't show an address that is no longer held.
void ConnectionModal::offer_address(std::string_view text) {
    clipboard_url_ = offered_address(text);
    if (clipboard_url_)
        clipboard_banner_->offer(*clipboard_url_);
    else
        clipboard_banner_->hide();
}

QMenu* ConnectionModal::tag_menu() {
    auto* menu = new QMenu(this);
    menu->setObjectName("tag-menu");
    // The field holds raw text, so it is normalised the same way as for saving before it is
    // compared with the menu entries.
    const auto current = storage::normalize_tag(input("tag")->text().toStdString());
    bool first = true;
    for (const auto& group : tag_menu_entries(current, known_tags_)) {
        if (!first) menu->addSeparator();
        first = false;
        for (const auto& entry : group) {
            // A tag is the user's text: an "&" in it is shown, never taken as a shortcut mark.
            auto* action = menu->addAction(kit::plain_label(
                entry.tag ? q(*entry.tag) : kit::tr("connection.connection_modal.tag_none")));
            action->setCheckable(true);
            action->setChecked(entry.current);
            // The tag is copied into the handler, because the entry it comes from is gone when the
            // loop ends while the menu stays open.
            connect(action, &QAction::triggered, this, [this, tag = entry.tag] { set_tag(tag); });
        }
    }
    return menu;
}

// Writes the tag and lets protection_for_tag decide the write protection that goes with it. That
// call also learns whether the connection is stored already and whether the user picked a level by
// hand, so such a choice can be respected.
void ConnectionModal::set_tag(const std::optional<std::string>& tag) {
    input("tag")->setText(q(tag.value_or("")));
    const auto level =
        protection_for_tag(tag, write_protection_, existing_.has_value(), write_protection_manual_);
    write_protection_ = level;
    render_choices();
    emit changed();
}

QString ConnectionModal::title() const {
    return app_state::connection_window_title(existing_ ? &*existing_ : nullptr, kind_);
}

// Takes a snapshot of the form. Text comes from the fields, while the choices drawn as segmented
// strips come from members, because the strips are rebuilt from them. The result is a plain value
// that can be changed or handed to a background task without touching widgets.
FormInputs ConnectionModal::inputs() const {
    FormInputs in;
    in.kind = kind_;
    in.file = text_of(input("file"));
    in.name = text_of(input("name"));
    in.host = text_of(input("host"));
    in.port = text_of(input("port"));
    in.user = text_of(input("user"));
    in.password = text_of(input("password"));
    in.database = text_of(input("database"));
    in.group = text_of(input("group"));
    in.tag = text_of(input("tag"));
    in.color = choice_of<storage::ColorTag>(identity_card_->color);
    in.write_protection = write_protection_;
    in.ai_access = ai_access_;
    // Read from the box and not from ssl_mode_, which still holds the previous mode while
    // set_ssl_mode works out the port.
    in.ssl_mode = choice_of<storage::SslMode>(security_card_->ssl_mode);
    in.ssl_ca = text_of(input("ssl-ca"));
    in.ssl_cert = text_of(input("ssl-cert"));
    in.ssl_key = text_of(input("ssl-key"));
    in.mongo_srv = mongo_card_->srv->isChecked();
    in.mongo_auth_db = text_of(input("mongo-auth-db"));
    in.mongo_options = text_of(input("mongo-options"));
    in.redis_mode = redis_mode_;
    in.redis_nodes = text_of(input("redis-nodes"));
    in.redis_master_name = text_of(input("redis-master"));
    in.sentinel_auth = sentinel_auth_;
    in.sentinel_user = text_of(input("sentinel-user"));
    in.sentinel_password = text_of(input("sentinel-password"));
    in.sqlserver_auth = sqlserver_auth_;
    in.entra_tenant = text_of(input("entra-tenant"));
    in.entra_client_id = text_of(input("entra-client-id"));
    in.ask_password = password_storage()->currentData().toInt() == 1;
    // Taken from the member, because the switch itself is shown off in Sentinel and cluster mode
    // while the user's choice is remembered.
    in.ssh_enabled = ssh_enabled_;
    in.ssh_host = text_of(input("ssh-host"));
    in.ssh_port = text_of(input("ssh-port"));
    in.ssh_user = text_of(input("ssh-user"));
    in.ssh_auth_method = ssh_auth_method_;
    in.ssh_key = text_of(input("ssh-key"));
    in.ssh_ask_secret = ssh_ask()->isChecked();
    in.ssh_secret = text_of(input("ssh-secret"));
    return in;
}

void ConnectionModal::show_ai_access() {
    if (ai_access_picker_) ai_access_picker_->show_state(ai_access_, write_protection_);
}

// The counterpart of inputs(): stores the choices in members and the text in fields. While
// writing_ is set, the handlers for engine, SSL mode and SSH switch ignore the changes made here.
// The three refresh calls come after the flag is lowered, because they read the form again and
// need it complete.
void ConnectionModal::write_inputs(const FormInputs& in) {
    writing_ = true;
    kind_ = in.kind;
    kind_select()->setCurrentIndex(kind_select()->findData(static_cast<int>(in.kind)));
    mark_kind_option(kind_select(), in.kind);
    identity_card_->show_kind(in.kind);
    // A field that already has the text is left alone, since setText would move the cursor and
    // discard the undo history.
    auto put = [this](const char* name, const std::string& text) {
        if (QLineEdit* edit = input(name); edit && edit->text().toStdString() != text)
            edit->setText(q(text));
    };
    put("file", in.file);
    put("name", in.name);
    put("host", in.host);
    put("port", in.port);
    put("user", in.user);
    put("database", in.database);
    put("group", in.group);
    put("tag", in.tag);
    set_choice(identity_card_->color, in.color);
    write_protection_ = in.write_protection;
    ai_access_ = in.ai_access;
    show_ai_access();
    set_choice(security_card_->ssl_mode, in.ssl_mode);
    ssl_mode_ = in.ssl_mode;
    put("ssl-ca", in.ssl_ca);
    put("ssl-cert", in.ssl_cert);
    put("ssl-key", in.ssl_key);
    mongo_card_->srv->setChecked(in.mongo_srv);
    put("mongo-auth-db", in.mongo_auth_db);
    put("mongo-options", in.mongo_options);
    redis_mode_ = in.redis_mode;
    put("redis-nodes", in.redis_nodes);
    put("redis-master", in.redis_master_name);
    sentinel_auth_ = in.sentinel_auth;
    put("sentinel-user", in.sentinel_user);
    sqlserver_auth_ = in.sqlserver_auth;
    put("entra-tenant", in.entra_tenant);
    put("entra-client-id", in.entra_client_id);
    // Just the member is set; update_visibility below moves the switch, as it alone knows whether
    // the mode allows a tunnel.
    ssh_enabled_ = in.ssh_enabled;
    put("ssh-host", in.ssh_host);
    put("ssh-port", in.ssh_port);
    put("ssh-user", in.ssh_user);
    ssh_auth_method_ = in.ssh_auth_method;
    put("ssh-key", in.ssh_key);
    // Selects by row while inputs() reads the item's data, so the item with data 1 must stay in
    // row 1.
    password_storage()->setCurrentIndex(in.ask_password ? 1 : 0);
    ssh_ask()->setChecked(in.ssh_ask_secret);
    writing_ = false;
    apply_placeholders();
    update_visibility();
    render_choices();
}

// Placeholders depend on engine, SSL mode, Redis mode and sign-in method. Code that changes one of
// these must do so before calling this, as the values are read afresh from the form.
void ConnectionModal::apply_placeholders() {
    const auto in = inputs();
    input("port")->setPlaceholderText(q(default_port_text(in.kind, in.ssl_mode, in.redis_mode)));
    input("database")->setPlaceholderText(q(database_placeholder(in.kind)));
    input("user")->setPlaceholderText(q(user_placeholder(in.kind, in.sqlserver_auth)));
}

QLabel* ConnectionModal::password_label() const {
    return server_card_->password_label();
}

QComboBox* ConnectionModal::kind_select() const {
    return identity_card_->kind_select;
}

QComboBox* ConnectionModal::password_storage() const {
    return server_card_->password_storage;
}

QCheckBox* ConnectionModal::ssh_switch() const {
    return security_card_->ssh_enabled;
}

QCheckBox* ConnectionModal::ssh_ask() const {
    return security_card_->ssh_ask;
}

// Brings the visible parts in line with the inputs: form_rows decides what is shown, and the cards
// apply it. It ends by redrawing the strips and telling the host that the form changed, so callers
// need no separate signal.
void ConnectionModal::update_visibility() {
    const auto in = inputs();
    const FormRows rows = form_rows(in);
    file_card_->setVisible(rows.file_card);
    server_card_->setVisible(rows.server_card);
    mongo_card_->setVisible(rows.mongo_card);
    security_card_->setVisible(rows.security_card);
    server_card_->show_rows(rows);
    security_card_->show_rows(rows);
    // Sentinel and cluster connections show the tunnel off; the choice comes back in standalone.
    {
        // The switch may be shown off here without the user having turned it off. Blocking its
        // signal keeps the toggled handler from overwriting ssh_enabled_, which is what lets the
        // choice return in standalone mode.
        const QSignalBlocker quiet(ssh_switch());
        ssh_switch()->setChecked(ssh_enabled_ && rows.ssh_switch_shows_on);
    }
    security_card_->ssl_hint->setText(q(ssl_mode_hint(kind_, in.ssl_mode)));
    // The Preferred row is hidden, not removed, for engines that don't offer it, so it can come
    // back when the engine changes. The cast gives null for a view that isn't a list, and then no
    // row is hidden.
    if (auto* list = qobject_cast<QListView*>(security_card_->ssl_mode->view()))
        list->setRowHidden(
            security_card_->ssl_mode->findData(static_cast<int>(storage::SslMode::Preferred)),
            !offers_preferred_ssl(kind_));
    render_choices();
    emit changed();
}

// Rebuilds the segmented strips from the members, which are the real state. A click therefore goes
// to a setter that changes the member and redraws; changing a member without calling this leaves
// the old segment marked.
void ConnectionModal::render_choices() {
    using storage::WriteProtection;
    identity_card_->write_protection->build<WriteProtection>(
        QStringLiteral("write-protection"),
        kit::segment_pairs<WriteProtection>(
            {{WriteProtection::Off, kit::tr("connection.connection_modal.protection_off")},
             {WriteProtection::Dangerous,
              kit::tr("connection.connection_modal.protection_dangerous")},
             {WriteProtection::Confirm, kit::tr("connection.connection_modal.protection_confirm")},
             {WriteProtection::ReadOnly,
              kit::tr("connection.connection_modal.protection_read_only")}}),
        write_protection_, [this](const WriteProtection& level) { set_write_protection(level); },
        false);
    using storage::RedisMode;
    server_card_->deployment->build<RedisMode>(
        QStringLiteral("redis-mode"),
        kit::segment_pairs<RedisMode>(
            {{RedisMode::Standalone, kit::tr("connection.connection_modal.redis_mode_standalone")},
             {RedisMode::Sentinel, kit::tr("connection.connection_modal.redis_mode_sentinel")},
             {RedisMode::Cluster, kit::tr("connection.connection_modal.redis_mode_cluster")}}),
        redis_mode_, [this](const RedisMode& mode) { set_redis_mode(mode); }, false);
    using storage::SentinelAuth;
    server_card_->sentinel_auth->build<SentinelAuth>(
        QStringLiteral("redis-sentinel-auth"),
        kit::segment_pairs<SentinelAuth>(
            {{SentinelAuth::None, kit::tr("connection.connection_modal.sentinel_auth_none")},
             {SentinelAuth::SameAsData, kit::tr("connection.connection_modal.sentinel_auth_same")},
             {SentinelAuth::Separate,
              kit::tr("connection.connection_modal.sentinel_auth_separate")}}),
        sentinel_auth_, [this](const SentinelAuth& choice) { set_sentinel_auth(choice); }, false);
    security_card_->ssh_method->build<SshAuthMethod>(
        QStringLiteral("ssh-auth"),
        kit::segment_pairs<SshAuthMethod>(
            {{SshAuthMethod::Password, kit::tr("connection.connection_modal.auth_password")},
             {SshAuthMethod::PrivateKey, kit::tr("connection.connection_modal.auth_private_key")},
             {SshAuthMethod::Agent, kit::tr("connection.connection_modal.auth_agent")}}),
        ssh_auth_method_, [this](const SshAuthMethod& method) { set_ssh_auth_method(method); },
        false);
    server_card_->sign_in->setText(q(sqlserver_auth_label(sqlserver_auth_)));
}

// For changes that make the last test meaningless. A running test is abandoned as well, since its
// result would describe settings that are no longer in the form; the buttons are released if there
// was one to drop.
void ConnectionModal::reset_feedback() {
    feedback_.clear_test();
    if (operation_.drop_test()) end_busy();
    set_error(std::nullopt);
}

void ConnectionModal::set_write_protection(storage::WriteProtection level) {
    // Remembers that the level was chosen by hand, which set_tag passes on when a later tag brings
    // its own level.
    write_protection_manual_ = true;
    write_protection_ = level;
    show_ai_access();
    render_choices();
    emit changed();
}

// Changes the SSL mode and adapts the port to it. The mode may first be replaced by one the engine
// offers, so the code below works with the corrected value and not with what the box reported.
void ConnectionModal::set_ssl_mode(storage::SslMode mode) {
    using storage::SslMode;
    mode = offered_ssl_mode(kind_, mode);
    QLineEdit* port = input("port");
    // Needs both the old and the new mode, so it must run before ssl_mode_ is overwritten.
    const auto next =
        port_for_ssl_mode(port->text().toStdString(), kind_, ssl_mode_, mode, redis_mode_);
    if (next != port->text().toStdString()) port->setText(q(next));
    ssl_mode_ = mode;
    // If the mode was corrected, the box still shows the refused one. It is moved under writing_,
    // because the change would otherwise call this method again.
    if (choice_of<SslMode>(security_card_->ssl_mode) != mode) {
        writing_ = true;
        set_choice(security_card_->ssl_mode, mode);
        writing_ = false;
    }
    apply_placeholders();
    update_visibility();
}

// Choosing the current mode again does nothing, so a test result stays. For a real change the port
// is worked out from the old and the new mode before the member is replaced.
void ConnectionModal::set_redis_mode(storage::RedisMode mode) {
    if (mode == redis_mode_) return;
    QLineEdit* port = input("port");
    const auto next = port_for_redis_mode(port->text().toStdString(), redis_mode_, mode);
    if (next != port->text().toStdString()) port->setText(q(next));
    redis_mode_ = mode;
    apply_placeholders();
    reset_feedback();
    update_visibility();
}

void ConnectionModal::set_ssh_auth_method(SshAuthMethod method) {
    ssh_auth_method_ = method;
    apply_placeholders();
    update_visibility();
    render_choices();
    emit changed();
}

void ConnectionModal::set_sentinel_auth(storage::SentinelAuth choice) {
    sentinel_auth_ = choice;
    reset_feedback();
    update_visibility();
}

void ConnectionModal::set_sqlserver_auth(storage::SqlServerAuth auth) {
    // Picking the method already in use leaves the last test result standing; a different one
    // discards it.
    if (auth == sqlserver_auth_) return;
    sqlserver_auth_ = auth;
    apply_placeholders();
    reset_feedback();
    update_visibility();
}

QMenu* ConnectionModal::sqlserver_auth_menu() {
    auto* menu = new QMenu(this);
    menu->setObjectName("sqlserver-auth-menu");
    for (const storage::SqlServerAuth auth : sqlserver_auth_choices()) {
        auto* action = menu->addAction(kit::plain_label(q(sqlserver_auth_label(auth))));
        action->setCheckable(true);
        action->setChecked(auth == sqlserver_auth_);
        QPointer<ConnectionModal> self(this);
        connect(action, &QAction::triggered, menu, [self, auth] {
            if (self) self->set_sqlserver_auth(auth);
        });
    }
    return menu;
}

// Switches the engine by rewriting the whole form. inputs() takes the engine from kind_, not from
// the box, so it still reports the old one here although the box has already moved; that is what
// makes the comparison work.
void ConnectionModal::set_kind(DbKind kind) {
    auto in = inputs();
    if (in.kind == kind) return;
    change_kind(in, kind);
    write_inputs(in);
    feedback_.summary.clear();
    if (operation_.drop_test()) end_busy();
    set_error(std::nullopt);
}

// The address is merged into the current inputs, so what fill_from_address leaves alone, such as
// an edit made earlier, is carried through. Test feedback is dropped because the target has
// changed.
void ConnectionModal::fill_in(const connection_url::ParsedConnectionAddress& address) {
    auto in = inputs();
    fill_from_address(in, address);
    write_inputs(in);
    feedback_.summary.clear();
    if (operation_.drop_test()) end_busy();
    set_error(std::nullopt);
}

void ConnectionModal::set_page(std::uint8_t page) {
    if (page == page_) return;
    page_ = page;
    render_page();
}

void ConnectionModal::render_page() {
    tabs_->build<std::uint8_t>(
        QStringLiteral("form-page"),
        kit::segment_pairs<std::uint8_t>({{0, kit::tr("connection.connection_modal.tab_form")},
                                          {1, kit::tr("connection.connection_modal.tab_url")}}),
        page_, [this](const std::uint8_t& page) { set_page(page); }, false);
    pages_->setCurrentIndex(page_);
}

// Returns whether the caller may go on. On the form page there is nothing to apply; on the URL
// page the address must parse, and it is then copied into the fields while the page stays where it
// is.
bool ConnectionModal::apply_url_tab() {
    if (page_ != 1) return true;
    auto parsed = url_form_->parsed();
    if (!parsed) return false;
    fill_in(*parsed);
    return true;
}

// Passing no text clears the message. The host is told in both cases, as showing or hiding the box
// changes the form.
void ConnectionModal::set_error(std::optional<QString> text) {
    feedback_.message = text ? std::optional(kit::to_utf8(*text)) : std::nullopt;
    render_feedback();
    emit changed();
}

// Draws the feedback state. The trust prompt and the error box exclude each other, and the prompt
// wins. Code that changes feedback_ must end up here, since nothing else updates these widgets
// after they are built.
void ConnectionModal::render_feedback() {
    const FeedbackShown shown = feedback_shown(feedback_);
    if (const auto& key = feedback_.pending_host_key) trust_box_->show_key(*key);
    trust_box_->setVisible(shown.trust);
    error_->setText(q(shown.box.value_or("")));
    error_box_->setVisible(!shown.trust && shown.box.has_value());
    const QString summary = q(feedback_.summary);
    // The comparison needs the text currently shown, so the colour is chosen before setText
    // replaces it.
    if (!summary.isEmpty() && summary != test_result_->text())
        kit::use_text_color(test_result_,
                            feedback_.failed ? "danger.background" : "success.background");
    test_result_->setProperty("failed", feedback_.failed);
    test_result_->setText(summary);
    test_result_->setVisible(shown.summary);
}

void ConnectionModal::show_test_failure(std::string text) {
    feedback_.test_failed(std::move(text));
    render_feedback();
    emit changed();
}

// Stores the host key the user accepted, then repeats the test as one continuous operation.
// Without a pending key or a manager, or while another operation runs, the request is ignored.
void ConnectionModal::trust_and_retest() {
    if (busy() || !feedback_.pending_host_key || !manager_) return;
    auto key = std::move(*feedback_.pending_host_key);
    // Moving the key out leaves the optional engaged, so it must be reset for the prompt to
    // disappear and for a second click to find nothing.
    feedback_.pending_host_key.reset();
    render_feedback();
    const auto seq = begin_busy(BusyAction::Test);
    kit::run_in_background(
        this,
        [key, known_hosts = manager_->known_hosts_path()] {
            return connect_flow::append_known_host(key.host, key.port, key.key_line, known_hosts);
        },
        [this, seq](std::expected<void, std::string> written) {
            if (!written) {
                deliver(seq, [this, text = written.error()] { show_test_failure(text); });
                return;
            }
            // The same operation goes on: its indicator is neither hidden nor restarted.
            if (!operation_.running(seq)) return;
            run_test(seq);
        });
}

// Starts an operation, disables the three action buttons and returns the number its result must
// present to deliver(). Whether an indicator was already showing is read first, because begin()
// replaces the operation it belongs to.
std::uint64_t ConnectionModal::begin_busy(BusyAction action) {
    const bool shown = operation_.busy() && operation_.indicator_shown();
    const auto seq = operation_.begin(action);
    // Disabling the focused button makes Qt move the focus elsewhere, so the focus is recorded
    // before the buttons are disabled and given back in end_busy.
    busy_focus_.hold(this);
    for (QPushButton* b : {save_, connect_, test_}) b->setEnabled(false);
    busy_focus_.note_handed_on(this);
    if (shown) return seq;
    // Quick operations never flash an indicator.
    QPointer<ConnectionModal> self(this);
    QTimer::singleShot(kBusyIndicatorDelay, this, [self, seq] {
        if (!self || !self->operation_.show_indicator(seq, std::chrono::steady_clock::now()))
            return;
        // The action is read when the timer fires, not when it was started, so the text lands on
        // the button of the operation now running.
        const auto running = self->operation_.action();
        QPushButton* button = running == BusyAction::Test   ? self->test_
                              : running == BusyAction::Save ? self->save_
                                                            : self->connect_;
        button->setText(kit::tr("connection.connection_modal.working"));
        emit self->changed();
    });
    return seq;
}

// Lets a background result take effect. A result for an abandoned operation is dropped, and one
// that comes too soon waits and is then judged again, so it can still be dropped if the operation
// is abandoned meanwhile.
void ConnectionModal::deliver(std::uint64_t seq, std::function<void()> apply) {
    const auto delivery = operation_.delivery(seq, std::chrono::steady_clock::now());
    using Kind = Operation::Delivery::Kind;
    if (delivery.kind == Kind::Drop) return;
    if (delivery.kind == Kind::Wait) {
        QPointer<ConnectionModal> self(this);
        QTimer::singleShot(delivery.wait, this, [self, seq, apply = std::move(apply)]() mutable {
            if (self) self->deliver(seq, std::move(apply));
        });
        return;
    }
    // The buttons are released before the result is applied, so the result can show its outcome or
    // emit a signal with the form no longer busy.
    end_busy();
    apply();
}

// Resets the three labels regardless of which button showed the indicator, so it also works when
// none had been shown yet.
void ConnectionModal::end_busy() {
    operation_.end();
    test_->setText(kit::tr("connection.connection_modal.test_connection"));
    save_->setText(kit::tr("connection.connection_modal.save"));
    connect_->setText(kit::tr("connection.connection_modal.connect"));
    for (QPushButton* b : {save_, connect_, test_}) b->setEnabled(true);
    busy_focus_.give_back(this);
}

// Validates on the UI thread and stores in the background. `connect_after` doesn't change how the
// record is stored; it is passed on with connection_saved so the receiver knows whether to
// connect.
void ConnectionModal::save(bool connect_after) {
    if (busy()) return;
    auto built = validate_and_build(inputs(), existing_);
    if (!built) {
        set_error(q(built.error()));
        return;
    }
    set_error(std::nullopt);
    if (!manager_) return;
    const auto seq = begin_busy(connect_after ? BusyAction::SaveAndConnect : BusyAction::Save);
    // The shared pointer is copied so the manager outlives the dialog if that closes while the
    // save is running.
    auto manager = manager_;
    kit::run_in_background(
        this,
        [manager, built = std::move(*built)]() mutable {
            return save_in_background(*manager, std::move(built));
        },
        [this, seq, connect_after](const SaveOutcome& outcome) {
            deliver(seq, [this, connect_after, outcome] {
                const auto message = save_outcome_message(outcome);
                // No message means full success, and the signal hands the record to the host. With
                // a message the form stays open, even if the record itself was stored.
                if (!message) {
                    emit connection_saved(outcome.record, connect_after);
                    return;
                }
                if (outcome.record_saved) {
                    // The record is stored: later saves edit it, and every list shows what is on
                    // disk.
                    existing_ = outcome.record;
                    identity_card_->keep_kind(kind_);
                    // A secret the store refused is asked for at each connection now; the form
                    // shows that, so the next Save keeps it so.
                    auto shown = inputs();
                    shown.ask_password = outcome.record.ask_password;
                    if (outcome.record.ssh) shown.ssh_ask_secret = outcome.record.ssh->ask_secret;
                    write_inputs(shown);
                    if (auto* state = app_state::AppState::global())
                        state->connection_list().reload();
                }
                set_error(q(*message));
            });
        });
}

void ConnectionModal::start_test() {
    if (busy()) return;
    run_test(begin_busy(BusyAction::Test));
}

// Tests the inputs as they are now under an operation that has already begun, which lets
// start_test and trust_and_retest share it. A path that doesn't reach the background task must end
// the operation itself, or the buttons would stay disabled.
void ConnectionModal::run_test(std::uint64_t seq) {
    const auto in = inputs();
    auto built = validate_and_build(in, existing_);
    if (!built || !manager_) {
        // Nothing to attempt: the message replaces the last outcome and the test ends here.
        feedback_.clear_test();
        if (operation_.drop_test(seq)) end_busy();
        // If the inputs were valid but there is no manager, the error is cleared instead of set.
        set_error(built ? std::nullopt : std::optional<QString>(q(built.error())));
        return;
    }
    // The last outcome stays visible until this one replaces it.
    set_error(std::nullopt);
    auto manager = manager_;
    kit::run_in_background(
        this,
        [manager, built = std::move(*built), in, existing = existing_] {
            std::chrono::nanoseconds elapsed{0};
            auto result = test_in_background(*manager, built, in, existing, &elapsed);
            return std::make_pair(std::move(result), elapsed);
        },
        [this, seq](const std::pair<std::expected<void, storage::StorageError>,
                                    std::chrono::nanoseconds>& outcome) {
            deliver(seq, [this, result = outcome.first, elapsed = outcome.second] {
                feedback_.test_finished(result, elapsed);
                render_feedback();
                emit changed();
            });
        });
}

// The prompts answer later, so the dialog keeps drawing and its background work keeps landing;
// an answer that comes after the dialog or its input is gone is dropped.
void ConnectionModal::choose_file(QLineEdit* target, bool create) {
    auto* prompt = new QFileDialog(window());
    prompt->setObjectName("connection-file-prompt");
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    // Both the field and the dialog can be destroyed while the prompt is open, so they are held by
    // pointers that become null.
    QPointer<QLineEdit> input = target;
    QPointer<ConnectionModal> self(this);
    if (!create) {
        prompt->setAcceptMode(QFileDialog::AcceptOpen);
        prompt->setFileMode(QFileDialog::ExistingFile);
        // The prompt is the context of the connection, not the dialog, so the answer is handled on
        // the prompt's own lifetime and has to check for the others.
        connect(prompt, &QFileDialog::fileSelected, prompt, [self, input](const QString& path) {
            if (!self || !input || path.isEmpty() || QCoreApplication::closingDown()) return;
            input->setText(path);
        });
        prompt->open();
        return;
    }
    // The kind when New… was pressed, whatever the dialog shows by the time the answer comes.
    const DbKind kind = kind_;
    const QString start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    prompt->setAcceptMode(QFileDialog::AcceptSave);
    prompt->setFileMode(QFileDialog::AnyFile);
    if (!start.isEmpty()) prompt->setDirectory(start);
    prompt->selectFile(q(new_database_file_name(kind)));
    connect(prompt, &QFileDialog::fileSelected, prompt, [self, input, kind](const QString& path) {
        if (path.isEmpty() || QCoreApplication::closingDown()) return;
        // The file is made even when the dialog has closed meanwhile: the user asked for it.
        kit::run_in_background(
            qApp,
            [path, kind] {
                return create_database_file(std::filesystem::path(path.toStdString()), kind);
            },
            [self, input, path](std::expected<void, std::string> result) {
                if (!self || QCoreApplication::closingDown()) return;
                if (!result) {
                    self->set_error(kit::tr("connection.connection_modal.failed_create_file",
                                            {{"err", result.error()}}));
                    return;
                }
                // The path is entered after the file has been created, so a failure leaves the
                // earlier path in the field.
                if (input) input->setText(path);
                // What the last attempt said of the old file no longer holds.
                self->reset_feedback();
            });
    });
    prompt->open();
}

// Supplies the callbacks through which the connection window reads addresses, opens this form and
// asks about the welcome window. The application state is looked up when a callback runs, so the
// services can be made before that state exists.
connection_window::ConnectionWindowServices connection_window_services() {
    connection_window::ConnectionWindowServices services;
    services.parse_address =
        [](std::string_view text) -> std::optional<connection_window::DetectedAddress> {
        auto parsed = connection_url::parse_connection_address(text);
        if (!parsed) return std::nullopt;
        // Removed before the summary is built and the address is stored, so neither the displayed
        // text nor the value handed on for filling the form contains the password.
        parsed->password.reset();
        return connection_window::DetectedAddress{
            parsed->kind, connection_url::address_summary(*parsed), *parsed};
    };
    services.show_connection_modal = [](connection_window::ConnectionWindow& window,
                                        const storage::StoredConnectionConfig* stored,
                                        std::optional<DbKind> kind) {
        std::optional<storage::StoredConnectionConfig> copy;
        // The form gets its own copy, so it doesn't depend on how long the caller's record lives.
        // No record means a new connection.
        if (stored) copy = stored->clone();
        auto* state = app_state::AppState::global();
        auto* modal =
            new ConnectionModal(copy, kind, state ? state->connection_manager() : nullptr);
        QPointer<connection_window::ConnectionWindow> host(&window);
        QObject::connect(modal, &ConnectionModal::connection_saved, modal,
                         [modal](const storage::StoredConnectionConfig& record, bool connect) {
                             app_state::on_connection_saved(modal->window(), record, connect);
                         });
        QObject::connect(modal, &ConnectionModal::changed, &window, [host] {
            if (host) host->on_modal_changed();
        });
        connection_window::ModalContent content;
        content.widget = modal;
        // The callbacks below are kept by the window and may run after the form is gone; then the
        // title is empty and an address is ignored.
        QPointer<ConnectionModal> guard(modal);
        content.title = [guard] { return guard ? guard->title() : QString(); };
        content.preferred_height = [] { return 720; };
        content.fill_in = [guard](const connection_window::DetectedAddress& address) {
            if (!guard) return;
            // The pointer form of any_cast gives null for a different content type, so such an
            // address is skipped instead of raising an exception.
            if (const auto* parsed =
                    std::any_cast<connection_url::ParsedConnectionAddress>(&address.parsed))
                guard->fill_in(*parsed);
        };
        window.show_modal(std::move(content));
    };
    services.welcome_window_open = [] {
        auto* state = app_state::AppState::global();
        return state && state->welcome_window();
    };
    return services;
}

}  // namespace velmo::ui::connection_modal
