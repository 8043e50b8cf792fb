#include "ui/content/users_tab/general_page.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <charconv>
#include <cstdint>
#include <utility>

#include "lib/i18n.h"
#include "ui/content/users_tab/page_parts.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::users_tab {

namespace {

using db::driver::ClickHouseAccountAttributes;
using db::driver::MySqlAccountAttributes;
using db::driver::PostgresAccountAttributes;
using db::driver::SqlServerAccountAttributes;

// The whole text as a number of that type, or none.
template <typename Number>
std::optional<Number> parse_number(const std::string& text) {
    Number value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::string trimmed(const QString& text) {
    return text.trimmed().toStdString();
}

template <typename Record>
AttributeFlag flag_of(bool Record::*member) {
    return [member](db::driver::AccountAttributes& attributes) -> bool* {
        auto* record = std::get_if<Record>(&attributes);
        return record ? &(record->*member) : nullptr;
    };
}

// The MySQL family's limits in the order of the page's limit inputs.
constexpr const char* kLimitKeys[] = {"max_queries_per_hour", "max_updates_per_hour",
                                      "max_connections_per_hour", "max_user_connections"};
constexpr std::uint64_t MySqlAccountAttributes::*kLimitFields[] = {
    &MySqlAccountAttributes::max_queries_per_hour, &MySqlAccountAttributes::max_updates_per_hour,
    &MySqlAccountAttributes::max_connections_per_hour,
    &MySqlAccountAttributes::max_user_connections};

}  // namespace

// One check box bound to a flag of the account's attributes.
struct GeneralPage::Attribute {
    QString id;
    QCheckBox* box = nullptr;
    QLabel* dot = nullptr;
    QWidget* row = nullptr;
    std::size_t variant = 0;
    bool drafts_only = false;
    AttributeFlag flag;
};

GeneralPage::GeneralPage(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("user-page-general"));
    column_ = new QVBoxLayout(page);
    notice_ = muted(QString());
    column_->addWidget(notice_);
    form_ = new QFormLayout;
    column_->addLayout(form_);

    name_ = add_input("user-name", "admin.users_tab.field_name", "admin.users_tab.name_placeholder",
                      nullptr);
    host_ = add_input("user-host", "admin.users_tab.field_host", "admin.users_tab.host_placeholder",
                      nullptr);
    password_ = add_input("user-password", "admin.users_tab.field_password",
                          "admin.users_tab.leave_blank_unchanged", nullptr);
    password_->setEchoMode(QLineEdit::Password);
    limits_.push_back(add_input("user-max-queries", "admin.users_tab.field_max_queries",
                                "admin.users_tab.limit_zero_unlimited", kLimitKeys[0]));
    limits_.push_back(add_input("user-max-updates", "admin.users_tab.field_max_updates",
                                "admin.users_tab.limit_zero_unlimited", kLimitKeys[1]));
    limits_.push_back(add_input("user-max-connections", "admin.users_tab.field_max_connections",
                                "admin.users_tab.limit_zero_unlimited", kLimitKeys[2]));
    limits_.push_back(add_input("user-max-user-connections",
                                "admin.users_tab.field_max_user_connections",
                                "admin.users_tab.limit_zero_unlimited", kLimitKeys[3]));
    connection_limit_ = add_input("user-connection-limit", "admin.users_tab.field_connection_limit",
                                  "admin.users_tab.blank_unlimited", "connection_limit");
    valid_until_ = add_input("user-valid-until", "admin.users_tab.field_valid_until",
                             "admin.users_tab.valid_until_placeholder", nullptr);
    default_database_ = add_input("user-default-database", "admin.users_tab.field_default_database",
                                  "admin.users_tab.default_database_placeholder", nullptr);

    add_box("user-account-locked", "admin.users_tab.account_locked", 0,
            flag_of(&MySqlAccountAttributes::account_locked), false);
    add_box("user-password-expired", "admin.users_tab.password_expired", 0,
            flag_of(&MySqlAccountAttributes::password_expired), false);
    add_box("user-login", "admin.users_tab.attr_login", 1,
            flag_of(&PostgresAccountAttributes::login), false);
    add_box("user-inherit", "admin.users_tab.attr_inherit", 1,
            flag_of(&PostgresAccountAttributes::inherit), false);
    add_box("user-createdb", "admin.users_tab.attr_createdb", 1,
            flag_of(&PostgresAccountAttributes::createdb), false);
    add_box("user-createrole", "admin.users_tab.attr_createrole", 1,
            flag_of(&PostgresAccountAttributes::createrole), false);
    add_box("user-superuser", "admin.users_tab.attr_superuser", 1,
            flag_of(&PostgresAccountAttributes::superuser), false);
    add_box("user-replication", "admin.users_tab.attr_replication", 1,
            flag_of(&PostgresAccountAttributes::replication), false);
    add_box("user-bypassrls", "admin.users_tab.attr_bypassrls", 1,
            flag_of(&PostgresAccountAttributes::bypassrls), false);
    add_box("user-create-as-role", "admin.users_tab.attr_create_as_role", 2,
            flag_of(&ClickHouseAccountAttributes::is_role), true);
    add_box("user-login-disabled", "admin.users_tab.attr_login_disabled", 3,
            flag_of(&SqlServerAccountAttributes::disabled), false);
    add_box("user-check-policy", "admin.users_tab.attr_check_policy", 3,
            flag_of(&SqlServerAccountAttributes::check_policy), false);
    column_->addStretch(1);
    setWidget(page);
}

GeneralPage::~GeneralPage() = default;

QLineEdit* GeneralPage::add_input(const char* object_name, const char* label_key,
                                  const char* placeholder_key, const char* error_key) {
    auto* input = new QLineEdit;
    input->setObjectName(QString::fromLatin1(object_name));
    input->setPlaceholderText(kit::tr(placeholder_key));
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* dot = marker();
    line->addWidget(dot);
    auto* cell = new QVBoxLayout;
    cell->addWidget(input);
    if (error_key) {
        auto* error = new QLabel;
        error->setObjectName(QStringLiteral("user-field-error-") + QString::fromLatin1(error_key));
        error->setStyleSheet(QStringLiteral("color: %1;")
                                 .arg(kit::Theme::global().color("danger.background").name()));
        error->hide();
        cell->addWidget(error);
        error_labels_[error_key] = error;
    }
    line->addLayout(cell, 1);
    form_->addRow(kit::tr(label_key), row);
    input_rows_[input] = row;
    input_labels_[input] = form_->labelForField(row);
    input_markers_[input] = dot;
    connect(input, &QLineEdit::textChanged, this, [this] {
        if (!filling_) emit inputs_edited();
    });
    return input;
}

void GeneralPage::add_box(const char* id, const char* label_key, std::size_t variant,
                          AttributeFlag flag, bool drafts_only) {
    auto attribute = std::make_unique<Attribute>();
    attribute->id = QString::fromLatin1(id);
    attribute->variant = variant;
    attribute->drafts_only = drafts_only;
    attribute->flag = std::move(flag);
    attribute->row = new QWidget;
    auto* line = new QHBoxLayout(attribute->row);
    line->setContentsMargins(0, 0, 0, 0);
    attribute->dot = marker();
    attribute->box = new QCheckBox(kit::tr(label_key));
    attribute->box->setObjectName(QString::fromLatin1(id));
    line->addWidget(attribute->dot);
    line->addWidget(attribute->box, 1);
    column_->addWidget(attribute->row);
    Attribute* raw = attribute.get();
    connect(attribute->box, &QCheckBox::toggled, this, [this, raw](bool checked) {
        if (!filling_) emit attribute_toggled(raw->flag, checked);
    });
    attributes_.push_back(std::move(attribute));
}

QCheckBox* GeneralPage::attribute_box(const QString& id) const {
    for (const auto& a : attributes_)
        if (a->id == id) return a->box;
    return nullptr;
}

std::string GeneralPage::password() const {
    return password_->text().toStdString();
}

void GeneralPage::clear_password() {
    filling_ = true;
    password_->clear();
    filling_ = false;
}

void GeneralPage::fill(const UserState& edited) {
    filling_ = true;
    name_->setText(q(edited.name));
    host_->setText(q(edited.host.value_or("")));
    if (const auto* my = std::get_if<MySqlAccountAttributes>(&edited.attributes)) {
        for (std::size_t i = 0; i < limits_.size(); ++i)
            limits_[i]->setText(QString::number(my->*kLimitFields[i]));
    } else if (const auto* pg = std::get_if<PostgresAccountAttributes>(&edited.attributes)) {
        connection_limit_->setText(pg->connection_limit ? QString::number(*pg->connection_limit)
                                                        : QString());
        valid_until_->setText(q(pg->valid_until.value_or("")));
    } else if (const auto* ss = std::get_if<SqlServerAccountAttributes>(&edited.attributes)) {
        default_database_->setText(q(ss->default_database.value_or("")));
    }
    filling_ = false;
}

void GeneralPage::read_into(UserState& edited,
                            std::map<std::string, std::string>& field_errors) const {
    edited.name = trimmed(name_->text());
    if (std::holds_alternative<MySqlAccountAttributes>(edited.attributes))
        edited.host = trimmed(host_->text());
    if (auto* my = std::get_if<MySqlAccountAttributes>(&edited.attributes)) {
        for (std::size_t i = 0; i < limits_.size(); ++i) {
            const std::string text = trimmed(limits_[i]->text());
            const auto value =
                text.empty() ? std::optional<std::uint64_t>(0) : parse_number<std::uint64_t>(text);
            if (value) {
                my->*kLimitFields[i] = *value;
                field_errors.erase(kLimitKeys[i]);
            } else {
                field_errors[kLimitKeys[i]] =
                    lib::i18n::translate("admin.users_tab.non_negative_int");
            }
        }
    } else if (auto* pg = std::get_if<PostgresAccountAttributes>(&edited.attributes)) {
        const std::string text = trimmed(connection_limit_->text());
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
        const std::string until = trimmed(valid_until_->text());
        pg->valid_until = until.empty() ? std::nullopt : std::optional(until);
    } else if (auto* ss = std::get_if<SqlServerAccountAttributes>(&edited.attributes)) {
        const std::string database = trimmed(default_database_->text());
        ss->default_database = database.empty() ? std::nullopt : std::optional(database);
    }
}

void GeneralPage::render(const std::optional<UserState>& loaded, const UserState& edited,
                         bool editable, const std::map<std::string, std::string>& field_errors) {
    const bool fresh = !loaded.has_value();
    const std::size_t variant = edited.attributes.index();
    auto show_input = [&](QLineEdit* input, bool shown, bool modified) {
        input_rows_[input]->setVisible(shown);
        if (QWidget* label = input_labels_[input]) label->setVisible(shown);
        input->setEnabled(editable);
        set_marker(input_markers_[input], !fresh && modified);
    };
    const auto* my_before =
        loaded ? std::get_if<MySqlAccountAttributes>(&loaded->attributes) : nullptr;
    const auto* my_now = std::get_if<MySqlAccountAttributes>(&edited.attributes);
    const auto* pg_before =
        loaded ? std::get_if<PostgresAccountAttributes>(&loaded->attributes) : nullptr;
    const auto* pg_now = std::get_if<PostgresAccountAttributes>(&edited.attributes);
    const auto* ss_before =
        loaded ? std::get_if<SqlServerAccountAttributes>(&loaded->attributes) : nullptr;
    const auto* ss_now = std::get_if<SqlServerAccountAttributes>(&edited.attributes);
    show_input(name_, true, loaded && loaded->name != edited.name);
    show_input(host_, my_now != nullptr, loaded && loaded->host != edited.host);
    show_input(password_, true, !password_->text().isEmpty());
    for (std::size_t i = 0; i < limits_.size(); ++i)
        show_input(limits_[i], my_now != nullptr,
                   my_before && my_now && my_before->*kLimitFields[i] != my_now->*kLimitFields[i]);
    show_input(connection_limit_, pg_now != nullptr,
               pg_before && pg_now && pg_before->connection_limit != pg_now->connection_limit);
    show_input(valid_until_, pg_now != nullptr,
               pg_before && pg_now && pg_before->valid_until != pg_now->valid_until);
    show_input(default_database_, ss_now != nullptr,
               ss_before && ss_now && ss_before->default_database != ss_now->default_database);
    for (const auto& [key, label] : error_labels_) {
        const auto found = field_errors.find(key);
        label->setVisible(found != field_errors.end());
        if (found != field_errors.end()) label->setText(q(found->second));
    }
    filling_ = true;
    // Read through a copy: a flag function hands out a field to write.
    auto now_attributes = edited.attributes;
    for (const auto& a : attributes_) {
        const bool shown = a->variant == variant && (!a->drafts_only || fresh);
        a->row->setVisible(shown);
        if (!shown) continue;
        bool* now = a->flag(now_attributes);
        a->box->setChecked(now && *now);
        a->box->setEnabled(editable);
        bool modified = false;
        if (loaded && loaded->attributes.index() == variant) {
            auto before = loaded->attributes;
            bool* then = a->flag(before);
            modified = then && now && *then != *now;
        }
        set_marker(a->dot, modified);
    }
    filling_ = false;
    QString notice;
    if (pg_now && pg_now->predefined) notice = kit::tr("admin.users_tab.predefined_notice");
    if (const auto* ch =
            loaded ? std::get_if<ClickHouseAccountAttributes>(&loaded->attributes) : nullptr;
        ch && !ch->storage.empty() && ch->storage != "local_directory")
        notice = kit::tr("admin.users_tab.config_file_notice");
    notice_->setText(notice);
    notice_->setVisible(!notice.isEmpty());
}

}  // namespace velmo::ui::content::users_tab
