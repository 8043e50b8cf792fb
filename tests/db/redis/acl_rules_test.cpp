// The ACL editor's rule words, the masked command shown before a save, the new-name checks, the
// lockout warnings and the failed-node summary.

#include "db/redis/acl_rules.h"

#include <gtest/gtest.h>

#include "lib/i18n.h"

namespace velmo::db::redis::acl_rules {
namespace {

using Rules = std::vector<std::string>;

class AclRuleTexts : public ::testing::Test {
  protected:
    void SetUp() override { lib::i18n::set_locale("en"); }
};

TEST_F(AclRuleTexts, TheFormBecomesRuleWordsByMode) {
    AclEditDraft draft;
    draft.commands_text = "  +@read\n\t-@all  +get ";
    draft.keys_text = "~cache:*";
    EXPECT_EQ(build_setuser_rules(draft).value(),
              (Rules{"on", "nocommands", "+@read", "-@all", "+get", "resetkeys", "~cache:*",
                     "resetchannels"}));

    struct Case {
        PassMode mode;
        std::string password;
        Rules tail;
    };
    for (const auto& c :
         {Case{PassMode::Keep, "x", {}}, Case{PassMode::Replace, "pw", {"resetpass", ">pw"}},
          Case{PassMode::Add, "   ", {">   "}}, Case{PassMode::NoPass, "x", {"nopass"}},
          Case{PassMode::Clear, "x", {"resetpass"}}}) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        AclEditDraft d;
        d.enabled = false;
        d.password_mode = c.mode;
        d.new_password = c.password;
        Rules expected{"off", "nocommands", "resetkeys", "resetchannels"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(build_setuser_rules(d).value(), expected);
    }
    for (const auto mode : {PassMode::Replace, PassMode::Add}) {
        AclEditDraft d;
        d.password_mode = mode;
        EXPECT_EQ(build_setuser_rules(d).error(), "New password cannot be empty");
    }
}

TEST_F(AclRuleTexts, TokensSplitAtEveryUnicodeSpace) {
    EXPECT_EQ(rule_tokens("a\xC2\xA0"
                          "b\xE3\x80\x80"
                          "c\xE2\x80\xA8 d"),
              (Rules{"a", "b", "c", "d"}));
    EXPECT_TRUE(rule_tokens(" \n\t ").empty());
    // Bytes that are not UTF-8 are never a separator.
    EXPECT_EQ(rule_tokens("\xA0x \xFF"), (Rules{"\xA0x", "\xFF"}));
}

TEST_F(AclRuleTexts, TheShownCommandNeverHoldsAPassword) {
    AclEditDraft draft;
    draft.commands_text = "+@read\n-@dangerous";
    draft.keys_text = "~cache:*";
    draft.password_mode = PassMode::Add;
    draft.new_password = "s3cret with spaces";
    EXPECT_EQ(masked_setuser_text("alice", false, build_setuser_rules(draft).value()),
              "ACL SETUSER alice on nocommands +@read -@dangerous resetkeys ~cache:* resetchannels "
              ">******");
    // Any rule starting with ">" or "<" is masked, whatever input it came from.
    EXPECT_EQ(masked_setuser_text("bob smith", true, {"off", "<old\"pw", ">", "", "#abc"}),
              "ACL SETUSER \"bob smith\" reset off <****** >****** \"\" #abc");
}

TEST_F(AclRuleTexts, NewUserNames) {
    const std::vector<std::string> existing{"default", "alice"};
    EXPECT_EQ(check_new_user_name("", existing), "Enter a user name");
    EXPECT_EQ(check_new_user_name("a b", existing), "User name cannot contain whitespace");
    EXPECT_EQ(check_new_user_name("a\xC2\xA0"
                                  "b",
                                  existing),
              "User name cannot contain whitespace");
    EXPECT_EQ(check_new_user_name("alice", existing), "User alice already exists");
    EXPECT_EQ(check_new_user_name("Alice", existing), std::nullopt);
}

TEST_F(AclRuleTexts, LockoutWarningsFirstMatchWins) {
    AclEditDraft draft;
    draft.enabled = false;
    draft.password_mode = PassMode::Clear;
    EXPECT_EQ(
        lockout_warning(draft),
        "This will disable the currently signed-in user: this connection might not be able to run "
        "commands afterward.");
    draft.enabled = true;
    EXPECT_EQ(lockout_warning(draft),
              "This will clear all passwords for the currently signed-in user: signing in with a "
              "password "
              "will no longer be possible.");
    draft.password_mode = PassMode::NoPass;
    draft.commands_text = " \n ";
    EXPECT_EQ(lockout_warning(draft),
              "The currently signed-in user will have no command permissions: this connection "
              "might not be "
              "able to run commands afterward.");
    draft.commands_text = "+@all";
    EXPECT_EQ(lockout_warning(draft), std::nullopt);
}

TEST_F(AclRuleTexts, ModeLabelsAndFailureSummary) {
    EXPECT_EQ(password_mode_label(2), "Add password");
    EXPECT_EQ(password_mode_label(7), "Keep unchanged");
    std::vector<AclNodeFailure> failures{{"a:1", "x"}, {"b:2", "y"}, {"c:3", "z"}};
    EXPECT_EQ(format_node_failures(failures, 3), "a:1: x; b:2: y; c:3: z");
    failures.push_back({"d:4", "w"});
    EXPECT_EQ(format_node_failures(failures, 3), "a:1: x; b:2: y; c:3: z etc.");
}

}  // namespace
}  // namespace velmo::db::redis::acl_rules
