// The New Collection and New Database forms with typed input: the kind shows its group and
// description, the granularity goes in as its English word, and a failed check sends nothing.

#include "ui/object_ops/mongo_forms.h"

#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "lib/i18n.h"
#include "ui/sql_editor/editor_highlighter.h"

namespace velmo::ui::object_ops {
namespace {

TEST(MongoCollectionForm, KindsShowTheirGroupsAndTheStatementIsSentOnce) {
    lib::i18n::set_locale("en");
    std::vector<MongoCommand> sent;
    NewCollectionForm form("shop",
                           [&](MongoCommand command) { sent.push_back(std::move(command)); });
    form.show();
    EXPECT_EQ(form.name()->placeholderText(), "e.g. orders");
    EXPECT_EQ(form.type()->currentText(), "Regular Collection");
    EXPECT_EQ(form.kind_description()->text(), "Standard collections have no additional options");
    EXPECT_EQ(form.granularity()->currentIndex(), -1);
    EXPECT_FALSE(form.capped_box()->isVisible());
    EXPECT_EQ(form.validator()->height(), 140);
    // The rules are highlighted as JSON.
    form.validator()->setText(R"({"qty": {"$gte": 0}})");
    QApplication::processEvents();
    const auto* highlighter = form.validator()->findChild<sql_editor::EditorHighlighter*>();
    ASSERT_NE(highlighter, nullptr);
    EXPECT_EQ(highlighter->session().text(), R"({"qty": {"$gte": 0}})");
    EXPECT_FALSE(highlighter->session().captures_at(1).empty());
    form.validator()->setText("");

    form.submit();
    EXPECT_EQ(form.error()->text(), "Collection name is required");
    EXPECT_TRUE(sent.empty());

    QTest::keyClicks(form.name(), "metrics");
    form.type()->setCurrentIndex(2);
    EXPECT_TRUE(form.series_box()->isVisible());
    EXPECT_TRUE(form.kind_description()->text().startsWith("Time series collections organize"));
    QTest::keyClicks(form.time_field(), "ts");
    QTest::keyClicks(form.meta_field(), "sensor");
    EXPECT_EQ(form.granularity()->itemText(1), "Minutes");
    form.granularity()->setCurrentIndex(1);
    form.submit();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(form.error()->isHidden());
    EXPECT_EQ(sent[0].database, "shop");
    EXPECT_EQ(sent[0].command,
              "db.createCollection('metrics', { timeseries: { timeField: 'ts', metaField: "
              "'sensor', granularity: "
              "'minutes' } })");
}

TEST(MongoDatabaseForm, TheDatabaseIsCheckedBeforeTheCollection) {
    lib::i18n::set_locale("en");
    std::vector<MongoCommand> sent;
    NewDatabaseForm form([&](MongoCommand command) { sent.push_back(std::move(command)); });
    EXPECT_EQ(form.database()->placeholderText(), "e.g. shop");
    form.submit();
    EXPECT_EQ(form.error()->text(), "Database name is required");
    form.database()->setText("my shop");
    form.submit();
    EXPECT_EQ(form.error()->text(), "Database name cannot contain / \\ . \" $ or whitespace");
    form.database()->setText(" shop ");
    form.collection()->setText("system.users");
    form.submit();
    EXPECT_EQ(form.error()->text(), "Collection name cannot start with system.");
    EXPECT_TRUE(sent.empty());
    form.collection()->setText("orders");
    form.submit();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].preview_items(),
              (std::vector<std::string>{"use shop", "db.createCollection('orders')"}));
}

}  // namespace
}  // namespace velmo::ui::object_ops
