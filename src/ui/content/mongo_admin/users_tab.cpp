#include "ui/content/mongo_admin/users_tab.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTableWidget>
#include <QVBoxLayout>

#include "db/mongo/driver/mongo_driver.h"
#include "ui/content/mongo_admin/admin_page_state.h"
#include "ui/danger_dialog/statement_confirmation.h"
#include "ui/kit/button.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"

namespace velmo::ui::content::mongo_admin {

namespace admin = db::mongo::admin;

namespace {

enum Column { kUser, kDatabase, kRoles, kMechanisms, kActions, kColumns };

std::string joined_or_dash(const std::vector<std::string>& parts) {
    if (parts.empty()) return "\u2014";
    std::string out;
    for (const auto& part : parts) out += (out.empty() ? "" : ", ") + part;
    return out;
}

}  // namespace

MongoUsersTab::MongoUsersTab(std::shared_ptr<db::driver::Driver> driver, std::string connection_id,
                             std::function<bool()> read_only, QWidget* parent)
    : QWidget(parent), driver_(std::move(driver)), connection_id_(std::move(connection_id)), read_only_(std::move(read_only)) {
    setObjectName("mongo-users-tab");
    auto* column = scrolled_column(this, "mongo-users-scroll", 16);
    auto* content = column->parentWidget();
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(kit::tr("admin.mongo_users_tab.users_privileges_title"), content);
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    count_ = new QLabel(content);
    count_->setObjectName("mongo-users-count");
    tint(count_, "muted.foreground");
    search_ = new QLineEdit(content);
    search_->setObjectName("mongo-users-search");
    search_->setPlaceholderText(kit::tr("admin.mongo_users_tab.search_mongo_users"));
    search_->setClearButtonEnabled(true);
    search_->setFixedWidth(288);
    refresh_ = new kit::Button(kit::ButtonStyle::Secondary, kit::tr("admin.mongo_users_tab.refresh"), content);
    refresh_->setObjectName("mongo-users-refresh");
    refresh_->set_icon_path("icons/refresh-cw.svg");
    header->addWidget(title);
    header->addWidget(count_);
    header->addStretch(1);
    header->addWidget(search_);
    header->addWidget(refresh_);
    column->addLayout(header);

    error_box_ = new QLabel(content);
    error_box_->setObjectName("mongo-users-error");
    error_box_->setWordWrap(true);
    error_box_->setTextFormat(Qt::PlainText);
    error_box_->hide();
    column->addWidget(error_box_);

    table_ = new QTableWidget(0, kColumns, content);
    table_->setObjectName("mongo-users-table");
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setAlternatingRowColors(true);
    table_->setHorizontalHeaderLabels({kit::tr("admin.mongo_users_tab.user"), kit::tr("admin.mongo_users_tab.auth_database"),
                                       kit::tr("admin.mongo_users_tab.roles"), kit::tr("admin.mongo_users_tab.auth_mechanism"),
                                       kit::tr("admin.mongo_users_tab.actions")});
    auto* head = table_->horizontalHeader();
    head->setSectionResizeMode(QHeaderView::Fixed);
    head->setSectionResizeMode(kRoles, QHeaderView::Stretch);
    table_->setColumnWidth(kUser, 160);
    table_->setColumnWidth(kDatabase, 160);
    table_->setColumnWidth(kMechanisms, 224);
    table_->setColumnWidth(kActions, 112);
    table_->setMinimumHeight(320);
    column->addWidget(table_, 1);

    connect(search_, &QLineEdit::textChanged, this, [this] { repaint_tab(); });
    connect(refresh_, &QPushButton::clicked, this, [this] { reload(); });
    reload();
}

void MongoUsersTab::reload() {
    loading_ = true;
    load_.run(
        this,
        [driver = driver_]() -> std::expected<std::vector<admin::MongoUserInfo>, std::string> {
            auto client = mongo_client(driver);
            if (!client) return std::unexpected(client.error());
            auto users = admin::list_users(**client);
            if (!users) return std::unexpected(users.error().display());
            return std::move(*users);
        },
        [this](std::expected<std::vector<admin::MongoUserInfo>, std::string> result) {
            loading_ = false;
            if (result) {
                users_ = std::move(*result);
                error_.reset();
            } else {
                error_ = result.error();
            }
            repaint_tab();
            emit applied();
        });
    repaint_tab();
}

void MongoUsersTab::notify(int kind, const QString& text) {
    emit notified(kind, text);
    kit::push_notification(window(), kit::make_notification(static_cast<kit::ToastKind>(kind), text));
}

void MongoUsersTab::delete_user(const admin::MongoUserInfo& user) {
    if (read_only_ && read_only_()) {
        notify(static_cast<int>(kit::ToastKind::Warning), kit::tr("table.msg.read_only_data"));
        return;
    }
    danger_dialog::DangerDialogRequest request;
    request.title = kit::tr("admin.mongo_users_tab.confirm_delete_user", {{"u_name", user.user}});
    request.description =
        kit::tr("admin.mongo_users_tab.delete_user_warning", {{"u_name", user.user}, {"u_db", user.db}});
    request.confirm_label = kit::tr("admin.mongo_users_tab.delete_user");
    request.confirm_style = kit::ButtonStyle::Danger;
    QPointer<MongoUsersTab> self(this);
    request.on_confirm = [self, driver = driver_, name = user.user, db = user.db](QWidget*) {
        if (!self) return;
        kit::run_in_background(
            self.data(),
            [driver, name, db]() -> std::expected<void, std::string> {
                auto mongo = mongo_driver_of(driver);
                if (!mongo) return std::unexpected(mongo.error());
                (*mongo)->record(admin::drop_user_log_text(db, name));
                auto dropped = admin::drop_user(*(*mongo)->client(), db, name);
                if (!dropped) return std::unexpected(dropped.error().display());
                return {};
            },
            [self, name](std::expected<void, std::string> outcome) {
                if (!self) return;
                // Told only once the server dropped the user, never at the confirmation.
                if (outcome) {
                    self->notify(static_cast<int>(kit::ToastKind::Success),
                                 kit::tr("admin.mongo_users_tab.deleted_user_notify", {{"u_name_notify", name}}));
                    self->reload();
                } else {
                    self->error_ = outcome.error();
                    self->repaint_tab();
                }
            });
    };
    danger_dialog::build_danger_dialog(std::move(request), window());
}

void MongoUsersTab::repaint_tab() {
    refresh_->setEnabled(!loading_);
    count_->setText(kit::tr("admin.mongo_users_tab.total_users_count", {{"p0", std::to_string(users_.size())}}));
    error_box_->setVisible(error_.has_value());
    if (error_) {
        error_box_->setText(QString::fromStdString(*error_));
        tint(error_box_, "danger.background");
    }
    const bool read_only = read_only_ && read_only_();
    const std::string search = kit::to_utf8(search_->text());
    std::vector<const admin::MongoUserInfo*> shown;
    for (const auto& user : users_) {
        if (admin::user_matches(search, user)) shown.push_back(&user);
    }
    table_->setRowCount(static_cast<int>(shown.size()));
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (int row = 0; row < static_cast<int>(shown.size()); ++row) {
        const auto& user = *shown[static_cast<std::size_t>(row)];
        std::vector<std::string> roles;
        for (const auto& [role, db] : user.roles) roles.push_back(role + "@" + db);
        const std::string texts[] = {user.user, user.db, joined_or_dash(roles), joined_or_dash(user.mechanisms)};
        for (int column = 0; column < 4; ++column) {
            auto* item = new QTableWidgetItem(QString::fromStdString(texts[column]));
            if (column < 3) item->setFont(mono);
            table_->setItem(row, column, item);
        }
        auto* remove = new kit::Button(kit::ButtonStyle::Ghost, QString(), table_);
        remove->setObjectName(QStringLiteral("delete-user-%1").arg(row));
        remove->set_icon_path("icons/trash.svg");
        remove->setToolTip(kit::tr("admin.mongo_users_tab.delete"));
        remove->setEnabled(!read_only);
        connect(remove, &QPushButton::clicked, this, [this, copy = user] { delete_user(copy); });
        table_->setCellWidget(row, kActions, remove);
    }
}

}  // namespace velmo::ui::content::mongo_admin
