/*
 * Checks how a database engine gets its logo, from the stored SVG to the row drawn in a menu.
 * BrandAssets returns bytes for a path, engine_logo_path chooses the path from kind and dark mode,
 * EngineIcon draws it as a tile, and EngineMenuItem sets that tile beside a label.
 * EngineMenuDelegate builds such rows from the entries of a combo box. Tests that load or draw
 * call init_assets first. The theme and the application's style sheet are shared by the whole
 * program, so a test that changes one puts it back.
 */
#include "ui/brand/brand_assets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QResource>

#include "support/qt_application.h"
#include "ui/brand/engine_icon.h"
#include "ui/brand/engine_menu_rows.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::brand {
namespace {

using storage::DbKind;

class BrandAssetsTest : public ::testing::Test {
  protected:
    // Runs again for each test of the same program, so init_assets has to bear repeated calls.
    void SetUp() override { init_assets(); }
    BrandAssets assets;
};

TEST_F(BrandAssetsTest, EveryBrandPathLoadsItsOwnSvgWithoutACopy) {
    for (const auto path : kBrandPaths) {
        const auto bytes = assets.load(path);
        // The result has two layers: the outer one fails with an error, the inner one is empty
        // when there is nothing to load. Both are tested before the bytes are read.
        ASSERT_TRUE(bytes && *bytes) << path;
        EXPECT_TRUE((*bytes)->startsWith("<svg")) << path;
        // Served from the program's static data, not a copy of it.
        const QResource resource(QStringLiteral(":/") +
                                 QString::fromUtf8(path.data(), path.size()));
        // Equal addresses, not just equal bytes, prove that nothing was copied. This also needs
        // the files to be stored uncompressed, because QResource gives out the stored bytes as
        // they are.
        EXPECT_EQ(static_cast<const void*>((*bytes)->constData()),
                  static_cast<const void*>(resource.data()))
            << path;
    }
}

TEST_F(BrandAssetsTest, DarkFilesDifferOnlyInTheExchangedFillColours) {
    struct Case {
        std::string_view engine;
        std::vector<std::pair<std::string, std::string>> exchange;
    };
    // Each pair is the light colour and its dark replacement. DuckDB's two pairs trade black and
    // yellow with each other, the case that needs the single pass below.
    const Case cases[] = {
        {"mysql", {{"#00546B", "#7CC4DE"}}},
        {"mariadb", {{"#002B64", "#C9D8F5"}}},
        {"postgres", {{"#000000", "#E6E8F0"}}},
        {"sqlite", {{"#003B57", "#8CCBEA"}}},
        {"duckdb", {{"#000000", "#FFF100"}, {"#FFF100", "#000000"}}},
        {"clickhouse", {{"#151515", "#FFCC01"}}},
        {"sqlserver", {{"#CC2927", "#FF6B66"}}},
        {"cockroachdb", {{"#6933FF", "#9B7DFF"}}},
    };
    for (const auto& c : cases) {
        const std::string light_path = "brand/" + std::string(c.engine) + ".svg";
        const std::string dark_path = "brand/" + std::string(c.engine) + "-dark.svg";
        const QByteArray light = **assets.load(light_path);
        const QByteArray dark = **assets.load(dark_path);
        // Each colour is seven characters long and so is its replacement, so a correct dark file
        // has the same size as the light one.
        ASSERT_EQ(light.size(), dark.size()) << c.engine;
        // Exchange all colours at once, so that a swapped pair does not swap back.
        const std::string original = light.toStdString();
        std::string swapped;
        // At each position either a whole colour is replaced and skipped or one character is
        // copied. In DuckDB's file "#000000" is written out as "#FFF100" and i moves on by seven,
        // so the new yellow is not looked at again. Near the end compare() sees a shorter rest,
        // which simply does not match.
        for (std::size_t i = 0; i < original.size();) {
            bool replaced = false;
            for (const auto& [from, to] : c.exchange)
                if (original.compare(i, from.size(), from) == 0) {
                    swapped += to;
                    i += from.size();
                    replaced = true;
                    break;
                }
            if (!replaced) swapped += original[i++];
        }
        EXPECT_EQ(swapped, dark.toStdString()) << c.engine;
        // Makes sure the light file really contains the first colour. Without it, two identical
        // files would pass with nothing exchanged.
        EXPECT_NE(light.toStdString().find(c.exchange.front().first), std::string::npos)
            << c.engine;
    }
}

TEST_F(BrandAssetsTest, OtherPathsGoToTheKitIconSet) {
    const auto star = assets.load("brand/star-filled.svg");
    ASSERT_TRUE(star && *star);
    EXPECT_TRUE((*star)->contains("fill=\"#000\""));
    const auto lock = assets.load("icons/lock.svg");
    ASSERT_TRUE(lock && *lock);
    // An empty path counts as success without content, while an unknown path, tested below, is an
    // error with a message.
    const auto empty = assets.load("");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->has_value());
    // Case matters: this is no brand path, and the kit has no such file.
    const auto capital = assets.load("brand/Redis.svg");
    ASSERT_FALSE(capital);
    EXPECT_EQ(capital.error(), "could not find asset at path \"brand/Redis.svg\"");
}

TEST_F(BrandAssetsTest, ListingAppendsBrandPathsInTableOrder) {
    const auto all = assets.list("brand/");
    ASSERT_TRUE(all);
    EXPECT_EQ(*all, std::vector<std::string>(kBrandPaths.begin(), kBrandPaths.end()));
    // The argument is a plain prefix, not a folder: "brand/mysql" finds both files. Sorted by name
    // the dark one would come first, as "-" precedes ".", so this order shows that the table's own
    // is kept.
    const auto mysql = assets.list("brand/mysql");
    ASSERT_TRUE(mysql);
    EXPECT_EQ(*mysql, (std::vector<std::string>{"brand/mysql.svg", "brand/mysql-dark.svg"}));
    const auto icons = assets.list("icons/lo");
    ASSERT_TRUE(icons);
    EXPECT_EQ(*icons, (std::vector<std::string>{"icons/loader.svg", "icons/lock-open.svg",
                                                "icons/lock.svg"}));
}

TEST(EngineLogo, EachKindShowsItsOwnLogoInEachMode) {
    struct Case {
        DbKind kind;
        std::string_view light;
        std::string_view dark;
    };
    // Redis, MongoDB, Valkey and TiDB name the same file twice, as one logo serves both modes. A
    // new kind needs a row here, with a separate dark path only if it has a dark file.
    const Case cases[] = {
        {DbKind::MySql, "brand/mysql.svg", "brand/mysql-dark.svg"},
        {DbKind::MariaDb, "brand/mariadb.svg", "brand/mariadb-dark.svg"},
        {DbKind::Postgres, "brand/postgres.svg", "brand/postgres-dark.svg"},
        {DbKind::Sqlite, "brand/sqlite.svg", "brand/sqlite-dark.svg"},
        {DbKind::ClickHouse, "brand/clickhouse.svg", "brand/clickhouse-dark.svg"},
        {DbKind::Redis, "brand/redis.svg", "brand/redis.svg"},
        {DbKind::MongoDb, "brand/mongodb.svg", "brand/mongodb.svg"},
        {DbKind::SqlServer, "brand/sqlserver.svg", "brand/sqlserver-dark.svg"},
        {DbKind::Valkey, "brand/valkey.svg", "brand/valkey.svg"},
        {DbKind::TiDb, "brand/tidb.svg", "brand/tidb.svg"},
        {DbKind::CockroachDb, "brand/cockroachdb.svg", "brand/cockroachdb-dark.svg"},
        {DbKind::DuckDb, "brand/duckdb.svg", "brand/duckdb-dark.svg"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine_logo_path(c.kind, false), c.light);
        EXPECT_EQ(engine_logo_path(c.kind, true), c.dark);
    }
}

TEST(EngineIcon, TileFollowsTheThemeAndItsSize) {
    init_assets();
    // Remembered because the theme is global; the last line of the test sets it back for the tests
    // that follow.
    const bool was_dark = kit::Theme::global().is_dark();
    EngineIcon tile(DbKind::Postgres, 2.5);
    tile.show();
    EXPECT_EQ(tile.width(), kit::rem_px(2.5));
    EXPECT_DOUBLE_EQ(tile.corner_radius_px(), kit::rem(0.65));
    EXPECT_EQ(tile.logo_size_px(), kit::rem_px(1.45));
    // The tile is built once and the theme switched under it, so path and background must follow
    // the current mode and not the one at construction. The background's colour name differs as
    // well: "secondary.background" in dark mode, "background" in light.
    for (bool dark : {false, true}) {
        kit::Theme::global().set_dark(dark);
        EXPECT_EQ(tile.logo_path(), dark ? "brand/postgres-dark.svg" : "brand/postgres.svg");
        EXPECT_EQ(tile.background(),
                  kit::Theme::global().color(dark ? "secondary.background" : "background"));
        // Grabbing renders the widget, so the paint code runs in both modes.
        EXPECT_FALSE(tile.grab().isNull());
    }
    tile.set_corner_radius_px(kit::Theme::global().radius());
    EXPECT_DOUBLE_EQ(tile.corner_radius_px(), kit::Theme::global().radius());
    kit::Theme::global().set_dark(was_dark);
}

TEST(EngineMenuItem, RowsLineUpAndTheSelectedOneIsMarked) {
    init_assets();
    EngineMenuItem all(QStringLiteral("All engines"), std::nullopt, false);
    EngineMenuItem pg(QStringLiteral("PostgreSQL"), DbKind::Postgres, true);
    EXPECT_EQ(all.icon(), nullptr);
    // The entry without an engine has no icon, yet its leading area is as large as the one with a
    // logo; otherwise the labels would not start at the same place.
    EXPECT_EQ(all.leading()->size(), pg.leading()->size());
    EXPECT_EQ(pg.label()->palette().color(QPalette::WindowText),
              kit::Theme::global().color("primary.background"));
    EXPECT_EQ(pg.label()->font().weight(), QFont::DemiBold);
    // Drawn in that colour under the application's style sheet too.
    qApp->setStyleSheet(QStringLiteral("QLabel { color: #123456; }"));
    // Applies the new style sheet to the label before its size is asked for and it is drawn.
    pg.label()->ensurePolished();
    QPixmap canvas(pg.label()->sizeHint());
    canvas.fill(Qt::white);
    pg.label()->resize(canvas.size());
    pg.label()->render(&canvas);
    const QImage drawn = canvas.toImage();
    // One pixel of the exact colour is enough. Smoothed edges of letters blend with the white
    // ground, so most inked pixels may differ from it.
    bool primary_ink = false;
    for (int y = 0; y < drawn.height() && !primary_ink; ++y)
        for (int x = 0; x < drawn.width() && !primary_ink; ++x)
            primary_ink =
                drawn.pixelColor(x, y) == kit::Theme::global().color("primary.background");
    // Taken off as soon as the picture exists, since it would restyle labels in the whole program.
    qApp->setStyleSheet(QString());
    EXPECT_TRUE(primary_ink);
    pg.set_selected(false);
    EXPECT_NE(pg.label()->font().weight(), QFont::DemiBold);
}

TEST(EngineMenuRows, AKindMenuDrawsEachEntryAsAnEngineRowMarkingTheCurrentOne) {
    init_assets();
    QComboBox menu;
    // An entry's kind travels in its data as an int; the empty QVariant marks the one that stands
    // for no single engine.
    menu.addItem(QStringLiteral("All Types"), QVariant());
    menu.addItem(QStringLiteral("MariaDB"), QVariant(static_cast<int>(DbKind::MariaDb)));
    menu.addItem(QStringLiteral("DuckDB"), QVariant(static_cast<int>(DbKind::DuckDb)));
    use_engine_menu_rows(&menu);
    menu.setCurrentIndex(1);
    // The cast fails if the call above did not install the delegate, and the test stops before
    // using it.
    auto* rows = dynamic_cast<EngineMenuDelegate*>(menu.itemDelegate());
    ASSERT_TRUE(rows);
    struct Case {
        int row;
        std::optional<DbKind> kind;
        bool selected;
    };
    for (const Case c : {Case{0, std::nullopt, false}, Case{1, DbKind::MariaDb, true},
                         Case{2, DbKind::DuckDb, false}}) {
        SCOPED_TRACE(c.row);
        const auto item = rows->row(menu.model()->index(c.row, 0));
        EXPECT_EQ(item->label()->text(), menu.itemText(c.row));
        EXPECT_EQ(item->selected(), c.selected);
        if (c.kind) {
            ASSERT_TRUE(item->icon());
            EXPECT_EQ(item->icon()->kind(), *c.kind) << "its own logo, not its family's";
        } else {
            EXPECT_EQ(item->icon(), nullptr);
        }
    }
    // Rows are asked for again after the change, so the mark has to come from the menu's index at
    // that moment and not from when the delegate was installed.
    menu.setCurrentIndex(2);
    EXPECT_TRUE(rows->row(menu.model()->index(2, 0))->selected()) << "the mark follows the choice";
    EXPECT_FALSE(rows->row(menu.model()->index(1, 0))->selected());
    // Painting a row draws the tile and the label without touching the menu.
    QPixmap canvas(240, 40);
    QPainter painter(&canvas);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 240, 40);
    // Row 1 is painted while row 2 is the current one, so a paint that moved the choice would show
    // in the check below.
    rows->paint(&painter, option, menu.model()->index(1, 0));
    EXPECT_EQ(menu.currentIndex(), 2);
}

}  // namespace
}  // namespace velmo::ui::brand
