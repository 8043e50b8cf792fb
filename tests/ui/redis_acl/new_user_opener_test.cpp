// The Redis ACL view's New User opener and password inputs.

#include "ui/redis_acl/new_user_opener.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QWidget>

#include "lib/i18n.h"
#include "support/qt_application.h"
#include "ui/kit/dialog.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::redis_acl {
namespace {

TEST(AclNewUserOpener, ReadOnlyOpensNothingElseOneDialogWithTheListedNames) {
    // The placeholder and the message compared below are English text, so the locale is set before
    // the dialog is built.
    lib::i18n::set_locale("en");
    QWidget window;
    window.show();
    int built = 0;
    NewUserDialogState received;
    // Stands in for the dialog's real content: it counts the calls and keeps the state it is
    // handed, so the test can look at it after the opener returns.
    const auto content = [&](kit::Dialog&, NewUserDialogState state) {
        ++built;
        received = std::move(state);
    };
    // Read-only is settled before any content is built: the result is null and the callback does
    // not run.
    EXPECT_EQ(open_new_user_dialog(&window, &window, true, {"alice"}, content), nullptr);
    EXPECT_EQ(built, 0);

    std::vector<std::string> listed = {"alice", "Bob"};
    auto* dialog = open_new_user_dialog(&window, &window, false, listed, content);
    ASSERT_NE(dialog, nullptr);
    // The callback has already run by the time the opener returns, so the received state can be
    // read straight away.
    EXPECT_EQ(built, 1);
    EXPECT_EQ(received.existing_names, listed);
    ASSERT_TRUE(received.name_input);
    EXPECT_TRUE(received.name_input->text().isEmpty());
    EXPECT_EQ(received.name_input->placeholderText(), "User Name");
    EXPECT_EQ(received.view.data(), &window);
    // Users listed later are not in the snapshot.
    listed.push_back("carol");
    EXPECT_EQ(received.existing_names.size(), 2u);

    EXPECT_EQ(taken_name_message(received.existing_names, "alice"), "User alice already exists");
    // Names are compared with case: "Bob" is listed, yet "bob" is still free.
    EXPECT_FALSE(taken_name_message(received.existing_names, "bob"));
    EXPECT_FALSE(taken_name_message({}, "anyone"));
    // Cancelled while the window it was opened on is still alive.
    dialog->cancel();
}

TEST(AclPasswordInputs, EachCallIsANewInputWithItsPlaceholder) {
    QWidget parent;
    auto* first = placeholder_input("New password", &parent);
    auto* second = placeholder_input("New password", &parent);
    ASSERT_NE(first, second);
    EXPECT_EQ(first->placeholderText(), "New password");
    // Typing into one input must not show up in the other, which a shared or reused widget would
    // allow.
    first->setText("x");
    EXPECT_TRUE(second->text().isEmpty());
    EXPECT_TRUE(placeholder_input("", &parent)->placeholderText().isEmpty());
}

}  // namespace
}  // namespace velmo::ui::redis_acl
