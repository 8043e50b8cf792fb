// The summary chips' texts and which condition of the applied filter a chip takes away.

#include "ui/content/table_tab/filter_summary.h"

#include <gtest/gtest.h>

#include "lib/i18n.h"

namespace velmo::ui::content::table_tab {
namespace {

using db::driver::CellValue;
using db::driver::FilterCondition;
using db::driver::FilterOperator;

CellValue T(std::string_view text) {
    return CellValue::from_text(text);
}

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(FilterSummary, EachOperatorReadsAsOneLine) {
    lib::i18n::set_locale("en");
    const std::string thirty(30, 'a');
    const std::string long_value = thirty + "b";
    struct Case {
        FilterCondition condition;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{"age", {T("30")}, FilterOperator::Ge}, "age ≥ \"30\""},
        {{"age", {T("30")}, FilterOperator::Ne}, "age ≠ \"30\""},
        {{"name", {T("  ab ")}, FilterOperator::Contains}, "name Contains \"ab\""},
        {{"name", {}, FilterOperator::IsNull}, "name IS NULL"},
        {{"name", {}, FilterOperator::IsNotNull}, "name IS NOT NULL"},
        {{"id", {T("1"), T(""), T(" 2")}, FilterOperator::In}, "id IN (1, 2)"},
        {{"n", {T("10"), T("20")}, FilterOperator::Between}, "n BETWEEN 10 AND 20"},
        {{"", {T("  amount > 100 OR status IS NULL ")}, FilterOperator::Raw},
         "amount > 100 OR status IS NULL"},
        {{"s", {T(thirty)}, FilterOperator::Eq}, "s = \"" + thirty + "\""},
        {{"s", {T(long_value)}, FilterOperator::Eq}, "s = \"" + thirty + "…\""},
        // Characters, not bytes: thirty-one of them lose the last.
        {{"s", {T("ééééééééééééééééééééééééééééééé")}, FilterOperator::Eq},
         "s = \"éééééééééééééééééééééééééééééé…\""},
        {{"id", {T(long_value)}, FilterOperator::In}, "id IN (" + thirty + "…)"},
        // Characters as a reader sees them: a letter keeps its marks, a flag its two halves.
        {{"s", {T(repeated("e\u0301", 31))}, FilterOperator::Eq},
         "s = \"" + repeated("e\u0301", 30) + "…\""},
        {{"s", {T(repeated("e\u0301", 30))}, FilterOperator::Eq},
         "s = \"" + repeated("e\u0301", 30) + "\""},
        {{"s", {T(repeated("\U0001F1E9\U0001F1EA", 31))}, FilterOperator::Eq},
         "s = \"" + repeated("\U0001F1E9\U0001F1EA", 30) + "…\""},
        // An emoji stays whole beside an Indic letter.
        {{"s", {T("\u0915" + repeated("\U0001F600", 40))}, FilterOperator::Eq},
         "s = \"\u0915" + repeated("\U0001F600", 29) + "…\""},
        // A raw text is shown whole.
        {{"", {T(long_value)}, FilterOperator::Raw}, long_value},
    };
    for (const auto& c : cases) EXPECT_EQ(condition_summary(c.condition), c.text) << c.text;
}

}  // namespace
}  // namespace velmo::ui::content::table_tab
