#include "ui/connection_modal/connection_modal.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <fstream>

#include "engine_wiring/engine_openers.h"
#include "engine_wiring/wired_manager.h"
#include "lib/i18n.h"
#include "servers/stored_records.h"
#include "servers/test_servers.h"
#include "storage/connection_file.h"
#include "storage/secrets.h"
#include "storage/temp_folder.h"
#include "support/qt_application.h"
#include "support/tab_walk.h"
#include "support/theme_fonts.h"
#include "ui/brand/engine_menu_rows.h"
#include "ui/connection_modal/database_file.h"
#include "ui/connection_modal/form_cards.h"
#include "ui/connection_modal/kind_defaults.h"
#include "ui/connection_modal/save_connection.h"
#include "ui/connection_window/connection_window.h"
#include "ui/connection_window/window_fit.h"
#include "ui/kit/icons.h"
#include "ui/kit/segmented.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/workspace/workspace_fixture.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::connection_modal {
namespace {

using storage::DbKind;

class ConnectionModalTest : public workspace::testing::StoredConnections {
  protected:
    std::unique_ptr<ConnectionModal> modal(std::optional<storage::StoredConnectionConfig> existing,
                                           std::optional<DbKind> kind) {
        auto view = std::make_unique<ConnectionModal>(std::move(existing), kind, shared_manager());
        view->show();
        return view;
    }

    static void type(QLineEdit* edit, const QString& text) {
        ASSERT_NE(edit, nullptr);
        edit->clear();
        QTest::keyClicks(edit, text);
    }

    // Turns the tunnel on and types the test sshd's address and password sign-in.
    static void through_tunnel(ConnectionModal& view, const test_servers::SshServer& ssh) {
        view.ssh_switch()->setChecked(true);
        type(view.input("ssh-host"), QString::fromStdString(ssh.host));
        type(view.input("ssh-port"), QString::number(ssh.port));
        type(view.input("ssh-user"), QString::fromStdString(ssh.user));
        type(view.input("ssh-secret"), QString::fromStdString(ssh.password));
    }

    // Picks a SQL Server sign-in from the menu of the "sqlserver-auth" button.
    static void choose_sign_in(ConnectionModal& view, storage::SqlServerAuth auth) {
        std::unique_ptr<QMenu> menu(view.sqlserver_auth_menu());
        for (QAction* action : menu->actions())
            if (action->text() == QString::fromStdString(sqlserver_auth_label(auth)))
                action->trigger();
    }

    // A manager on the desktop's keyring, through a bus address nobody listens on.
    std::shared_ptr<storage::ConnectionManager> no_keyring_manager() {
        const auto bus = "unix:path=" + (folder / "no-bus").string();
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
        storage::ConnectionManagerServices services;
        services.credentials = std::make_shared<platform::SecretServiceCredentialStore>();
        services.openers =
            std::make_shared<const storage::EngineOpeners>(engine_wiring::engine_openers());
        return std::make_shared<storage::ConnectionManager>(folder / "connections.json", services);
    }

    std::vector<storage::StoredConnectionConfig> stored() {
        auto records = storage::load_connections(folder / "connections.json");
        return records ? *records : std::vector<storage::StoredConnectionConfig>{};
    }
};

TEST_F(ConnectionModalTest, TypedSqliteConnectionIsSavedWithAFreshId) {
    const auto file = folder / "shop.db";
    workspace::testing::make_sqlite_file(file);
    auto view = modal(std::nullopt, DbKind::Sqlite);
    EXPECT_TRUE(view->input("file")->isVisible());
    EXPECT_FALSE(view->input("host")->isVisible());
    type(view->input("file"), QString::fromStdString(file.string()));
    std::optional<std::pair<storage::StoredConnectionConfig, bool>> saved;
    QObject::connect(view.get(), &ConnectionModal::connection_saved,
                     [&](const storage::StoredConnectionConfig& r, bool connect) {
                         saved = {r, connect};
                     });
    QTest::mouseClick(view->save_button(), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([&] { return saved.has_value(); }));
    EXPECT_FALSE(saved->second);
    EXPECT_TRUE(saved->first.id.starts_with("conn_"));
    EXPECT_EQ(saved->first.name, "shop.db");
    const auto records = stored();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], saved->first);
}

// The engine choice shows the chosen engine's tile at 1.5 rem; its menu lists each engine as an
// engine row, the chosen one marked.
TEST_F(ConnectionModalTest, TheEngineChoiceShowsEngineTilesAndRows) {
    auto view = modal(std::nullopt, DbKind::MariaDb);
    auto* kinds = view->kind_select();
    EXPECT_EQ(kinds->iconSize(), QSize(kit::rem_px(1.5), kit::rem_px(1.5)));
    auto* rows = dynamic_cast<brand::EngineMenuDelegate*>(kinds->itemDelegate());
    ASSERT_NE(rows, nullptr);
    const auto chosen = rows->row(kinds->model()->index(kinds->currentIndex(), 0));
    EXPECT_TRUE(chosen->selected());
    ASSERT_NE(chosen->icon(), nullptr);
    EXPECT_EQ(chosen->icon()->kind(), DbKind::MariaDb);
}

// The message shows in the error box, the alert icon beside it, until the form changes kind.
TEST_F(ConnectionModalTest, ValidationMessageStaysInTheDialog) {
    auto view = modal(std::nullopt, DbKind::Postgres);
    type(view->input("host"), "");
    QTest::mouseClick(view->connect_button(), Qt::LeftButton);
    EXPECT_EQ(view->error_label()->text(), "Host is required.");
    EXPECT_FALSE(view->busy());
    EXPECT_TRUE(stored().empty());
    ASSERT_TRUE(view->error_box()->isVisible());
    EXPECT_TRUE(view->error_box()->isAncestorOf(view->error_label()));
    auto* icon = view->error_box()->findChild<kit::IconLabel*>();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->path(), "icons/circle-alert.svg");
    EXPECT_TRUE(icon->isVisible());

    type(view->input("host"), "db.example.com");
    type(view->input("port"), "not-a-port");
    QTest::mouseClick(view->save_button(), Qt::LeftButton);
    EXPECT_TRUE(view->error_box()->isVisible());
    view->set_kind(DbKind::MySql);
    EXPECT_FALSE(view->error_box()->isVisible());
}

TEST_F(ConnectionModalTest, PastedUrlFillsTheFormAndChangesTheKind) {
    auto view = modal(std::nullopt, DbKind::MySql);
    // The page strip's second option shows the URL page.
    auto* url_page = view->tabs()->segment(1);
    ASSERT_EQ(url_page->objectName(), "form-page-1");
    ASSERT_TRUE(test::process_events_until([&] { return !url_page->rect().isEmpty(); }));
    QTest::mouseClick(url_page, Qt::LeftButton, {}, url_page->rect().center());
    EXPECT_EQ(view->page(), 1);
    EXPECT_TRUE(view->url_input()->isVisible());
    type(view->url_input(), "postgresql://alice:pw@db.example.com:6543/sales?sslmode=require");
    QTest::mouseClick(view->findChild<QPushButton*>("url-apply"), Qt::LeftButton);
    EXPECT_EQ(view->kind(), DbKind::Postgres);
    EXPECT_EQ(view->page(), 0);
    EXPECT_EQ(view->input("host")->text(), "db.example.com");
    EXPECT_EQ(view->input("port")->text(), "6543");
    EXPECT_EQ(view->input("user")->text(), "alice");
    EXPECT_EQ(view->input("database")->text(), "sales");
    EXPECT_TRUE(view->input("password")->text().isEmpty());
    EXPECT_EQ(view->inputs().ssl_mode, storage::SslMode::Required);
    EXPECT_EQ(view->title(), "New PostgreSQL Connection");

    // A URL that does not parse keeps the form as it is and blocks Save.
    view->set_page(1);
    type(view->url_input(), "postgresql://h:99999");
    EXPECT_FALSE(view->findChild<QPushButton*>("url-apply")->isEnabled());
    QTest::mouseClick(view->save_button(), Qt::LeftButton);
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(view->input("host")->text(), "db.example.com");
}

// A stored connection keeps its engine: the type menu is offered only while creating one.
TEST_F(ConnectionModalTest, EditingKeepsIdAndKindAndOffersNoTypeMenu) {
    const auto created = modal(std::nullopt, DbKind::Postgres);
    EXPECT_TRUE(created->kind_select()->isEnabled());
    EXPECT_EQ(created->findChild<QComboBox*>("kind-menu"), created->kind_select());
    auto record = sqlite_record("conn_7");
    record.starred = true;
    save({record});
    auto view = modal(record, std::nullopt);
    EXPECT_EQ(view->title(), "Edit \"Shop conn_7\"");
    // The kind stands in a plain box with the kind's name, not in a chooser.
    auto* box = view->findChild<QWidget*>("kind-menu");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(qobject_cast<QComboBox*>(box), nullptr);
    EXPECT_TRUE(box->isVisibleTo(view.get()));
    EXPECT_FALSE(view->kind_select()->isVisibleTo(view.get()));
    auto* name = box->findChild<QLabel*>();
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "SQLite");
    EXPECT_EQ(name->font().pixelSize(), kit::rem_px(0.875));
    EXPECT_EQ(name->font().weight(), QFont::DemiBold);
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(view->kind(), DbKind::Sqlite);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    const auto other = folder / "w.sqlite";
    type(view->input("file"), QString::fromStdString(other.string()));
    // The file does not exist yet.
    QTest::mouseClick(view->save_button(), Qt::LeftButton);
    EXPECT_NE(view->error_label()->text().toStdString().find("does not exist"), std::string::npos);
    ASSERT_TRUE(create_database_file(other, DbKind::Sqlite));
    std::optional<storage::StoredConnectionConfig> saved;
    QObject::connect(view.get(), &ConnectionModal::connection_saved,
                     [&](const storage::StoredConnectionConfig& r, bool) { saved = r; });
    QTest::mouseClick(view->save_button(), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([&] { return saved.has_value(); }));
    EXPECT_EQ(saved->id, "conn_7");
    EXPECT_TRUE(saved->starred);
    EXPECT_EQ(saved->kind, DbKind::Sqlite);
    ASSERT_EQ(stored().size(), 1u);
}

TEST_F(ConnectionModalTest, FailingSecretWriteReportsWhatWasSaved) {
    auto view = modal(std::nullopt, DbKind::Postgres);
    type(view->input("host"), "db.invalid");
    type(view->input("password"), "pw");
    store->fail_with("keyring locked");
    bool emitted = false;
    QObject::connect(view.get(), &ConnectionModal::connection_saved, [&] { emitted = true; });
    QTest::mouseClick(view->save_button(), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([&] { return !view->busy(); }));
    store->fail_with(std::nullopt);
    EXPECT_FALSE(emitted);
    const auto text = view->error_label()->text().toStdString();
    EXPECT_NE(text.find("Connection saved, but not all secrets were"), std::string::npos) << text;
    EXPECT_NE(text.find("keyring locked"), std::string::npos) << text;
    // The record is on disk, and saving again edits it instead of making a second one.
    ASSERT_EQ(stored().size(), 1u);
    auto* box = view->findChild<QWidget*>("kind-menu");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(qobject_cast<QComboBox*>(box), nullptr);
    // The form shows the password asked for, as saved; storing it is chosen again.
    EXPECT_TRUE(view->inputs().ask_password);
    view->password_storage()->setCurrentIndex(0);
    QTest::mouseClick(view->save_button(), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([&] { return emitted; }));
    const auto records = stored();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0].ask_password);
    auto secret = manager().stored_secret(records[0].id);
    ASSERT_TRUE(secret.has_value());
    EXPECT_EQ(*secret, "pw");
}

// A typed password the store refuses is kept nowhere, so the connection asks for it at connect
// instead of signing in with none; a blank password still signs in with none.
TEST_F(ConnectionModalTest, APasswordTheStoreRefusesIsAskedForAtConnect) {
    for (const char* password : {"pw", ""}) {
        store->fail_with("The name org.freedesktop.secrets was not provided by any .service files");
        auto view = modal(std::nullopt, DbKind::Postgres);
        type(view->input("host"), "db.invalid");
        type(view->input("user"), "app");
        if (*password) type(view->input("password"), password);
        std::optional<storage::StoredConnectionConfig> saved;
        QObject::connect(view.get(), &ConnectionModal::connection_saved,
                         [&](const storage::StoredConnectionConfig& r, bool) { saved = r; });
        QTest::mouseClick(view->save_button(), Qt::LeftButton);
        ASSERT_TRUE(test::process_events_until([&] { return !view->busy(); }));
        // Reads find nothing, as from a store that never took the value.
        store->fail_with(std::nullopt);
        const auto records = stored();
        ASSERT_FALSE(records.empty());
        const auto& record = records.back();
        auto secret = manager().secret(record, storage::SecretKind::DatabasePassword);
        if (*password) {
            EXPECT_FALSE(saved.has_value());
            const auto text = view->error_label()->text().toStdString();
            EXPECT_NE(text.find("org.freedesktop.secrets"), std::string::npos) << text;
            EXPECT_NE(text.find("asked for at each connection"), std::string::npos) << text;
            EXPECT_TRUE(record.ask_password);
            ASSERT_FALSE(secret.has_value());
            EXPECT_TRUE(
                std::holds_alternative<storage::StorageError::NeedSecret>(secret.error().value));
            // The form shows what was saved, here and reopened, and saving it again keeps it.
            EXPECT_EQ(view->password_storage()->currentData().toInt(), 1);
            EXPECT_EQ(modal(record, std::nullopt)->password_storage()->currentData().toInt(), 1);
            QTest::mouseClick(view->save_button(), Qt::LeftButton);
            ASSERT_TRUE(test::process_events_until([&] { return saved.has_value(); }))
                << view->error_label()->text().toStdString();
            EXPECT_TRUE(saved->ask_password);
        } else {
            ASSERT_TRUE(saved.has_value()) << view->error_label()->text().toStdString();
            EXPECT_FALSE(record.ask_password);
            ASSERT_TRUE(secret.has_value());
            EXPECT_FALSE(secret->has_value());
        }
    }
    EXPECT_EQ(store->size(), 0U);
}

// An SSH or Sentinel secret typed and refused by the store is asked for at each connection, as the
// database password is, instead of the next connect signing in with none.
TEST_F(ConnectionModalTest, AnSshOrSentinelSecretTheStoreRefusesIsAskedForAtConnect) {
    auto tunnelled = record("conn_1", DbKind::Postgres);
    tunnelled.ssh = storage::SshConfig{"bastion.invalid", 22, "me", {}, false};
    auto sentinel = record("conn_2", DbKind::Redis);
    sentinel.redis.mode = storage::RedisMode::Sentinel;
    sentinel.redis.nodes = {"sentinel.invalid:26379"};
    sentinel.redis.master_name = "main";
    sentinel.redis.sentinel_auth = storage::SentinelAuth::Separate;
    struct Case {
        storage::StoredConnectionConfig* record;
        const char* input;
        storage::SecretKind kind;
    };
    for (const auto& c :
         {Case{&tunnelled, "ssh-secret", storage::SecretKind::SshSecret},
          Case{&sentinel, "sentinel-password", storage::SecretKind::SentinelPassword}}) {
        auto& r = *c.record;
        r.host = "db.invalid";
        r.port = 5432;
        r.user = "app";
        save({r});
        auto view = modal(r, std::nullopt);
        type(view->input(c.input), "typed-secret");
        store->fail_with("keyring locked");
        QTest::mouseClick(view->save_button(), Qt::LeftButton);
        ASSERT_TRUE(test::process_events_until([&] { return !view->busy(); }));
        store->fail_with(std::nullopt);
        const auto text = view->error_label()->text().toStdString();
        EXPECT_NE(text.find("keyring locked"), std::string::npos) << text;
        EXPECT_NE(text.find("asked for at each connection"), std::string::npos) << text;
        const auto records = stored();
        ASSERT_EQ(records.size(), 1u);
        const auto& saved = records[0];
        EXPECT_TRUE(storage::secret_asked_each_time(saved, c.kind)) << r.id;
        auto secret = manager().secret(saved, c.kind);
        ASSERT_FALSE(secret.has_value()) << r.id;
        EXPECT_TRUE(
            std::holds_alternative<storage::StorageError::NeedSecret>(secret.error().value));
        // The form shows the secret asked for, here and reopened; saving again keeps it so.
        const auto reopened = modal(saved, std::nullopt);
        for (const auto* shown : {view.get(), reopened.get()}) {
            const auto in = shown->inputs();
            EXPECT_TRUE(c.kind == storage::SecretKind::SshSecret ? in.ssh_ask_secret
                                                                 : in.ask_password)
                << r.id;
        }
        bool emitted = false;
        QObject::connect(view.get(), &ConnectionModal::connection_saved, [&] { emitted = true; });
        QTest::mouseClick(view->save_button(), Qt::LeftButton);
        ASSERT_TRUE(test::process_events_until([&] { return emitted; }))
            << view->error_label()->text().toStdString();
        EXPECT_TRUE(storage::secret_asked_each_time(stored()[0], c.kind)) << r.id;
    }
    EXPECT_EQ(store->size(), 0U);
}

// With a store that fails every call, a connection that asks for its password and its SSH secret
// each time saves without a word, new and when edited: nothing of it was stored to remove.
TEST_F(ConnectionModalTest, AskingEachTimeSavesWithAFailingStore) {
    store->fail_with("The name org.freedesktop.secrets was not provided by any .service files");
    std::optional<storage::StoredConnectionConfig> existing;
    for (const auto kind : {DbKind::Postgres, DbKind::SqlServer}) {
        existing.reset();
        for (int round = 0; round < 2; ++round) {
            auto view = modal(existing, kind);
            if (!existing) {
                type(view->input("host"), "db.invalid");
                type(view->input("user"), "app");
                view->password_storage()->setCurrentIndex(1);
                view->ssh_switch()->setChecked(true);
                type(view->input("ssh-host"), "bastion.invalid");
                type(view->input("ssh-user"), "me");
                view->ssh_ask()->setChecked(true);
            }
            std::optional<storage::StoredConnectionConfig> saved;
            QObject::connect(view.get(), &ConnectionModal::connection_saved,
                             [&](const storage::StoredConnectionConfig& r, bool) { saved = r; });
            QTest::mouseClick(view->save_button(), Qt::LeftButton);
            ASSERT_TRUE(test::process_events_until([&] { return !view->busy(); }));
            ASSERT_TRUE(saved.has_value()) << storage::json_name(kind) << " " << round << ": "
                                           << view->error_label()->text().toStdString();
            EXPECT_EQ(saved->kind, kind);
            EXPECT_TRUE(saved->ask_password);
            ASSERT_TRUE(saved->ssh.has_value());
            EXPECT_TRUE(saved->ssh->ask_secret);
            existing = saved;
        }
    }
    EXPECT_EQ(stored().size(), 2u);

    // A password typed to be stored still reports that it was not.
    auto view = modal(existing, DbKind::SqlServer);
    view->password_storage()->setCurrentIndex(0);
    type(view->input("password"), "pw");
    QTest::mouseClick(view->save_button(), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([&] { return !view->busy(); }));
    store->fail_with(std::nullopt);
    const auto text = view->error_label()->text().toStdString();
    EXPECT_NE(text.find("Connection saved, but not all secrets were"), std::string::npos) << text;
    EXPECT_NE(text.find("org.freedesktop.secrets"), std::string::npos) << text;
}

// Stored secrets given up for asking each time: when the store fails, the dialog names each one
// that stayed stored; saved again, they go. A record that never stored them saves without a word.
TEST_F(ConnectionModalTest, GivingUpStoredSecretsReportsTheStoreFailing) {
    auto tunnelled = record("conn_1", DbKind::Postgres);
    tunnelled.ssh = storage::SshConfig{"bastion.invalid", 22, "me", {}, false};
    auto sentinel = record("conn_2", DbKind::Redis);
    sentinel.redis.mode = storage::RedisMode::Sentinel;
    sentinel.redis.nodes = {"sentinel.invalid:26379"};
    sentinel.redis.master_name = "main";
    sentinel.redis.sentinel_auth = storage::SentinelAuth::Separate;
    auto asking = sentinel.clone();
    asking.id = "conn_3";
    asking.ask_password = true;
    struct Case {
        storage::StoredConnectionConfig* record;
        std::vector<std::string> entries;  // stored before the edit
        const char* failures;              // none: the save says nothing
    };
    const std::string locked = "Keyring operation failed: keyring locked";
    const std::string with_ssh = "Password: " + locked + "; SSH password or passphrase: " + locked;
    const std::string with_sentinel = "Password: " + locked + "; Sentinel password: " + locked;
    for (const auto& c : {Case{&tunnelled, {"conn_1", "conn_1:ssh"}, with_ssh.c_str()},
                          Case{&sentinel, {"conn_2", "conn_2:sentinel"}, with_sentinel.c_str()},
                          Case{&asking, {}, nullptr}}) {
        auto& r = *c.record;
        r.host = "db.invalid";
        r.port = 5432;
        r.user = "app";
        save({r});
        for (const auto& entry : c.entries) ASSERT_TRUE(manager().store_secret(entry, "pw"));

        auto view = modal(r, std::nullopt);
        view->password_storage()->setCurrentIndex(1);
        if (r.ssh) view->ssh_ask()->setChecked(true);
        bool emitted = false;
        QObject::connect(view.get(), &ConnectionModal::connection_saved, [&] { emitted = true; });
        store->fail_with("keyring locked");
        QTest::mouseClick(view->save_button(), Qt::LeftButton);
        ASSERT_TRUE(test::process_events_until([&] { return !view->busy(); }));
        store->fail_with(std::nullopt);
        ASSERT_EQ(stored().size(), 1u);
        EXPECT_TRUE(stored()[0].ask_password) << r.id;
        const auto text = view->error_label()->text().toStdString();
        if (!c.failures) {
            EXPECT_TRUE(emitted) << r.id << ": " << text;
            continue;
        }
        EXPECT_FALSE(emitted) << r.id;
        EXPECT_EQ(text, std::string("Connection saved, but not all secrets were: ") + c.failures);
        for (const auto& entry : c.entries)
            EXPECT_TRUE(store->read(storage::kCredentialService, entry)->has_value()) << entry;

        QTest::mouseClick(view->save_button(), Qt::LeftButton);
        ASSERT_TRUE(test::process_events_until([&] { return emitted; })) << r.id;
        for (const auto& entry : c.entries)
            EXPECT_FALSE(store->read(storage::kCredentialService, entry)->has_value()) << entry;
    }
}

TEST_F(ConnectionModalTest, TagMenuProposesWriteProtectionUntilChosenByHand) {
    auto view = modal(std::nullopt, DbKind::Postgres);
    view->set_known_tags({"team-a", "prod"});
    auto choose = [&](const QString& text) {
        std::unique_ptr<QMenu> menu(view->tag_menu());
        for (QAction* action : menu->actions())
            if (action->text() == text) return action->trigger();
        ADD_FAILURE() << "no tag entry " << text.toStdString();
    };
    auto* protection = view->findChild<kit::SegmentedStrip*>("write-protection");
    ASSERT_NE(protection, nullptr);
    choose("prod");
    EXPECT_EQ(view->input("tag")->text(), "prod");
    EXPECT_EQ(view->inputs().write_protection, storage::WriteProtection::Confirm);
    choose("team-a");
    EXPECT_EQ(view->inputs().write_protection, storage::WriteProtection::Off);
    // A level picked by hand stays.
    QTest::mouseClick(protection->segment(3), Qt::LeftButton);
    EXPECT_EQ(view->inputs().write_protection, storage::WriteProtection::ReadOnly);
    choose("prod");
    EXPECT_EQ(view->inputs().write_protection, storage::WriteProtection::ReadOnly);
}

TEST_F(ConnectionModalTest, AiAccessFollowsTheWriteProtectionAndIsSaved) {
    auto record = sqlite_record("conn_ai");
    record.ai_access = storage::AiAccess::AutoWrites;
    record.write_protection = storage::WriteProtection::Confirm;
    save({record});
    auto view = modal(record, std::nullopt);
    auto* note = view->findChild<QLabel*>("ai-access-clamp");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisibleTo(view.get()));
    EXPECT_EQ(note->text(), QStringLiteral("Write protection limits this to \"Approve writes\"."));
    // Allowing writes lifts the cap at once, without changing the stored level.
    auto* protection = view->findChild<kit::SegmentedStrip*>("write-protection");
    ASSERT_NE(protection, nullptr);
    QTest::mouseClick(protection->segment(0), Qt::LeftButton);
    EXPECT_FALSE(note->isVisibleTo(view.get()));
    EXPECT_EQ(view->inputs().ai_access, storage::AiAccess::AutoWrites);
    // Choosing "Read only" goes into the saved record.
    auto* strip = view->findChild<kit::SegmentedStrip*>("ai-access-level");
    ASSERT_NE(strip, nullptr);
    // The four levels share the row's width, as the write protection's do.
    EXPECT_FALSE(strip->compact());
    view->resize(1000, view->height());
    ASSERT_TRUE(test::process_events_until(
        [&] { return protection->width() > strip->sizeHint().width(); }));
    EXPECT_EQ(strip->width(), protection->width());
    QTest::mouseClick(strip->segment(1), Qt::LeftButton);
    EXPECT_EQ(view->inputs().ai_access, storage::AiAccess::ReadOnly);
    std::optional<storage::StoredConnectionConfig> saved;
    QObject::connect(view.get(), &ConnectionModal::connection_saved,
                     [&](const storage::StoredConnectionConfig& r, bool) { saved = r; });
    QTest::mouseClick(view->save_button(), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([&] { return saved.has_value(); }));
    EXPECT_EQ(saved->ai_access, storage::AiAccess::ReadOnly);
    EXPECT_EQ(stored().at(0).ai_access, storage::AiAccess::ReadOnly);
}

// Each choice strip of the form is one Tab stop on its chosen option, in the order the form reads,
// with no stop on the scrolling page itself; the arrows change the choice, the keys stay on it,
// and rows it brings in read in order too.
TEST_F(ConnectionModalTest, TheKeyboardReachesEveryChoiceStripInReadingOrder) {
    struct Case {
        DbKind kind;
        const char* moved;  // the strip whose choice Right changes
        std::vector<const char*> strips;
    };
    const Case cases[] = {
        {DbKind::Postgres,
         "write-protection",
         {"form-page", "write-protection", "ai-access-level", "ssh-auth"}},
        {DbKind::Redis,
         "redis-mode",
         {"form-page", "write-protection", "ai-access-level", "redis-mode", "redis-sentinel-auth"}},
    };
    for (const auto& c : cases) {
        auto view = modal(std::nullopt, c.kind);
        view->ssh_switch()->setChecked(c.kind == DbKind::Postgres);
        view->resize(900, 2400);  // the whole form in sight, so its rows' order shows on screen
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        const auto walk = [&] {
            const auto stops = test::tab_walk(view.get());
            QStringList names;
            QStringList scrolling;  // stops where nothing shows the focus
            for (auto* stop : stops) {
                names << test::stop_name(stop);
                if (qobject_cast<QScrollArea*>(stop)) scrolling << names.back();
            }
            EXPECT_EQ(test::out_of_reading_order(stops, view.get()).join("; ").toStdString(), "")
                << names.join(", ").toStdString();
            EXPECT_EQ(scrolling.join(", ").toStdString(), "") << names.join(", ").toStdString();
            return names;
        };
        walk();
        auto* moved = view->findChild<kit::SegmentedStrip*>(c.moved);
        ASSERT_NE(moved, nullptr) << c.moved;
        const int before = moved->tab_stop();
        auto* stop = moved->segment(before);
        stop->setFocus(Qt::TabFocusReason);
        QTest::keyClick(stop, Qt::Key_Right);
        EXPECT_NE(moved->tab_stop(), before) << c.moved;
        EXPECT_EQ(QApplication::focusWidget(), moved->segment(moved->tab_stop())) << c.moved;
        const QStringList names = walk();
        for (const char* strip : c.strips) {
            auto* found = view->findChild<kit::SegmentedStrip*>(strip);
            ASSERT_NE(found, nullptr) << strip;
            EXPECT_EQ(names.filter(QStringLiteral("%1-").arg(strip)),
                      QStringList{found->segment(found->tab_stop())->objectName()})
                << strip << ": " << names.join(", ").toStdString();
        }
    }
}

TEST_F(ConnectionModalTest, SignInRowsShowOnlyForTheSignInsThatUseThem) {
    using storage::SqlServerAuth;
    auto view = modal(std::nullopt, DbKind::SqlServer);
    auto* auth = view->findChild<QPushButton*>("sqlserver-auth");
    ASSERT_NE(auth, nullptr);
    // Chooses through the button's menu, as a click on the button opens it.
    auto choose = [&](SqlServerAuth value) {
        std::unique_ptr<QMenu> menu(view->sqlserver_auth_menu());
        const auto label = QString::fromStdString(sqlserver_auth_label(value));
        for (QAction* action : menu->actions())
            if (action->text() == label) return action->trigger();
        ADD_FAILURE() << "no sign-in entry " << label.toStdString();
    };
    const struct {
        SqlServerAuth auth;
        bool user;
        bool password;
        const char* password_label;
        bool tenant;
        bool app;
    } cases[] = {
        {SqlServerAuth::Sql, true, true, "Password", false, false},
        {SqlServerAuth::Windows, true, true, "Password", false, false},
        {SqlServerAuth::Kerberos, false, false, "Password", false, false},
        {SqlServerAuth::EntraPassword, true, true, "Password", true, true},
        {SqlServerAuth::EntraServicePrincipal, false, true, "Client secret", true, true},
        {SqlServerAuth::EntraInteractive, true, false, "Password", true, true},
        {SqlServerAuth::EntraToken, false, true, "Access token", false, false},
    };
    // The menu names each sign-in as the user knows it, in the menu's own order.
    std::unique_ptr<QMenu> menu(view->sqlserver_auth_menu());
    QStringList labels;
    for (QAction* action : menu->actions()) labels << action->text();
    EXPECT_EQ(
        labels.join(" | ").toStdString(),
        "SQL Server authentication | Windows authentication (current user) | NTLM (user name "
        "and password) | Microsoft Entra ID password | Microsoft Entra ID service principal | "
        "Microsoft Entra ID interactive (browser) | Microsoft Entra ID access token");
    EXPECT_EQ(auth->text(), labels.front());
    for (const auto& c : cases) {
        choose(c.auth);
        EXPECT_EQ(auth->text(), QString::fromStdString(sqlserver_auth_label(c.auth)));
        const auto name = storage::kSqlServerAuthNames[static_cast<std::size_t>(c.auth)];
        EXPECT_EQ(view->input("user")->isVisibleTo(view.get()), c.user) << name;
        EXPECT_EQ(view->input("password")->isVisibleTo(view.get()), c.password) << name;
        EXPECT_EQ(view->password_label()->text(), c.password_label) << name;
        EXPECT_EQ(view->input("entra-tenant")->isVisibleTo(view.get()), c.tenant) << name;
        EXPECT_EQ(view->input("entra-client-id")->isVisibleTo(view.get()), c.app) << name;
    }
    // Another engine always asks for a user and a password.
    choose(SqlServerAuth::EntraToken);
    view->set_kind(DbKind::Postgres);
    EXPECT_TRUE(view->input("user")->isVisibleTo(view.get()));
    EXPECT_TRUE(view->input("password")->isVisibleTo(view.get()));
    EXPECT_EQ(view->password_label()->text(), "Password");
}

TEST_F(ConnectionModalTest, RedisDeploymentsShowTheirOwnRowsAndSaveTheTypedAddress) {
    auto view = modal(std::nullopt, DbKind::Redis);
    auto* deployment = view->findChild<kit::SegmentedStrip*>("redis-mode");
    ASSERT_NE(deployment, nullptr);
    auto shown = [&](const char* name) { return view->input(name)->isVisibleTo(view.get()); };
    auto label_for = [&](QWidget* field) {
        auto* form = view->findChild<QWidget*>("card-server")->findChild<QFormLayout*>();
        for (int row = 0; row < form->rowCount(); ++row) {
            QLayoutItem* item = form->itemAt(row, QFormLayout::FieldRole);
            if (item && (item->widget() == field ||
                         (item->layout() && item->layout()->indexOf(field) >= 0)))
                if (auto* label =
                        qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget()))
                    return label->text();
        }
        return QString();
    };
    auto label_of = [&](const char* name) { return label_for(view->input(name)); };
    EXPECT_EQ(label_of("host"), "Host / Port");
    EXPECT_EQ(label_of("database"), "DB Index");
    EXPECT_FALSE(shown("redis-master"));
    EXPECT_FALSE(shown("sentinel-user"));
    EXPECT_FALSE(
        view->findChild<kit::SegmentedStrip*>("redis-sentinel-auth")->isVisibleTo(view.get()));
    EXPECT_EQ(view->input("port")->text(), "6379");
    auto* nodes_hint = view->findChild<QLabel*>("nodes-hint");
    ASSERT_NE(nodes_hint, nullptr);
    EXPECT_FALSE(nodes_hint->isVisibleTo(view.get()));

    QTest::mouseClick(deployment->segment(2), Qt::LeftButton);  // Cluster
    EXPECT_EQ(label_of("host"), "Seed Node");
    EXPECT_EQ(label_of("redis-nodes"), "Other Nodes");
    EXPECT_TRUE(nodes_hint->isVisibleTo(view.get())) << "the hint sits under the other nodes";
    EXPECT_FALSE(shown("database")) << "a cluster has one database";
    EXPECT_FALSE(shown("redis-master"));
    EXPECT_EQ(view->input("port")->text(), "6379");

    QTest::mouseClick(deployment->segment(1), Qt::LeftButton);  // Sentinel
    EXPECT_EQ(label_of("host"), "Sentinel");
    EXPECT_EQ(label_of("redis-nodes"), "Other Sentinels");
    EXPECT_EQ(view->input("port")->text(), "26379");
    EXPECT_TRUE(shown("redis-master"));
    EXPECT_TRUE(shown("database"));
    auto* sentinel_auth = view->findChild<kit::SegmentedStrip*>("redis-sentinel-auth");
    EXPECT_TRUE(sentinel_auth->isVisibleTo(view.get()));
    EXPECT_EQ(label_for(sentinel_auth).toStdString(), "Sentinel Auth");
    EXPECT_FALSE(shown("sentinel-user")) << "no Sentinel user while its sign-in is None";
    QTest::mouseClick(sentinel_auth->segment(2), Qt::LeftButton);  // Separate
    EXPECT_TRUE(shown("sentinel-user"));
    EXPECT_TRUE(shown("sentinel-password"));

    type(view->input("host"), "10.0.0.5");
    type(view->input("redis-nodes"), "10.0.0.6:26379");
    type(view->input("redis-master"), "mymaster");
    type(view->input("name"), "cache");
    std::optional<storage::StoredConnectionConfig> saved;
    QObject::connect(view.get(), &ConnectionModal::connection_saved,
                     [&](const storage::StoredConnectionConfig& r, bool) { saved = r; });
    QTest::mouseClick(view->save_button(), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([&] { return saved.has_value(); }))
        << view->error_label()->text().toStdString();
    EXPECT_EQ(saved->host, "10.0.0.5");
    EXPECT_EQ(saved->port, 26379);
    EXPECT_EQ(saved->redis.nodes, std::vector<std::string>{"10.0.0.6:26379"});

    // Back to standalone: the Sentinel port goes back to the data port.
    QTest::mouseClick(deployment->segment(0), Qt::LeftButton);
    EXPECT_EQ(view->input("port")->text(), "6379");
}

TEST_F(ConnectionModalTest, AWheelOverTheFormScrollsAndChangesNoChoice) {
    auto view = modal(std::nullopt, DbKind::SqlServer);
    view->resize(520, 360);
    auto* color = view->findChild<QComboBox*>("color");
    auto* ssl = view->findChild<QComboBox*>("ssl-mode");
    ASSERT_TRUE(color && ssl);
    const int color_before = color->currentIndex();
    const int ssl_before = ssl->currentIndex();
    for (QComboBox* box : {color, ssl}) {
        for (const int delta : {-120, 120, -120}) {
            QWheelEvent wheel(QPointF(5, 5), box->mapToGlobal(QPointF(5, 5)), QPoint(),
                              QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                              false);
            QApplication::sendEvent(box, &wheel);
        }
    }
    EXPECT_EQ(color->currentIndex(), color_before);
    EXPECT_EQ(ssl->currentIndex(), ssl_before);
    // The sign-in is a button with a menu, never a drop-down a wheel could turn.
    EXPECT_EQ(view->findChild<QComboBox*>("sqlserver-auth"), nullptr);
    EXPECT_NE(view->findChild<QPushButton*>("sqlserver-auth"), nullptr);
}

TEST_F(ConnectionModalTest, WindowsCurrentUserSaysThisBuildCannotSignInThatWay) {
    auto view = modal(std::nullopt, DbKind::SqlServer);
    choose_sign_in(*view, storage::SqlServerAuth::Kerberos);
    auto* hint = view->findChild<QLabel*>("sign-in-hint");
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisibleTo(view.get()));
    EXPECT_TRUE(hint->text().contains("cannot sign in")) << hint->text().toStdString();
}

// The interactive sign-in's hint asks for the application ID that Save then requires; the user and
// the tenant may stay empty.
TEST_F(ConnectionModalTest, InteractiveSignInAsksForTheApplicationIdItNeeds) {
    auto view = modal(std::nullopt, DbKind::SqlServer);
    choose_sign_in(*view, storage::SqlServerAuth::EntraInteractive);
    auto* hint = view->findChild<QLabel*>("sign-in-hint");
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisibleTo(view.get()));
    EXPECT_EQ(hint->text(),
              "A browser window opens when connecting. Enter the application ID your "
              "organization registered; the user and tenant are only hints and can stay empty.");
    type(view->input("host"), "sql.example.com");
    view->input("user")->clear();
    QTest::mouseClick(view->save_button(), Qt::LeftButton);
    EXPECT_TRUE(
        view->error_label()->text().startsWith("The Entra application (client) ID is required"))
        << view->error_label()->text().toStdString();
    std::optional<storage::StoredConnectionConfig> saved;
    QObject::connect(view.get(), &ConnectionModal::connection_saved,
                     [&](const storage::StoredConnectionConfig& r, bool) { saved = r; });
    type(view->input("entra-client-id"), "11111111-2222-3333-4444-555555555555");
    QTest::mouseClick(view->save_button(), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([&] { return saved.has_value(); }))
        << view->error_label()->text().toStdString();
    EXPECT_EQ(saved->sqlserver.client_id, "11111111-2222-3333-4444-555555555555");
    EXPECT_FALSE(saved->sqlserver.tenant);
}

// The Server card and the tunnel rows put their labels in one 128 px column, so their controls
// start at one edge; the tunnel's texts and spacings follow their own sizes.
TEST_F(ConnectionModalTest, ServerAndTunnelRowsShareOneLabelColumn) {
    auto view = modal(std::nullopt, DbKind::Postgres);
    view->ssh_switch()->setChecked(true);
    view->resize(900, 900);
    QApplication::processEvents();
    auto* server = view->findChild<QWidget*>("card-server");
    ASSERT_NE(server, nullptr);
    auto* icon = server->findChild<QLabel*>("card-icon");
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->pixmap().isNull());
    auto left = [&](QWidget* w) { return w->mapTo(view.get(), QPoint(0, 0)).x(); };
    // The label of the row holding `field`, alone or in the row's layout.
    auto label_left = [&](QWidget* field) {
        for (QFormLayout* form : view->findChildren<QFormLayout*>())
            for (int row = 0; row < form->rowCount(); ++row) {
                QLayoutItem* item = form->itemAt(row, QFormLayout::FieldRole);
                QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole);
                if (!item || !label || !label->widget()) continue;
                if (item->widget() != field &&
                    !(item->layout() && item->layout()->indexOf(field) >= 0))
                    continue;
                EXPECT_EQ(label->widget()->width(), 128) << field->objectName().toStdString();
                return left(label->widget());
            }
        ADD_FAILURE() << "no label for " << field->objectName().toStdString();
        return -1;
    };
    for (const char* name : {"host", "user", "database", "ssh-host", "ssh-user"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(left(view->input(name)), left(view->input("host")));
        EXPECT_EQ(label_left(view->input(name)), label_left(view->input("host")));
    }
    EXPECT_EQ(left(view->findChild<kit::SegmentedStrip*>("ssh-auth")), left(view->input("host")));
    EXPECT_EQ(view->findChild<kit::SegmentedStrip*>("ssh-auth")->width(), kit::rem_px(20));
    EXPECT_EQ(view->findChild<QLabel*>("ssh-description")->font().pixelSize(), kit::rem_px(0.875));
    EXPECT_EQ(view->findChild<QLabel*>("ssh-note")->font().pixelSize(), kit::rem_px(0.75));
    auto* secret = view->input("ssh-secret");
    auto* ask = view->findChild<QCheckBox*>("ask-ssh-secret");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(left(ask) - (left(secret) + secret->width()), kit::rem_px(0.75));
}

// The connection window with the dialog of `kind`, its tunnel on, Redis as a sentinel group: the
// most choices it shows at once.
std::unique_ptr<connection_window::ConnectionWindow> open_window(DbKind kind) {
    const auto services = connection_window_services();
    auto window = std::make_unique<connection_window::ConnectionWindow>(std::nullopt, services);
    window->show();
    services.show_connection_modal(*window, nullptr, kind);
    auto* view = qobject_cast<ConnectionModal*>(window->modal());
    EXPECT_TRUE(view);
    if (view && kind == DbKind::Redis) {
        view->set_redis_mode(storage::RedisMode::Sentinel);
        view->ssh_switch()->setChecked(true);
    }
    if (view && kind == DbKind::Postgres) view->ssh_switch()->setChecked(true);
    return window;
}

void expect_whole(QWidget* window, const std::string& at) {
    for (int round = 0; round < 4; ++round) ASSERT_TRUE(test::run_queued_events());
    std::size_t seen = 0;
    for (auto* segment : window->findChildren<kit::SegmentButton*>()) {
        if (!segment->isVisibleTo(window)) continue;
        ++seen;
        EXPECT_EQ(segment->shown_label().toStdString(), segment->spec().label.toStdString())
            << segment->objectName().toStdString() << " " << at;
    }
    EXPECT_GT(seen, 8u) << at;
}

// Each option of every choice in the connection window reads whole at every text size, built
// at it or changed to it while shown, so no two options read alike.
TEST_F(ConnectionModalTest, EveryChoiceReadsWholeInTheWindowAtEveryTextSize) {
    const test::ThemeFontSize sizes;
    for (const DbKind kind : {DbKind::Postgres, DbKind::Redis}) {
        for (const double size : {12.0, 13.0, 16.0, 20.0}) {
            const std::string at = (kind == DbKind::Redis ? "Redis at " : "PostgreSQL at ") +
                                   std::to_string(static_cast<int>(size)) + " px";
            sizes.set(13);
            auto changed = open_window(kind);
            sizes.set(size);
            expect_whole(changed.get(), at + ", changed while shown");
            auto built = open_window(kind);
            expect_whole(built.get(), at);
            // At the default size the strips of a set width keep it where their options fit.
            if (size != 13.0) continue;
            for (const char* id : {"redis-mode", "ssh-auth"}) {
                auto* strip = built->findChild<kit::SegmentedStrip*>(id);
                if (strip && strip->isVisibleTo(built.get())) {
                    EXPECT_EQ(strip->width(), kit::rem_px(20)) << id << " " << at;
                }
            }
        }
    }
}

// On a display narrower than the window grown with a large text, the window fits the display:
// the footer's buttons and the title bar stay in sight, and the form scrolls to each of its
// fields and choices, each whole, where it cannot show them all. Where the window fits, the
// form does not scroll sideways.
TEST_F(ConnectionModalTest, ANarrowDisplayKeepsEveryControlOfTheWindowInReach) {
    const test::ThemeFontSize sizes;
    for (const double size : {12.0, 13.0, 16.0, 20.0}) {
        sizes.set(size);
        const bool grown = kit::scaled_px(connection_window::kFittedWidth) >
                           QGuiApplication::primaryScreen()->availableGeometry().width();
        for (const DbKind kind : {DbKind::Postgres, DbKind::Redis}) {
            const std::string at = (kind == DbKind::Redis ? "Redis at " : "PostgreSQL at ") +
                                   std::to_string(static_cast<int>(size)) + " px";
            auto window = open_window(kind);
            const QRect area = window->screen()->availableGeometry();
            expect_whole(window.get(), at);
            EXPECT_TRUE(area.contains(window->geometry()))
                << at << " " << window->x() << "," << window->y() << " " << window->width() << "x"
                << window->height();
            auto* page = window->modal()->findChild<QScrollArea*>();
            ASSERT_NE(page, nullptr);
            if (!grown) {
                EXPECT_EQ(window->width(), kit::scaled_px(connection_window::kFittedWidth)) << at;
                EXPECT_EQ(page->horizontalScrollBar()->maximum(), 0) << at;
                // Every field stands beside its label.
                for (auto* form : page->widget()->findChildren<QFormLayout*>())
                    for (int row = 0; row < form->rowCount(); ++row) {
                        QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole);
                        QLayoutItem* field = form->itemAt(row, QFormLayout::FieldRole);
                        if (!label || !field || !label->widget() ||
                            !label->widget()->isVisibleTo(page))
                            continue;
                        EXPECT_GE(label->geometry().bottom(), field->geometry().top())
                            << kit::to_utf8(label->widget()->objectName()) << " in " << at;
                    }
                continue;
            }
            const auto on_screen = [&](QWidget* w) {
                return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
            };
            const QRect shown = on_screen(window.get()).intersected(area);
            std::vector<QWidget*> controls;
            for (const char* name :
                 {"test-connection", "save", "connect", "connection-window-title"})
                controls.push_back(window->findChild<QWidget*>(name));
            for (auto* button : window->modal()->findChildren<QPushButton*>())
                if (button->text() == "Cancel") controls.push_back(button);
            ASSERT_EQ(controls.size(), 5u);
            for (QWidget* control : controls) {
                ASSERT_NE(control, nullptr);
                EXPECT_TRUE(shown.contains(on_screen(control)))
                    << kit::to_utf8(control->objectName()) << " in " << at;
            }
            // Scrolled to its far edges, each field and option shows whole: nothing lies past
            // the reach of the form's scroll bars.
            const QRect view = page->viewport()->rect();
            std::size_t reached = 0;
            for (QWidget* control : page->widget()->findChildren<QWidget*>()) {
                if (!control->isVisibleTo(page) || !(qobject_cast<QLineEdit*>(control) ||
                                                     qobject_cast<kit::SegmentButton*>(control)))
                    continue;
                const QRect in_form(control->mapTo(page->widget(), QPoint(0, 0)), control->size());
                page->horizontalScrollBar()->setValue(in_form.right() + 1 - view.width());
                page->verticalScrollBar()->setValue(in_form.bottom() + 1 - view.height());
                const QRect inside(control->mapTo(page->viewport(), QPoint(0, 0)), control->size());
                EXPECT_TRUE(view.contains(inside))
                    << kit::to_utf8(control->objectName()) << " in " << at;
                ++reached;
            }
            EXPECT_GT(reached, 10u) << at;
        }
    }
}

// Tab round from the footer into a form scrolled to its end shows the field it lands on.
TEST_F(ConnectionModalTest, TabRoundIntoTheFormShowsTheFieldItReaches) {
    for (const DbKind kind : {DbKind::Postgres, DbKind::Redis}) {
        auto window = open_window(kind);
        window->activateWindow();
        for (int round = 0; round < 4; ++round) ASSERT_TRUE(test::run_queued_events());
        auto* page = window->modal()->findChild<QScrollArea*>();
        ASSERT_NE(page, nullptr);
        ASSERT_GT(page->verticalScrollBar()->maximum(), 0);
        auto* connect = window->findChild<QWidget*>("connect");
        ASSERT_NE(connect, nullptr);
        connect->setFocus(Qt::TabFocusReason);
        page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
        QWidget* reached = nullptr;
        for (int step = 0; step < 10 && !reached; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            if (page->widget()->isAncestorOf(focus)) reached = focus;
        }
        ASSERT_NE(reached, nullptr);
        const QRect inside(reached->mapTo(page->viewport(), QPoint(0, 0)), reached->size());
        EXPECT_TRUE(page->viewport()->rect().contains(inside))
            << kit::to_utf8(reached->objectName()) << " at " << inside.y();
    }
}

TEST_F(ConnectionModalTest, ClipboardAddressIsOfferedWithoutItsPassword) {
    QGuiApplication::clipboard()->setText("mysql://app:secret@db.example.com:3307/shop");
    auto view = modal(std::nullopt, DbKind::Postgres);
    ASSERT_TRUE(view->clipboard_banner()->isVisible());
    const auto text = view->clipboard_banner()->findChild<QLabel*>()->text().toStdString();
    EXPECT_NE(text.find("MySQL · app@db.example.com:3307 / shop"), std::string::npos) << text;
    EXPECT_EQ(text.find("secret"), std::string::npos);
    QTest::mouseClick(view->findChild<QPushButton*>("clipboard-apply"), Qt::LeftButton);
    EXPECT_FALSE(view->clipboard_banner()->isVisible());
    EXPECT_EQ(view->kind(), DbKind::MySql);
    EXPECT_EQ(view->input("port")->text(), "3307");
    EXPECT_TRUE(view->input("password")->text().isEmpty());

    // Ignore leaves the form alone; a plain text or a stored connection gets no banner.
    auto other = modal(std::nullopt, DbKind::Postgres);
    QTest::mouseClick(other->findChild<QPushButton*>("clipboard-dismiss"), Qt::LeftButton);
    EXPECT_FALSE(other->clipboard_banner()->isVisible());
    EXPECT_EQ(other->kind(), DbKind::Postgres);
    // A URL filled in from the Connection URL tab replaces the clipboard's offer.
    auto typed = modal(std::nullopt, DbKind::Postgres);
    ASSERT_TRUE(typed->clipboard_banner()->isVisible());
    typed->set_page(1);
    type(typed->url_input(), "postgresql://report@pg.example.com:5433/sales");
    QTest::mouseClick(typed->findChild<QPushButton*>("url-apply"), Qt::LeftButton);
    EXPECT_EQ(typed->page(), 0);
    EXPECT_EQ(typed->input("host")->text(), "pg.example.com");
    EXPECT_FALSE(typed->clipboard_banner()->isVisible());
    QGuiApplication::clipboard()->setText("just some words");
    EXPECT_FALSE(modal(std::nullopt, DbKind::Postgres)->clipboard_banner()->isVisible());
    QGuiApplication::clipboard()->setText("postgresql://h/db");
    auto record = sqlite_record("conn_9");
    EXPECT_FALSE(modal(record, std::nullopt)->clipboard_banner()->isVisible());
    QGuiApplication::clipboard()->clear();
}

TEST(NewConnectionId, NeverRepeatsAStoredId) {
    EXPECT_EQ(new_connection_id({}, 1765865340123456), "conn_1765865340123456");
    EXPECT_EQ(new_connection_id({"conn_5", "conn_6"}, 5), "conn_7");
    EXPECT_EQ(new_connection_id({}, -20), "conn_0");
    // A secret left behind by a deleted connection keeps its id from being handed out again.
    EXPECT_EQ(
        new_connection_id({"conn_5"}, 5, [](const std::string& id) { return id == "conn_6"; }),
        "conn_7");
}

// A failed test: the summary says "Connection Failed", the status box gives the failure, which
// says "Connection failed" once whatever words the engine's error has; a validation message takes
// the box and hides the summary.
TEST_F(ConnectionModalTest, AFailedTestShowsItsSummaryAndItsFailureInTheStatusBox) {
    VELMO_REQUIRE_SERVER(tds, test_servers::tds());
    auto view = modal(std::nullopt, DbKind::SqlServer);
    type(view->input("host"), QString::fromStdString(tds.host));
    type(view->input("port"), QString::number(tds.tls_port));
    type(view->input("user"), QString::fromStdString(tds.user));
    type(view->input("password"), "wrong-password");
    auto* ssl = view->findChild<QComboBox*>("ssl-mode");
    ssl->setCurrentIndex(ssl->findData(static_cast<int>(storage::SslMode::Disabled)));
    QTest::mouseClick(view->test_button(), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([&] { return !view->busy(); }, 15000));
    EXPECT_EQ(view->test_label()->text(), "Connection Failed");
    EXPECT_TRUE(view->test_label()->isVisible());
    const auto text = view->error_label()->text();
    EXPECT_TRUE(view->error_label()->isVisible());
    EXPECT_TRUE(text.startsWith("Connection failed: ")) << text.toStdString();
    EXPECT_EQ(text.count("Connection failed", Qt::CaseInsensitive), 1) << text.toStdString();

    type(view->input("port"), "not-a-port");
    QTest::mouseClick(view->test_button(), Qt::LeftButton);
    EXPECT_TRUE(view->error_label()->isVisible());
    EXPECT_FALSE(view->error_label()->text().startsWith("Connection failed"))
        << view->error_label()->text().toStdString();
    EXPECT_FALSE(view->test_label()->isVisible());
}

TEST_F(ConnectionModalTest, TestConnectionAgainstPostgres) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto view = modal(std::nullopt, DbKind::Postgres);
    view->set_page(1);
    type(view->url_input(), QString::fromStdString("postgresql://" + pg.user + "@" + pg.host + ":" +
                                                   std::to_string(pg.port) + "/" + pg.database));
    QTest::mouseClick(view->findChild<QPushButton*>("url-apply"), Qt::LeftButton);
    type(view->input("password"), "wrong-password");
    QTest::mouseClick(view->test_button(), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([&] { return !view->busy(); }, 15000));
    EXPECT_EQ(view->test_label()->text(), "Connection Failed");
    EXPECT_TRUE(view->error_label()->text().contains("password authentication failed"))
        << view->error_label()->text().toStdString();
    type(view->input("password"), QString::fromStdString(pg.password));
    QTest::mouseClick(view->test_button(), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([&] { return !view->busy(); }, 15000));
    EXPECT_TRUE(view->test_label()->text().startsWith("Connected"))
        << view->test_label()->text().toStdString();
    EXPECT_TRUE(stored().empty());
}

// Test pressed from the keyboard: its button is disabled while the test runs, and Qt hands its
// focus on to Cancel, where the next Space would throw the form away. Once the test ends the focus
// is on Test again, unless the user moved it meanwhile.
TEST_F(ConnectionModalTest, FocusComesBackToTestOnceItEnds) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    for (const bool moved : {false, true}) {
        auto view = modal(std::nullopt, DbKind::Postgres);
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        type(view->input("host"), QString::fromStdString(pg.host));
        type(view->input("port"), QString::number(pg.port));
        type(view->input("user"), QString::fromStdString(pg.user));
        type(view->input("password"), QString::fromStdString(pg.password));
        view->test_button()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(view->test_button(), Qt::Key_Space);
        ASSERT_TRUE(view->busy());
        EXPECT_NE(view->focusWidget(), view->test_button());
        if (moved) view->input("user")->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(test::process_events_until([&] { return !view->busy(); }, 15000));
        EXPECT_TRUE(view->test_label()->text().startsWith("Connected"))
            << view->test_label()->text().toStdString();
        QWidget* expected =
            moved ? static_cast<QWidget*>(view->input("user")) : view->test_button();
        EXPECT_EQ(view->focusWidget(), expected) << "moved " << moved;
    }
}

// Testing an edited connection that keeps its password in the keyring, where no entry is found,
// the field left blank, says so rather than the server's refusal of none; a blank field of a
// connection that stores one still tests with it.
TEST_F(ConnectionModalTest, TestingWithoutAPasswordGoneFromTheKeyringSaysSo) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto r = record("conn_1", DbKind::Postgres);
    test_servers::point_at(r, pg);
    save({r});
    auto view = modal(r, std::nullopt);
    QTest::mouseClick(view->test_button(), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([&] { return !view->busy(); }, 15000));
    EXPECT_EQ(view->test_label()->text(), "Connection Failed");
    EXPECT_EQ(view->error_label()->text().toStdString(),
              "No saved database password was found in the system keyring");

    ASSERT_TRUE(manager().store_secret(r.id, pg.password));
    QTest::mouseClick(view->test_button(), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([&] { return !view->busy(); }, 15000));
    EXPECT_TRUE(view->test_label()->text().startsWith("Connected"))
        << view->error_label()->text().toStdString();
}

// A Sentinel set's test names the one of its two passwords that is gone: the one whose side
// refused the sign-in.
TEST_F(ConnectionModalTest, TestingASentinelSetNamesThePasswordGoneFromTheKeyring) {
    VELMO_REQUIRE_SERVER(s, test_servers::sentinel());
    using storage::SecretKind;
    struct Case {
        const char* id;
        SecretKind kept;
        std::string secret;
        const char* says;
    };
    for (const auto& c : {Case{"conn_s1", SecretKind::DatabasePassword, s.master_password,
                               "No saved Sentinel password was found in the system keyring"},
                          Case{"conn_s2", SecretKind::SentinelPassword, s.password,
                               "No saved database password was found in the system keyring"}}) {
        SCOPED_TRACE(c.id);
        auto r = record(c.id, DbKind::Redis);
        r.host = s.host;
        r.port = static_cast<std::uint16_t>(s.port);
        r.redis.mode = storage::RedisMode::Sentinel;
        r.redis.nodes = {s.host + ":" + std::to_string(s.port)};
        r.redis.master_name = s.master_name;
        r.redis.sentinel_auth = storage::SentinelAuth::Separate;
        save({r});
        ASSERT_TRUE(manager().store_secret(storage::secret_entry_name(r.id, c.kept), c.secret));
        auto view = modal(r, std::nullopt);
        QTest::mouseClick(view->test_button(), Qt::LeftButton);
        ASSERT_TRUE(test::process_events_until([&] { return !view->busy(); }, 15000));
        EXPECT_EQ(view->test_label()->text(), "Connection Failed");
        EXPECT_EQ(view->error_label()->text().toStdString(), c.says);
    }
}

// A keyring that cannot be read is reported as such when testing with the field blank, as when
// connecting: the stored password is still there, so nothing is said about it being gone.
TEST_F(ConnectionModalTest, TestingWithAKeyringThatCannotBeReadSaysSo) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto r = record("conn_1", DbKind::Postgres);
    test_servers::point_at(r, pg);
    save({r});
    ASSERT_TRUE(store->write(
        storage::kCredentialService,
        storage::secret_entry_name(r.id, storage::SecretKind::DatabasePassword), pg.password));
    store->fail_with("The keyring is locked");
    auto view = modal(r, std::nullopt);
    QTest::mouseClick(view->test_button(), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([&] { return !view->busy(); }, 15000));
    EXPECT_EQ(view->test_label()->text(), "Connection Failed");
    EXPECT_EQ(view->error_label()->text().toStdString(),
              "Keyring operation failed: The keyring is locked");
    store->fail_with(std::nullopt);
}

// On a desktop with no keyring at all, testing an edited connection with the field blank goes
// without a password: a SQLite file opens, and a server that wants the kept password says the
// keyring is missing rather than the bus's error.
TEST_F(ConnectionModalTest, TestingWithNoKeyringAtAllGoesWithoutAPassword) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto desktop = no_keyring_manager();

    auto lite = sqlite_record("conn_lite");
    auto server = record("conn_pg", DbKind::Postgres);
    test_servers::point_at(server, pg);
    save({lite, server});
    struct Case {
        storage::StoredConnectionConfig record;
        bool connects;
    };
    for (const auto& c : {Case{lite, true}, Case{server, false}}) {
        SCOPED_TRACE(c.record.id);
        auto view = std::make_unique<ConnectionModal>(c.record, std::nullopt, desktop);
        view->show();
        QTest::mouseClick(view->test_button(), Qt::LeftButton);
        ASSERT_TRUE(test::process_events_until([&] { return !view->busy(); }, 15000));
        const auto said = view->error_label()->text().toStdString();
        if (c.connects) {
            EXPECT_TRUE(view->test_label()->text().startsWith("Connected")) << said;
        } else {
            EXPECT_EQ(view->test_label()->text(), "Connection Failed");
            EXPECT_TRUE(said.starts_with("The keyring is not available")) << said;
        }
    }
}

// On a desktop with no keyring at all, for every engine: a typed password to be stored is
// reported once and asked for at each connection instead; choosing to ask for the secrets a
// record kept there saves, saying in one line which of them could not be removed.
TEST_F(ConnectionModalTest, WithNoKeyringAtAllSecretsAreAskedForAndSavedWithoutAStaleWarning) {
    auto desktop = no_keyring_manager();
    const auto saved_by = [&](ConnectionModal& view) {
        std::optional<storage::StoredConnectionConfig> saved;
        QObject::connect(&view, &ConnectionModal::connection_saved,
                         [&](const storage::StoredConnectionConfig& r, bool) { saved = r; });
        QTest::mouseClick(view.save_button(), Qt::LeftButton);
        EXPECT_TRUE(test::process_events_until([&] { return !view.busy(); }));
        return saved;
    };
    const auto count = [](const std::string& text, std::string_view part) {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    };

    for (const auto kind : {DbKind::Postgres, DbKind::MariaDb, DbKind::ClickHouse, DbKind::MongoDb,
                            DbKind::Redis, DbKind::SqlServer}) {
        SCOPED_TRACE(storage::json_name(kind));
        auto view = std::make_unique<ConnectionModal>(std::nullopt, kind, desktop);
        view->show();
        type(view->input("host"), "db.invalid");
        type(view->input("user"), "app");
        type(view->input("password"), "pw");
        ASSERT_FALSE(saved_by(*view).has_value());
        const auto said = view->error_label()->text().toStdString();
        EXPECT_EQ(count(said, "The keyring is not available"), 1u) << said;
        EXPECT_NE(said.find("asked for at each connection"), std::string::npos) << said;
        EXPECT_EQ(view->password_storage()->currentData().toInt(), 1);
        // Saved again as the form now shows it, nothing needs the keyring.
        const auto again = saved_by(*view);
        ASSERT_TRUE(again.has_value()) << view->error_label()->text().toStdString();
        EXPECT_TRUE(again->ask_password);
    }

    // Records that kept their secrets in a keyring this desktop does not have, switched to asking.
    std::vector<storage::StoredConnectionConfig> kept;
    for (const auto kind : {DbKind::Postgres, DbKind::MariaDb, DbKind::ClickHouse, DbKind::MongoDb,
                            DbKind::Redis, DbKind::SqlServer}) {
        auto r = record("conn_kept_" + std::string(storage::json_name(kind)), kind);
        r.host = "db.invalid";
        r.port = 1;
        r.user = "app";
        r.ssh = storage::SshConfig{"bastion.invalid", 22, "me", {}, false};
        kept.push_back(std::move(r));
    }
    auto sentinel = record("conn_kept_sentinel", DbKind::Redis);
    sentinel.host = "db.invalid";
    sentinel.port = 1;
    sentinel.redis.mode = storage::RedisMode::Sentinel;
    sentinel.redis.nodes = {"sentinel.invalid:26379"};
    sentinel.redis.master_name = "main";
    sentinel.redis.sentinel_auth = storage::SentinelAuth::Separate;
    kept.push_back(sentinel);
    auto entra = record("conn_kept_entra", DbKind::SqlServer);
    entra.host = "db.invalid";
    entra.port = 1;
    entra.user = "alice@example.com";
    entra.sqlserver.auth = storage::SqlServerAuth::EntraPassword;
    entra.sqlserver.tenant = "contoso.com";
    entra.sqlserver.client_id = "app-1";
    kept.push_back(entra);
    auto on_disk = stored();
    on_disk.insert(on_disk.end(), kept.begin(), kept.end());
    save(on_disk);
    for (const auto& r : kept) {
        SCOPED_TRACE(r.id);
        auto view = std::make_unique<ConnectionModal>(r, std::nullopt, desktop);
        view->show();
        view->password_storage()->setCurrentIndex(1);
        if (r.ssh) view->ssh_ask()->setChecked(true);
        (void)saved_by(*view);
        const auto said = view->error_label()->text().toStdString();
        EXPECT_EQ(count(said, "may still be in the keyring"), 1u) << said;
        EXPECT_EQ(said.find("not all secrets were"), std::string::npos) << said;
        EXPECT_EQ(said.find('\n'), std::string::npos) << said;
        EXPECT_NE(said.find("Password"), std::string::npos) << said;
        EXPECT_EQ(said.find("SSH password") != std::string::npos, r.ssh.has_value()) << said;
        EXPECT_EQ(said.find("Sentinel password") != std::string::npos, r.id == sentinel.id) << said;
        EXPECT_EQ(said.find("Entra refresh token") != std::string::npos, r.id == entra.id) << said;
        const auto records = stored();
        const auto saved = std::ranges::find(records, r.id, &storage::StoredConnectionConfig::id);
        ASSERT_NE(saved, records.end());
        EXPECT_TRUE(saved->ask_password);
        EXPECT_TRUE(!r.ssh || saved->ssh->ask_secret);
    }
}

// Without a keyring, a SQL Server Entra record's saves name the refresh token the keyring may
// still hold only when the save changed the sign-in it was got for, not at every save.
TEST_F(ConnectionModalTest, WithNoKeyringTheEntraTokenIsNamedOnlyWhenItsSignInChanges) {
    auto desktop = no_keyring_manager();
    auto entra = record("conn_entra_note", DbKind::SqlServer);
    entra.host = "db.invalid";
    entra.port = 1;
    entra.user = "alice@example.com";
    entra.ask_password = true;
    entra.sqlserver.auth = storage::SqlServerAuth::EntraPassword;
    entra.sqlserver.tenant = "contoso.com";
    entra.sqlserver.client_id = "app-1";
    auto on_disk = stored();
    on_disk.push_back(entra);
    save(on_disk);
    struct Case {
        const char* change;
        std::function<void(ConnectionModal&)> edit;
        bool named;
    };
    const Case cases[] = {
        {"nothing", [](ConnectionModal&) {}, false},
        {"the display name", [](ConnectionModal& v) { type(v.input("name"), "Renamed"); }, false},
        {"the tenant", [](ConnectionModal& v) { type(v.input("entra-tenant"), "fabrikam.com"); },
         true},
        {"nothing again", [](ConnectionModal&) {}, false},
        {"the account", [](ConnectionModal& v) { type(v.input("user"), "bob@example.com"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        const auto records = stored();
        const auto now = std::ranges::find(records, entra.id, &storage::StoredConnectionConfig::id);
        ASSERT_NE(now, records.end());
        auto view = std::make_unique<ConnectionModal>(*now, std::nullopt, desktop);
        view->show();
        c.edit(*view);
        bool saved = false;
        QObject::connect(view.get(), &ConnectionModal::connection_saved,
                         [&](const storage::StoredConnectionConfig&, bool) { saved = true; });
        QTest::mouseClick(view->save_button(), Qt::LeftButton);
        ASSERT_TRUE(test::process_events_until([&] { return !view->busy(); }));
        const auto said = view->error_label()->text().toStdString();
        EXPECT_EQ(said.find("Entra refresh token") != std::string::npos, c.named) << said;
        EXPECT_EQ(said.find("Password"), std::string::npos) << said;
        EXPECT_EQ(saved, !c.named) << said;
    }
}

// A verifying SSL mode shows one Certificates row of file buttons, each named for its chosen file
// or, while none is chosen, for what it picks; MongoDB's client certificate holds its key, SQL
// Server takes a CA only; the clear button empties them all.
TEST_F(ConnectionModalTest, CertificateButtonsNameTheirFiles) {
    auto view = modal(std::nullopt, DbKind::Postgres);
    view->resize(600, 560);
    auto* ssl = view->findChild<QComboBox*>("ssl-mode");
    auto* ca = view->findChild<CertFileButton*>("pick-ca");
    auto* cert = view->findChild<CertFileButton*>("pick-cert");
    auto* key = view->findChild<CertFileButton*>("pick-key");
    ASSERT_TRUE(ca && cert && key);
    for (CertFileButton* button : {ca, cert, key})
        EXPECT_FALSE(button->isVisible()) << "no certificates while SSL is only preferred";
    ssl->setCurrentIndex(ssl->findData(static_cast<int>(storage::SslMode::VerifyCa)));
    ASSERT_TRUE(ca->isVisible());
    EXPECT_FALSE(view->input("ssl-ca")->isVisible()) << "the buttons stand for the paths";
    // The row shares the form's width: its buttons never widen the dialog.
    auto* form = view->findChild<QScrollArea*>();
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->horizontalScrollBar()->isVisible());
    EXPECT_EQ(ca->caption(), "CA Certificate…");
    EXPECT_EQ(ca->toolTip(), "CA Certificate");
    EXPECT_EQ(key->caption(), "Client Private Key…");
    view->input("ssl-ca")->setText("~/certs/root ca.pem");
    view->input("ssl-key")->setText("   ");
    EXPECT_EQ(ca->caption(), "root ca.pem");
    EXPECT_EQ(key->caption(), "Client Private Key…");

    struct Case {
        DbKind kind;
        bool cert, key;
        QString cert_text;
    };
    for (const auto& c : std::vector<Case>{
             {DbKind::MongoDb, true, false, "Client Certificate (PEM containing private key)…"},
             {DbKind::SqlServer, false, false, ""},
             {DbKind::MySql, true, true, "Client Certificate…"}}) {
        view->set_kind(c.kind);
        ssl->setCurrentIndex(ssl->findData(static_cast<int>(storage::SslMode::Required)));
        EXPECT_TRUE(ca->isVisible()) << static_cast<int>(c.kind);
        EXPECT_EQ(cert->isVisible(), c.cert) << static_cast<int>(c.kind);
        EXPECT_EQ(key->isVisible(), c.key) << static_cast<int>(c.kind);
        if (c.cert) {
            EXPECT_EQ(cert->caption(), c.cert_text);
        }
    }
    QTest::mouseClick(view->findChild<QPushButton*>("clear-ssl-files"), Qt::LeftButton);
    EXPECT_TRUE(view->input("ssl-ca")->text().isEmpty());
    EXPECT_EQ(ca->caption(), "CA Certificate…");
    ssl->setCurrentIndex(ssl->findData(static_cast<int>(storage::SslMode::Disabled)));
    for (const char* id : {"pick-ca", "pick-cert", "pick-key", "clear-ssl-files"})
        EXPECT_FALSE(view->findChild<QPushButton*>(id)->isVisible()) << id;
}

// The password storage menu names the two ways by its own keys; the face shows the chosen one.
TEST_F(ConnectionModalTest, PasswordStorageMenuAndFaceUseTheirOwnTexts) {
    auto view = modal(std::nullopt, DbKind::Postgres);
    auto* box = dynamic_cast<PasswordStorageBox*>(view->password_storage());
    ASSERT_NE(box, nullptr);
    const auto text = [](const char* key) {
        const auto found = lib::i18n::try_translate_in("en", key);
        EXPECT_TRUE(found) << key;
        return QString::fromStdString(found.value_or(""));
    };
    EXPECT_EQ(box->itemText(0), text("connection.connection_modal.save_to_keychain_windows"));
    EXPECT_EQ(box->itemText(1), text("connection.connection_modal.ask_each_time"));
    EXPECT_EQ(box->face_text(), text("connection.connection_modal.save_to_keychain_2_windows"));
    box->setCurrentIndex(1);
    EXPECT_EQ(box->face_text(), text("connection.connection_modal.ask_each_time_3"));
}

// The file prompts answer later: pressing a file button returns at once with the prompt open
// over the dialog, which keeps working; the open prompt has no title of its own, New… suggests a
// file name by the kind when pressed and creates that empty database, and a cancelled prompt
// changes nothing.
TEST_F(ConnectionModalTest, FilePromptsAnswerWithoutHoldingTheDialog) {
    const auto existing = folder / "picked.db";
    workspace::testing::make_sqlite_file(existing);
    auto view = modal(std::nullopt, DbKind::Sqlite);
    auto prompt = [&] { return view->window()->findChild<QFileDialog*>("connection-file-prompt"); };

    QTest::mouseClick(view->findChild<QPushButton*>("pick-sqlite"), Qt::LeftButton);
    QFileDialog* open = prompt();
    ASSERT_NE(open, nullptr) << "the click returned with the prompt still open";
    EXPECT_EQ(open->fileMode(), QFileDialog::ExistingFile);
    EXPECT_NE(open->windowTitle(), "Choose…");
    EXPECT_TRUE(open->nameFilters().isEmpty() ||
                open->nameFilters() == QStringList{"All Files (*)"});
    // The dialog still takes typing while the prompt is up.
    view->input("name")->setText("while asking");
    open->reject();
    QApplication::processEvents();
    EXPECT_TRUE(view->input("file")->text().isEmpty());

    QTest::mouseClick(view->findChild<QPushButton*>("pick-sqlite"), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([&] { return prompt() != nullptr; }));
    prompt()->selectFile(QString::fromStdString(existing.string()));
    static_cast<QDialog*>(prompt())->accept();
    EXPECT_EQ(view->input("file")->text().toStdString(), existing.string());

    // New… for DuckDB, then the dialog's kind changes before the answer: DuckDB is made.
    view->set_kind(DbKind::DuckDb);
    QTest::mouseClick(view->findChild<QPushButton*>("new-sqlite"), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([&] {
        auto* p = prompt();
        return p && p->acceptMode() == QFileDialog::AcceptSave;
    }));
    QFileDialog* save = prompt();
    ASSERT_FALSE(save->selectedFiles().isEmpty());
    EXPECT_TRUE(save->selectedFiles().front().endsWith("database.duckdb"))
        << save->selectedFiles().front().toStdString();
    const std::filesystem::path made = save->selectedFiles().front().toStdString();
    view->set_kind(DbKind::Sqlite);
    static_cast<QDialog*>(save)->accept();
    ASSERT_TRUE(test::process_events_until([&] {
        return view->input("file")->text().toStdString() == made.string();
    })) << view->input("file")->text().toStdString()
        << " / " << view->error_label()->text().toStdString();
    std::ifstream file(made, std::ios::binary);
    std::string head(8, '\0');
    file.seekg(8);
    file.read(head.data(), 8);
    EXPECT_EQ(head.substr(0, 4), "DUCK") << "a DuckDB file, as the kind was when asked";
}

// The message that the file does not exist goes once New… has made it, even when the prompt
// was given the very path already typed.
TEST_F(ConnectionModalTest, ANewFileDropsTheMessageThatItDidNotExist) {
    const auto made = folder / "lab.duckdb";
    auto view = modal(std::nullopt, DbKind::DuckDb);
    type(view->input("file"), QString::fromStdString(made.string()));
    QTest::mouseClick(view->save_button(), Qt::LeftButton);
    ASSERT_NE(view->error_label()->text().toStdString().find("does not exist"), std::string::npos);

    QTest::mouseClick(view->findChild<QPushButton*>("new-sqlite"), Qt::LeftButton);
    QFileDialog* save = nullptr;
    ASSERT_TRUE(test::process_events_until([&] {
        save = view->window()->findChild<QFileDialog*>("connection-file-prompt");
        return save != nullptr;
    }));
    save->selectFile(QString::fromStdString(made.string()));
    static_cast<QDialog*>(save)->accept();
    ASSERT_TRUE(test::process_events_until([&] { return std::filesystem::exists(made); }));
    EXPECT_TRUE(test::process_events_until([&] { return view->error_label()->text().isEmpty(); }))
        << view->error_label()->text().toStdString();
    EXPECT_EQ(view->input("file")->text().toStdString(), made.string());
}

// ClickHouse's port follows the SSL mode while it holds the old mode's default; other ports and
// other kinds keep theirs. Redis and Valkey offer no "Preferred".
TEST_F(ConnectionModalTest, TheSslModeMovesClickHousesDefaultPortOnly) {
    using storage::SslMode;
    struct Step {
        DbKind kind;
        QString port_before;
        SslMode mode;
        QString port_after;
    };
    const std::vector<Step> steps = {
        {DbKind::ClickHouse, "8123", SslMode::Required, "8443"},
        {DbKind::ClickHouse, "8443", SslMode::VerifyCa, "8443"},
        {DbKind::ClickHouse, " 8443 ", SslMode::Disabled, "8123"},
        {DbKind::ClickHouse, "9000", SslMode::Required, "9000"},
        {DbKind::MySql, "3306", SslMode::Required, "3306"},
    };
    for (const auto& step : steps) {
        auto view = modal(std::nullopt, step.kind);
        auto* ssl = view->findChild<QComboBox*>("ssl-mode");
        const SslMode start =
            step.mode == SslMode::Disabled ? SslMode::VerifyCa : SslMode::Preferred;
        ssl->setCurrentIndex(ssl->findData(static_cast<int>(start)));
        type(view->input("port"), step.port_before);
        ssl->setCurrentIndex(ssl->findData(static_cast<int>(step.mode)));
        EXPECT_EQ(view->input("port")->text(), step.port_after)
            << static_cast<int>(step.kind) << " " << step.port_before.toStdString();
    }
    auto redis = modal(std::nullopt, DbKind::Redis);
    auto* ssl = redis->findChild<QComboBox*>("ssl-mode");
    auto* list = qobject_cast<QListView*>(ssl->view());
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isRowHidden(ssl->findData(static_cast<int>(SslMode::Preferred))));
    EXPECT_FALSE(list->isRowHidden(ssl->findData(static_cast<int>(SslMode::Disabled))));
}

// The SSH section shows the rows of the chosen sign-in method and a note on where secrets live;
// connections that cannot use a tunnel get the switch disabled with the reason beside it.
TEST_F(ConnectionModalTest, TheSshSectionFollowsTheSignInMethod) {
    auto view = modal(std::nullopt, DbKind::Postgres);
    auto visible_label = [&](const QString& text) {
        for (auto* label : view->findChildren<QLabel*>())
            if (label->isVisible() && label->text() == text) return true;
        return false;
    };
    auto* method = view->findChild<kit::SegmentedStrip*>("ssh-auth");
    auto* key = view->input("ssh-key");
    auto* secret = view->input("ssh-secret");
    auto* pick = view->findChild<QPushButton*>("pick-ssh-key");
    auto* note = view->findChild<QLabel*>("ssh-note");
    ASSERT_TRUE(method && key && secret && pick && note);
    EXPECT_TRUE(visible_label("Forward database connection through an SSH server"));
    EXPECT_FALSE(secret->isVisible());
    view->ssh_switch()->setChecked(true);

    struct Case {
        int method;
        bool ask;
        bool key_row;
        bool secret_row;
        QString secret_label;
        QString hint;
    };
    for (const auto& c : std::vector<Case>{
             {0, false, false, true, "SSH Password", "Passwords and passphrases are only stored"},
             {1, false, true, true, "Passphrase", "Passwords and passphrases are only stored"},
             {1, true, true, true, "Passphrase", "Prompt on each connection"},
             {2, false, false, false, "", "Use keys loaded in the Windows OpenSSH agent"},
         }) {
        ASSERT_EQ(method->count(), 3);
        QTest::mouseClick(method->segment(c.method), Qt::LeftButton);
        EXPECT_TRUE(method->segment(c.method)->spec().chosen) << c.method;
        view->ssh_ask()->setChecked(c.ask);
        EXPECT_EQ(key->isVisible(), c.key_row) << c.method;
        EXPECT_EQ(pick->isVisible(), c.key_row) << c.method;
        EXPECT_EQ(secret->isVisible(), c.secret_row) << c.method;
        if (c.secret_row) {
            EXPECT_TRUE(visible_label(c.secret_label)) << c.method;
        }
        EXPECT_TRUE(note->text().startsWith(c.hint)) << note->text().toStdString();
        EXPECT_TRUE(note->text().contains("typically 127.0.0.1")) << note->text().toStdString();
    }

    auto redis = modal(std::nullopt, DbKind::Redis);
    redis->ssh_switch()->setChecked(true);
    QTest::mouseClick(redis->findChild<kit::SegmentedStrip*>("redis-mode")->segment(1),
                      Qt::LeftButton);  // Sentinel
    EXPECT_FALSE(redis->ssh_switch()->isEnabled());
    EXPECT_FALSE(redis->ssh_switch()->isChecked()) << "a tunnel a Sentinel cannot use shows off";
    EXPECT_FALSE(redis->input("ssh-host")->isVisible());
    EXPECT_TRUE(redis->findChild<QLabel*>("ssh-distributed-warning")->isVisible());
    redis->set_redis_mode(storage::RedisMode::Standalone);
    EXPECT_TRUE(redis->ssh_switch()->isChecked()) << "the choice comes back in standalone";
    EXPECT_TRUE(redis->input("ssh-host")->isVisible());

    auto mongo = modal(std::nullopt, DbKind::MongoDb);
    mongo->findChild<QCheckBox*>("mongo-srv")->setChecked(true);
    EXPECT_FALSE(mongo->ssh_switch()->isEnabled());
    EXPECT_EQ(mongo->findChild<QLabel*>("ssh-description")->text(),
              "mongodb+srv cannot connect through an SSH tunnel");
}

// A running test leaves the last outcome in view until its own replaces it; a form the test refuses
// takes the outcome away, so it does not come back with the next run.
TEST_F(ConnectionModalTest, AnOutcomeStaysUntilTheNextTestReplacesIt) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    auto view = modal(std::nullopt, DbKind::Postgres);
    type(view->input("host"), QString::fromStdString(pg.host));
    type(view->input("port"), QString::number(pg.port));
    type(view->input("user"), QString::fromStdString(pg.user));
    type(view->input("database"), QString::fromStdString(pg.database));
    type(view->input("password"), "wrong-password");
    auto* ssl = view->findChild<QComboBox*>("ssl-mode");
    ssl->setCurrentIndex(ssl->findData(static_cast<int>(storage::SslMode::Disabled)));
    QTest::mouseClick(view->test_button(), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([&] { return !view->busy(); }, 15000));
    ASSERT_EQ(view->test_label()->text(), "Connection Failed");

    type(view->input("password"), QString::fromStdString(pg.password));
    QTest::mouseClick(view->test_button(), Qt::LeftButton);
    ASSERT_TRUE(view->busy());
    EXPECT_EQ(view->test_label()->text(), "Connection Failed");
    EXPECT_TRUE(view->test_label()->isVisible());
    ASSERT_TRUE(test::process_events_until([&] { return !view->busy(); }, 15000));
    const auto connected = view->test_label()->text();
    EXPECT_TRUE(connected.startsWith("Connected · ")) << connected.toStdString();
    EXPECT_TRUE(connected.endsWith(" ms") || connected.endsWith(" s")) << connected.toStdString();

    type(view->input("port"), "0");
    QTest::mouseClick(view->test_button(), Qt::LeftButton);
    EXPECT_FALSE(view->busy());
    EXPECT_EQ(view->error_label()->text(), "Port must be an integer from 1–65535.");
    type(view->input("port"), QString::number(pg.port));
    QTest::mouseClick(view->test_button(), Qt::LeftButton);
    ASSERT_TRUE(view->busy());
    EXPECT_TRUE(view->test_label()->text().isEmpty()) << view->test_label()->text().toStdString();
    ASSERT_TRUE(test::process_events_until([&] { return !view->busy(); }, 15000));
    EXPECT_TRUE(view->test_label()->text().startsWith("Connected"));
}

// A manager whose tunnel is a stand-in: it notes the SSH secret it is handed, lets only `accepted`
// through (any secret when none is named) and forwards to the real server.
struct RecordingTunnel {
    storage::testing::TempFolder folder;
    std::vector<std::string> seen;
    std::unique_ptr<storage::ConnectionManager> manager;

    RecordingTunnel(const test_servers::PostgresServer& pg, std::optional<std::string> accepted) {
        auto openers = engine_wiring::engine_openers();
        openers.open_tunnel = [this, port = pg.port, accepted = std::move(accepted)](
                                  const storage::StoredConnectionConfig& record,
                                  const std::optional<std::string>& secret,
                                  const std::filesystem::path&, const storage::OpenCancel&)
            -> std::expected<storage::TunnelOpened, storage::TunnelFailure> {
            seen.push_back(secret.value_or("<none>"));
            if (accepted && secret != accepted)
                return std::unexpected(storage::TunnelFailure{
                    storage::TunnelFailureKind::AuthenticationFailed, "denied"});
            storage::TunnelOpened opened;
            opened.routed = record;
            opened.routed.ssh.reset();
            opened.handle.forwarder = std::make_shared<int>(0);
            opened.handle.local_port = static_cast<std::uint16_t>(port);
            return opened;
        };
        storage::ConnectionManagerServices services;
        services.credentials = std::make_shared<platform::InMemoryCredentialStore>();
        services.openers = std::make_shared<const storage::EngineOpeners>(std::move(openers));
        manager = std::make_unique<storage::ConnectionManager>(folder / "connections.json",
                                                               std::move(services));
    }

    // The inputs of the test server behind a password-signed tunnel.
    static FormInputs inputs(const test_servers::PostgresServer& pg) {
        FormInputs in;
        in.kind = DbKind::Postgres;
        in.host = pg.host;
        in.port = std::to_string(pg.port);
        in.user = pg.user;
        in.password = pg.password;
        in.database = pg.database;
        in.ssl_mode = storage::SslMode::Disabled;
        in.ssh_enabled = true;
        in.ssh_host = "bastion.example";
        in.ssh_user = "me";
        in.ssh_auth_method = SshAuthMethod::Password;
        return in;
    }
};

// "Ask Each Time" for the SSH password: the test still uses what was typed in the dialog.
TEST(ConnectionTestJob, UsesTypedSshPasswordAskedEachTime) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    RecordingTunnel tunnel(pg, "typed");
    auto in = RecordingTunnel::inputs(pg);
    in.ssh_ask_secret = true;
    in.ssh_secret = "typed";
    auto built = validate_and_build(in, std::nullopt);
    ASSERT_TRUE(built.has_value()) << built.error();
    EXPECT_EQ(built->ssh_secret, SecretChange::remove());  // never stored
    auto result = test_in_background(*tunnel.manager, *built, in, std::nullopt);
    EXPECT_TRUE(result.has_value()) << result.error().display();
    EXPECT_EQ(tunnel.seen, std::vector<std::string>{"typed"});
}

// Testing an edited connection with the SSH field left blank hands the tunnel the stored secret
// only where Save would keep it: a switch of the sign-in method leaves the old password behind.
TEST(ConnectionTestJob, ABlankSshFieldUsesTheStoredSecretOnlyForTheSameMethod) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    RecordingTunnel tunnel(pg, std::nullopt);
    const auto key = tunnel.folder / "id_ed25519";
    std::ofstream(key) << "key";
    auto stored_in = RecordingTunnel::inputs(pg);
    stored_in.ssh_secret = "old-password";
    auto stored = validate_and_build(stored_in, std::nullopt);
    ASSERT_TRUE(stored.has_value()) << stored.error();
    stored->config.id = "conn_1";
    ASSERT_TRUE(tunnel.manager->store_secret(
        storage::secret_entry_name("conn_1", storage::SecretKind::SshSecret), "old-password"));

    struct Case {
        const char* name;
        SshAuthMethod method;
        bool ask;
        const char* typed;
        const char* sent;
    };
    for (const auto& c : {
             Case{"same method", SshAuthMethod::Password, false, "", "old-password"},
             Case{"to a private key", SshAuthMethod::PrivateKey, false, "", "<none>"},
             Case{"to the agent", SshAuthMethod::Agent, false, "", "<none>"},
             Case{"asked each time", SshAuthMethod::Password, true, "", "<none>"},
             Case{"typed passphrase", SshAuthMethod::PrivateKey, false, "phrase", "phrase"},
         }) {
        SCOPED_TRACE(c.name);
        auto in = RecordingTunnel::inputs(pg);
        in.ssh_auth_method = c.method;
        in.ssh_key = key.string();
        in.ssh_ask_secret = c.ask;
        in.ssh_secret = c.typed;
        in.password.clear();
        ASSERT_TRUE(tunnel.manager->store_secret("conn_1", pg.password));
        auto built = validate_and_build(in, stored->config);
        ASSERT_TRUE(built.has_value()) << built.error();
        tunnel.seen.clear();
        auto result = test_in_background(*tunnel.manager, *built, in, stored->config);
        EXPECT_TRUE(result.has_value()) << result.error().display();
        EXPECT_EQ(tunnel.seen, std::vector<std::string>{c.sent});
    }
}

// A test through a tunnel whose SSH host key is not yet known stops at the trust prompt; "Trust and
// Connect" writes the key and tests again, which then passes the host-key check.
TEST_F(ConnectionModalTest, UnknownSshHostAsksToTrustThenTestsAgain) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    VELMO_REQUIRE_SERVER(ssh, test_servers::ssh());
    known_hosts = folder / "profile" / ".ssh" / "known_hosts";
    auto view = modal(std::nullopt, DbKind::Postgres);
    view->set_page(1);
    type(view->url_input(), QString::fromStdString("postgresql://" + pg.user + "@" + pg.host + ":" +
                                                   std::to_string(pg.port) + "/" + pg.database));
    QTest::mouseClick(view->findChild<QPushButton*>("url-apply"), Qt::LeftButton);
    type(view->input("password"), QString::fromStdString(pg.password));
    through_tunnel(*view, ssh);

    QTest::mouseClick(view->test_button(), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([&] { return !view->busy(); }, 15000));
    ASSERT_TRUE(view->pending_host_key()) << view->test_label()->text().toStdString();
    EXPECT_TRUE(view->trust_prompt()->isVisible());
    EXPECT_FALSE(view->test_label()->isVisible()) << "the prompt is the only status shown";
    EXPECT_EQ(view->findChild<QLabel*>("trust-title")->text(),
              QString::fromStdString("Cannot verify identity of SSH host " + ssh.host + ":" +
                                     std::to_string(ssh.port)));
    EXPECT_TRUE(view->findChild<QLabel*>("trust-fingerprint")->text().startsWith("SHA256:"));

    QTest::mouseClick(view->findChild<QPushButton*>("trust-host"), Qt::LeftButton);
    EXPECT_FALSE(view->trust_prompt()->isVisible());
    ASSERT_TRUE(test::process_events_until(
        [&] { return !view->busy() && !view->test_label()->text().isEmpty(); }, 20000));
    EXPECT_TRUE(view->test_label()->text().startsWith("Connected"))
        << view->test_label()->text().toStdString();
    EXPECT_FALSE(view->pending_host_key());
    std::ifstream written(known_hosts);
    std::string line;
    std::getline(written, line);
    EXPECT_TRUE(line.starts_with("[" + ssh.host + "]:" + std::to_string(ssh.port) + " ")) << line;
}

// A failed write of the key is the test's failure; a validation message outranks a failed test.
TEST_F(ConnectionModalTest, TrustFailureAndMessagesShareOneStatusBox) {
    VELMO_REQUIRE_SERVER(pg, test_servers::postgres());
    VELMO_REQUIRE_SERVER(ssh, test_servers::ssh());
    // known_hosts under a regular file: the folder cannot be made.
    std::ofstream(folder / "blocker") << "x";
    known_hosts = folder / "blocker" / ".ssh" / "known_hosts";
    auto view = modal(std::nullopt, DbKind::Postgres);
    type(view->input("host"), QString::fromStdString(pg.host));
    type(view->input("port"), QString::number(pg.port));
    type(view->input("user"), QString::fromStdString(pg.user));
    type(view->input("password"), QString::fromStdString(pg.password));
    type(view->input("database"), QString::fromStdString(pg.database));
    through_tunnel(*view, ssh);
    QTest::mouseClick(view->test_button(), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([&] { return !view->busy(); }, 15000));
    ASSERT_TRUE(view->pending_host_key());
    QTest::mouseClick(view->findChild<QPushButton*>("trust-host"), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([&] { return !view->busy(); }, 15000));
    EXPECT_FALSE(view->trust_prompt()->isVisible());
    EXPECT_TRUE(view->test_label()->isVisible());
    EXPECT_EQ(view->test_label()->text(), "Connection Failed");
    EXPECT_TRUE(view->error_label()->isVisible());
    EXPECT_TRUE(view->error_label()->text().contains("Not a directory"))
        << view->error_label()->text().toStdString();

    type(view->input("port"), "not-a-port");
    QTest::mouseClick(view->test_button(), Qt::LeftButton);
    EXPECT_TRUE(view->error_label()->isVisible());
    EXPECT_FALSE(view->test_label()->isVisible())
        << "the dialog's message outranks the failed test";
}

}  // namespace
}  // namespace velmo::ui::connection_modal

namespace velmo::ui::connection_modal {
namespace {

TEST_F(ConnectionModalTest, TheKindMenuListsTheTwelveKindsInOrderAndMarksTheChosenOne) {
    auto view = modal(std::nullopt, std::nullopt);
    QComboBox* kinds = view->kind_select();
    const std::vector<int> order = {2, 0, 1, 7, 3, 11, 9, 10, 4, 6, 5, 8};
    ASSERT_EQ(kinds->count(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(kinds->itemData(i).toInt(), order[static_cast<std::size_t>(i)]) << i;
        EXPECT_FALSE(kinds->itemIcon(i).isNull()) << "each row has the engine's tile";
    }
    EXPECT_EQ(kinds->itemText(6), "TiDB");
    EXPECT_EQ(kinds->itemText(8), "ClickHouse");
    kinds->setCurrentIndex(kinds->findData(static_cast<int>(DbKind::SqlServer)));
    EXPECT_EQ(view->kind(), DbKind::SqlServer);
    const QColor primary = kit::Theme::global().color("primary.background");
    for (int i = 0; i < 12; ++i) {
        const bool chosen = i == 3;
        EXPECT_EQ(kinds->itemData(i, Qt::FontRole).value<QFont>().weight() == QFont::DemiBold,
                  chosen)
            << i;
        EXPECT_EQ(kinds->itemData(i, Qt::ForegroundRole).value<QColor>() == primary, chosen) << i;
    }
    // No check marks: the rows are drawn by a plain item delegate.
    EXPECT_EQ(QString(kinds->itemDelegate()->metaObject()->className()), "QStyledItemDelegate");
    // Choosing the kind already held changes nothing.
    const QString port = view->input("port")->text();
    kinds->setCurrentIndex(kinds->findData(static_cast<int>(DbKind::SqlServer)));
    EXPECT_EQ(view->input("port")->text(), port);
}

}  // namespace

}  // namespace velmo::ui::connection_modal
