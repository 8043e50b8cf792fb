/*
 * Renders small hand-built models to SVG and compares the text, whole for the worked example and
 * the empty model, in fragments elsewhere. The model's units become pixels at 16 to one, and the
 * palette supplies the colours. write_svg takes a model with a palette, or a drawing that
 * build_drawing has already made from them; path_data and number are also checked on their own.
 * Since the comparisons are literal, a change to spacing, attribute order or rounding shows up
 * here.
 */
#include <gtest/gtest.h>

#include "ui/er/svg/svg_writer.h"

namespace velmo::ui::er::svg {
namespace {

using diagram::Column;
using diagram::EdgeRecord;
using diagram::Model;
using diagram::Node;

ErSvgPalette palette() {
    ErSvgPalette p;
    p.background = {"#ffffff", 1};
    p.card = {"#fafafa", 1};
    p.border = {"#e4e4e7", 1};
    p.text = {"#09090b", 1};
    p.muted = {"#71717a", 1};
    // The one colour that is not fully opaque, so the tests can tell whether an opacity is carried
    // through to the strokes.
    p.edge = {"#71717a", 0.8f};
    // There are five accents, and a larger colour index wraps around them.
    p.accents = {
        SvgColor{"#e11d48", 1}, {"#2563eb", 1}, {"#16a34a", 1}, {"#d97706", 1}, {"#7c3aed", 1}};
    return p;
}

// A card without a colour index stands for a table of another schema and is drawn in the muted
// colour.
Node card(std::string name, float width, float height, std::optional<std::size_t> color,
          std::vector<Column> columns = {}) {
    Node node;
    node.name = std::move(name);
    node.width = width;
    node.height = height;
    node.color_index = color;
    node.columns = std::move(columns);
    return node;
}

// The two cards, a key between them and a self-reference.
Model worked_example() {
    Model model;
    // The height follows from the rows: 2 for the header, 1.5 for each of two rows and 0.375 below
    // them, 5.375 in all or 86 pixels.
    Node orders = card("orders", 11, 5.375f, 0,
                       {{"id", "integer", true, false}, {"user_id", "integer", false, true}});
    orders.row_count = 1234;
    model.nodes = {orders, card("users", 10, 3.875f, 1, {{"id", "integer", true, false}})};
    // One position per node, in the same order. At 16 pixels a unit, orders starts at x 256 and
    // users at y 12.
    model.positions = {{16, 0}, {0, 0.75f}};
    EdgeRecord to_users;
    to_users.from = 0;
    to_users.to = 1;
    // Row 1 is user_id, whose middle lies 32 + 24 + 12 = 68 pixels down; row 0 of users lies at 12
    // + 32 + 12 = 56. These are the two ends of the first path.
    to_users.from_row = 1;
    to_users.to_row = 0;
    EdgeRecord self;
    self.from = self.to = 1;
    self.from_row = self.to_row = 0;
    // The order matters for the expected text: both edges arrive at the same row of users from the
    // right, so the first one draws the bar and the loop goes without.
    model.edges = {to_users, self};
    return model;
}

TEST(ErSvg, WorkedExampleIsWrittenLineForLine) {
    const std::string mono = "ui-monospace, 'SF Mono', Menlo, Consolas, monospace";
    // The view box is the cards' extent with a margin of 32 on each side: 432 + 64 = 496 wide and
    // 86 + 64 = 150 high. Edges are written before the cards, so the cards cover them where they
    // meet. In each card the fills are clipped to the rounded corners, while the border comes
    // after the clipped group, as the clip would cut off the outer half of its stroke.
    const std::string expected =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"-32.00 -32.00 496.00 150.00\" "
        "width=\"496.00\" "
        "height=\"150.00\" font-family=\"-apple-system, 'SF Pro Text', 'Segoe UI', sans-serif\">\n"
        "<rect x=\"-32.00\" y=\"-32.00\" width=\"496.00\" height=\"150.00\" fill=\"#ffffff\" "
        "fill-opacity=\"1.00\"/>\n"
        "<path class=\"er-edge\" d=\"M256.00 68.00 L242.00 68.00 C208.00 68.00 208.00 56.00 174.00 "
        "56.00 L160.00 "
        "56.00 M244.80 68.00 L256.00 62.00 M244.80 68.00 L256.00 74.00 M167.00 50.00 L167.00 "
        "62.00\" fill=\"none\" "
        "stroke=\"#71717a\" stroke-opacity=\"0.80\" stroke-width=\"1.25\"/>\n"
        "<path class=\"er-edge\" d=\"M160.00 51.00 L180.00 51.00 Q186.00 51.00 186.00 57.00 "
        "L186.00 55.00 Q186.00 "
        "61.00 180.00 61.00 L160.00 61.00 M171.20 51.00 L160.00 45.00 M171.20 51.00 L160.00 "
        "57.00\" fill=\"none\" "
        "stroke=\"#71717a\" stroke-opacity=\"0.80\" stroke-width=\"1.25\"/>\n"
        "<g class=\"er-node\" data-table=\"orders\">\n"
        "<clipPath id=\"er-clip-0\"><rect x=\"256.00\" y=\"0.00\" width=\"176.00\" "
        "height=\"86.00\" "
        "rx=\"8.00\"/></clipPath>\n"
        "<g clip-path=\"url(#er-clip-0)\">\n"
        "<rect x=\"256.00\" y=\"0.00\" width=\"176.00\" height=\"86.00\" fill=\"#fafafa\" "
        "fill-opacity=\"1.00\"/>\n"
        "<rect x=\"256.00\" y=\"0.00\" width=\"176.00\" height=\"32.00\" fill=\"#e11d48\" "
        "fill-opacity=\"0.14\"/>\n"
        "<rect x=\"256.00\" y=\"0.00\" width=\"176.00\" height=\"3.00\" fill=\"#e11d48\" "
        "fill-opacity=\"1.00\"/>\n"
        "<line x1=\"256.00\" y1=\"32.00\" x2=\"432.00\" y2=\"32.00\" stroke=\"#e4e4e7\" "
        "stroke-opacity=\"1.00\" "
        "stroke-width=\"1.00\"/>\n"
        "</g>\n"
        "<rect x=\"256.00\" y=\"0.00\" width=\"176.00\" height=\"86.00\" rx=\"8.00\" fill=\"none\" "
        "stroke=\"#e4e4e7\" "
        "stroke-opacity=\"1.00\" stroke-width=\"1.00\"/>\n"
        "<text x=\"268.00\" y=\"16.00\" dominant-baseline=\"central\" font-size=\"14\" "
        "font-weight=\"600\" "
        "fill=\"#09090b\" fill-opacity=\"1.00\">orders</text>\n"
        "<text x=\"420.00\" y=\"16.00\" text-anchor=\"end\" dominant-baseline=\"central\" "
        "font-size=\"12\" "
        "fill=\"#71717a\" fill-opacity=\"1.00\">1.2k</text>\n"
        "<text x=\"268.00\" y=\"44.00\" dominant-baseline=\"central\" font-size=\"13\" "
        "font-weight=\"600\" "
        "fill=\"#09090b\" fill-opacity=\"1.00\">id</text>\n"
        "<text x=\"420.00\" y=\"44.00\" text-anchor=\"end\" dominant-baseline=\"central\" "
        "font-family=\"" +
        mono +
        "\" font-size=\"12\" fill=\"#71717a\" fill-opacity=\"1.00\">integer</text>\n"
        "<text x=\"268.00\" y=\"68.00\" dominant-baseline=\"central\" font-size=\"13\" "
        "font-weight=\"400\" "
        "fill=\"#09090b\" fill-opacity=\"1.00\">user_id</text>\n"
        "<text x=\"420.00\" y=\"68.00\" text-anchor=\"end\" dominant-baseline=\"central\" "
        "font-family=\"" +
        mono +
        "\" font-size=\"12\" fill=\"#71717a\" fill-opacity=\"1.00\">integer</text>\n"
        "</g>\n"
        "<g class=\"er-node\" data-table=\"users\">\n"
        "<clipPath id=\"er-clip-1\"><rect x=\"0.00\" y=\"12.00\" width=\"160.00\" height=\"62.00\" "
        "rx=\"8.00\"/></clipPath>\n"
        "<g clip-path=\"url(#er-clip-1)\">\n"
        "<rect x=\"0.00\" y=\"12.00\" width=\"160.00\" height=\"62.00\" fill=\"#fafafa\" "
        "fill-opacity=\"1.00\"/>\n"
        "<rect x=\"0.00\" y=\"12.00\" width=\"160.00\" height=\"32.00\" fill=\"#2563eb\" "
        "fill-opacity=\"0.14\"/>\n"
        "<rect x=\"0.00\" y=\"12.00\" width=\"160.00\" height=\"3.00\" fill=\"#2563eb\" "
        "fill-opacity=\"1.00\"/>\n"
        "<line x1=\"0.00\" y1=\"44.00\" x2=\"160.00\" y2=\"44.00\" stroke=\"#e4e4e7\" "
        "stroke-opacity=\"1.00\" "
        "stroke-width=\"1.00\"/>\n"
        "</g>\n"
        "<rect x=\"0.00\" y=\"12.00\" width=\"160.00\" height=\"62.00\" rx=\"8.00\" fill=\"none\" "
        "stroke=\"#e4e4e7\" "
        "stroke-opacity=\"1.00\" stroke-width=\"1.00\"/>\n"
        "<text x=\"12.00\" y=\"28.00\" dominant-baseline=\"central\" font-size=\"14\" "
        "font-weight=\"600\" "
        "fill=\"#09090b\" fill-opacity=\"1.00\">users</text>\n"
        "<text x=\"12.00\" y=\"56.00\" dominant-baseline=\"central\" font-size=\"13\" "
        "font-weight=\"600\" "
        "fill=\"#09090b\" fill-opacity=\"1.00\">id</text>\n"
        "<text x=\"148.00\" y=\"56.00\" text-anchor=\"end\" dominant-baseline=\"central\" "
        "font-family=\"" +
        mono +
        "\" font-size=\"12\" fill=\"#71717a\" fill-opacity=\"1.00\">integer</text>\n"
        "</g>\n"
        "</svg>\n";
    // The whole string is compared, down to the final line break, so any change in the output
    // means editing the text above.
    EXPECT_EQ(write_svg(worked_example(), palette()), expected);
}

TEST(ErSvg, EmptyModelIsTheBackgroundAlone) {
    // With no cards there is no extent to place the margins around, so the box starts at zero and
    // is just the two margins of 32 wide and high.
    EXPECT_EQ(
        write_svg(Model{}, palette()),
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0.00 0.00 64.00 64.00\" "
        "width=\"64.00\" "
        "height=\"64.00\" font-family=\"-apple-system, 'SF Pro Text', 'Segoe UI', sans-serif\">\n"
        "<rect x=\"0.00\" y=\"0.00\" width=\"64.00\" height=\"64.00\" fill=\"#ffffff\" "
        "fill-opacity=\"1.00\"/>\n"
        "</svg>\n");
}

TEST(ErSvg, NumbersHaveTwoDecimalsAndOneZero) {
    // A small negative such as -0.001 rounds to zero and must lose its sign, whereas -0.006 rounds
    // to -0.01 and keeps it.
    const std::pair<float, const char*> cases[] = {
        {0, "0.00"},     {-0.0f, "0.00"}, {-0.001f, "0.00"}, {-32, "-32.00"},
        {0.14f, "0.14"}, {1.25f, "1.25"}, {8, "8.00"},       {-0.006f, "-0.01"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(number(value), text) << value;
}

TEST(ErSvg, NamesAreEscapedAndForeignCardsAreMuted) {
    Model model;
    // The name holds all five characters that XML escapes. Colour index 7 is past the end of the
    // five accents: 7 modulo 5 is 2.
    Node odd = card("a&b<c>\"d'", 10, 3.875f, 7, {{"x<y", "char(\"1\")", false, false}});
    odd.row_count = 5;
    // No colour index, and a height of 2, which leaves room for the header only.
    Node foreign = card("orders", 12, 2, std::nullopt);
    foreign.schema = "sales";
    model.nodes = {odd, foreign};
    model.positions = {{0, 0}, {20, 0}};
    const std::string svg = write_svg(model, palette());
    // The name is written both as an attribute and as text, and both need escaping. The ampersands
    // of the entities themselves must not be escaped a second time.
    EXPECT_NE(svg.find("data-table=\"a&amp;b&lt;c&gt;&quot;d&apos;\""), std::string::npos);
    EXPECT_NE(svg.find(">a&amp;b&lt;c&gt;&quot;d&apos;</text>"), std::string::npos);
    EXPECT_NE(svg.find(">x&lt;y</text>"), std::string::npos);
    EXPECT_NE(svg.find(">char(&quot;1&quot;)</text>"), std::string::npos);
    EXPECT_NE(svg.find(">5</text>"), std::string::npos);
    // Colour index 7 takes the third accent.
    EXPECT_NE(svg.find("height=\"3.00\" fill=\"#16a34a\""), std::string::npos);
    // The other schema's card: titled schema.table, muted accent, no rows so no separator.
    EXPECT_NE(svg.find("data-table=\"sales.orders\""), std::string::npos);
    // The card stands at 20 units and is 12 wide, hence x 320 and width 192.
    EXPECT_NE(
        svg.find("<rect x=\"320.00\" y=\"0.00\" width=\"192.00\" height=\"3.00\" fill=\"#71717a\""),
        std::string::npos);
    // The separator line would begin at the card's left edge, so its absence is checked by that x.
    EXPECT_EQ(svg.find("<line x1=\"320.00\""), std::string::npos);
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // The search resumes one character after the last match's start, so overlapping matches count
    // too.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Names PostgreSQL accepts quoted may hold control characters, and a SQLite name any bytes: the
// document still reads as XML, such characters showing as U+FFFD and every other as it is.
TEST(ErSvg, CharactersXmlCannotHoldShowAsReplacements) {
    // A byte that is not part of valid UTF-8 gives one replacement each: two for the cut-off
    // sequence, three for the encoded surrogate. U+FFFE is well-formed but not allowed in XML, so
    // its three bytes give a single one. Tab and 0x7F are allowed and stay.
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"a\x01z", "a\uFFFDz"},
        {"tab\there\x1f", "tab\there\uFFFD"},
        {"bad\xff\xfe", "bad\uFFFD\uFFFD"},
        {"half\xe2\x82", "half\uFFFD\uFFFD"},
        {"surrogate\xed\xa0\x80", "surrogate\uFFFD\uFFFD\uFFFD"},
        {"\xef\xbf\xbe", "\uFFFD"},
        {"caf\u00e9 \U0001F600 \x7f", "caf\u00e9 \U0001F600 \x7f"},
    };
    for (const auto& c : cases) {
        Model model;
        // The same string serves as table name, column name and column type, so it must appear as
        // text three times, besides the attribute.
        model.nodes = {card(c.name, 10, 3.875f, 0, {{c.name, c.name, false, false}})};
        model.positions = {{0, 0}};
        const std::string svg = write_svg(model, palette());
        EXPECT_NE(svg.find("data-table=\"" + c.shown + "\""), std::string::npos) << c.shown;
        EXPECT_EQ(count(svg, ">" + c.shown + "</text>"), 3u) << c.shown;
        // Where the name should survive unchanged, no replacement may appear anywhere; otherwise
        // the raw name must be gone from the whole document.
        EXPECT_EQ(svg.find(c.name == c.shown ? std::string("\uFFFD") : c.name), std::string::npos);
    }
}

TEST(ErSvg, OneBarPerRowAndSide) {
    // Two referencing cards right of the referenced one: both arrive at its row from the right.
    Model model;
    model.nodes = {card("a", 10, 3.875f, 0, {{"id", "int", true, false}}),
                   card("b", 10, 3.875f, 1, {{"a_id", "int", false, true}}),
                   card("c", 10, 3.875f, 2, {{"a_id", "int", false, true}})};
    model.positions = {{0, 0}, {20, 0}, {20, 10}};
    EdgeRecord b;
    b.from = 1;
    b.to = 0;
    b.from_row = b.to_row = 0;
    // The copy keeps the target and its row, so the two edges differ only in the card they leave.
    EdgeRecord c = b;
    c.from = 2;
    model.edges = {b, c};
    // Goes through the drawing explicitly, which covers the one-argument write_svg; the second
    // half uses the one that takes the model.
    const auto drawing = build_drawing(model, palette());
    const std::string svg = write_svg(drawing);
    // The bar stands 7 right of the referenced card's edge at x 160, around its row at y 44.
    EXPECT_EQ(count(svg, "M167.00 38.00 L167.00 50.00"), 1u);

    // Arriving from opposite sides draws two bars.
    model.positions = {{20, 0}, {0, 0}, {40, 0}};
    // The referenced card now spans x 320 to 480 with one referencing card on each side. A bar
    // stands 7 outside each edge, at 313 and 487, because the side is part of what makes two
    // arrivals the same.
    const std::string both = write_svg(model, palette());
    EXPECT_EQ(count(both, "M487.00 38.00 L487.00 50.00"), 1u);  // c enters a's right side
    EXPECT_EQ(count(both, "M313.00 38.00 L313.00 50.00"), 1u);  // b enters its left side
}

TEST(ErSvg, BendPointsPairIntoStraightRuns) {
    // At scale 1 the stubs are 14 long, so the curves run between x 14 and x 186.
    edges::EdgeShape shape;
    shape.start = {0, 0};
    shape.end = {200, 0};
    shape.start_side = 1;
    shape.end_side = -1;
    shape.draw_bar = false;
    // Handles reach half the horizontal distance but at least 30. From 14 to 60 the half is 23, so
    // 30 applies and gives 44 and 30; from 60 to 186 it is 63, and both handles land on 123.
    shape.points = {{60, 10}};
    // A lone point is entered by a curve and left as the current point.
    EXPECT_EQ(path_data(edges::edge_path(shape, 1)),
              "M0.00 0.00 L14.00 0.00 C44.00 0.00 30.00 10.00 60.00 10.00 L60.00 10.00 "
              "C123.00 10.00 123.00 0.00 186.00 0.00 L200.00 0.00 M11.20 0.00 L0.00 -6.00 M11.20 "
              "0.00 L0.00 6.00");
    // The first two points form a pair joined by a straight line, and the third is left alone, so
    // it gets a line to itself. Both later curves are short, 40 and 46 across, and use the least
    // reach of 30.
    shape.points = {{60, 10}, {100, 10}, {140, 20}};
    EXPECT_EQ(path_data(edges::edge_path(shape, 1)),
              "M0.00 0.00 L14.00 0.00 C44.00 0.00 30.00 10.00 60.00 10.00 L100.00 10.00 "
              "C130.00 10.00 110.00 20.00 140.00 20.00 L140.00 20.00 "
              "C170.00 20.00 156.00 0.00 186.00 0.00 L200.00 0.00 M11.20 0.00 L0.00 -6.00 M11.20 "
              "0.00 L0.00 6.00");
}

TEST(ErSvg, RasterPaletteIsOpaque) {
    auto translucent = palette();
    translucent.background.opacity = 0.5f;
    // The background is raised to full opacity in the returned palette, while the edge colour
    // keeps its 0.8.
    EXPECT_FLOAT_EQ(raster_palette(translucent).background.opacity, 1);
    EXPECT_EQ(raster_palette(translucent).edge, translucent.edge);
}

}  // namespace
}  // namespace velmo::ui::er::svg
