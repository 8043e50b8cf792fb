// The MongoDB administration views size their texts, columns and boxes in rem of the theme's
// text size (here 20 px, so a size written for 16 px shows), and their table headers read as
// muted captions at the left.

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <set>
#include <vector>

#include "lib/i18n.h"
#include "support/theme_fonts.h"
#include "ui/content/mongo_admin/index_form.h"
#include "ui/content/mongo_admin/indexes_page.h"
#include "ui/content/mongo_admin/server_status_tab.h"
#include "ui/content/mongo_admin/user_dialogs.h"
#include "ui/content/mongo_admin/users_tab.h"
#include "ui/content/mongo_admin/validation_page.h"
#include "ui/kit/card.h"
#include "ui/kit/dialog.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::mongo_admin {
namespace {

// An upper limit in milliseconds. The waits return as soon as their condition holds, so only a
// failing test takes this long.
constexpr int kWait = 10000;

// The search starts at the window and not at `root`, so texts in the dialog around a content
// widget are found too. The first match wins, and null means no label has the text.
QLabel* label_with(const QWidget* root, const QString& text) {
    for (auto* label : root->window()->findChildren<QLabel*>())
        if (label->text() == text) return label;
    return nullptr;
}

// One expected text. A null `label` is allowed here and reported by expect_sizes under the name in
// `what`. Leaving `semibold` false leaves the weight unchecked; it does not demand a light one.
struct SizedText {
    const char* what;
    QLabel* label;
    double rem;
    bool semibold = false;
};

void expect_sizes(const std::vector<SizedText>& texts) {
    for (const auto& text : texts) {
        // A fatal assertion in a helper returns from the helper only: the entries after a missing
        // label are skipped, but the calling test goes on.
        ASSERT_NE(text.label, nullptr) << text.what;
        // Qt gives a pixel size of -1 for a font set in points, so such a text fails here as well.
        EXPECT_EQ(text.label->font().pixelSize(), kit::rem_px(text.rem)) << text.what;
        if (text.semibold) {
            EXPECT_GE(text.label->font().weight(), QFont::DemiBold) << text.what;
        }
    }
}

// Finds the alignment as the header itself does: what the model says for the section comes first,
// and the header's default applies when the model says nothing.
Qt::Alignment header_alignment(const QHeaderView* header, int section) {
    const QVariant value =
        header->model()->headerData(section, Qt::Horizontal, Qt::TextAlignmentRole);
    if (!value.isValid()) return header->defaultAlignment();
    // The role may hold a Qt::Alignment or a plain int, so both forms are read.
    if (value.metaType() == QMetaType::fromType<Qt::Alignment>())
        return value.value<Qt::Alignment>();
    return Qt::Alignment::fromInt(value.toInt());
}

// Each section's label stands left, those of `right` at the right; the labels are 0.75 rem.
void expect_caption_header(const QHeaderView* header, const std::set<int>& right,
                           const char* what) {
    EXPECT_EQ(header->font().pixelSize(), kit::rem_px(0.75)) << what;
    for (int section = 0; section < header->count(); ++section) {
        // The mask drops the vertical part; otherwise a label that is also centred vertically
        // would not equal AlignLeft.
        const auto horizontal = header_alignment(header, section) & Qt::AlignHorizontal_Mask;
        EXPECT_EQ(horizontal, right.contains(section) ? Qt::AlignRight : Qt::AlignLeft)
            << what << " column " << section;
    }
}

class MongoAdminSizes : public ::testing::Test {
  protected:
    void SetUp() override {
        lib::i18n::set_locale("en");
        // Set before a test builds its view, so the view is constructed at this size. 0.75 rem is
        // then 15 px, where a fixed 12 px would stand out.
        font_size_.set(20);
    }
    // Google Test makes a new fixture for each test, so this object lives for one test only.
    velmo::test::ThemeFontSize font_size_;
};

// Without a driver every load fails, so the error boxes show.
TEST_F(MongoAdminSizes, ServerStatusTab) {
    MongoServerTab tab(nullptr, "m1");
    tab.resize(1000, 800);
    tab.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab.error().has_value(); }, kWait));
    expect_sizes({
        {"title", label_with(&tab, kit::tr("admin.mongo_server_tab.server_status_title")), 0.875,
         true},
        {"note", label_with(&tab, kit::tr("admin.mongo_server_tab.auto_refresh_5s")), 0.75},
        {"error box", tab.error_box(), 0.875},
        {"raw title", label_with(&tab, kit::tr("admin.mongo_server_tab.full_server_status")), 0.875,
         true},
    });
    // Columns 1 and 2 are the ones expected at the right; any other section must be at the left.
    expect_caption_header(tab.counters()->horizontalHeader(), {1, 2}, "counters");
    EXPECT_EQ(tab.counters()->columnWidth(1), kit::rem_px(9));
    EXPECT_EQ(tab.counters()->columnWidth(2), kit::rem_px(9));
    // The limits are compared, not the drawn sizes: the raw section is never opened in this test.
    EXPECT_EQ(tab.raw_text()->maximumHeight(), kit::rem_px(24));
    for (const auto* card : tab.cards()) EXPECT_EQ(card->minimumWidth(), kit::rem_px(11));
}

TEST_F(MongoAdminSizes, UsersTabAndItsDialogs) {
    // The callback answers whether the connection is read-only; false keeps the New User and row
    // buttons usable.
    MongoUsersTab tab(nullptr, "m1", [] { return false; });
    tab.resize(1100, 700);
    tab.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab.error().has_value(); }, kWait));
    expect_sizes({{"error box", tab.findChild<QLabel*>("mongo-users-error"), 0.875}});
    const auto* table = tab.table();
    expect_caption_header(table->horizontalHeader(), {MongoUsersModel::kActions}, "users");
    const struct {
        int column;
        double rem;
    } widths[] = {{MongoUsersModel::kUser, 10},
                  {MongoUsersModel::kDatabase, 10},
                  {MongoUsersModel::kMechanisms, 14}};
    for (const auto& [column, rem] : widths)
        EXPECT_EQ(table->columnWidth(column), kit::rem_px(rem)) << column;
    // The buttons' 7 rem and the row's end padding.
    EXPECT_EQ(table->columnWidth(MongoUsersModel::kActions), kit::rem_px(7) + kit::rem_px(0.75));

    auto* create = open_create_user_dialog(&tab);
    ASSERT_NE(create, nullptr);
    // The role gives a chip to measure. The user name stays empty, so the confirmation below stops
    // at the input checks and shows the error box without needing a driver.
    create->roles()->add("read@admin");
    QTest::mouseClick(create->dialog()->confirm_button(), Qt::LeftButton);
    ASSERT_TRUE(create->error_box()->isVisible());
    expect_sizes({{"create-user error box", create->error_box(), 0.75},
                  {"role chip", label_with(create, "read@admin"), 0.75}});
    create->dialog()->close();

    // Both lists are empty, so the dialog shows its text for no roles.
    auto* edit = open_edit_roles_dialog(&tab, {"bob", "shop", {}, {}});
    ASSERT_NE(edit, nullptr);
    expect_sizes({
        {"user line",
         label_with(edit, kit::tr("admin.mongo_users_tab.user_and_auth_db",
                                  {{"p0", "bob"}, {"p1", "shop"}})),
         0.75},
        {"empty roles", label_with(edit, kit::tr("admin.mongo_users_tab.no_roles")), 0.75},
    });
}

TEST_F(MongoAdminSizes, IndexesPageFormAndValidationPreview) {
    MongoIndexesPage indexes;
    indexes.resize(900, 600);
    // No indexes are handed to the page, so it stays at its loading text, which is what is
    // measured.
    indexes.show();
    expect_sizes({
        {"loading text", label_with(&indexes, kit::tr("admin.mongo_indexes.loading_indexes")),
         0.875},
        {"definition title", label_with(&indexes, kit::tr("admin.mongo_indexes.full_definition")),
         0.875, true},
    });
    expect_caption_header(indexes.table()->horizontalHeader(), {3, 5}, "indexes");

    NewIndexForm form("orders", [](const std::string&) {});
    form.show();
    expect_sizes({
        {"fields hint", label_with(&form, kit::tr("admin.mongo_indexes.index_fields_hint")), 0.75},
        {"flags hint", label_with(&form, kit::tr("admin.mongo_indexes.flags_hint")), 0.75},
        {"advanced hint", label_with(&form, kit::tr("admin.mongo_indexes.advanced_hint")), 0.75},
    });

    MongoValidationPage validation;
    validation.resize(900, 700);
    validation.show();
    expect_sizes({
        {"preview title", validation.findChild<QLabel*>("mongo-validation-preview-title"), 0.875,
         true},
        {"idle hint",
         label_with(&validation, kit::tr("admin.mongo_indexes.validation_preview_idle")), 0.75},
    });
}

// A change of the text size while the pages are open reaches their padding, gaps and texts, also
// once the application's style sheet is set again, as it is after each theme change.
TEST_F(MongoAdminSizes, TheIndexesAndValidationPagesFollowATextSizeChange) {
    // Setting the application's style sheet makes Qt polish the widgets again, which can replace
    // fonts they were given earlier. The two colours only make the second sheet differ from the
    // first.
    const auto app_sheet = [](const char* colour) {
        qApp->setStyleSheet(QStringLiteral("QTableView { background: %1; }").arg(colour));
    };
    app_sheet("white");
    MongoIndexesPage indexes;
    indexes.resize(900, 600);
    indexes.show();
    MongoValidationPage validation;
    validation.resize(900, 700);
    validation.show();
    MongoUsersTab users(nullptr, "m1", [] { return false; });
    users.show();
    // The order is the point: the pages are built at 20 px, resized to 13, and only then meet a
    // new sheet, so their 13 px fonts have to survive it.
    font_size_.set(13);
    app_sheet("black");
    const int r1 = kit::rem_px(1);
    // Guards the expectations below. They are computed from rem_px, so if it still gave 20, pages
    // that had not followed the change would pass.
    ASSERT_EQ(r1, 13);

    auto* page = indexes.layout();
    EXPECT_EQ(page->contentsMargins(), QMargins(r1, r1, r1, r1));
    EXPECT_EQ(page->spacing(), kit::rem_px(0.75));
    // Relies on the toolbar being the first item of the page's layout and a layout itself.
    // Anything inserted above it has to move this index.
    EXPECT_EQ(page->itemAt(0)->layout()->spacing(), kit::rem_px(0.5)) << "toolbar";
    auto* panel = indexes.findChild<QWidget*>("mongo-index-definition")->layout();
    const int pad = kit::rem_px(0.75);
    EXPECT_EQ(panel->contentsMargins(), QMargins(pad, pad, pad, pad));
    EXPECT_EQ(panel->spacing(), kit::rem_px(0.25));
    EXPECT_EQ(indexes.table()->font().pixelSize(), kit::rem_px(0.875));
    expect_sizes({
        {"loading text", indexes.body_message(), 0.875},
        {"error line", indexes.error_line(), 0.875},
        {"definition title", label_with(&indexes, kit::tr("admin.mongo_indexes.full_definition")),
         0.875, true},
    });

    // Both columns are padded by 1 rem but differ in the gap between their items, 0.75 and 1 rem.
    const struct {
        QWidget* owner;
        const char* id;
        double spacing;
    } columns[] = {{&validation, "mongo-validation-scroll", 0.75},
                   {&users, "mongo-users-scroll", 1}};
    for (const auto& column : columns) {
        auto* scroll = column.owner->findChild<QScrollArea*>(column.id);
        ASSERT_NE(scroll, nullptr) << column.id;
        const auto* layout = scroll->widget()->layout();
        EXPECT_EQ(layout->contentsMargins(), QMargins(r1, r1, r1, r1)) << column.id;
        EXPECT_EQ(layout->spacing(), kit::rem_px(column.spacing)) << column.id;
    }
    expect_sizes({
        {"hint", validation.hint(), 0.875},
        {"level label", validation.findChild<QLabel*>("mongo-validation-level-label"), 0.875},
        {"help", validation.findChild<QLabel*>("mongo-validation-help"), 0.75},
        {"preview title", validation.findChild<QLabel*>("mongo-validation-preview-title"), 0.875,
         true},
        {"figure", validation.violations_figure(), 1.5, true},
        {"sample", validation.findChild<QLabel*>("mongo-validation-preview-passing-text"), 0.75},
    });
    // The sheet belongs to the whole application, so it is cleared for the tests that run after
    // this one in the same process.
    qApp->setStyleSheet(QString());
}

}  // namespace
}  // namespace velmo::ui::content::mongo_admin
