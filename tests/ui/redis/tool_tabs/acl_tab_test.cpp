// The ACL users tab on the test servers: the user list with the signed-in user, editing and saving
// a user through the masked confirmation, the checks in front of a save, deleting, creating a user
// (refused when the name exists on the server though the list did not show it), and a cluster,
// whose every node receives each change.

#include "ui/redis/acl/acl_tab.h"

#include <unistd.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTest>

#include "lib/i18n.h"
#include "ui/kit/background_task.h"
#include "ui/kit/button.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"
#include "ui/kit/windows.h"
#include "ui/redis/server/redis_ui_fixture.h"
#include "ui/statement_dialog/statement_preview.h"

namespace velmo::ui::redis::testing {
namespace {

using acl::AclTab;
using acl::PassMode;

class AclOnServer : public RedisUi {
  protected:
    void SetUp() override {
        window.resize(1100, 750);
        window.show();
        user = "velmo-acl-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override {
        for (auto* dialog : kit::open_dialogs(&window)) dialog->cancel();
        delete tab.data();
        for (const auto& d : cleanup) {
            (void)d->acl_delete_user(user);
            for (const auto& name : cleanup_names) (void)d->acl_delete_user(name);
        }
    }
    AclTab* open(std::shared_ptr<db::redis::KvDriver> d, bool read_only = false) {
        tabs::TabArgs args;
        args.driver = std::move(d);
        args.read_only = read_only;
        args.window = &window;
        tab = new AclTab(args, &window);
        tab->resize(1000, 700);
        tab->show();
        return tab;
    }
    bool listed(const std::string& name) {
        return wait_for([&] {
            const auto& users = tab->users();
            return std::any_of(users.begin(), users.end(),
                               [&](const auto& u) { return u.user == name; });
        });
    }
    bool loaded(const std::string& name) {
        return wait_for(
            [&] { return tab->selected_user() == name && tab->loaded_user().has_value(); });
    }
    struct Limited {
        std::shared_ptr<db::redis::KvDriver> admin;  // who made the user
        std::shared_ptr<db::redis::KvDriver> user;   // signed in as the test's user
    };
    // The test's user made with only `rules` and signed in as the stored record `id`; empty
    // drivers where a step failed.
    Limited limited_account(const test_servers::RedisServer& s, std::vector<std::string> rules,
                            const std::string& id) {
        auto admin_record = standalone_record(s, "kv-admin");
        Limited out{driver_of(admin_record), nullptr};
        if (!out.admin) return out;
        cleanup.push_back(out.admin);
        rules.insert(rules.begin(), {"on", ">pw-" + user});
        if (!out.admin->acl_set_user(user, true, rules)) return out;
        auto r = standalone_record(s, id);
        r.user = user;
        store_password(r, "pw-" + user);
        save({admin_record, r});
        out.user = driver_of(r);
        return out;
    }
    kit::Dialog* dialog() {
        kit::Dialog* found = nullptr;
        wait_for([&] { return (found = top_dialog<kit::Dialog>(&window)) != nullptr; });
        return found;
    }

    QWidget window;
    QPointer<AclTab> tab;
    std::string user;
    std::vector<std::shared_ptr<db::redis::KvDriver>> cleanup;
    std::vector<std::string> cleanup_names;
};

TEST_F(AclOnServer, ListEditSaveAndDeleteOnOneServer) {
    VELMO_REQUIRE_SERVER(s, test_servers::redis());
    auto r = standalone_record(s, "kv");
    save({r});
    auto driver = driver_of(r);
    cleanup.push_back(driver);
    ASSERT_TRUE(driver->acl_set_user(user, true, {"on", ">old", "~a:*", "-@all"}));
    open(driver);
    ASSERT_TRUE(listed(user));
    EXPECT_EQ(tab->current_user(), "default");
    // Each row shows whether its user is on and which one is signed in.
    ASSERT_TRUE(driver->acl_set_user(user + "-off", true, {"off"}));
    cleanup_names.push_back(user + "-off");
    tab->load_users();
    ASSERT_TRUE(listed(user + "-off"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const struct {
        std::string name;
        const char* dot;
        bool current;
    } rows[] = {{"default", "success.background", true},
                {user, "success.background", false},
                {user + "-off", "muted.foreground", false}};
    for (const auto& want : rows) {
        const auto& users = tab->users();
        const auto at = std::find_if(users.begin(), users.end(),
                                     [&](const auto& u) { return u.user == want.name; });
        ASSERT_NE(at, users.end()) << want.name;
        auto* row = tab->findChild<QPushButton*>(
            QStringLiteral("acl-user-%1").arg(std::distance(users.begin(), at)));
        ASSERT_TRUE(row) << want.name;
        EXPECT_EQ(row->findChild<QLabel*>("acl-user-name")->text().toStdString(), want.name);
        EXPECT_TRUE(row->findChild<QLabel*>("acl-user-dot")
                        ->styleSheet()
                        .contains(kit::theme_css(want.dot)))
            << want.name;
        auto* badge = row->findChild<QLabel*>("acl-user-current");
        EXPECT_EQ(badge != nullptr, want.current) << want.name;
        EXPECT_EQ(badge ? badge->text() : QString(), want.current ? "Current" : "");
    }
    EXPECT_TRUE(tab->node_choice().nodes.size() <= 1);
    EXPECT_FALSE(tab->findChild<QWidget*>("acl-node-bar")->isVisibleTo(tab));
    // The list's header buttons show their whole labels.
    for (const char* id : {"acl-new", "acl-refresh"}) {
        auto* button = tab->findChild<QPushButton*>(id);
        EXPECT_GE(button->width(), button->sizeHint().width()) << id;
    }
    ASSERT_TRUE(wait_for([&] { return tab->selected_user().has_value(); }))
        << "the first user is selected";

    tab->load_user(user);
    ASSERT_TRUE(loaded(user));
    EXPECT_TRUE(tab->enabled());
    EXPECT_EQ(tab->commands_input()->toPlainText(), "") << "-@all shows as an empty input";
    // The titled cards carry their icons; the commands input grows from two rows to six.
    for (const auto& [card, icon] : {std::pair{"acl-card-status", "icons/users.svg"},
                                     std::pair{"acl-card-password", "icons/key-round.svg"}}) {
        auto* shown = tab->findChild<QWidget*>(card)->findChild<kit::IconLabel*>();
        ASSERT_TRUE(shown) << card;
        EXPECT_EQ(shown->path(), icon);
    }
    auto* commands = tab->commands_input();
    const auto height_for = [&](const char* text) {
        commands->setPlainText(text);
        return commands->maximumHeight();
    };
    const int two = height_for("");
    EXPECT_EQ(height_for("+get"), two);
    const int four = height_for("a\nb\nc\nd");
    const int six = height_for("a\nb\nc\nd\ne\nf");
    EXPECT_LT(two, four);
    EXPECT_LT(four, six);
    EXPECT_EQ(height_for("1\n2\n3\n4\n5\n6\n7\n8"), six);
    EXPECT_EQ(height_for(""), two);
    EXPECT_EQ(tab->keys_input()->text(), "~a:*");
    EXPECT_EQ(tab->findChild<QLabel*>("acl-password-state")->text(),
              "Current: 1 passwords configured");

    // The checks in front of a save.
    tab->set_password_mode(PassMode::Add);
    tab->new_password_input()->setText("one");
    tab->confirm_password_input()->setText("two");
    tab->confirm_save();
    EXPECT_EQ(tab->user_message(), "The two passwords don't match");
    tab->new_password_input()->clear();
    tab->confirm_password_input()->clear();
    tab->confirm_save();
    EXPECT_EQ(tab->user_message(), "New password cannot be empty");
    EXPECT_TRUE(kit::open_dialogs(&window).isEmpty());

    // A save shows what it sends, the password masked, and sends exactly that.
    tab->set_password_mode(PassMode::Replace);
    tab->new_password_input()->setText("n3w pass");
    tab->confirm_password_input()->setText("n3w pass");
    tab->commands_input()->setPlainText("+@read\n+set");
    tab->keys_input()->setText("~b:*  %R~c:*");
    tab->confirm_save();
    auto* save = dialog();
    ASSERT_TRUE(save);
    EXPECT_EQ(save->title(), QString::fromStdString("Save permissions for user " + user + "?"));
    auto* preview = save->findChild<statement_dialog::StatementPreview*>("acl-preview");
    ASSERT_TRUE(preview);
    EXPECT_EQ(
        preview->statements(),
        QStringList{QString::fromStdString(
            "ACL SETUSER " + user +
            " on nocommands +@read +set resetkeys ~b:* %R~c:* resetchannels resetpass >******")});
    EXPECT_TRUE(preview->copy_button()) << "the command can be copied as it will be sent";
    EXPECT_EQ(save->description(),
              "The following commands will run (passwords are shown as ******):");
    EXPECT_FALSE(save->findChild<QLabel*>("statement-notice")) << "no lockout warning";
    EXPECT_EQ(save->confirm_button()->button_style(), kit::ButtonStyle::Primary);
    save->confirm();
    // While the save runs its button says so and cannot start another.
    ASSERT_TRUE(tab->saving());
    auto* save_button = tab->findChild<kit::Button*>("acl-save");
    EXPECT_EQ(save_button->text(), "Saving…");
    EXPECT_FALSE(save_button->isEnabled());
    EXPECT_TRUE(tab->findChild<kit::Button*>("acl-delete")->isEnabled());
    // The list is read again and the saved user selected and read back.
    ASSERT_TRUE(wait_for([&] { return !tab->saving(); }));
    EXPECT_EQ(tab->password_mode(), PassMode::Keep);
    ASSERT_TRUE(loaded(user));
    const auto stored = driver->acl_get_user(user);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->passwords, 1u);
    EXPECT_EQ((*stored)->keys, "~b:* %R~c:*");
    EXPECT_EQ(tab->selected_user(), user);

    // Delete asks in the danger dialog; the first user is selected afterwards.
    tab->confirm_delete();
    auto* remove = dialog();
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->title(), QString::fromStdString("Delete user " + user + "?"));
    remove->confirm();
    ASSERT_TRUE(wait_for([&] {
        auto gone = driver->acl_get_user(user);
        return gone && !*gone;
    }));
    ASSERT_TRUE(wait_for([&] {
        const auto& users = tab->users();
        return std::none_of(users.begin(), users.end(),
                            [&](const auto& u) { return u.user == user; });
    }));
}

TEST_F(AclOnServer, TheSignedInUserIsWarnedAndDefaultCannotBeDeleted) {
    VELMO_REQUIRE_SERVER(s, test_servers::redis());
    auto r = standalone_record(s, "kv");
    save({r});
    open(driver_of(r));
    ASSERT_TRUE(listed("default"));
    tab->load_user("default");
    ASSERT_TRUE(wait_for([&] { return tab->selected_user() == "default" && tab->loaded_user(); }));
    EXPECT_FALSE(tab->findChild<kit::Button*>("acl-delete")->isEnabled());
    tab->confirm_delete();
    EXPECT_TRUE(kit::open_dialogs(&window).isEmpty());
    tab->set_enabled(false);
    tab->confirm_save();
    auto* save = dialog();
    ASSERT_TRUE(save);
    auto* warning = save->findChild<QLabel*>("statement-notice");
    ASSERT_TRUE(warning);
    EXPECT_TRUE(warning->text().startsWith("This will disable the currently signed-in user"));
    EXPECT_EQ(save->confirm_button()->button_style(), kit::ButtonStyle::Danger);
    save->cancel();  // nothing is sent
}

TEST_F(AclOnServer, ANewUserIsCreatedOffAndANameTakenMeanwhileIsRefused) {
    VELMO_REQUIRE_SERVER(s, test_servers::redis());
    auto r = standalone_record(s, "kv");
    save({r});
    auto driver = driver_of(r);
    cleanup.push_back(driver);
    open(driver);
    ASSERT_TRUE(listed("default"));

    // Made by someone else after the tab listed its users: "reset" would wipe it.
    ASSERT_TRUE(driver->acl_set_user(user, true, {"on", ">keep", "+@all", "~*"}));
    tab->new_user();
    auto* create = dialog();
    ASSERT_TRUE(create);
    EXPECT_EQ(create->title(), "New ACL User");
    auto* name = create->findChild<QLineEdit*>("acl-new-user-name");
    ASSERT_TRUE(name);
    // Typing starts in the name, not on a button of the dialog.
    EXPECT_EQ(create->focusWidget(), name);
    name->setText(QString::fromStdString("  " + user + " "));
    create->confirm();
    ASSERT_TRUE(wait_for([&] {
        return has_toast(create, QString::fromStdString("User " + user + " already exists"));
    }));
    EXPECT_FALSE(create->is_closing());
    const auto kept = driver->acl_get_user(user);
    ASSERT_TRUE(kept && *kept);
    EXPECT_EQ((*kept)->passwords, 1u) << "the existing user was not reset";

    // A free name is created disabled and selected.
    ASSERT_TRUE(driver->acl_delete_user(user));
    create->confirm_button()->setEnabled(true);
    QPointer<kit::Dialog> closing(create);
    create->confirm();
    ASSERT_TRUE(wait_for([&] { return closing.isNull() || closing->is_closing(); }));
    ASSERT_TRUE(listed(user));
    ASSERT_TRUE(loaded(user));
    EXPECT_FALSE(tab->enabled());
    const auto made = driver->acl_get_user(user);
    ASSERT_TRUE(made && *made);
    EXPECT_EQ((*made)->passwords, 0u);
    EXPECT_NE(std::find((*made)->flags.begin(), (*made)->flags.end(), "off"), (*made)->flags.end());
}

// An account that may list and set users but not read one cannot tell whether a name is free:
// the creation, whose "reset" would wipe a same-named user made meanwhile, is refused.
TEST_F(AclOnServer, ANameThatCannotBeLookedUpIsNotCreated) {
    VELMO_REQUIRE_SERVER(s, test_servers::redis());
    const std::string other = user + "-other";
    cleanup_names.push_back(other);
    const auto [admin, limited] = limited_account(
        s, {"~*", "+@all", "-acl", "+acl|list", "+acl|setuser", "+acl|whoami"}, "kv-no-getuser");
    ASSERT_TRUE(admin && limited);
    open(limited);
    ASSERT_TRUE(listed(user));

    ASSERT_TRUE(admin->acl_set_user(other, true, {"on", ">keep", "+@all", "~*"}));
    tab->new_user();
    auto* create = dialog();
    ASSERT_TRUE(create);
    create->findChild<QLineEdit*>("acl-new-user-name")->setText(QString::fromStdString(other));
    QPointer<kit::Dialog> box(create);
    const auto refused = [&] {
        if (!box) return false;
        const QStringList shown = toasts(box);
        return std::any_of(shown.begin(), shown.end(), [](const QString& text) {
            return text.startsWith("Failed to save: ") && text.contains("NOPERM");
        });
    };
    create->confirm();
    ASSERT_TRUE(wait_for([&] { return !box || box->is_closing() || refused(); }));
    ASSERT_TRUE(refused());
    EXPECT_FALSE(box->is_closing());
    EXPECT_TRUE(box->confirm_button()->isEnabled());
    const auto kept = admin->acl_get_user(other);
    ASSERT_TRUE(kept && *kept);
    EXPECT_EQ((*kept)->passwords, 1u) << "the existing user was not reset";
    EXPECT_NE(std::find((*kept)->flags.begin(), (*kept)->flags.end(), "on"), (*kept)->flags.end());
}

// A tab closed while its dialog is open: a refused name still warns, an accepted one closes the
// dialog, also while the name is being looked up on the server, and nothing is sent.
TEST_F(AclOnServer, ClosingTheTabUnderItsNewUserDialogClosesItWithoutSending) {
    VELMO_REQUIRE_SERVER(s, test_servers::redis());
    auto r = standalone_record(s, "kv");
    save({r});
    auto driver = driver_of(r);
    cleanup.push_back(driver);
    for (const bool during_lookup : {false, true}) {
        SCOPED_TRACE(during_lookup ? "closed during the lookup" : "closed before Create");
        open(driver);
        ASSERT_TRUE(listed("default"));
        tab->new_user();
        auto* create = dialog();
        ASSERT_TRUE(create);
        QPointer<kit::Dialog> closing(create);
        auto* name = create->findChild<QLineEdit*>("acl-new-user-name");
        if (!during_lookup) {
            delete tab.data();
            name->setText("default");
            create->confirm();
            EXPECT_TRUE(has_toast(create, "User default already exists"));
            EXPECT_FALSE(create->is_closing());
        }
        name->setText(QString::fromStdString(user));
        create->confirm();
        delete tab.data();  // the lookup's answer comes after this
        ASSERT_TRUE(wait_for([&] { return closing.isNull() || closing->is_closing(); }));
        kit::wait_for_background_jobs();
        const auto made = driver->acl_get_user(user);
        ASSERT_TRUE(made);
        EXPECT_FALSE(made->has_value()) << "nothing was sent";
    }
}

// The tab's fixed texts and what it draws from its state follow a change of the interface
// language, and come back when the language does.
TEST_F(AclOnServer, TheTabFollowsTheInterfaceLanguage) {
    VELMO_REQUIRE_SERVER(s, test_servers::redis());
    auto r = standalone_record(s, "kv");
    save({r});
    auto driver = driver_of(r);
    open(driver);
    ASSERT_TRUE(listed("default"));
    ASSERT_TRUE(loaded("default"));
    const std::vector<std::pair<const char*, std::string>> buttons = {
        {"acl-new", "redis.acl_tab.new_user"},
        {"acl-delete", "redis.acl_tab.delete_user_ellipsis"},
        {"acl-save", "redis.acl_tab.save_acl_user_button"},
        {"acl-enabled", "redis.acl_tab.enabled_toggle"},
    };
    for (const char* locale : {"zh-CN", "en"}) {
        lib::i18n::set_locale(locale);
        kit::announce_language_change();
        for (const auto& [id, key] : buttons) {
            EXPECT_EQ(tab->findChild<QAbstractButton*>(id)->text().toStdString(),
                      lib::i18n::try_translate_in(locale, key).value_or(""))
                << locale << " " << id;
        }
        EXPECT_EQ(tab->findChild<QLineEdit*>("acl-new-password")->placeholderText().toStdString(),
                  lib::i18n::try_translate_in(locale, "redis.acl_tab.new_password_placeholder")
                      .value_or(""));
    }
}

TEST_F(AclOnServer, ReadOnlyDisablesEveryChange) {
    VELMO_REQUIRE_SERVER(s, test_servers::redis());
    auto r = standalone_record(s, "kv");
    save({r});
    open(driver_of(r), true);
    ASSERT_TRUE(listed("default"));
    EXPECT_FALSE(tab->findChild<kit::Button*>("acl-new")->isEnabled());
    tab->new_user();
    EXPECT_TRUE(kit::open_dialogs(&window).isEmpty());
    ASSERT_TRUE(wait_for([&] { return tab->loaded_user().has_value(); }));
    EXPECT_FALSE(tab->findChild<kit::Button*>("acl-save")->isEnabled());
    EXPECT_FALSE(tab->findChild<QCheckBox*>("acl-enabled")->isEnabled());
    tab->confirm_save();
    EXPECT_TRUE(kit::open_dialogs(&window).isEmpty());
}

// The user rows take the theme's colours again when the theme changes: in the dark theme a row
// drawn in the light one would be dark text on a dark list.
TEST_F(AclOnServer, UserRowsFollowTheTheme) {
    VELMO_REQUIRE_SERVER(s, test_servers::redis());
    auto r = standalone_record(s, "kv");
    save({r});
    open(driver_of(r));
    ASSERT_TRUE(listed("default"));
    const auto row_style = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return tab->findChild<QPushButton*>("acl-user-0")->styleSheet();
    };
    const auto light = kit::theme_css("foreground");
    EXPECT_TRUE(row_style().contains(light));
    kit::Theme::global().set_dark(true);
    const auto dark = kit::theme_css("foreground");
    ASSERT_NE(dark, light);
    EXPECT_TRUE(row_style().contains(dark)) << row_style().toStdString();
    kit::Theme::global().set_dark(false);
    EXPECT_TRUE(row_style().contains(light));
}

// The users pane's right border runs beside the whole list; a row neither chosen nor under the
// pointer has no fill of its own; the editor's message is in the small text size.
TEST_F(AclOnServer, TheUsersPaneIsDrawnWithItsBorderAndPlainRows) {
    VELMO_REQUIRE_SERVER(s, test_servers::redis());
    // Buttons have a fill of their own in the program's look.
    qApp->setStyleSheet(QStringLiteral("QPushButton { background: #808080; }"));
    const auto restore = qScopeGuard([] { qApp->setStyleSheet({}); });
    auto r = standalone_record(s, "kv");
    save({r});
    auto driver = driver_of(r);
    cleanup.push_back(driver);
    ASSERT_TRUE(driver->acl_set_user(user, true, {"off"}));
    open(driver);
    ASSERT_TRUE(listed(user));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* pane = tab->findChild<QWidget*>("acl-users-pane");
    ASSERT_TRUE(pane);
    const auto& users = tab->users();
    const auto at =
        std::find_if(users.begin(), users.end(), [&](const auto& u) { return u.user == user; });
    ASSERT_NE(at, users.end());
    ASSERT_NE(tab->selected_user(), user);
    const auto row_name = QStringLiteral("acl-user-%1").arg(std::distance(users.begin(), at));
    QPushButton* row = nullptr;
    // Laid out: the row spans the list.
    ASSERT_TRUE(wait_for([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        row = tab->findChild<QPushButton*>(row_name);
        return row && row->width() == row->parentWidget()->width();
    }));
    const auto image = pane->grab().toImage();
    const auto border = kit::Theme::global().color("border").rgb();
    for (const int y : {2, image.height() / 2, image.height() - 3})
        EXPECT_EQ(image.pixelColor(image.width() - 1, y).rgb(), border) << "at " << y;
    const auto in_row = row->mapTo(pane, QPoint(row->width() - 4, row->height() / 2));
    const auto below_rows = QPoint(pane->width() / 2, pane->height() - 6);
    EXPECT_EQ(image.pixelColor(in_row).rgb(), image.pixelColor(below_rows).rgb());

    auto* message = tab->findChild<QLabel*>("acl-message");
    ASSERT_TRUE(message);
    EXPECT_EQ(QFontInfo(message->font()).pixelSize(),
              QFontInfo(kit::scaled_font(tab->font(), 0.875)).pixelSize());

    // The password mode's menu opens from a small outlined button.
    auto* mode = tab->findChild<kit::Button*>("acl-password-mode");
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->button_style(), kit::ButtonStyle::Outline);
    EXPECT_EQ(mode->size_kind(), kit::ButtonSize::Small);
}

// A user the server refuses ACL LIST sees the failure panel with the server's reason and the hint,
// in place of the list and the editor.
TEST_F(AclOnServer, AnAclListRefusalShowsTheFailurePanel) {
    VELMO_REQUIRE_SERVER(s, test_servers::redis());
    const auto [admin, limited] = limited_account(s, {"~*", "+@all", "-acl"}, "kv-no-acl");
    ASSERT_TRUE(admin && limited);
    open(limited);
    ASSERT_TRUE(wait_for([&] { return std::holds_alternative<acl::Failed>(tab->list_state()); }));
    auto* panel = tab->findChild<QWidget*>("acl-failure");
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisibleTo(tab));
    EXPECT_FALSE(tab->findChild<QWidget*>("acl-users-pane")->isVisibleTo(tab));
    const auto reason = tab->findChild<QLabel*>("acl-failure-text")->text();
    EXPECT_TRUE(reason.contains("NOPERM")) << reason.toStdString();
    QStringList texts;
    for (auto* label : panel->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("Can't read ACL users")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(
        texts.contains("ACL requires Redis 6 or later, or the current user lacks ACL permission."))
        << texts.join(" | ").toStdString();

    // Reading again once allowed: the list replaces the panel.
    ASSERT_TRUE(admin->acl_set_user(user, false, {"+acl"}));
    tab->load_users();
    ASSERT_TRUE(listed(user));
    EXPECT_FALSE(panel->isVisibleTo(tab));
}

TEST_F(AclOnServer, OnAClusterEveryNodeTakesTheChange) {
    VELMO_REQUIRE_SERVER(c, test_servers::redis_cluster());
    auto r = record("cluster", storage::DbKind::Redis);
    r.host = c.host;
    r.port = static_cast<std::uint16_t>(c.ports.front());
    r.redis.mode = storage::RedisMode::Cluster;
    save({r});
    auto driver = driver_of(r);
    ASSERT_TRUE(driver);
    open(driver);
    ASSERT_TRUE(wait_for(
        [&] { return tab->node_choice().nodes.size() >= 2 && tab->node_choice().chosen; }));
    const auto nodes = tab->node_choice().nodes;
    EXPECT_EQ(nodes.size(), c.ports.size() + c.replica_ports.size());
    const auto first_master =
        std::find_if(nodes.begin(), nodes.end(), [](const auto& n) { return n.is_primary; });
    EXPECT_EQ(tab->node_choice().chosen, first_master->address);
    EXPECT_TRUE(tab->findChild<QWidget*>("acl-node-bar")->isVisibleTo(tab));
    // The node bar ends in a line of the theme's border colour.
    QApplication::processEvents();
    const auto bar = tab->findChild<QWidget*>("acl-node-bar")->grab().toImage();
    EXPECT_EQ(bar.pixelColor(bar.width() / 2, bar.height() - 1).rgb(),
              kit::Theme::global().color("border").rgb());
    ASSERT_TRUE(listed("default"));
    for (const auto& node : nodes) {
        auto d = driver->node_driver(node.address);
        ASSERT_TRUE(d);
        cleanup.push_back(*d);
    }

    // On one replica only: the new-user check finds it there and names the node.
    const auto& replica =
        std::find_if(nodes.begin(), nodes.end(), [](const auto& n) { return !n.is_primary; });
    ASSERT_NE(replica, nodes.end());
    auto replica_driver = driver->node_driver(replica->address);
    ASSERT_TRUE((*replica_driver)->acl_set_user(user, true, {"on", "nopass"}));
    tab->new_user();
    auto* create = dialog();
    ASSERT_TRUE(create);
    create->findChild<QLineEdit*>("acl-new-user-name")->setText(QString::fromStdString(user));
    create->confirm();
    ASSERT_TRUE(wait_for([&] {
        return has_toast(create, QString::fromStdString("User " + user + " already exists on " +
                                                        replica->address));
    }));
    ASSERT_TRUE((*replica_driver)->acl_delete_user(user));
    create->confirm();
    ASSERT_TRUE(wait_for(
        [&] { return has_toast(&window, QString("Applied to %1 nodes").arg(nodes.size())); }));
    for (const auto& node : nodes) {
        auto got = (*driver->node_driver(node.address))->acl_get_user(user);
        ASSERT_TRUE(got) << node.address;
        EXPECT_TRUE(got->has_value()) << node.address;
    }

    // Switching nodes reloads the list from the chosen node.
    tab->select_node(replica->address);
    EXPECT_TRUE(tab->users().empty());
    ASSERT_TRUE(listed(user));
}

}  // namespace
}  // namespace velmo::ui::redis::testing
