/*
 * Tests the dialog that asks for a connection's secret and the handler that keeps the typed secret
 * in the connection manager. The window tests open the dialog over the fixture's window with a
 * callback that records what is handed over, then drive it by mouse, keys or direct calls. The
 * manager test needs no window: it submits through keep_session_secret and looks the secret up
 * again from inside the retry. Its credential store lives in memory, so the test can count what
 * was written there.
 */
#include "ui/connect_flow/secret_prompt.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "platform/credential_store.h"
#include "storage/connection_manager.h"
#include "storage/temp_folder.h"
#include "support/qt_application.h"
#include "ui/danger_dialog/dialog_fixture.h"
#include "ui/kit/button.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::connect_flow {
namespace {

using storage::DbKind;
using storage::SecretKind;
using storage::StorageError;

TEST(SecretFieldLabel, OneLabelPerSecret) {
    // The labels are compared as English text, so the locale is fixed first; otherwise the result
    // would depend on whichever locale is in force.
    lib::i18n::set_locale("en");
    EXPECT_EQ(secret_field_label(SecretKind::DatabasePassword),
              QStringLiteral("Database password"));
    EXPECT_EQ(secret_field_label(SecretKind::SshSecret),
              QStringLiteral("SSH password or key passphrase"));
    EXPECT_EQ(secret_field_label(SecretKind::SentinelPassword),
              QStringLiteral("Sentinel password"));
}

class SecretPromptWindow : public danger_dialog::testing::DialogWindow {
  protected:
    // The result is a QPointer because a closed dialog may be deleted while the test still holds
    // it; the pointer then turns null instead of dangling. The callback captures the fixture, so
    // the dialog must not submit after the fixture is gone. Secrets are appended, not replaced, so
    // a double submit shows up as a second element.
    QPointer<kit::Dialog> open(SecretKind kind = SecretKind::SshSecret) {
        SecretPromptRequest request;
        request.name = QStringLiteral("prod");
        request.subtitle = QStringLiteral("app@db.example:5432 · sales");
        request.secret = kind;
        request.kind = DbKind::Postgres;
        request.on_submit = [this](std::string secret, QWidget* window) {
            submitted.push_back(std::move(secret));
            seen = window;
        };
        return open_secret_prompt(&window, std::move(request));
    }
    static QLineEdit* input_of(kit::Dialog& dialog) {
        return dialog.findChild<QLineEdit*>(QStringLiteral("secret-input"));
    }
    std::vector<std::string> submitted;
    QWidget* seen = nullptr;
};

TEST_F(SecretPromptWindow, NamesTheConnectionAndTheSecretWithAMaskedFocusedInput) {
    auto dialog = open(SecretKind::SshSecret);
    auto* title = dialog->findChild<QLabel*>(QStringLiteral("secret-title"));
    auto* subtitle = dialog->findChild<QLabel*>(QStringLiteral("secret-subtitle"));
    auto* field = dialog->findChild<QLabel*>(QStringLiteral("secret-field-label"));
    // findChild gives null for a name that does not exist, so the pointers are asserted before the
    // lines below dereference them.
    ASSERT_TRUE(title && subtitle && field);
    EXPECT_EQ(title->text(), QStringLiteral("Connect to prod"));
    EXPECT_EQ(subtitle->text(), QStringLiteral("app@db.example:5432 · sales"));
    EXPECT_EQ(field->text(), QStringLiteral("SSH password or key passphrase"));
    // The store it is kept out of is this desktop's, not another platform's.
    auto* hint = dialog->findChild<QLabel*>(QStringLiteral("secret-memory-hint"));
    ASSERT_TRUE(hint);
    EXPECT_EQ(
        hint->text(),
        QStringLiteral("Kept in memory for this session only, never saved to the desktop keyring"));
    auto* input = input_of(*dialog);
    EXPECT_EQ(input->echoMode(), QLineEdit::Password);
    // This asks for the focus child within the dialog, which does not depend on the dialog's
    // window being the active one.
    EXPECT_EQ(dialog->focusWidget(), input);
    auto* ok = dialog->findChild<kit::Button*>(QStringLiteral("secret-ok"));
    auto* cancel = dialog->findChild<kit::Button*>(QStringLiteral("secret-cancel"));
    ASSERT_TRUE(ok && cancel);
    EXPECT_EQ(ok->text(), QStringLiteral("Connect"));
    EXPECT_EQ(ok->button_style(), kit::ButtonStyle::Primary);
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(cancel->button_style(), kit::ButtonStyle::Ghost);
    dialog->cancel();
}

TEST_F(SecretPromptWindow, EveryWayOfSubmittingHandsOverTheTextUnchanged) {
    using Submit = void (*)(kit::Dialog&, QLineEdit&);
    // The lambdas capture nothing, so they convert to the plain function pointer type. Return and
    // keypad Enter are different key codes in Qt, which is why both are tried.
    const std::vector<std::pair<const char*, Submit>> ways{
        {"Connect button",
         [](kit::Dialog& d, QLineEdit&) {
             QTest::mouseClick(d.findChild<kit::Button*>(QStringLiteral("secret-ok")),
                               Qt::LeftButton);
         }},
        {"Enter", [](kit::Dialog&, QLineEdit& in) { QTest::keyClick(&in, Qt::Key_Return); }},
        {"Ctrl+Enter",
         [](kit::Dialog&, QLineEdit& in) {
             QTest::keyClick(&in, Qt::Key_Return, Qt::ControlModifier);
         }},
        {"keypad Enter",
         [](kit::Dialog&, QLineEdit& in) {
             QTest::keyClick(&in, Qt::Key_Enter, Qt::KeypadModifier);
         }},
    };
    for (const auto& [name, submit] : ways) {
        SCOPED_TRACE(name);
        // Emptied for each way, so comparing with a one-element vector also proves that this way
        // submitted exactly once.
        submitted.clear();
        auto dialog = open();
        auto* input = input_of(*dialog);
        // The spaces at both ends would expose trimming: a trimmed "pa ss" would not equal the
        // expected text.
        QTest::keyClicks(input, QStringLiteral(" pa ss "));
        submit(*dialog, *input);
        EXPECT_EQ(submitted, std::vector<std::string>{" pa ss "});
        EXPECT_EQ(seen, &window);
        EXPECT_TRUE(gone(dialog));
    }
}

TEST_F(SecretPromptWindow, AnEmptyTextIsSubmittedAndCancelSubmitsNothing) {
    auto empty = open();
    empty->confirm();
    // One empty string is not the same as an empty vector: confirming without typing still counts
    // as a submit.
    EXPECT_EQ(submitted, std::vector<std::string>{""});
    EXPECT_TRUE(gone(empty));

    auto cancelled = open();
    QTest::keyClicks(input_of(*cancelled), QStringLiteral("secret"));
    QTest::mouseClick(cancelled->findChild<kit::Button*>(QStringLiteral("secret-cancel")),
                      Qt::LeftButton);
    EXPECT_TRUE(gone(cancelled));
    // The one element is left from the first dialog; had the cancelled text been handed over, the
    // size would be 2.
    EXPECT_EQ(submitted.size(), 1u);
}

class SecretManager : public ::testing::Test {
  protected:
    // Member initialisers run before this body, so the folder and the store already exist here.
    // The manager is declared after both and is therefore released first, while the folder it
    // keeps its file in is still there.
    SecretManager() {
        storage::ConnectionManagerServices services;
        services.credentials = store;
        manager = std::make_shared<storage::ConnectionManager>(folder / "connections.json",
                                                               std::move(services));
    }
    static storage::StoredConnectionConfig record(DbKind kind, bool ask_password, bool ssh_asked) {
        storage::StoredConnectionConfig r;
        r.id = "c1";
        r.name = "c1";
        r.kind = kind;
        r.host = "db.example";
        r.port = 5432;
        // With this set and no secret in hand, a password lookup ends in NeedSecret, which the
        // last check of the test below depends on.
        r.ask_password = ask_password;
        if (ssh_asked) {
            storage::SshConfig ssh;
            ssh.host = "bastion";
            ssh.user = "me";
            ssh.ask_secret = true;
            r.ssh = ssh;
        }
        return r;
    }
    storage::testing::TempFolder folder;
    std::shared_ptr<platform::InMemoryCredentialStore> store =
        std::make_shared<platform::InMemoryCredentialStore>();
    std::shared_ptr<storage::ConnectionManager> manager;
};

TEST_F(SecretManager, ASubmittedSecretIsKeptForThisRunOnlyAndTheConnectionRetried) {
    const auto r = record(DbKind::Postgres, true, false);
    int retries = 0;
    // The returned callable keeps the secret under this id and kind before it runs the retry. The
    // retry captures the test's locals by reference, so the callable must not outlive them.
    auto submit = keep_session_secret(manager, r.id, SecretKind::DatabasePassword, [&](QWidget*) {
        ++retries;
        // The retry finds the secret in hand.
        const auto held = manager->secret(r, SecretKind::DatabasePassword);
        // A failed ASSERT inside the lambda leaves only the lambda, not the test, so the checks
        // after the submit still run.
        ASSERT_TRUE(held);
        // The lookup has two layers: it can fail with an error, or succeed with an optional that
        // is empty. Comparing the inner optional proves that a secret is really present.
        EXPECT_EQ(*held, std::optional<std::string>("hunter 2"));
    });
    submit("hunter 2", nullptr);
    // No events are pumped between the submit and this check, so the retry has to run within the
    // submit call itself.
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(store->size(), 0u);  // never the credential store
    // A refused sign-in makes the manager forget it; the next attempt asks for it again.
    manager->forget_session_secret(r.id, SecretKind::DatabasePassword);
    const auto asked = manager->secret(r, SecretKind::DatabasePassword);
    ASSERT_FALSE(asked);
    EXPECT_TRUE(asked.error().is<StorageError::NeedSecret>());
}

}  // namespace
}  // namespace velmo::ui::connect_flow
