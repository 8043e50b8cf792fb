#include <gtest/gtest.h>

#include "lib/i18n.h"
#include "ui/welcome/list/card.h"

namespace velmo::ui::welcome::list {
namespace {

// A card words its last-opened time as the query library does, in days past a day.
TEST(CardTime, TheLastOpenedTimeReadsAsInTheLibrary) {
    lib::i18n::set_locale("en");
    constexpr std::int64_t now = 1'000'000'000;
    struct Case {
        std::optional<std::int64_t> opened;
        const char* text;
    };
    const Case cases[] = {
        {std::nullopt, ""},
        {now - 30, "Just now"},
        {now - 90, "1 minute ago"},
        {now - 3 * 3600, "3 hours ago"},
        {now - 90 * 86400, "90 days ago"},
        {now + 500, "Just now"},  // a clock set back
        {-5, "11574 days ago"},   // a negative stored time counts as the epoch
    };
    for (const auto& c : cases) {
        CardInput input;
        input.last_opened = c.opened;
        input.now = now;
        EXPECT_EQ(last_opened_text(input).toStdString(), c.text) << c.opened.value_or(0);
    }
}

}  // namespace
}  // namespace velmo::ui::welcome::list
