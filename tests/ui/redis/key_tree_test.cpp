#include "ui/redis/key_tree.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "lib/i18n.h"
#include "ui/kit/element_id_role.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"
#include "ui/redis/key_tree_model.h"
#include "ui/redis/key_tree_view.h"

namespace velmo::ui::redis::key_browser {
namespace {

// One line per row, indented by depth: "key <label>" or "prefix <prefix> <label> (<count>)".
void describe(const std::vector<KeyTreeEntry>& rows, int depth, std::vector<std::string>& out) {
    for (const auto& row : rows) {
        const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
        if (row.kind == KeyTreeEntry::Kind::Key) {
            out.push_back(indent + "key " + row.label);
        } else {
            out.push_back(indent + "prefix " + row.prefix + " " + row.label + " (" +
                          std::to_string(row.count) + ")");
            describe(row.children, depth + 1, out);
        }
    }
}

std::vector<std::string> tree_of(const KeySet& keys) {
    std::vector<std::string> out;
    describe(build_tree_entries(keys), 0, out);
    return out;
}

TEST(KeyTree, SplitsOnColonsKeepingEmptySegmentsAndNamesThatAreNotText) {
    struct Case {
        const char* name;
        KeySet keys;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases{
        {"no keys", {}, {}},
        {"nested",
         {"user:1:name"},
         {"prefix user: user (1)", "  prefix user:1: 1 (1)", "    key name"}},
        {"key before its folder",
         {"a", "a:b", "a:c:d"},
         {"key a", "prefix a: a (2)", "  key b", "  prefix a:c: c (1)", "    key d"}},
        {"trailing colon", {"a:"}, {"prefix a: a (1)", "  key "}},
        {"colon alone", {":"}, {"prefix :  (1)", "  key "}},
        {"double colon", {"a::b"}, {"prefix a: a (1)", "  prefix a::  (1)", "    key b"}},
        {"segments, not names, are compared",
         {"a-b", "a:b"},
         {"prefix a: a (1)", "  key b", "key a-b"}},
        {"bytewise: upper case first",
         {"a:x", "B:x"},
         {"prefix B: B (1)", "  key x", "prefix a: a (1)", "  key x"}},
        {"count is keys below, not children",
         {"p:a:1", "p:a:2", "p:b"},
         {"prefix p: p (3)", "  prefix p:a: a (2)", "    key 1", "    key 2", "  key b"}},
        {"not UTF-8: never split, last", {std::string("\xff:a"), "z"}, {"key z", "key \\xff:a"}},
        {"FF FE", {std::string("\xff\xfe"), "k"}, {"key k", "key \\xff\\xfe"}},
        {"control characters are shown escaped, the prefix kept as it is",
         {std::string("a\tb:c\nd")},
         {"prefix a\tb: a\\tb (1)", "  key c\\nd"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tree_of(c.keys), c.rows) << c.name;
    }
    // The empty label of a prefix row is the empty segment itself (the view shows "(empty)").
    const auto rows = build_tree_entries({"a::b"});
    EXPECT_EQ(rows[0].children[0].label, "");
}

TEST(KeyTree, FlatModeListsWholeNamesInByteOrderInDisplayForm) {
    const KeySet keys{"a:b", "a-b", std::string("tab\there"), std::string("\xff\xfe")};
    std::vector<std::string> labels;
    for (const auto& row : flat_entries(keys)) {
        EXPECT_EQ(row.kind, KeyTreeEntry::Kind::Key);
        labels.push_back(row.label);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"a-b", "a:b", "tab\\there", "\\xff\\xfe"}));
}

TEST(KeyTree, RowIdsAreHexOfTheBytes) {
    EXPECT_EQ(key_item_id("ab"), "k:6162");
    EXPECT_EQ(key_item_id(""), "k:");
    EXPECT_EQ(key_item_id(std::string("\xff\xfe")), "k:fffe");
    EXPECT_EQ(key_item_id(std::string("\0:", 2)), "k:003a");
    EXPECT_EQ(prefix_item_id("user:"), "f:user:");
}

TEST(KeyTree, PrefixPatternsMatchTheirPrefixLiterally) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"user:", "user:*"},
        {"a*b:", "a\\*b:*"},
        {"a[1]:", "a\\[1\\]:*"},
        {"q?:", "q\\?:*"},
        {"back\\slash:", "back\\\\slash:*"},
        {"", "*"},
    };
    for (const auto& [prefix, pattern] : cases)
        EXPECT_EQ(prefix_pattern(prefix), pattern) << prefix;
}

TEST(KeyTree, SearchTextBecomesAMatchPattern) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"user", "*user*"}, {"  user  ", "*user*"},     {"user:*", "user:*"},
        {"u?er", "u?er"},   {"[ab]c", "[ab]c"},         {"   ", std::nullopt},
        {"", std::nullopt}, {"\u3000ab\u00a0", "*ab*"},
    };
    for (const auto& [text, pattern] : cases)
        EXPECT_EQ(match_pattern_from_text(text), pattern) << text;
}

TEST(KeyTree, TtlShortTexts) {
    const std::vector<std::pair<std::int64_t, std::string>> cases{
        {59'999, "59s"},    {60'000, "1m"},    {3'599'999, "59m"},
        {3'600'000, "1h"},  {5'400'000, "1h"}, {86'399'999, "23h"},
        {86'400'000, "1d"}, {-5, "0s"},        {0, "0s"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(ttl_text(ms), text) << ms;
}

// A narrow row keeps the name's first letters: the TTL goes first, the type tag always stays.
TEST(KeyTree, ANarrowRowCutsTheTtlBeforeTheNameAndKeepsTheTypeTag) {
    struct Case {
        int width;
        int ttl;
        bool show_ttl;
        int label;
    };
    // Label minimum 40, type tag 60.
    const Case cases[] = {
        {200, 30, true, 110},  // room for all
        {130, 30, true, 40},   // just room for all
        {129, 30, false, 69},  // the TTL gives way, the name keeps more than its minimum
        {90, 30, false, 30},   // the type tag stays even when the name gets less than its minimum
        {50, 30, false, 0},    // never a negative width
        {120, 0, false, 60},   // no TTL
    };
    for (const auto& c : cases) {
        const auto layout = key_row_layout(c.width, 40, 60, c.ttl);
        EXPECT_EQ(layout.show_ttl, c.show_ttl) << c.width;
        EXPECT_EQ(layout.label_width, c.label) << c.width;
    }
}

// The empty segment of "a:" shows the "(empty)" text of the language in force when it is drawn.
TEST(KeyTree, AnEmptySegmentsTextFollowsTheLanguageWithoutARebuild) {
    const std::unordered_map<std::string, db::redis::KeyDetails> metas;
    KeyTreeModel model(&metas, nullptr, nullptr);
    model.set_entries(build_tree_entries(KeySet{"a:"}));
    const auto folder = model.index(0, 0);
    ASSERT_EQ(model.rowCount(folder), 1);
    const auto empty = model.index(0, 0, folder);
    EXPECT_EQ(model.data(empty, Qt::DisplayRole).toString(), "(empty)");
    lib::i18n::set_locale("zh-CN");
    const auto chinese = model.data(empty, Qt::DisplayRole).toString().toStdString();
    lib::i18n::set_locale("en");
    EXPECT_EQ(chinese, lib::i18n::try_translate_in("zh-CN", "redis.key_browser.empty_value"));
    EXPECT_EQ(model.data(empty, Qt::DisplayRole).toString(), "(empty)");
}

// A folder's icon is open while its prefix is expanded; folder labels are 0.875 rem in medium
// weight, key labels 0.875 rem in normal weight.
TEST(KeyTree, FoldersOpenWhenExpandedAndLabelsHaveTheirWeights) {
    const std::unordered_map<std::string, db::redis::KeyDetails> metas;
    std::set<std::string> expanded;
    KeyTreeModel model(&metas, &expanded, nullptr);
    model.set_entries(build_tree_entries(KeySet{"user:1"}));
    const auto folder = model.index(0, 0);
    const auto key = model.index(0, 0, folder);
    EXPECT_EQ(model.data(folder, KeyTreeModel::IconRole).toString(), "icons/folder.svg");
    expanded.insert("user:");
    EXPECT_EQ(model.data(folder, KeyTreeModel::IconRole).toString(), "icons/folder-open.svg");
    EXPECT_EQ(model.data(key, KeyTreeModel::IconRole).toString(), "icons/key.svg");
    const auto folder_font = model.data(folder, Qt::FontRole).value<QFont>();
    const auto key_font = model.data(key, Qt::FontRole).value<QFont>();
    EXPECT_EQ(folder_font.weight(), QFont::Medium);
    EXPECT_EQ(key_font.weight(), QFont::Normal);
    EXPECT_EQ(folder_font.pixelSize(), kit::rem_px(0.875));
    EXPECT_EQ(key_font.pixelSize(), kit::rem_px(0.875));
}

// Painted rows carry their element id: "row-" and the row id, for folders and keys at every level.
TEST(KeyTree, RowsCarryRowAndTheirIdAsElementId) {
    const std::unordered_map<std::string, db::redis::KeyDetails> metas;
    const std::set<std::string> expanded;
    KeyTreeModel model(&metas, &expanded, nullptr);
    model.set_entries(build_tree_entries(KeySet{"a:b:c", std::string("\xff\xfe")}));
    const auto a = model.index(0, 0);
    const auto b = model.index(0, 0, a);
    struct Case {
        QModelIndex row;
        const char* id;
    };
    for (const Case& c :
         {Case{a, "row-f:a:"}, Case{b, "row-f:a:b:"},
          Case{model.index(0, 0, b), "row-k:613a623a63"}, Case{model.index(1, 0), "row-k:fffe"}}) {
        ASSERT_TRUE(c.row.isValid()) << c.id;
        EXPECT_EQ(model.data(c.row, kit::kElementIdRole).toString(), QString::fromUtf8(c.id));
    }
}

// A folder's branch shows a chevron in the row-icon colour, right while collapsed and down while
// expanded; a key's branch stays empty.
TEST(KeyTree, AFolderBranchIsAChevronInTheRowIconColour) {
    const std::unordered_map<std::string, db::redis::KeyDetails> metas;
    std::set<std::string> expanded;
    KeyTreeModel model(&metas, &expanded, nullptr);
    model.set_entries(build_tree_entries(KeySet{"a", "user:1"}));
    KeyTreeView view;
    view.setModel(&model);
    view.setHeaderHidden(true);
    view.setItemDelegate(new KeyRowDelegate(&view));
    view.setIndentation(kit::rem_px(0.75));
    view.resize(300, 200);
    view.show();
    const auto key = model.index(0, 0);
    const auto folder = model.index(1, 0);
    ASSERT_TRUE(model.data(folder, KeyTreeModel::IsFolderRole).toBool());
    const QColor ink = kit::Theme::global().color(kRowIconColor);

    // The ink in a row's branch cell; every pixel there is the background or a blend of the
    // background with the row-icon colour.
    struct Ink {
        QRect box;
        int foreign = 0;
    };
    const auto branch_ink = [&](const QModelIndex& row) {
        QApplication::processEvents();
        const QImage image = view.viewport()->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        const QRect item = view.visualRect(row);
        const QRect cell(item.left() - view.indentation(), item.top(), view.indentation(),
                         item.height());
        const QPoint origin = QPoint(cell.left(), cell.top()) * ratio;
        const QColor background = image.pixelColor(origin);
        Ink found;
        for (int y = 0; y < static_cast<int>(cell.height() * ratio); ++y)
            for (int x = 0; x < static_cast<int>(cell.width() * ratio); ++x) {
                const QColor pixel = image.pixelColor(origin + QPoint(x, y));
                if (pixel == background) continue;
                found.box |= QRect(origin + QPoint(x, y), QSize(1, 1));
                // How far each channel went from the background towards the ink: the same
                // share in every channel that differs enough to tell.
                double low = 2;
                double high = -2;
                for (const auto [p, b, i] : {std::array{pixel.red(), background.red(), ink.red()},
                                             {pixel.green(), background.green(), ink.green()},
                                             {pixel.blue(), background.blue(), ink.blue()}}) {
                    if (std::abs(i - b) < 16) continue;
                    const double share = static_cast<double>(p - b) / (i - b);
                    low = std::min(low, share);
                    high = std::max(high, share);
                }
                if (low < -0.05 || high > 1.05 || high - low > 0.1) ++found.foreign;
            }
        return found;
    };

    const Ink collapsed = branch_ink(folder);
    ASSERT_FALSE(collapsed.box.isEmpty()) << "no chevron drawn";
    EXPECT_EQ(collapsed.foreign, 0) << "drawn in another colour than the row icons";
    EXPECT_GT(collapsed.box.height(), collapsed.box.width()) << "points right";
    EXPECT_TRUE(branch_ink(key).box.isEmpty()) << "a key row's branch is empty";

    view.setExpanded(folder, true);
    const Ink open = branch_ink(folder);
    ASSERT_FALSE(open.box.isEmpty());
    EXPECT_EQ(open.foreign, 0);
    EXPECT_GT(open.box.width(), open.box.height()) << "points down";
}

// A folder's count is the kit's count pill: 18 px high, filled in the muted background, unframed.
TEST(KeyTree, AFolderCountIsACountPill) {
    const std::unordered_map<std::string, db::redis::KeyDetails> metas;
    std::set<std::string> expanded;
    KeyTreeModel model(&metas, &expanded, nullptr);
    model.set_entries(build_tree_entries(KeySet{"user:1", "user:2", "user:3"}));
    const auto folder = model.index(0, 0);
    ASSERT_EQ(model.data(folder, KeyTreeModel::CountRole).toULongLong(), 3u);
    QImage image(300, 28, QImage::Format_ARGB32);
    image.fill(QColor(1, 2, 3));
    QStyleOptionViewItem option;
    option.rect = image.rect();
    option.state = QStyle::State_Enabled;
    {
        QPainter painter(&image);
        KeyRowDelegate().paint(&painter, option, folder);
    }
    const QColor fill = kit::Theme::global().color("muted.background");
    // The rows of the image the pill's fill shows on, and how wide it is there.
    int top = -1;
    int bottom = -1;
    int widest = 0;
    for (int y = 0; y < image.height(); ++y) {
        int run = 0;
        for (int x = 0; x < image.width(); ++x)
            if (QColor(image.pixel(x, y)) == fill) ++run;
        if (run == 0) continue;
        if (top < 0) top = y;
        bottom = y;
        widest = std::max(widest, run);
    }
    ASSERT_GE(top, 0) << "no pill fill drawn";
    // Its rounded ends blend the outermost lines.
    EXPECT_GE(bottom - top + 1, 15);
    EXPECT_LE(bottom - top + 1, 18);
    EXPECT_GE(widest, 14);
}

}  // namespace
}  // namespace velmo::ui::redis::key_browser
