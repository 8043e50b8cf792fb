// The schema a restore preselects among the target's schemas.
#include <gtest/gtest.h>

#include "ui/restore_dialog/restore_view.h"

namespace velmo::ui::restore_dialog {
namespace {

TEST(RestoreSchema, ThePreferredThenTheSessionsThenPublicWhenListed) {
    const std::vector<std::string> listed{"app", "public", "audit"};
    struct Case {
        std::vector<std::string> names;
        std::string preferred;
        std::optional<std::string> session_default;
        std::optional<std::string> chosen;
    };
    // Each row is a list, the preferred name, the session's default and the expected choice. With
    // app, public and audit listed, "gone" and "gone_too" are both passed over and public is
    // taken. Names compare by case, so "Public" does not stand in for public. An empty list yields
    // nothing even when both names say public: a name that is not listed is not chosen.
    const Case cases[] = {
        {listed, "audit", "app", "audit"},
        {listed, "", "app", "app"},
        {listed, "gone", "app", "app"},
        {listed, "gone", "gone_too", "public"},
        {listed, "", std::nullopt, "public"},
        {{"app", "audit"}, "", std::nullopt, std::nullopt},
        {{"app", "Public"}, "", std::nullopt, std::nullopt},
        {{}, "public", "public", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(default_schema(c.names, c.preferred, c.session_default), c.chosen)
            << c.preferred << " " << c.session_default.value_or("-");
}

}  // namespace
}  // namespace velmo::ui::restore_dialog
