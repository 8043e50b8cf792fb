// Query tab numbers read back from titles in either language, and the text the library panels
// put into the active query editor.

#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include <QApplication>

#include "lib/i18n.h"
#include "session_state/session_records.h"
#include "support/qt_application.h"
#include "ui/content/content_view.h"
#include "ui/content/query_split.h"
#include "ui/content/query_tab/query_tab.h"
#include "ui/content/query_tab/tab_number.h"

namespace velmo::ui::content {
namespace {

TEST(QueryTabNumber, ReadsEnglishAndChineseTitlesOnly) {
    struct Case {
        const char* title;
        std::optional<std::uint64_t> number;
    };
    const Case cases[] = {
        {"Query 1", 1},
        {"Query +3", 3},
        {"查询 9", 9},
        {"Query 18446744073709551615", 18446744073709551615ULL},
        {"Query 18446744073709551616", std::nullopt},
        {"Query 3a", std::nullopt},
        {"Query -3", std::nullopt},
        {"Query ", std::nullopt},
        {"Query +", std::nullopt},
        {"Query3", std::nullopt},
        {"orders", std::nullopt},
        {"Abfrage 2", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(query_tab::parse_query_number(c.title), c.number) << c.title;
}

class QueryTabTitles : public ::testing::Test {
  protected:
    void SetUp() override {
        lib::i18n::set_locale("en");
        workspace::ChildContext context;
        context.connection_id = "c1";
        view_ = std::make_unique<ContentView>(context);
        view_->resize(900, 600);
        view_->show();
    }
    void restore(std::vector<std::string> titles) {
        workspace::RestoreData data;
        for (auto& title : titles) {
            session_state::tab::Query query;
            query.title = std::move(title);
            data.tabs.emplace_back(std::move(query));
        }
        view_->restore_tabs(data, {});
    }
    QString last_title() const { return view_->tabs().back().title; }
    query_tab::QueryTab* active_pane() const {
        return view_->query_split(view_->tabs()[*view_->active_index()].tab_id)->active_pane();
    }
    std::unique_ptr<ContentView> view_;
};

TEST_F(QueryTabTitles, ANewTabTakesOnePastTheHighestNumberOfAnyLanguage) {
    view_->new_query_tab();
    EXPECT_EQ(last_title(), "Query 1");
    restore({"Query 2", "查询 9", "Query 3a", "Reports"});
    view_->new_query_tab();
    EXPECT_EQ(last_title(), "Query 10");
    // The new tab is for typing: its editor has the keys.
    EXPECT_TRUE(test::process_events_until([&] { return active_pane()->editor()->hasFocus(); }));
}

TEST_F(QueryTabTitles, OnlyOtherTitlesStartAtOne) {
    restore({"Reports", "Query -4"});
    view_->new_query_tab();
    EXPECT_EQ(last_title(), "Query 1");
}

TEST_F(QueryTabTitles, InsertedSqlFillsABlankLineOrGoesBelowTheCursorsStatement) {
    // No query tab: a new one holds exactly the text.
    view_->insert_sql("SELECT 1");
    ASSERT_EQ(view_->tabs().size(), 1u);
    auto* pane = active_pane();
    EXPECT_EQ(pane->sql(), "SELECT 1");
    // The cursor on a statement: the text starts on the next line.
    pane->editor()->setCursorPosition(0, 3);
    view_->insert_sql("SELECT 2");
    EXPECT_EQ(pane->sql(), "SELECT 1\nSELECT 2");
    // A line of blanks and a tab is replaced.
    pane->set_sql("SELECT 1\n \t \nSELECT 3");
    pane->editor()->setCursorPosition(1, 1);
    view_->insert_sql("SELECT 2");
    EXPECT_EQ(pane->sql(), "SELECT 1\nSELECT 2\nSELECT 3");
    EXPECT_EQ(view_->tabs().size(), 1u);
}

}  // namespace
}  // namespace velmo::ui::content
