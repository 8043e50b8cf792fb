/*
 * Runs a table of hard inputs through chart selection and SVG export and checks the drawn
 * document. Each case's SQL text and rows go to apply_directive, whose spec export_document then
 * draws once per layout. Two small stream readers support the checks: one reports the parser's
 * error, the other collects the texts compared with the expected ticks or shares.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <cfloat>
#include <string>
#include <vector>

#include "ui/content/chart/svg_image.h"
#include "ui/content/chart_model/directive.h"
#include "ui/content/chart_model/export_document.h"

namespace velmo::ui::content::chart {
namespace {

using namespace chart_model;
using db::driver::CellValue;

const ChartPalette kPalette{"#ffffff",
                            "#111111",
                            "#777777",
                            "#dddddd",
                            {"#ff0000", "#00ff00", "#0000ff", "#ffff00", "#00ffff"}};

// The texts that end at their x (the value axis' ticks, a file's pie shares), in order.
QStringList end_anchored_texts(const std::string& svg) {
    QStringList texts;
    QXmlStreamReader reader(QByteArray::fromStdString(svg));
    while (!reader.atEnd()) {
        // readElementText also consumes the closing tag, so the loop goes on behind the element.
        // Malformed XML ends the loop early, so a short list can also mean a broken document.
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == u"text" &&
            reader.attributes().value(QStringLiteral("text-anchor")) == u"end")
            texts << reader.readElementText();
    }
    return texts;
}

// Returns the parser's message, or an empty string when the whole document parsed. The loop stops
// on malformed input too, because atEnd is true once the reader has raised an error.
std::string well_formed_error(const std::string& svg) {
    QXmlStreamReader reader(QByteArray::fromStdString(svg));
    while (!reader.atEnd()) reader.readNext();
    return reader.hasError() ? reader.errorString().toStdString() : std::string();
}

// Values at the ends of the doubles, and labels no document may hold as they are: the chart still
// draws every mark at a place inside the plot, its texts tell its ticks and shares apart, and the
// document reads as XML, on screen as in the exported file.
TEST(ChartDocument, ExtremeValuesAndLabelsStillDrawTheChart) {
    const auto T = [](std::string_view s) { return CellValue::from_text(s); };
    const auto F = [](double v) { return CellValue::from_float(v); };
    const auto I = [](std::int64_t v) { return CellValue::from_int(v); };
    struct Case {
        const char* name;
        std::string sql;
        std::vector<std::string> columns;
        std::vector<std::vector<CellValue>> rows;
        QStringList end_texts;  // the axis ticks, or the pie's shares; empty: not looked at
    };
    // 1.7e308 minus -1.7e308 is 3.4e308 and the pie's total is 3e308, both past DBL_MAX, so a
    // plain difference or sum would be infinite. The axis from -4e-300 to 1e-300 has steps of
    // 1.25e-300, so its second tick, -2.75e-300, reads -2.7e-300. A quarter of the range between
    // the two smallest doubles fits no double, so those ticks repeat. The bytes ed a0 80 encode a
    // surrogate, which valid UTF-8 excludes.
    const Case cases[] = {
        {"bars near the largest double",
         "-- chart: bar\nselect",
         {"k", "v"},
         {{T("a"), F(1.7e308)}, {T("b"), F(-1.7e308)}, {T("c"), F(1)}},
         {}},
        {"the largest double alone",
         "-- chart: bar\nselect",
         {"k", "v"},
         {{T("a"), F(DBL_MAX)}, {T("b"), F(2)}},
         {"0", "4.5e307", "9e307", "1.3e308", "1.8e308"}},
        {"a line of the smallest doubles",
         "-- chart: line\nselect",
         {"k", "v"},
         {{T("a"), F(5e-324)}, {T("b"), F(-5e-324)}},
         {"-4.9e-324", "-4.9e-324", "-4.9e-324", "-4.9e-324", "4.9e-324"}},
        {"bars of tiny values",
         "-- chart: bar\nselect",
         {"k", "v"},
         {{T("a"), F(1e-20)}, {T("b"), F(3e-20)}},
         {"0", "1e-20", "2e-20", "3e-20", "4e-20"}},
        {"bars near the smallest normal doubles",
         "-- chart: bar\nselect",
         {"k", "v"},
         {{T("a"), F(1e-300)}, {T("b"), F(-3e-300)}},
         {"-4e-300", "-2.7e-300", "-1.5e-300", "-2.5e-301", "1e-300"}},
        {"an axis past a million of the largest unit",
         "-- chart: bar\nselect",
         {"k", "v"},
         {{T("a"), F(1e15)}, {T("b"), F(2e14)}},
         {"0", "2.5e14", "5e14", "7.5e14", "1e15"}},
        {"steps below a hundredth",
         "-- chart: bar\nselect",
         {"k", "v"},
         {{T("a"), F(1e-5)}, {T("b"), F(2e-5)}, {T("c"), F(4e-5)}},
         {"0", "0.00001", "0.00002", "0.00003", "0.00004"}},
        {"steps of a quarter of a hundredth",
         "-- chart: bar\nselect",
         {"k", "v"},
         {{T("a"), F(0.01)}, {T("b"), F(0.002)}},
         {"0", "0.0025", "0.005", "0.0075", "0.01"}},
        {"a pie whose total passes the largest double",
         "-- chart: pie\nselect",
         {"k", "v"},
         {{T("a"), F(1.5e308)}, {T("b"), F(1.5e308)}},
         {"50.0%", "50.0%"}},
        {"labels with control characters and broken UTF-8",
         "select",
         {"k\x01", "v"},
         {{T("a\x01z"), I(1)},
          {T("b\x1b[0m"), I(2)},
          {T("c\xff\xfe"), I(3)},
          {T("\xed\xa0\x80"), I(4)}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RowList rows(c.rows);
        // Null means no remembered choice, so the kind comes from the chart comment or, for the
        // bare select of the last case, from the recommendation.
        const auto spec = apply_directive({0, c.sql, c.columns, {}, rows}, nullptr);
        ASSERT_TRUE(spec);
        for (const ChartLayout layout : {ChartLayout::Export, ChartLayout::Screen}) {
            const std::string svg =
                export_document(*spec, rows, kPalette, false, 960, 540, layout).svg;
            EXPECT_EQ(well_formed_error(svg), "");
            EXPECT_TRUE(to_image(svg, 1).has_value());
            // Marks and texts never stand at no place.
            static const QRegularExpression not_a_number(R"((nan|inf)\b)");
            // captured() is empty without a match, so a failure prints the word found. The pattern
            // needs a word end: -inf is caught, info is not.
            EXPECT_EQ(not_a_number.match(QString::fromStdString(svg)).captured().toStdString(), "");
            // Only the exported layout is compared. Joining the lists makes a missing or extra
            // text fail like a wrong one.
            if (layout == ChartLayout::Export && !c.end_texts.isEmpty()) {
                EXPECT_EQ(end_anchored_texts(svg).join('|').toStdString(),
                          c.end_texts.join('|').toStdString());
            }
        }
    }
}

}  // namespace
}  // namespace velmo::ui::content::chart
