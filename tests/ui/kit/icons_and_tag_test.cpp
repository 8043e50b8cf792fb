/*
 * Follows an icon from its asset path to the pixels drawn. The early tests look up paths, list
 * them by prefix and scan the source tree for quoted icon paths, so a misspelt name fails here.
 * The later ones draw icons and compare pixels, with a direct rendering of the same SVG bytes as
 * the reference, and then read the icon and pill of an AiTag. Each test calls init_icons() before
 * it touches an asset.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "ui/kit/ai_tag.h"
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"
#include "ui/kit/themed_label.h"

namespace velmo::ui::kit {
namespace {

TEST(Icons, KnownPathsLoadAndOthersNameThePath) {
    init_icons();
    for (const char* path :
         {"icons/lock.svg", "icons/bot.svg", "icons/copy.svg", "icons/chevron-down.svg",
          "icons/chevrons-up-down.svg", "icons/square-code.svg", "icons/file-import.svg"}) {
        const auto bytes = load_icon_asset(path);
        ASSERT_TRUE(bytes && *bytes) << path;
        EXPECT_TRUE((*bytes)->startsWith("<svg")) << path;
    }
    // A lookup has three outcomes: an error, success without bytes, and success with bytes. The
    // empty path is the middle one, which is why the other checks test both `bytes` and `*bytes`.
    const auto empty = load_icon_asset("");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->has_value());
    const auto missing = load_icon_asset("icons/nope.svg");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "could not find asset at path \"icons/nope.svg\"");
    // The argument is a plain string prefix, not a whole name: "icons/chevron" also matches the
    // "chevrons-" files. The vector comparison fixes the order too; '-' sorts before 's', so
    // chevron-up comes before chevrons-left.
    const auto listed = list_icon_assets("icons/chevron");
    ASSERT_TRUE(listed);
    EXPECT_EQ(*listed,
              (std::vector<std::string>{"icons/chevron-down.svg", "icons/chevron-left.svg",
                                        "icons/chevron-right.svg", "icons/chevron-up.svg",
                                        "icons/chevrons-left.svg", "icons/chevrons-right.svg",
                                        "icons/chevrons-up-down.svg"}));
}

// A button whose icon is not among the assets draws none: every icon the sources name is one.
TEST(Icons, EveryIconTheSourcesNameIsAnAsset) {
    init_icons();
    // The quotes are matched but stay outside the capture, so group 1 is the bare path. Only a
    // path written whole in one literal is found, not one put together at run time.
    const std::regex named(R"re("(icons/[a-z0-9_-]+\.svg)")re");
    std::set<std::string> paths;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(std::string(VELMO_SOURCE_ROOT) + "/src")) {
        if (!entry.is_regular_file()) continue;
        const auto extension = entry.path().extension();
        if (extension != ".cpp" && extension != ".h") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        // The regex iterator keeps iterators into this string, so it has to be a named object that
        // lives through the loop.
        const std::string body = text.str();
        for (std::sregex_iterator it(body.begin(), body.end(), named), end; it != end; ++it)
            paths.insert((*it)[1].str());
    }
    // Without this, a scan that found nothing would pass, since the loop below would have nothing
    // to check.
    ASSERT_FALSE(paths.empty());
    for (const auto& path : paths) {
        const auto bytes = load_icon_asset(path);
        EXPECT_TRUE(bytes && *bytes) << path;
    }
}

TEST(Icons, AreDrawnInTheAskedColour) {
    init_icons();
    const QImage image = icon_pixmap("icons/square.svg", QColor(200, 10, 30), 24, 1).toImage();
    ASSERT_FALSE(image.isNull());
    bool coloured = false;
    for (int y = 0; y < image.height() && !coloured; ++y)
        for (int x = 0; x < image.width() && !coloured; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Only fully opaque pixels are compared, as those on smoothed edges are partly
            // transparent and may not hold the exact colour. One match is enough and ends both
            // loops.
            if (pixel.alpha() == 255)
                coloured = pixel.red() == 200 && pixel.green() == 10 && pixel.blue() == 30;
        }
    EXPECT_TRUE(coloured);
    EXPECT_TRUE(icon_pixmap("icons/nope.svg", Qt::red, 24).isNull());
}

TEST(Icons, AskedAgainInAnotherColourSizeOrRatioAreDrawnAfresh) {
    init_icons();
    const auto bytes = load_icon_asset("icons/database.svg");
    ASSERT_TRUE(bytes && *bytes);
    struct Case {
        QColor color;
        int size;
        qreal ratio;
    };
    // Against the first case, the others vary colour, opacity, size or ratio, so a pixmap reused
    // for the wrong request shows up. The last repeats the first, after the others have been
    // drawn.
    const Case cases[] = {
        {QColor(200, 10, 30), 16, 1},     {QColor(10, 200, 30), 16, 1},
        {QColor(10, 200, 30, 77), 16, 1}, {QColor(200, 10, 30), 11, 1},
        {QColor(200, 10, 30), 16, 2},     {QColor(200, 10, 30), 16, 1},
    };
    for (const auto& c : cases) {
        const QPixmap drawn = icon_pixmap("icons/database.svg", c.color, c.size, c.ratio);
        const QPixmap fresh = svg_pixmap(**bytes, c.size, c.ratio, c.color);
        EXPECT_EQ(drawn.devicePixelRatio(), c.ratio);
        EXPECT_EQ(drawn.toImage(), fresh.toImage())
            << c.color.name(QColor::HexArgb).toStdString() << " " << c.size << " @" << c.ratio;
    }
}

TEST(AiTag, MutedWhileIdleAndPrimaryWhileBusyWithAPillOnlyForACount) {
    init_icons();
    struct Case {
        bool busy;
        bool show_count;
        std::uint64_t count;
        std::string_view colour;
        bool pill;
    };
    // The pill needs both show_count and a count above zero: 0 with show_count set gives none, and
    // neither does 5 without it.
    const Case cases[] = {
        {false, false, 0, "muted.foreground", false},
        {true, true, 3, "primary.background", true},
        {true, true, 0, "primary.background", false},
        {false, false, 5, "muted.foreground", false},
    };
    for (const auto& c : cases) {
        AiTag tag(QStringLiteral("sidebar-ai-access-tag"), QStringLiteral("AI tools can access"),
                  c.busy, c.show_count, c.count);
        // A child of a window that was never shown reports isVisible() as false, so the pill check
        // below needs this.
        tag.show();
        EXPECT_EQ(tag.objectName(), "sidebar-ai-access-tag");
        EXPECT_EQ(tag.toolTip(), "AI tools can access");
        EXPECT_EQ(tag.icon()->color(), Theme::global().color(c.colour));
        EXPECT_EQ(tag.icon()->path(), "icons/bot.svg");
        EXPECT_EQ(tag.pill()->isVisible(), c.pill) << c.count;
        if (c.pill) {
            EXPECT_EQ(tag.pill()->text(), QString::number(c.count));
            EXPECT_EQ(tag.pill()->look().background, Theme::global().color("primary.background"));
        }
    }
}

}  // namespace
}  // namespace velmo::ui::kit
