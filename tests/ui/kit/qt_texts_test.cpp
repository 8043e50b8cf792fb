/*
 * Checks the translations given to Qt's built-in texts, first by direct lookup with qt_text and
 * then through real Qt widgets after install_qt_texts(). The widget test installs once and then
 * only switches the locale, building new widgets after each switch.
 */
#include "ui/kit/qt_texts.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <memory>

#include "lib/i18n.h"

namespace velmo::ui::kit {
namespace {

TEST(QtTexts, QtsOwnTextsHaveTheirChineseTextAndEnglishStaysQts) {
    struct Case {
        const char* context;
        const char* source;
        // No value means that Qt's own text stays, as it does for every English lookup below.
        std::optional<std::string> zh_cn;
    };
    const Case cases[] = {
        {"QLineEdit", "&Copy", "复制(&C)"},
        {"QWidgetTextControl", "&Select All", "全选(&A)"},
        {"QsciScintilla", "Select All", "全选(&A)"},
        {"QAbstractSpinBox", "Step &down", "减少(&D)"},
        {"QPlatformTheme", "Cancel", "取消"},
        {"QColorDialog", "&Basic colors", "基本颜色(&B)"},
        // Another context's text of the same words, and a text the kit does not know.
        {"QPlatformTheme", "&Copy", std::nullopt},
        {"QLineEdit", "Frobnicate", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qt_text("zh-CN", c.context, c.source), c.zh_cn) << c.context << " " << c.source;
        EXPECT_EQ(qt_text("en", c.context, c.source), std::nullopt) << c.source;
    }
    // The mnemonic's ampersand does not count for the key, and these two contexts share one entry.
    EXPECT_EQ(qt_text_key("QsciScintilla", "Delete"), qt_text_key("QLineEdit", "&Delete"));
}

TEST(QtTexts, QtsWidgetsFollowTheActiveLocaleAtEachUse) {
    install_qt_texts();
    // Builds a new field and menu at each call, since the entries get their text on creation. The
    // caller owns the menu, hence the unique_ptr.
    auto first_entry = [] {
        QLineEdit field;
        std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
        return menu->actions().value(0)->text();
    };
    lib::i18n::set_locale("zh-CN");
    // Only the start is compared, because Qt may append the shortcut to the entry's text.
    EXPECT_TRUE(first_entry().startsWith(QStringLiteral("撤销(&U)")))
        << first_entry().toStdString();
    {
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    }
    {
        QFileDialog files;
        // Qt builds the dialog's own labels only without the native dialog; findChild would
        // otherwise return null.
        files.setOption(QFileDialog::DontUseNativeDialog);
        EXPECT_EQ(files.findChild<QLabel*>("lookInLabel")->text(), QStringLiteral("查找范围:"));
        EXPECT_EQ(files.findChild<QLabel*>("fileTypeLabel")->text(), QStringLiteral("文件类型:"));
        QFileSystemModel entries;
        EXPECT_EQ(entries.headerData(0, Qt::Horizontal).toString(), QStringLiteral("名称"));
    }
    // Switches back without installing again, and leaves English set for tests that run later in
    // the process.
    lib::i18n::set_locale("en");
    EXPECT_TRUE(first_entry().startsWith(QStringLiteral("&Undo"))) << first_entry().toStdString();
}

}  // namespace
}  // namespace velmo::ui::kit
