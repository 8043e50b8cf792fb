#include "ui/object_ops/extension_picker.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include "ui/kit/dialog.h"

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

// The arrow, Home and End keys move the highlight and the choice together, and Install installs
// the highlighted row, not the one clicked last.
TEST(ExtensionPicker, KeysMoveTheChoiceThatInstallInstalls) {
    QWidget window;
    window.resize(900, 700);
    window.show();
    std::vector<std::string> installed;
    auto* dialog = open_extension_picker_dialog(
        &window,
        {{"bloom", std::nullopt, std::nullopt},
         {"citext", std::nullopt, std::nullopt},
         {"hstore", std::nullopt, std::nullopt}},
        [&](std::string name) { installed.push_back(std::move(name)); });
    auto* picker = dialog->findChild<ExtensionPicker*>();
    ASSERT_TRUE(picker);
    auto* list = picker->list();
    const auto highlighted = [&] {
        std::vector<int> rows;
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->isSelected()) rows.push_back(row);
        return rows;
    };

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    ASSERT_EQ(picker->selected(), std::optional<std::string>("bloom"));
    struct Step {
        Qt::Key key;
        const char* chosen;
        int row;
    };
    for (const auto& step : {Step{Qt::Key_Down, "citext", 1}, Step{Qt::Key_End, "hstore", 2},
                             Step{Qt::Key_Up, "citext", 1}, Step{Qt::Key_Home, "bloom", 0},
                             Step{Qt::Key_Down, "citext", 1}}) {
        QTest::keyClick(list, step.key);
        EXPECT_EQ(picker->selected(), std::optional<std::string>(step.chosen)) << step.chosen;
        EXPECT_EQ(highlighted(), std::vector<int>{step.row}) << step.chosen;
    }

    // A search that hides the choice and a cleared search bring the highlight back on it, and the
    // keys go on from there.
    picker->search()->setText("bloom");
    picker->search()->clear();
    EXPECT_EQ(highlighted(), std::vector<int>{1});
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(picker->selected(), std::optional<std::string>("hstore"));

    QTest::mouseClick(dialog->confirm_button(), Qt::LeftButton);
    EXPECT_EQ(installed, std::vector<std::string>{"hstore"});
}

}  // namespace
}  // namespace velmo::ui::object_ops
