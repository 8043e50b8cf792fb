/*
 * Builds and runs the form for one account's name, host, password, limits and attributes, with
 * rows and cards that depend on the database engine. The alternative held by the account's
 * attributes picks the engine, and ensure_part makes that engine's widgets the first time fill or
 * render meets it. Data goes in through fill, which writes the inputs, and comes back through
 * read_into, which parses them and records errors by field. render writes no input text: it sets
 * visibility, enabled state, check boxes, markers and errors. filling_ is shared by the methods
 * that write to widgets, so that their own changes are not reported as edits.
 */
#include "ui/content/users_tab/general_page.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <type_traits>
#include <utility>

#include "lib/i18n.h"
#include "ui/content/users_tab/page_parts.h"
#include "ui/kit/follow_font.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::users_tab {

namespace {

using db::driver::AccountAttributes;
using db::driver::ClickHouseAccountAttributes;
using db::driver::MySqlAccountAttributes;
using db::driver::PostgresAccountAttributes;
using db::driver::SqlServerAccountAttributes;

// The whole text as a number of that type, or none: an optional sign ("+", or "-" where the type
// has negatives), then decimal digits only.
template <typename Number>
std::optional<Number> parse_number(std::string_view text) {
    // Two views are kept because std::from_chars reads a leading "-" but refuses "+". The plus is
    // cut from both, while the minus is skipped only in `digits` and stays in `text` for the
    // conversion.
    std::string_view digits = text;
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        digits = text;
    } else if (std::is_signed_v<Number> && text.starts_with('-')) {
        digits.remove_prefix(1);
    }
    // Stops the empty text, a lone sign and "+-5", whose rest "-5" from_chars would accept for a
    // signed type. "-1" for an unsigned type ends here as well, since its minus was not skipped.
    // The cast is needed because std::isdigit is undefined for negative char values.
    if (digits.empty() || !std::isdigit(static_cast<unsigned char>(digits.front())))
        return std::nullopt;
    Number value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The first test catches overflow, such as 4294967296 for a 32-bit number; the second catches
    // leftovers, such as "12a", where reading stops after 12.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string trimmed(const QString& text) {
    return text.trimmed().toStdString();
}

template <typename Record>
AttributeFlag flag_of(bool Record::*member) {
    // The returned pointer points into the attributes passed in, so it holds only while that
    // object lives and keeps the same engine's record.
    return [member](AccountAttributes& attributes) -> bool* {
        auto* record = std::get_if<Record>(&attributes);
        return record ? &(record->*member) : nullptr;
    };
}

// The MySQL family's limits in the order of the page's limit inputs.
// Values and notices are read beside the form's labels, a step smaller.
constexpr double kMutedRem = 0.875;

// This array and the next three are read with one index, so entry i of each must describe the same
// limit. The key here is also the limit's key in field_errors and the end of its error label's
// object name.
constexpr const char* kLimitKeys[] = {"max_queries_per_hour", "max_updates_per_hour",
                                      "max_connections_per_hour", "max_user_connections"};
constexpr const char* kLimitLabels[] = {
    "admin.pages.max_queries_per_hour", "admin.pages.max_updates_per_hour",
    "admin.pages.max_connections_per_hour", "admin.pages.max_user_connections"};
constexpr const char* kLimitNames[] = {"user-max-queries", "user-max-updates",
                                       "user-max-connections", "user-max-user-connections"};
// Pointers to members let fill, read_into and render treat the limits in one loop instead of
// naming each field.
constexpr std::uint64_t MySqlAccountAttributes::*kLimitFields[] = {
    &MySqlAccountAttributes::max_queries_per_hour, &MySqlAccountAttributes::max_updates_per_hour,
    &MySqlAccountAttributes::max_connections_per_hour,
    &MySqlAccountAttributes::max_user_connections};

// The SQL Server login type whose password and policy the server keeps.
constexpr std::string_view kSqlLogin = "SQL_LOGIN";

// When a check box shows, by engine.
enum class BoxShown : std::uint8_t {
    MySql,
    Postgres,
    PostgresNotCockroach,  // CockroachDB has no such role option
    // Shown only while the account does not exist yet, so whether it is a role can be chosen for a
    // draft alone.
    ClickHouseDraft,
    SqlServerLogin,
    // Narrower than SqlServerLogin: the principal must have a login and its type must be
    // SQL_LOGIN.
    SqlServerSqlLogin,
};

// A check box of an engine's part: its id, label, the flag it sets and when it shows.
struct BoxSpec {
    const char* id;
    const char* label_key;
    AttributeFlag flag;
    BoxShown shown;
};

// Labels line up whether or not their row has a dot.
int label_width() {
    return kit::rem_px(11);
}

// A label of the label column: one longer than the column goes on to a second line rather than
// being cut.
QLabel* column_label(const char* key, QWidget* parent) {
    auto* label = new QLabel(kit::tr(key), parent);
    kit::follow_text_size(label, [label] { label->setFixedWidth(label_width()); });
    label->setWordWrap(true);
    return label;
}

// A widget of an engine's part is made only once that part is shown.
void set_shown(QWidget* widget, bool shown) {
    // The visibility concerns the widget itself; a card hidden this way hides the rows inside it,
    // whatever their own setting.
    if (widget) widget->setVisible(shown);
}

QHBoxLayout* row_line(QWidget* row) {
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    kit::follow_rem_gaps(line, 0.375);
    return line;
}

}  // namespace

// One check box bound to a flag of the account's attributes.
struct GeneralPage::Attribute {
    // Serves both as the check box's object name and as the key that attribute_box searches for.
    QString id;
    QCheckBox* box = nullptr;
    QLabel* dot = nullptr;
    QWidget* row = nullptr;
    BoxShown shown = BoxShown::MySql;
    AttributeFlag flag;
};

GeneralPage::GeneralPage(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // Each widget is made inside its parent: moving a built row into place costs more than making
    // it.
    page_ = new QWidget(viewport());
    page_->setObjectName(QStringLiteral("user-general"));
    column_ = new QVBoxLayout(page_);
    kit::follow_rem_gaps(column_, 0.75);

    // The account card: the rows every engine shows; each engine's own rows are put in place,
    // in display order, when an account of that engine is first shown.
    Card account =
        titled_card(QStringLiteral("user-card-account"), QStringLiteral("icons/users.svg"),
                    kit::tr("admin.pages.account_section"), page_);
    account_card_ = account.frame;
    account_rows_ = account.rows;
    // The null error key means that the row gets no error label: the name is taken as typed.
    name_ = add_field(account.rows, "user-name", "admin.pages.username",
                      "admin.users_tab.name_placeholder", nullptr);
    column_->addWidget(account.frame);

    // The password card: its title is the input's only label.
    Card password =
        titled_card(QStringLiteral("user-card-password"), QStringLiteral("icons/key-round.svg"),
                    kit::tr("admin.pages.password"), page_);
    password_card_ = password.frame;
    password_row_ = new QWidget(password.frame);
    password_ = make_input("user-password", "admin.users_tab.leave_blank_unchanged", password_row_);
    password_->setEchoMode(QLineEdit::Password);
    auto* password_line = row_line(password_row_);
    password_dot_ = marker(password_row_);
    password_line->addWidget(password_dot_);
    // The input takes the spare width up to its maximum, and the stretch after it takes what is
    // left.
    password_line->addWidget(password_, 1);
    password_line->addStretch(0);
    password.rows->addWidget(password_row_);
    column_->addWidget(password.frame);

    // The stretch stays last in the column: engine cards are inserted right after the password
    // card and so land above it.
    column_->addStretch(1);
    setWidget(page_);
}

// A page shows one engine's accounts at a time: the rows of the others are never made for it.
void GeneralPage::ensure_part(Part part) {
    // The parts share their numbering with the alternatives of the attributes variant, as fill and
    // render cast the variant's index to a Part. A new engine must take the same place in both.
    const auto index = static_cast<std::size_t>(part);
    // Makes repeated calls cheap, so fill and render can each call this without knowing which
    // comes first.
    if (built_[index]) return;
    built_[index] = true;
    // Where this engine's rows and cards go: after those of the engines before it.
    account_at_ = account_rows_->indexOf(name_.row) + 1;
    int card_at = column_->indexOf(password_card_) + 1;
    // Parts may be built in any order, yet their rows keep one display order. If an engine
    // numbered lower has added 4 rows and 1 card, this one's rows start 4 places further down and
    // its card 1 place further. One numbered higher that was built earlier is pushed down by the
    // insertions.
    for (std::size_t before = 0; before < index; ++before) {
        account_at_ += account_rows_added_[before];
        card_at += cards_added_[before];
    }
    const int account_start = account_at_;
    const auto end_account_rows = [&] {
        // The count is taken from how far put moved account_at_, so each row of this part must be
        // added before this runs. The -1 then ends inserting: put appends again.
        account_rows_added_[index] = account_at_ - account_start;
        account_at_ = -1;
    };
    const auto add_boxes = [this](QVBoxLayout* rows, std::initializer_list<BoxSpec> boxes) {
        // add_box returns the stored entry, which lets the display rule be set after the box is
        // made.
        for (const BoxSpec& box : boxes)
            add_box(rows, box.id, box.label_key, box.flag).shown = box.shown;
    };
    const auto add_card = [&](QFrame* frame) {
        // The position moves on with each card, so an engine's second card lands below its first.
        column_->insertWidget(card_at++, frame);
        ++cards_added_[index];
    };
    switch (part) {
        case Part::MySql: {
            host_ = add_field(account_rows_, "user-host", "admin.users_tab.host",
                              "admin.users_tab.host_placeholder", nullptr);
            auth_plugin_ = add_value(account_rows_, "field-auth-plugin", "admin.pages.auth_plugin");
            add_boxes(account_rows_,
                      {{"user-locked", "admin.pages.lock_account_desc",
                        flag_of(&MySqlAccountAttributes::account_locked), BoxShown::MySql},
                       {"user-expired", "admin.pages.password_expired_desc",
                        flag_of(&MySqlAccountAttributes::password_expired), BoxShown::MySql}});
            end_account_rows();
            Card mysql_limits = titled_card(QStringLiteral("user-card-limits"),
                                            QStringLiteral("icons/shield-check.svg"),
                                            kit::tr("admin.pages.resource_limits_desc"), page_);
            mysql_limits_card_ = mysql_limits.frame;
            // limits_ stays empty until this part is built, so the loops over it elsewhere do
            // nothing for an account of another engine.
            for (std::size_t i = 0; i < std::size(kLimitKeys); ++i)
                limits_.push_back(add_field(mysql_limits.rows, kLimitNames[i], kLimitLabels[i],
                                            "admin.users_tab.limit_zero_unlimited", kLimitKeys[i]));
            add_card(mysql_limits.frame);
            break;
        }
        case Part::Postgres: {
            predefined_notice_ = add_notice(account_rows_);
            predefined_notice_->setText(kit::tr("admin.pages.predefined_roles_desc"));
            end_account_rows();
            Card attributes = titled_card(QStringLiteral("user-card-attributes"),
                                          QStringLiteral("icons/settings.svg"),
                                          kit::tr("admin.pages.attributes_section"), page_);
            attributes_card_ = attributes.frame;
            add_boxes(
                attributes.rows,
                {{"role-login", "admin.pages.pg_login", flag_of(&PostgresAccountAttributes::login),
                  BoxShown::Postgres},
                 {"role-inherit", "admin.pages.pg_inherit",
                  flag_of(&PostgresAccountAttributes::inherit), BoxShown::PostgresNotCockroach},
                 {"role-createdb", "admin.pages.pg_createdb",
                  flag_of(&PostgresAccountAttributes::createdb), BoxShown::Postgres},
                 {"role-createrole", "admin.pages.pg_createrole",
                  flag_of(&PostgresAccountAttributes::createrole), BoxShown::Postgres},
                 {"role-superuser", "admin.pages.pg_superuser",
                  flag_of(&PostgresAccountAttributes::superuser), BoxShown::PostgresNotCockroach},
                 {"role-replication", "admin.pages.pg_replication",
                  flag_of(&PostgresAccountAttributes::replication), BoxShown::Postgres},
                 {"role-bypassrls", "admin.pages.pg_bypassrls",
                  flag_of(&PostgresAccountAttributes::bypassrls), BoxShown::PostgresNotCockroach}});
            add_card(attributes.frame);
            Card pg_limits = titled_card(QStringLiteral("user-card-limits"),
                                         QStringLiteral("icons/shield-check.svg"),
                                         kit::tr("admin.pages.limits_section"), page_);
            pg_limits_card_ = pg_limits.frame;
            // This row has an error key because its text must be a number; the validity date below
            // has none and is passed on as text.
            connection_limit_ =
                add_field(pg_limits.rows, "user-connection-limit", "admin.pages.connection_limit",
                          "admin.users_tab.blank_unlimited", "connection_limit");
            valid_until_ = add_field(pg_limits.rows, "user-valid-until", "admin.pages.valid_until",
                                     "admin.users_tab.valid_until_placeholder", nullptr);
            add_card(pg_limits.frame);
            break;
        }
        case Part::ClickHouse:
            // The notice is made without text: render fills in the storage name once an account
            // needs it.
            config_notice_ = add_notice(account_rows_);
            add_box(account_rows_, "ch-is-role", "admin.pages.create_as_role",
                    flag_of(&ClickHouseAccountAttributes::is_role))
                .shown = BoxShown::ClickHouseDraft;
            auth_method_ = add_value(account_rows_, "field-auth-method", "admin.pages.auth_method");
            allowed_hosts_ =
                add_value(account_rows_, "field-allowed-hosts", "admin.pages.allowed_hosts");
            storage_ =
                add_value(account_rows_, "field-storage-location", "admin.pages.storage_location");
            end_account_rows();
            break;
        case Part::SqlServer:
            principal_type_ = add_value(account_rows_, "field-principal-type",
                                        "admin.pages.sqlserver_principal_type");
            default_database_ = add_field(account_rows_, "user-default-database",
                                          "admin.pages.sqlserver_default_database",
                                          "admin.users_tab.default_database_placeholder", nullptr);
            add_boxes(account_rows_,
                      {{"sqlserver-disabled", "admin.pages.sqlserver_disabled",
                        flag_of(&SqlServerAccountAttributes::disabled), BoxShown::SqlServerLogin},
                       {"sqlserver-check-policy", "admin.pages.sqlserver_check_policy",
                        flag_of(&SqlServerAccountAttributes::check_policy),
                        BoxShown::SqlServerSqlLogin}});
            database_user_notice_ = add_notice(account_rows_);
            database_user_notice_->setText(kit::tr("admin.pages.sqlserver_database_user_only"));
            end_account_rows();
            break;
    }
    // Qt puts new widgets at the end of the tab order, so the whole chain is set again after rows
    // were inserted in the middle.
    chain_focus();
}

// Tab goes through the page's inputs in display order, rows made later included.
void GeneralPage::chain_focus() {
    std::vector<QWidget*> order;
    // A std::function, since the walk calls itself and a plain lambda cannot name itself. It goes
    // depth first: a widget comes before what its own layout holds.
    const std::function<void(QLayout*)> walk = [&](QLayout* layout) {
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem* item = layout->itemAt(i);
            if (QWidget* w = item->widget()) {
                // Labels and frames that take no focus are passed over, but their layouts are
                // still searched. Hidden inputs are chained too, so showing them later needs no
                // new order.
                if (w->focusPolicy() & Qt::TabFocus) order.push_back(w);
                if (w->layout()) walk(w->layout());
            } else if (QLayout* inner = item->layout()) {
                walk(inner);
            }
        }
    };
    walk(column_);
    // Links neighbours in pairs: for inputs A, B and C it sets A to B, then B to C. With fewer
    // than two inputs nothing is linked.
    for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

// Defined here because Attribute is a complete type only in this file, and destroying the unique
// pointers to it needs the complete type.
GeneralPage::~GeneralPage() = default;

void GeneralPage::put(QVBoxLayout* rows, QWidget* row) {
    // Account rows are inserted at account_at_ while ensure_part has set it, and each one moves it
    // forward. Rows of other cards, and account rows outside that span, are appended.
    if (rows == account_rows_ && account_at_ >= 0)
        rows->insertWidget(account_at_++, row);
    else
        rows->addWidget(row);
}

QLineEdit* GeneralPage::make_input(const char* object_name, const char* placeholder_key,
                                   QWidget* parent) {
    auto* input = new QLineEdit(parent);
    input->setObjectName(QString::fromLatin1(object_name));
    input->setPlaceholderText(kit::tr(placeholder_key));
    input->setMaximumWidth(420);
    // textChanged fires for setText as well as for typing, so without the flag a fill would report
    // the loaded values as the user's edits.
    connect(input, &QLineEdit::textChanged, this, [this] {
        if (!filling_) emit inputs_edited();
    });
    return input;
}

GeneralPage::FieldRow GeneralPage::add_field(QVBoxLayout* rows, const char* object_name,
                                             const char* label_key, const char* placeholder_key,
                                             const char* error_key) {
    FieldRow field;
    // Both the key under which show_field looks up this row's error and the end of the error
    // label's object name. When it is null no label is made, and show_field stops after the
    // marker.
    field.error_key = error_key;
    field.row = new QWidget(rows->parentWidget());
    auto* stack = new QVBoxLayout(field.row);
    stack->setContentsMargins(0, 0, 0, 0);
    kit::follow_rem_gaps(stack, 0.25);
    auto* line = new QHBoxLayout;
    field.dot = marker(field.row);
    field.label = column_label(label_key, field.row);
    field.input = make_input(object_name, placeholder_key, field.row);
    line->addWidget(field.dot);
    line->addWidget(field.label);
    line->addWidget(field.input, 1);
    line->addStretch(0);  // what the input leaves past its 420 px
    stack->addLayout(line);
    kit::follow_rem_gaps(line, 0.375);
    if (error_key) {
        field.error = new QLabel(field.row);
        field.error->setObjectName(QStringLiteral("user-field-error-") +
                                   QString::fromLatin1(error_key));
        // The sheet first: a font set before it would be lost.
        kit::use_theme_sheet(field.error, [] {
            return QStringLiteral("color: %1;")
                .arg(kit::Theme::global().color("danger.background").name());
        });
        field.error->setFont(kit::scaled_font(field.error->font(), 0.75));
        field.error->setWordWrap(true);
        // Hidden until show_field finds an error under this key, so that a valid row takes no
        // extra height.
        field.error->hide();
        stack->addWidget(field.error);
    }
    put(rows, field.row);
    return field;
}

GeneralPage::ValueRow GeneralPage::add_value(QVBoxLayout* rows, const char* id,
                                             const char* label_key) {
    ValueRow value;
    value.row = new QWidget(rows->parentWidget());
    value.row->setObjectName(QString::fromLatin1(id));
    auto* line = row_line(value.row);
    line->addWidget(marker(value.row));  // never filled: the label lines up with the editable rows
    line->addWidget(column_label(label_key, value.row));
    // Left empty here; render writes the text and hides the whole row while there is none.
    value.value = muted(QString(), kMutedRem, value.row);
    value.value->setObjectName(QString::fromLatin1(id) + QStringLiteral("-value"));
    value.value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(value.value, 1);
    put(rows, value.row);
    return value;
}

QLabel* GeneralPage::add_notice(QVBoxLayout* rows) {
    QLabel* notice = muted(QString(), kMutedRem, rows->parentWidget());
    put(rows, notice);
    return notice;
}

GeneralPage::Attribute& GeneralPage::add_box(QVBoxLayout* rows, const char* id,
                                             const char* label_key, AttributeFlag flag) {
    // Each entry has a heap object of its own because the click handler below keeps its address,
    // which must stay the same while attributes_ grows.
    auto attribute = std::make_unique<Attribute>();
    attribute->id = QString::fromLatin1(id);
    attribute->flag = std::move(flag);
    attribute->row = new QWidget(rows->parentWidget());
    auto* line = row_line(attribute->row);
    attribute->dot = marker(attribute->row);
    attribute->box = new QCheckBox(kit::tr(label_key), attribute->row);
    attribute->box->setObjectName(attribute->id);
    line->addWidget(attribute->dot);
    line->addWidget(attribute->box, 1);
    put(rows, attribute->row);
    Attribute* raw = attribute.get();
    connect(attribute->box, &QCheckBox::toggled, this, [this, raw](bool checked) {
        // The flag function is sent rather than a pointer to the field, so the receiver applies it
        // to its own copy of the attributes. Ticks set by render are held back by filling_.
        if (!filling_) emit attribute_toggled(raw->flag, checked);
    });
    attributes_.push_back(std::move(attribute));
    return *attributes_.back();
}

// Finds boxes of the parts built so far; an unknown id, or a box of an engine not yet shown, gives
// null.
QCheckBox* GeneralPage::attribute_box(const QString& id) const {
    for (const auto& a : attributes_)
        if (a->id == id) return a->box;
    return nullptr;
}

std::string GeneralPage::password() const {
    // Text left in a hidden password card does not count as a new password. It is not trimmed as
    // the other inputs are, since blanks can belong to a password.
    return password_shown_ ? password_->text().toStdString() : std::string();
}

void GeneralPage::clear_password() {
    // Clearing changes the text, so the flag keeps inputs_edited from being emitted for it.
    filling_ = true;
    password_->clear();
    filling_ = false;
}

// Overwrites the inputs of the account's engine, including text that read_into could not parse.
// The password is left alone and has its own clear_password. Check boxes are set by render.
void GeneralPage::fill(const UserState& edited) {
    // Must come first: the engine's inputs used below are null until their part is built.
    ensure_part(static_cast<Part>(edited.attributes.index()));
    filling_ = true;
    name_.input->setText(q(edited.name));
    // The host input exists only once the MySQL part is built. An absent host is shown as an empty
    // text.
    if (host_.input) host_.input->setText(q(edited.host.value_or("")));
    if (const auto* my = std::get_if<MySqlAccountAttributes>(&edited.attributes)) {
        for (std::size_t i = 0; i < limits_.size(); ++i)
            limits_[i].input->setText(QString::number(my->*kLimitFields[i]));
    } else if (const auto* pg = std::get_if<PostgresAccountAttributes>(&edited.attributes)) {
        // No limit is shown as an empty input, which read_into turns back into no limit, so
        // filling and reading again changes nothing.
        connection_limit_.input->setText(
            pg->connection_limit ? QString::number(*pg->connection_limit) : QString());
        valid_until_.input->setText(q(pg->valid_until.value_or("")));
    } else if (const auto* ss = std::get_if<SqlServerAccountAttributes>(&edited.attributes)) {
        default_database_.input->setText(q(ss->default_database.value_or("")));
    }
    filling_ = false;
}

// The opposite of fill, which must have run for this account first, or blank inputs would be read
// as its values. A number that does not parse leaves the old value in `edited` and sets an error
// under its key; a later good value removes that error. The remaining fields are still read.
void GeneralPage::read_into(UserState& edited,
                            std::map<std::string, std::string>& field_errors) const {
    edited.name = trimmed(name_.input->text());
    if (!built_[edited.attributes.index()]) return;  // never drawn: nothing typed in its rows
    // A blank input gives a host that is present but empty, not an absent one.
    if (std::holds_alternative<MySqlAccountAttributes>(edited.attributes))
        edited.host = trimmed(host_.input->text());
    if (auto* my = std::get_if<MySqlAccountAttributes>(&edited.attributes)) {
        for (std::size_t i = 0; i < limits_.size(); ++i) {
            // A blank limit is stored as 0 and raises no error. " 50 " gives 50, while "-1" and
            // "1.5" give the error and leave the stored limit as it was.
            const std::string text = trimmed(limits_[i].input->text());
            const auto value =
                text.empty() ? std::optional<std::uint64_t>(0) : parse_number<std::uint64_t>(text);
            if (value) {
                my->*kLimitFields[i] = *value;
                // The error has to be removed here, as the map is the caller's and outlives this
                // call.
                field_errors.erase(kLimitKeys[i]);
            } else {
                field_errors[kLimitKeys[i]] =
                    lib::i18n::translate("admin.users_tab.non_negative_int");
            }
        }
    } else if (auto* pg = std::get_if<PostgresAccountAttributes>(&edited.attributes)) {
        // Traced by input: blank and "-1" both store no limit, "10" stores 10, and "ten" or a
        // number beyond 32 bits stores an error and keeps the last good limit.
        const std::string text = trimmed(connection_limit_.input->text());
        if (text.empty()) {
            pg->connection_limit.reset();
            field_errors.erase("connection_limit");
        } else if (const auto value = parse_number<std::int32_t>(text)) {
            // Any negative number is the server's "no limit".
            if (*value < 0)
                pg->connection_limit.reset();
            else
                pg->connection_limit = value;
            field_errors.erase("connection_limit");
        } else {
            field_errors["connection_limit"] =
                lib::i18n::translate("admin.users_tab.int_or_unlimited");
        }
        // Only blank is treated specially, as no expiry; other text is passed on without being
        // checked as a date.
        const std::string until = trimmed(valid_until_.input->text());
        pg->valid_until = until.empty() ? std::nullopt : std::optional(until);
    } else if (auto* ss = std::get_if<SqlServerAccountAttributes>(&edited.attributes)) {
        // A blank input means that no default database is named, which is kept apart from an empty
        // name.
        const std::string database = trimmed(default_database_.input->text());
        ss->default_database = database.empty() ? std::nullopt : std::optional(database);
    }
}

void GeneralPage::show_field(FieldRow& field, bool shown, bool modified, bool editable,
                             const std::map<std::string, std::string>& field_errors) {
    if (!field.row) return;  // of an engine not shown on this page
    field.row->setVisible(shown);
    // Set on each render, so the input follows the account's editable state even when its text has
    // not changed.
    field.input->setEnabled(editable);
    set_marker(field.dot, modified);
    if (!field.error) return;
    // Looks only at this row's key. When the entry is gone from the map the label is hidden, and
    // its old text stays behind unseen.
    const auto found = field_errors.find(field.error_key);
    field.error->setVisible(found != field_errors.end());
    if (found != field_errors.end()) field.error->setText(q(found->second));
}

void GeneralPage::render(const std::optional<UserDialect>& dialect,
                         const std::optional<UserState>& loaded, const UserState& edited,
                         bool editable, const std::map<std::string, std::string>& field_errors) {
    // render may be the first to meet an engine, so the part is built here too. The order matters:
    // the widgets used below are null before it.
    ensure_part(static_cast<Part>(edited.attributes.index()));
    const bool existing = loaded.has_value();
    const auto* pg_dialect =
        dialect ? std::get_if<UserDialect::Postgres>(&dialect->value) : nullptr;
    const auto* my_dialect = dialect ? std::get_if<UserDialect::MySql>(&dialect->value) : nullptr;
    const bool cockroach = pg_dialect && pg_dialect->cockroach;
    // Used only to hide the resource limits card further down; the other MySQL rows are shown as
    // for the rest of the family.
    const bool tidb = my_dialect && my_dialect->flavor == 3;
    const auto* my_now = std::get_if<MySqlAccountAttributes>(&edited.attributes);
    const auto* pg_now = std::get_if<PostgresAccountAttributes>(&edited.attributes);
    const auto* ch_now = std::get_if<ClickHouseAccountAttributes>(&edited.attributes);
    const auto* ss_now = std::get_if<SqlServerAccountAttributes>(&edited.attributes);
    // What the markers compare with: the loaded record of the same engine; a new PostgreSQL role
    // against the server's defaults for one (it inherits), which the CREATE ROLE leaves unsaid.
    std::optional<AccountAttributes> baseline;
    // Records of different engines cannot be compared. When the indexes differ there is no
    // baseline, so no attribute is marked as changed.
    if (loaded && loaded->attributes.index() == edited.attributes.index())
        baseline = loaded->attributes;
    else if (!loaded && pg_now) {
        // With this baseline a draft role whose inherit box is unticked shows the changed dot, and
        // so does one with a connection limit typed in, although nothing was loaded.
        PostgresAccountAttributes fresh;
        fresh.inherit = true;
        baseline = fresh;
    }
    const auto* my_before = baseline ? std::get_if<MySqlAccountAttributes>(&*baseline) : nullptr;
    const auto* pg_before = baseline ? std::get_if<PostgresAccountAttributes>(&*baseline) : nullptr;
    const auto* ss_before =
        baseline ? std::get_if<SqlServerAccountAttributes>(&*baseline) : nullptr;
    // True only when the SQL Server record is present, so the later conditions that start with it
    // may read that record without another null test.
    const bool has_login = ss_now && ss_now->has_login;
    const bool sql_login = has_login && ss_now->principal_type == kSqlLogin;

    // The account card. An existing CockroachDB role keeps its name.
    name_.label->setText(kit::tr(pg_dialect ? "admin.pages.role_name" : "admin.pages.username"));
    const bool name_fixed = existing && cockroach;
    // `existing` stands first because `loaded` may only be read when it holds a value. A draft's
    // name is never marked, as there is no earlier name to compare it with.
    show_field(name_, true, existing && !name_fixed && loaded->name != edited.name,
               editable && !name_fixed, field_errors);
    // For an engine without a host input the row was perhaps never made; show_field then returns
    // without touching anything.
    show_field(host_, my_now != nullptr, existing && loaded->host != edited.host, editable,
               field_errors);
    // Information rows appear only when they have something to say: an empty text hides the row
    // even for the right engine. Rows that were never built are skipped.
    auto show_value = [](ValueRow& row, bool shown, const std::string& text) {
        if (!row.row) return;
        row.row->setVisible(shown && !text.empty());
        row.value->setText(q(text));
    };
    show_value(auth_plugin_, my_now != nullptr, my_now ? my_now->auth_plugin : std::string());
    set_shown(predefined_notice_, pg_now && pg_now->predefined);
    // An empty storage, as a draft may have, raises no notice, and neither does "local_directory".
    // Another name, such as "users_xml", does, and is shown in its text.
    const bool config_file =
        ch_now && !ch_now->storage.empty() && ch_now->storage != "local_directory";
    set_shown(config_notice_, config_file);
    if (config_file)
        config_notice_->setText(
            kit::tr("admin.pages.ch_config_defined", {{"storage", ch_now->storage}}));
    show_value(auth_method_, ch_now != nullptr, ch_now ? ch_now->auth_method : std::string());
    show_value(allowed_hosts_, ch_now != nullptr, ch_now ? ch_now->allowed_hosts : std::string());
    show_value(storage_, ch_now != nullptr, ch_now ? ch_now->storage : std::string());
    show_value(principal_type_, has_login, ss_now ? ss_now->principal_type : std::string());
    // A baseline is held only for the engine of the edited record, so a non-null ss_before means
    // that ss_now is non-null too.
    show_field(default_database_, has_login,
               ss_before && ss_before->default_database != ss_now->default_database, editable,
               field_errors);
    set_shown(database_user_notice_, ss_now && !ss_now->has_login);

    // setChecked fires toggled when the state changes, and without the flag each render could send
    // attribute_toggled back to its caller.
    filling_ = true;
    // Read through copies: a flag function hands out a field to write.
    auto now_attributes = edited.attributes;
    // The fallback only gives the copy a valid value: without a baseline `then` stays null below
    // and this copy is not read.
    auto before_attributes = baseline.value_or(edited.attributes);
    // The list holds the boxes of each engine shown so far on this page, so those of the other
    // engines must be hidden again here.
    for (const auto& a : attributes_) {
        bool shown = false;
        switch (a->shown) {
            case BoxShown::MySql:
                shown = my_now != nullptr;
                break;
            case BoxShown::Postgres:
                shown = pg_now != nullptr;
                break;
            case BoxShown::PostgresNotCockroach:
                shown = pg_now != nullptr && !cockroach;
                break;
            case BoxShown::ClickHouseDraft:
                shown = ch_now != nullptr && !existing;
                break;
            case BoxShown::SqlServerLogin:
                shown = has_login;
                break;
            case BoxShown::SqlServerSqlLogin:
                shown = sql_login;
                break;
        }
        a->row->setVisible(shown);
        // A hidden box keeps its old tick. Its flag may belong to another engine, for which the
        // flag function would give null.
        if (!shown) continue;
        bool* now = a->flag(now_attributes);
        a->box->setChecked(now && *now);
        a->box->setEnabled(editable);
        // Both pointers come from the same flag function, applied to two separate copies, so they
        // compare one field before and after the edit.
        bool* then = baseline ? a->flag(before_attributes) : nullptr;
        // The role box of a ClickHouse draft picks what is being created rather than changing an
        // attribute, so it gets no dot.
        const bool markable = a->shown != BoxShown::ClickHouseDraft;
        set_marker(a->dot, markable && then && now && *then != *now);
    }
    filling_ = false;

    // The password card, for accounts that sign in with one.
    password_shown_ =
        my_now || pg_now || (ch_now && !ch_now->is_role) || (has_login && (!existing || sql_login));
    // A ClickHouse role has no password. On SQL Server a draft with a login shows the card
    // whatever its type, while an existing one must be a SQL_LOGIN. password() relies on the same
    // flag, so the card and the value it reports agree.
    password_card_->setVisible(password_shown_);
    password_->setEnabled(editable);
    // There is no loaded password to compare with, so any text at all marks the row, even one
    // equal to the current password.
    set_marker(password_dot_, !password_->text().isEmpty());

    set_shown(mysql_limits_card_, my_now && !tidb);
    // The rows are always marked as shown because the card around them decides whether they are
    // seen. The `existing` test keeps a draft's limits unmarked.
    for (std::size_t i = 0; i < limits_.size(); ++i)
        show_field(limits_[i], true,
                   existing && my_before && my_now &&
                       my_before->*kLimitFields[i] != my_now->*kLimitFields[i],
                   editable, field_errors);

    // A null card, of a part that was never built, is passed over, so these calls need no test of
    // the engine.
    set_shown(attributes_card_, pg_now != nullptr);
    set_shown(pg_limits_card_, pg_now != nullptr);
    // CockroachDB roles get no connection limit row. The limits compare as optionals, so going
    // from no limit to 0 is a change.
    show_field(connection_limit_, !cockroach,
               pg_before && pg_now && pg_before->connection_limit != pg_now->connection_limit,
               editable, field_errors);
    // The validity is compared as text, so two spellings of the same moment count as different.
    show_field(valid_until_, true,
               pg_before && pg_now && pg_before->valid_until != pg_now->valid_until, editable,
               field_errors);
}

}  // namespace velmo::ui::content::users_tab
