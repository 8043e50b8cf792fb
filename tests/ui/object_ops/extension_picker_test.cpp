#include "ui/object_ops/extension_picker.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

namespace velmo::ui::object_ops {
namespace {

QStringList row_texts(const QListWidget& list, int row) {
    QStringList out;
    auto* widget = list.itemWidget(list.item(row));
    if (!widget) return out;
    for (auto* label : widget->findChildren<QLabel*>()) out << label->text();
    return out;
}

// Each row is its own element: the name, the version beside it and the comment below, only what
// the entry has; a click on a row selects it, also through its labels.
TEST(ExtensionPicker, RowsShowTheirDetailsAndAClickSelects) {
    ExtensionPicker picker({{"bloom", std::nullopt, std::nullopt},
                            {"hstore", "1.8", "data type for storing sets of (key, value) pairs"}});
    picker.resize(560, 400);
    picker.show();
    auto* list = picker.list();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(row_texts(*list, 0), QStringList{"bloom"});
    EXPECT_EQ(row_texts(*list, 1),
              (QStringList{"hstore", "1.8", "data type for storing sets of (key, value) pairs"}));
    EXPECT_TRUE(list->findChild<QWidget*>("extension-hstore"));

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(picker.selected(), std::optional<std::string>("hstore"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    EXPECT_EQ(picker.selected(), std::optional<std::string>("bloom"));

    // The selection outlives a search that hides its row and is shown again when it returns.
    picker.search()->setText("key, value");
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(picker.selected(), std::optional<std::string>("bloom"));
    picker.search()->clear();
    ASSERT_EQ(list->count(), 2);
    EXPECT_TRUE(list->item(0)->isSelected());
}

}  // namespace
}  // namespace velmo::ui::object_ops
