/*
 * Builds the rows of the connection form's cards and adapts them to the chosen engine. Each
 * constructor creates all the inputs of its card once, whatever the engine; the show_rows methods
 * then hide, relabel or disable rows from a FormRows value, so text already typed stays in its
 * input. Object names given at construction are how inputs are found again later, including by
 * show_rows itself. Rows made of several widgets are addressed through their layout, which is why
 * the cards keep those layouts as fields.
 */
#include "ui/connection_modal/form_cards.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "lib/i18n.h"
#include "storage/engine_options.h"
#include "storage/record_labels.h"
#include "ui/brand/engine_icon.h"
#include "ui/brand/engine_menu_rows.h"
#include "ui/connection_modal/build_connection.h"
#include "ui/connection_modal/kind_defaults.h"
#include "ui/kit/icons.h"
#include "ui/kit/segmented.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::connection_modal {
namespace {

using storage::DbKind;

using kit::q;

QLineEdit* make_input(QWidget* parent, const char* name, const QString& placeholder = {}) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    return edit;
}

// The placeholder is the only thing `editing` changes: it tells the user that a blank input keeps
// the stored secret, while on a new connection it marks the field as optional.
QLineEdit* make_secret(QWidget* parent, const char* name, bool editing) {
    auto* edit =
        make_input(parent, name,
                   kit::tr(editing ? "connection.connection_modal.leave_blank_keep_unchanged"
                                   : "connection.connection_modal.field_optional"));
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// The unnamed array serves only to deduce N. Item i carries enum value i as its data, so the enum
// has to count up from 0 without gaps and have as many values as the array has names.
template <typename Enum, std::size_t N>
QComboBox* make_choice(QWidget* parent, const char* name, const std::array<std::string_view, N>&,
                       const std::function<QString(Enum)>& label) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    for (std::size_t i = 0; i < N; ++i)
        box->addItem(label(static_cast<Enum>(i)), static_cast<int>(i));
    return box;
}

QLabel* make_hint(QWidget* parent, const char* name) {
    auto* hint = new QLabel(parent);
    hint->setObjectName(name);
    hint->setWordWrap(true);
    hint->setForegroundRole(QPalette::PlaceholderText);
    return hint;
}

// A row is looked up by the very object it was added with: this overload serves rows holding a
// single widget, the next one rows holding a layout. A row without a label is left as it is.
void set_label(QFormLayout* form, QWidget* field, const std::string& key) {
    if (auto* label = qobject_cast<QLabel*>(form->labelForField(field)))
        label->setText(kit::tr(key.c_str()));
}

void set_label(QFormLayout* form, QLayout* field, const std::string& key) {
    if (auto* label = qobject_cast<QLabel*>(form->labelForField(field)))
        label->setText(kit::tr(key.c_str()));
}

// Keeps a wheel from a drop-down: ignored, it travels on to the scrolling form around it.
class WheelPasser : public QObject {
  public:
    using QObject::QObject;

  protected:
    // Returning true keeps the box from seeing the wheel, and ignoring the event is what lets Qt
    // offer it to the parent. With the return alone, an event still marked accepted would end here
    // and the form would not scroll.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return QObject::eventFilter(watched, event);
        event->ignore();
        return true;
    }
};

// Qt::UserRole already holds the value addItem stores with each item, so the text for the closed
// box takes the next role.
constexpr int kFaceRole = Qt::UserRole + 1;

}  // namespace

// Each item has two texts: the one given to addItem appears in the open menu, and the one under
// kFaceRole is painted on the closed box. The data, 0 or 1, identifies the choice.
PasswordStorageBox::PasswordStorageBox(QWidget* parent) : QComboBox(parent) {
    setObjectName("password-storage");
    addItem(kit::tr("connection.connection_modal.save_to_keychain_windows"), 0);
    setItemData(0, kit::tr("connection.connection_modal.save_to_keychain_2_windows"), kFaceRole);
    addItem(kit::tr("connection.connection_modal.ask_each_time"), 1);
    setItemData(1, kit::tr("connection.connection_modal.ask_each_time_3"), kFaceRole);
}

QString PasswordStorageBox::face_text() const {
    // The index is -1 while nothing is selected, and the face is then blank.
    return currentIndex() < 0 ? QString() : itemData(currentIndex(), kFaceRole).toString();
}

void PasswordStorageBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // Only the painted text is swapped; currentText() still returns the menu's wording. The rest
    // of the option comes from initStyleOption, so the state of the box is drawn as usual.
    option.currentText = face_text();
    // The frame and arrow are drawn first, because the label is painted on top of them.
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

const std::array<DbKind, 12>& kind_menu_order() {
    static const std::array<DbKind, 12> order = {
        DbKind::Postgres,   DbKind::MySql,   DbKind::MariaDb, DbKind::SqlServer,
        DbKind::Sqlite,     DbKind::DuckDb,  DbKind::TiDb,    DbKind::CockroachDb,
        DbKind::ClickHouse, DbKind::MongoDb, DbKind::Redis,   DbKind::Valkey};
    return order;
}

// Every row is rewritten, not just the chosen one, so calling this again moves the mark. Rows are
// matched by the kind in their data, which leaves the menu free to use any order.
void mark_kind_option(QComboBox* box, DbKind kind) {
    const QColor primary = kit::Theme::global().color("primary.background");
    for (int i = 0; i < box->count(); ++i) {
        const bool chosen = box->itemData(i).toInt() == static_cast<int>(kind);
        // Starting from the box's own font each time gives rows that are no longer chosen their
        // normal weight back.
        QFont font = box->font();
        if (chosen) font.setWeight(QFont::DemiBold);
        box->setItemData(i, font, Qt::FontRole);
        // An empty QVariant removes a colour set by an earlier call, and the row falls back to its
        // default.
        box->setItemData(i, chosen ? QVariant(primary) : QVariant(), Qt::ForegroundRole);
    }
}

// The derived cards add their rows through form(), which works in their constructors because this
// one has already run and created the layout.
FormCard::FormCard(const QString& title, QWidget* parent, const char* icon) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    auto* header = new QHBoxLayout();
    header->setSpacing(kit::rem_px(0.5));
    if (icon) {
        auto* mark = new QLabel(this);
        mark->setObjectName("card-icon");
        // A pixmap does not change once drawn: the icon keeps the theme colour and the pixel ratio
        // that applied when the card was built.
        mark->setPixmap(kit::icon_pixmap(icon, kit::Theme::global().color("foreground"),
                                         kit::rem_px(1), devicePixelRatioF()));
        header->addWidget(mark);
    }
    auto* heading = new QLabel(title, this);
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    header->addWidget(heading, 1);
    column->addLayout(header);
    form_ = new QFormLayout();
    column->addLayout(form_);
}

// Only rows already in the form are reached, so the cards call this after their last addRow.
void FormCard::fix_label_column(QFormLayout* form) {
    for (int row = 0; row < form->rowCount(); ++row) {
        QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole);
        auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
        // QFormLayout creates no label for an empty label text, nor for a widget that spans the
        // whole row. Hint rows and the nested tunnel form are therefore skipped here.
        if (!label) continue;
        // A longer translation wraps inside the column instead of widening it.
        label->setFixedWidth(kLabelColumnPx);
        label->setWordWrap(true);
    }
}

IdentityCard::IdentityCard(QWidget* parent)
    : FormCard(kit::tr("connection.connection_modal.card_identity"), parent) {
    auto* f = form();
    kind_select = new QComboBox(this);
    kind_select->setObjectName("kind-menu");
    // Each row is the engine's tile and name; the chosen kind is marked by its name, not a check.
    brand::use_engine_menu_rows(kind_select);
    // The chosen kind shows its tile at 1.5 rem in the form; the menu rows draw their own at 1.
    for (const auto k : kind_menu_order()) {
        // The tile is built only to be grabbed as a picture; the unique_ptr deletes it at the end
        // of each pass, as it has no parent to do so.
        std::unique_ptr<QWidget> tile(brand::engine_icon(k, 1.5));
        kind_select->addItem(QIcon(tile->grab()), q(std::string(storage::engine_display_name(k))),
                             static_cast<int>(k));
    }
    kind_select->setIconSize(QSize(kit::rem_px(1.5), kit::rem_px(1.5)));
    // The chooser sits in a layout of its own so that keep_kind can later put the plain box into
    // the same row, next to the label that is already there.
    kind_field_ = new QHBoxLayout();
    kind_field_->setContentsMargins(0, 0, 0, 0);
    kind_field_->addWidget(kind_select, 1);
    f->addRow(kit::tr("connection.connection_modal.field_kind"), kind_field_);
    f->addRow(kit::tr("connection.connection_modal.field_name"),
              make_input(this, "name", kit::tr("connection.connection_modal.name_placeholder")));
    f->addRow(kit::tr("connection.connection_modal.field_group"),
              make_input(this, "group", kit::tr("connection.connection_modal.group_optional")));
    auto* tag_row = new QHBoxLayout();
    tag_row->addWidget(
        make_input(this, "tag", kit::tr("connection.connection_modal.tag_input_placeholder")), 1);
    tag_button = new QPushButton(this);
    tag_button->setObjectName("connection-tag-menu");
    tag_button->setIcon(kit::icon("icons/chevron-down.svg", palette().color(QPalette::ButtonText)));
    tag_button->setToolTip(kit::tr("connection.connection_modal.tag_menu_tooltip"));
    tag_row->addWidget(tag_button);
    f->addRow(kit::tr("connection.connection_modal.field_tag"), tag_row);
    color = make_choice<storage::ColorTag>(
        this, "color", storage::kColorTagNames,
        [](storage::ColorTag c) { return q(storage::color_label(c)); });
    f->addRow(kit::tr("connection.connection_modal.field_color"), color);
    write_protection = new kit::SegmentedStrip(this);
    f->addRow(kit::tr("connection.connection_modal.field_write_protection"), write_protection);
}

// The first call builds the box and hides the chooser; later calls find the box in place and only
// change the kind it shows.
void IdentityCard::keep_kind(DbKind kind) {
    if (!kind_box) {
        kind_box = new QFrame(this);
        kind_box->setObjectName("kind-menu");
        // The selector names the box itself, so the border does not spread to the name label
        // inside, which is also a QFrame by inheritance.
        kind_box->setStyleSheet(
            QStringLiteral("QFrame#kind-menu { border: 1px solid %1; border-radius: %2px; }")
                .arg(kit::theme_css("input.border"))
                .arg(kit::Theme::global().radius()));
        auto* line = new QHBoxLayout(kind_box);
        line->setContentsMargins(kit::rem_px(0.5), kit::rem_px(0.25), kit::rem_px(0.5),
                                 kit::rem_px(0.25));
        line->setSpacing(kit::rem_px(0.5));
        auto* name = new QLabel(kind_box);
        name->setObjectName("kind-name");
        QFont font = kit::rem_font(name->font(), 0.875);
        font.setWeight(QFont::DemiBold);
        name->setFont(font);
        // The name is the only item for now. show_kind inserts the tile in front of it and relies
        // on the name staying last.
        line->addWidget(name, 1);
        // The chooser stays behind, hidden: it holds the kind the inputs are read with.
        kind_select->setObjectName(QString());
        // The chooser has just lost its object name, so a search for "kind-menu" finds the box
        // alone.
        kind_select->hide();
        kind_field_->addWidget(kind_box, 1);
    }
    show_kind(kind);
}

void IdentityCard::show_kind(DbKind kind) {
    if (!kind_box) return;
    auto* line = static_cast<QHBoxLayout*>(kind_box->layout());
    // With only the name in the line, as on the first call, there is nothing to replace. From the
    // second call on the count is 2, and item 0 is the previous tile.
    if (QLayoutItem* old = line->count() > 1 ? line->takeAt(0) : nullptr) {
        // takeAt only detaches the layout item. The tile is still a child of the box and would
        // stay visible under the new one, so the widget and its item are both deleted.
        delete old->widget();
        delete old;
    }
    line->insertWidget(0, brand::engine_icon(kind, 1.5, kind_box));
    kind_box->findChild<QLabel*>("kind-name")
        ->setText(q(std::string(storage::engine_display_name(kind))));
}

FileCard::FileCard(QWidget* parent)
    : FormCard(kit::tr("connection.connection_modal.card_file"), parent) {
    auto* row = new QHBoxLayout();
    file = make_input(this, "file", kit::tr("connection.connection_modal.sqlite_file_placeholder"));
    pick = new QPushButton(kit::tr("connection.connection_modal.choose"), this);
    pick->setObjectName("pick-sqlite");
    create = new QPushButton(kit::tr("connection.connection_modal.new_item"), this);
    create->setObjectName("new-sqlite");
    // The path input takes all the spare width, and the two buttons keep their natural size.
    row->addWidget(file, 1);
    row->addWidget(pick);
    row->addWidget(create);
    form()->addRow(kit::tr("connection.connection_modal.field_file"), row);
}

// Rows for every engine and sign-in method are created here in their order on screen; show_rows
// picks among them. `editing` affects only the placeholders of the two password inputs.
ServerCard::ServerCard(bool editing, QWidget* parent)
    : FormCard(kit::tr("connection.connection_modal.card_server"), parent, "icons/server.svg") {
    setObjectName("card-server");
    auto* f = form();
    deployment = new kit::SegmentedStrip(this);
    deployment->set_fixed_rem_width(20);
    f->addRow(kit::tr("connection.connection_modal.field_deployment"), deployment);
    address_ = new QHBoxLayout();
    address_->setSpacing(kit::rem_px(0.5));
    address_->addWidget(make_input(this, "host"), 1);
    port = make_input(this, "port");
    port->setFixedWidth(kit::rem_px(5));
    address_->addWidget(port);
    f->addRow(kit::tr("connection.connection_modal.field_host_port"), address_);
    address_hint_ = make_hint(this, "address-hint");
    // The empty label text leaves the label column blank, so the hint lines up under the input it
    // explains.
    f->addRow(QString(), address_hint_);
    f->addRow(kit::tr("connection.connection_modal.field_other_nodes"),
              make_input(this, "redis-nodes"));
    nodes_hint_ = make_hint(this, "nodes-hint");
    nodes_hint_->setText(kit::tr("connection.connection_modal.nodes_discovery_hint"));
    f->addRow(QString(), nodes_hint_);
    f->addRow(kit::tr("connection.connection_modal.field_master_name"),
              make_input(this, "redis-master"));
    sign_in = new QPushButton(this);
    sign_in->setObjectName("sqlserver-auth");
    f->addRow(kit::tr("connection.connection_modal.field_auth_method"), sign_in);
    sign_in_hint_ = make_hint(this, "sign-in-hint");
    f->addRow(QString(), sign_in_hint_);
    f->addRow(kit::tr("connection.connection_modal.field_user"), make_input(this, "user"));
    password_ = new QHBoxLayout();
    password_->setSpacing(kit::rem_px(0.5));
    auto* password = make_input(this, "password");
    // This input does not use make_secret, because on a new connection it has no "optional"
    // placeholder.
    password->setEchoMode(QLineEdit::Password);
    if (editing)
        password->setPlaceholderText(
            kit::tr("connection.connection_modal.leave_blank_keep_unchanged"));
    password_storage = new PasswordStorageBox(this);
    // Input and storage choice share one row layout, so show_rows hides or relabels them together
    // through password_.
    password_->addWidget(password, 1);
    password_->addWidget(password_storage);
    f->addRow(kit::tr("connection.connection_modal.field_password"), password_);
    f->addRow(kit::tr("connection.connection_modal.field_tenant"),
              make_input(this, "entra-tenant",
                         kit::tr("connection.connection_modal.tenant_placeholder")));
    f->addRow(kit::tr("connection.connection_modal.field_client_id"),
              make_input(this, "entra-client-id",
                         kit::tr("connection.connection_modal.client_id_placeholder")));
    sentinel_auth = new kit::SegmentedStrip(this);
    sentinel_auth->set_fixed_rem_width(20);
    f->addRow(kit::tr("connection.connection_modal.field_sentinel_auth"), sentinel_auth);
    f->addRow(kit::tr("connection.connection_modal.field_sentinel_user"),
              make_input(this, "sentinel-user",
                         kit::tr("connection.connection_modal.acl_user_optional")));
    f->addRow(kit::tr("connection.connection_modal.field_sentinel_password"),
              make_secret(this, "sentinel-password", editing));
    f->addRow(kit::tr("connection.connection_modal.field_database"), make_input(this, "database"));
    fix_label_column(f);
}

// The label is found through the row's layout. Relabelling changes the text of the same QLabel, so
// a pointer from here stays valid across show_rows calls.
QLabel* ServerCard::password_label() const {
    return qobject_cast<QLabel*>(form()->labelForField(password_));
}

// Every row's visibility is set on each call, so the result does not depend on which engine was
// shown before. setRowVisible takes a row's label along with its field.
void ServerCard::show_rows(const FormRows& rows) {
    auto* f = form();
    // The names have to match the object names given in the constructor; renaming an input there
    // means changing it here too.
    auto field = [this](const char* name) {
        return findChild<QLineEdit*>(QString::fromLatin1(name));
    };
    f->setRowVisible(deployment, rows.deployment);
    set_label(f, address_, rows.address_label);
    // The port shares its row with the host, so it is disabled rather than hidden when it does not
    // apply.
    port->setEnabled(rows.port_enabled);
    // An empty key stands for "no hint": the text is cleared without a lookup, and the row is
    // hidden below so that it leaves no gap.
    address_hint_->setText(rows.address_hint.empty() ? QString()
                                                     : kit::tr(rows.address_hint.c_str()));
    f->setRowVisible(address_hint_, !rows.address_hint.empty());
    f->setRowVisible(field("redis-nodes"), rows.other_nodes);
    // The label is changed only while the row is shown; a hidden row keeps its last one.
    if (rows.other_nodes) set_label(f, field("redis-nodes"), rows.other_nodes_label);
    f->setRowVisible(nodes_hint_, rows.other_nodes);
    f->setRowVisible(field("redis-master"), rows.master_name);
    f->setRowVisible(sign_in, rows.sign_in);
    sign_in_hint_->setText(rows.sign_in_hint.empty() ? QString()
                                                     : kit::tr(rows.sign_in_hint.c_str()));
    f->setRowVisible(sign_in_hint_, !rows.sign_in_hint.empty());
    f->setRowVisible(field("user"), rows.user);
    f->setRowVisible(password_, rows.password);
    set_label(f, password_, rows.password_label);
    f->setRowVisible(field("entra-tenant"), rows.tenant);
    f->setRowVisible(field("entra-client-id"), rows.client_id);
    f->setRowVisible(sentinel_auth, rows.sentinel_auth);
    f->setRowVisible(field("sentinel-user"), rows.sentinel_user);
    f->setRowVisible(field("sentinel-password"), rows.sentinel_password);
    f->setRowVisible(field("database"), rows.database);
    set_label(f, field("database"), rows.database_label);
}

MongoCard::MongoCard(QWidget* parent)
    : FormCard(kit::tr("connection.connection_modal.card_mongo"), parent) {
    srv = new QCheckBox(kit::tr("connection.connection_modal.mongo_srv"), this);
    srv->setObjectName("mongo-srv");
    // The box carries its own text, so it is added without a label and spans both columns.
    form()->addRow(srv);
    form()->addRow(kit::tr("connection.connection_modal.field_auth_db"),
                   make_input(this, "mongo-auth-db"));
    form()->addRow(kit::tr("connection.connection_modal.field_options"),
                   make_input(this, "mongo-options"));
}

// The SSL rows come first, then the tunnel switch, then a nested form with the tunnel's own
// inputs. Only the latter's secret input depends on `editing`.
SecurityCard::SecurityCard(bool editing, QWidget* parent)
    : FormCard(kit::tr("connection.connection_modal.card_security_tunnel"), parent) {
    setObjectName("card-security");
    auto* f = form();
    ssl_mode = make_choice<storage::SslMode>(
        this, "ssl-mode", storage::kSslModeNames,
        [](storage::SslMode m) { return q(storage::ssl_mode_label(m)); });
    f->addRow(kit::tr("connection.connection_modal.field_ssl_mode"), ssl_mode);
    ssl_hint = make_hint(this, "ssl-hint");
    f->addRow(QString(), ssl_hint);
    // The paths live in inputs the form does not show; the buttons name the chosen files.
    auto cert_button = [this](const char* id, const char* input_name) {
        // The input is a child of the card but in no layout, so it can still be found by name
        // while taking no space. The new button goes into ssl_files_, which has to exist before
        // the first call.
        auto* input = make_input(this, input_name);
        input->hide();
        auto* button = new CertFileButton(id, input, this);
        ssl_files_->addWidget(button, 1);
        return button;
    };
    ssl_files_ = new QHBoxLayout();
    ssl_files_->setSpacing(kit::rem_px(0.5));
    pick_ca = cert_button("pick-ca", "ssl-ca");
    // The button has no caption until set_label runs, since its constructor leaves the label
    // empty.
    pick_ca->set_label(kit::tr("connection.connection_modal.btn_ca_cert"));
    pick_cert = cert_button("pick-cert", "ssl-cert");
    pick_cert->set_label(kit::tr("connection.connection_modal.btn_client_cert"));
    pick_key = cert_button("pick-key", "ssl-key");
    pick_key->set_label(kit::tr("connection.connection_modal.btn_client_key"));
    clear_files = new QPushButton(this);
    clear_files->setObjectName("clear-ssl-files");
    clear_files->setIcon(kit::icon("icons/x.svg", palette().color(QPalette::ButtonText)));
    clear_files->setToolTip(kit::tr("connection.connection_modal.clear_cert_file"));
    // Added without a stretch, the clear button keeps its own width, and the three file buttons
    // divide what remains.
    ssl_files_->addWidget(clear_files);
    f->addRow(kit::tr("connection.connection_modal.field_cert"), ssl_files_);
    auto* toggle_row = new QHBoxLayout();
    toggle_row->setSpacing(kit::rem_px(0.5));
    ssh_enabled = new QCheckBox(this);
    ssh_enabled->setObjectName("ssh-toggle");
    toggle_row->addWidget(ssh_enabled);
    // The description is a separate label because the text of a QCheckBox does not wrap.
    ssh_description_ = new QLabel(this);
    ssh_description_->setObjectName("ssh-description");
    ssh_description_->setWordWrap(true);
    QFont description = ssh_description_->font();
    description.setPixelSize(kit::rem_px(0.875));
    ssh_description_->setFont(description);
    toggle_row->addWidget(ssh_description_, 1);
    f->addRow(kit::tr("connection.connection_modal.field_ssh_tunnel"), toggle_row);
    ssh_warning_ = make_hint(this, "ssh-distributed-warning");
    ssh_warning_->setText(kit::tr("connection.storage.redis_distributed_ssh_unsupported"));
    f->addRow(QString(), ssh_warning_);
    // The tunnel's inputs live in one widget with a form of its own, so a single setVisible hides
    // them all while the inner rows keep their own visibility.
    ssh_fields_ = new QWidget(this);
    auto* ssh = new QFormLayout(ssh_fields_);
    // Without margins the nested labels start at the same left edge as those of the outer form.
    ssh->setContentsMargins(0, 0, 0, 0);
    auto* ssh_address = new QHBoxLayout();
    ssh_address->setSpacing(kit::rem_px(0.5));
    ssh_address->addWidget(
        make_input(ssh_fields_, "ssh-host",
                   kit::tr("connection.connection_modal.ssh_server_address_placeholder")),
        1);
    // The "22" is a placeholder: the input's text stays empty until the user types or the dialog
    // fills it.
    auto* ssh_port = make_input(ssh_fields_, "ssh-port", "22");
    ssh_port->setFixedWidth(kit::rem_px(5));
    ssh_address->addWidget(ssh_port);
    ssh->addRow(kit::tr("connection.connection_modal.field_ssh_host"), ssh_address);
    ssh->addRow(kit::tr("connection.connection_modal.field_ssh_user"),
                make_input(ssh_fields_, "ssh-user",
                           kit::tr("connection.connection_modal.ssh_username_placeholder")));
    ssh_method = new kit::SegmentedStrip(ssh_fields_);
    ssh_method->set_fixed_rem_width(20);
    ssh->addRow(kit::tr("connection.connection_modal.field_auth_method"), ssh_method);
    ssh_key_row_ = new QHBoxLayout();
    ssh_key_row_->setSpacing(kit::rem_px(0.5));
    ssh_key_row_->addWidget(make_input(ssh_fields_, "ssh-key",
                                       kit::tr("connection.connection_modal.ssh_key_placeholder")),
                            1);
    pick_ssh_key = new QPushButton(kit::tr("connection.connection_modal.choose"), ssh_fields_);
    pick_ssh_key->setObjectName("pick-ssh-key");
    ssh_key_row_->addWidget(pick_ssh_key);
    ssh->addRow(kit::tr("connection.connection_modal.field_private_key"), ssh_key_row_);
    ssh_secret_row_ = new QHBoxLayout();
    ssh_secret_row_->setSpacing(kit::rem_px(0.75));
    ssh_secret_row_->addWidget(make_secret(ssh_fields_, "ssh-secret", editing), 1);
    ssh_ask = new QCheckBox(kit::tr("connection.connection_modal.ask_each_time_2"), ssh_fields_);
    ssh_ask->setObjectName("ask-ssh-secret");
    ssh_secret_row_->addWidget(ssh_ask);
    ssh->addRow(kit::tr("connection.connection_modal.field_ssh_password"), ssh_secret_row_);
    ssh_note_ = make_hint(ssh_fields_, "ssh-note");
    QFont note = ssh_note_->font();
    note.setPixelSize(kit::rem_px(0.75));
    ssh_note_->setFont(note);
    ssh->addRow(QString(), ssh_note_);
    f->addRow(ssh_fields_);
    // The tunnel's rows line up with the switch above them.
    fix_label_column(f);
    // The nested form computes its columns separately from the outer one, so it needs the same
    // fixed width set on its own labels.
    fix_label_column(ssh);
}

void SecurityCard::show_rows(const FormRows& rows) {
    // The row first: showing it shows every button in it, which the kind then narrows.
    form()->setRowVisible(ssl_files_, rows.ssl_files);
    // Both conditions are needed: with ssl_files false and ssl_cert true, the second alone would
    // show the button again inside the hidden row. The CA button has no condition of its own and
    // follows the row.
    pick_cert->setVisible(rows.ssl_files && rows.ssl_cert);
    pick_cert->set_label(kit::tr(rows.ssl_cert_label.c_str()));
    pick_key->setVisible(rows.ssl_files && rows.ssl_key);
    ssh_fields_->setVisible(rows.ssh_fields);
    // The switch stays in place when the tunnel is not available; it is greyed out, and the
    // description beside it is set from the same rows.
    ssh_enabled->setEnabled(rows.ssh_switch_enabled);
    ssh_description_->setText(kit::tr(rows.ssh_description.c_str()));
    form()->setRowVisible(ssh_warning_, rows.ssh_distributed_warning);
    auto* ssh = static_cast<QFormLayout*>(ssh_fields_->layout());
    // These rows are set even while the whole tunnel part is hidden, so they are already right
    // when it appears.
    ssh->setRowVisible(ssh_key_row_, rows.ssh_key_row);
    ssh->setRowVisible(ssh_secret_row_, rows.ssh_secret_row);
    set_label(ssh, ssh_secret_row_, rows.ssh_secret_label);
    // The hint is translated first and then inserted into the surrounding sentence, so both parts
    // are in the user's language.
    ssh_note_->setText(kit::tr("connection.connection_modal.ssh_tunnel_target_hint",
                               {{"hint", lib::i18n::translate(rows.ssh_note_hint)}}));
}

CertFileButton::CertFileButton(const char* id, QLineEdit* input, QWidget* parent)
    : QPushButton(parent), input_(input) {
    setObjectName(id);
    // The caption follows the input's text whoever changes it, so code that sets or clears the
    // path need not touch the button. With the button as context, Qt drops the connection when the
    // button is destroyed.
    connect(input_, &QLineEdit::textChanged, this, [this] { refresh(); });
}

// The tooltip keeps the label readable after a chosen file's name has replaced it on the button.
void CertFileButton::set_label(const QString& label) {
    label_ = label;
    setToolTip(label);
    refresh();
}

// A path such as /certs/ca.pem gives the caption "ca.pem". An empty input, a path that cannot be
// expanded, or one ending in a slash has no file name, and the label with "…" is used instead.
void CertFileButton::refresh() {
    const auto path = expand_home_path(input_->text().toStdString());
    const QString name = path && path->has_filename()
                             ? QString::fromStdU16String(path->filename().u16string())
                             : QString();
    caption_ = name.isEmpty() ? label_ + QStringLiteral("…") : name;
    show_caption();
}

void CertFileButton::show_caption() {
    // 1.5 rem is kept free around the text. With a rem of 16 pixels, a 100 pixel button leaves 76
    // for it; a 20 pixel one would give -4, which is raised to 0.
    const int room = std::max(0, width() - kit::rem_px(1.5));
    // A file name is the user's text: an "&" in it is shown, never taken as a shortcut mark.
    setText(kit::plain_label(fontMetrics().elidedText(caption_, Qt::ElideMiddle, room)));
}

// The width ignores the text on purpose. QPushButton's own hint grows with its caption, so each
// shortening in show_caption would change the hint and disturb the layout that had just set the
// width.
QSize CertFileButton::sizeHint() const {
    return {kit::rem_px(4), QPushButton::sizeHint().height()};
}

QSize CertFileButton::minimumSizeHint() const {
    return {kit::rem_px(2), QPushButton::minimumSizeHint().height()};
}

void CertFileButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    // The text is cut anew from the full caption_, so a button that grows wider shows more of the
    // name again. The caption itself does not depend on the width, so no refresh is needed.
    show_caption();
}

// Call this once the form is complete: findChildren reaches boxes at any depth, but only those
// that exist now. One filter, owned by `root`, serves them all. The list a box opens is a separate
// widget without the filter, so it still scrolls.
void scroll_past_choices(QWidget* root) {
    auto* passer = new WheelPasser(root);
    for (QComboBox* box : root->findChildren<QComboBox*>()) box->installEventFilter(passer);
}

}  // namespace velmo::ui::connection_modal
