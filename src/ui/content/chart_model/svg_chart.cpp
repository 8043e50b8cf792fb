#include "ui/content/chart_model/svg_chart.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <numbers>

#include "lib/grapheme.h"
#include "lib/utf8.h"

namespace velmo::ui::content::chart_model {

namespace {

constexpr std::string_view kRootFont = "-apple-system, 'SF Pro Text', 'Segoe UI', sans-serif";
constexpr std::string_view kMetricFont = "ui-monospace, 'SF Mono', Menlo, Consolas, monospace";
constexpr float kPlotLeft = 96;
constexpr float kPlotTop = 88;
constexpr int kTitleFontSize = 15;

// Coordinates are 32-bit floats with two decimals. A float times 100 is exact in a double, so
// rounding that product half to even writes what the general conversion would, several times
// faster; a million-point path is six million of these.
void append_num(std::string& out, double value) {
    const float f = static_cast<float>(value);
    const double hundredths = std::fabs(static_cast<double>(f)) * 100.0;
    if (!(hundredths < 1e15)) {
        char buffer[64];
        const auto result =
            std::to_chars(buffer, buffer + sizeof buffer, f, std::chars_format::fixed, 2);
        out.append(buffer, result.ptr);
        return;
    }
    const auto scaled = static_cast<std::uint64_t>(std::nearbyint(hundredths));
    char buffer[24];
    char* end = buffer + sizeof buffer;
    char* p = end;
    *--p = static_cast<char>('0' + scaled % 10);
    *--p = static_cast<char>('0' + scaled / 10 % 10);
    *--p = '.';
    std::uint64_t whole = scaled / 100;
    do {
        *--p = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    if (std::signbit(f)) *--p = '-';
    out.append(p, end);
}

std::string num(double value) {
    std::string out;
    append_num(out, value);
    return out;
}

class Writer {
  public:
    explicit Writer(std::string& out) : out_(out) {}

    template <typename... Args>
    void line(fmt::format_string<Args...> format, Args&&... args) {
        fmt::format_to(std::back_inserter(out_), format, std::forward<Args>(args)...);
        out_ += '\n';
    }

  private:
    std::string& out_;
};

std::string_view series_name(const ChartTexts& texts, std::size_t j) {
    return j < texts.series_names.size() ? std::string_view(texts.series_names[j])
                                         : std::string_view();
}

// `text` as it fits in `room` at `font_size`: whole, or cut after a character as a reader sees
// it (a letter with its marks, an emoji sequence, a flag) and ended with an ellipsis; at least
// the ellipsis.
std::string fitted_label(std::string_view text, double font_size, double room) {
    if (label_width(text, font_size) <= room) return std::string(text);
    constexpr std::string_view kEllipsis = "\u2026";
    const double left = room - label_width(kEllipsis, font_size);
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t next = lib::grapheme_end(text, at);
        if (label_width(text.substr(0, next), font_size) > left) break;
        end = at = next;
    }
    return std::string(text.substr(0, end)) + std::string(kEllipsis);
}

// Where the items sit along the category axis: the centre of item i is start + i × step.
struct CategoryAxis {
    double start = 0;
    double step = 1;
    double centre(std::size_t i) const { return start + static_cast<double>(i) * step; }
};

// Bars sit in bands with an inner padding of 0.3 and an outer padding of 0.2 of the band step.
constexpr double kBandInner = 0.3;
constexpr double kBandOuter = 0.2;
constexpr double kMaxBarWidth = 48;  // 3 rem

CategoryAxis band_axis(double plot_width, std::size_t n) {
    const double step = plot_width / (static_cast<double>(std::max<std::size_t>(n, 1)) -
                                      kBandInner + 2 * kBandOuter);
    return {kPlotLeft + (kBandOuter + (1 - kBandInner) / 2) * step, step};
}

CategoryAxis point_axis(double plot_width, std::size_t n) {
    const double slot = plot_width / static_cast<double>(std::max<std::size_t>(n, 1));
    return {kPlotLeft + 0.5 * slot, slot};
}

const std::string& series_colour(const ChartPalette& palette, std::size_t n) {
    return palette.series[n % 5];
}

// The line above the plot: the title from the left margin and, for several series, their legend
// right-aligned to the right margin, 16 units after it; each legend entry is a swatch, its name
// and a gap. When both do not fit, the legend takes what the title leaves, or half the line if
// that is less than its names need, the names sharing it equally, each cut to its share; the
// title is cut to what the legend leaves. The title is cut to the line when alone.
constexpr double kLegendFontSize = 13, kLegendEntryMarks = 30;

struct HeadingLine {
    std::string title;
    std::vector<std::string> names;  // the legend's, none for one series
    double legend_width = 0;
};

HeadingLine heading_line(const ChartTexts& texts, std::size_t series, float width) {
    HeadingLine heading;
    const double line = width - 64;
    if (series < 2) {
        heading.title = fitted_label(texts.title, kTitleFontSize, line);
        return heading;
    }
    const double beside = line - 16;
    double total = 0;
    for (std::size_t j = 0; j < series; ++j)
        total += label_width(series_name(texts, j), kLegendFontSize) + kLegendEntryMarks;
    const double room =
        std::max(beside - label_width(texts.title, kTitleFontSize), std::min(total, beside / 2));
    const double share = room / static_cast<double>(series) - kLegendEntryMarks;
    for (std::size_t j = 0; j < series; ++j) {
        const std::string_view name = series_name(texts, j);
        heading.names.push_back(total > room ? fitted_label(name, kLegendFontSize, share)
                                             : std::string(name));
        heading.legend_width +=
            label_width(heading.names.back(), kLegendFontSize) + kLegendEntryMarks;
    }
    heading.title = fitted_label(texts.title, kTitleFontSize, beside - heading.legend_width);
    return heading;
}

void write_axes_and_labels(Writer& w, std::span<const ChartItem> points, const ChartTexts& texts,
                           const ChartPalette& palette, const AxisScale& scale, float width,
                           float bottom, const CategoryAxis& axis, ChartLayout layout) {
    const std::vector<std::string> ticks = tick_texts(scale, texts.units);
    for (int i = 0; i <= scale.ticks; ++i) {
        const double value = scale.tick(i);
        const double y = bottom - (bottom - kPlotTop) * scale.fraction(value);
        w.line(R"(<line x1="{}" y1="{}" x2="{}" y2="{}" stroke="{}" stroke-dasharray="4 4"/>)",
               num(kPlotLeft), num(y), num(width - 32), num(y), palette.grid);
        w.line(R"(<text x="{}" y="{}" text-anchor="end" font-size="12" fill="{}">{}</text>)",
               num(88), num(y + 4), palette.muted, xml_escape(ticks[static_cast<std::size_t>(i)]));
    }
    // With thinning the screen's first label is the k-th (counted from 1), a file's the first.
    const std::size_t k = label_interval(points, axis.step);
    for (std::size_t i = layout == ChartLayout::Screen ? k - 1 : 0; i < points.size(); i += k)
        w.line(R"(<text x="{}" y="{}" text-anchor="middle" font-size="{}" fill="{}">{}</text>)",
               num(axis.centre(i)), num(bottom + 22), kLabelFontSize, palette.muted,
               xml_escape(points[i].label));
}

void write_line_chart(Writer& w, std::string& out, std::span<const ChartItem> points,
                      const HeadingLine& heading, const ChartPalette& palette, std::size_t series,
                      float width, const CategoryAxis& axis, const auto& y_of) {
    for (std::size_t j = 0; j < series; ++j) {
        // Written straight into the document: a million points make one long attribute.
        fmt::format_to(std::back_inserter(out), R"(<path class="series" d=")");
        for (std::size_t i = 0; i < points.size(); ++i) {
            const double v = j < points[i].values.size() ? points[i].values[j] : 0.0;
            out += i == 0 ? "M " : " L ";
            append_num(out, axis.centre(i));
            out += ' ';
            append_num(out, y_of(v));
        }
        w.line(R"(" fill="none" stroke="{}" stroke-width="2.00" stroke-linejoin="round"/>)",
               series_colour(palette, j));
    }
    if (series == 1 && points.size() <= 60) {
        for (std::size_t i = 0; i < points.size(); ++i) {
            const double v = points[i].values.empty() ? 0.0 : points[i].values[0];
            w.line(R"(<circle class="dot" cx="{}" cy="{}" r="3.00" fill="{}"/>)",
                   num(axis.centre(i)), num(y_of(v)), series_colour(palette, 0));
        }
    }
    double x = width - 32 - heading.legend_width;
    for (std::size_t j = 0; j < heading.names.size(); ++j) {
        w.line(R"(<rect x="{}" y="{}" width="10" height="10" rx="2" fill="{}"/>)", num(x), num(38),
               series_colour(palette, j));
        w.line(R"(<text x="{}" y="{}" font-size="{}" fill="{}">{}</text>)", num(x + 14), num(48),
               kLegendFontSize, palette.muted, xml_escape(heading.names[j]));
        x += label_width(heading.names[j], kLegendFontSize) + kLegendEntryMarks;
    }
}

void write_bar_chart(Writer& w, std::span<const ChartItem> points, const ChartPalette& palette,
                     const CategoryAxis& axis, const auto& y_of) {
    // 0.7 of a step in either layout: a band less its inner padding, or 0.7 of a slot.
    const double bar = std::min((1 - kBandInner) * axis.step, kMaxBarWidth);
    const double corner = std::min(bar / 2, 4.0);
    const double base = y_of(0.0);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double v = points[i].values.empty() ? 0.0 : points[i].values[0];
        const double left = axis.centre(i) - bar / 2;
        const double end = y_of(v);
        const double r = std::min(corner, std::fabs(base - end));
        const double near = end < base ? end + r : end - r;
        const double right = left + bar;
        const auto at = [](double x, double y) {
            return svg_point(static_cast<float>(x), static_cast<float>(y));
        };
        w.line(R"(<path class="bar" d="M {} L {} Q {} {} L {} Q {} {} L {} Z" fill="{}"/>)",
               at(left, base), at(left, near), at(left, end), at(left + r, end), at(right - r, end),
               at(right, end), at(right, near), at(right, base), series_colour(palette, 0));
    }
}

// A pie's values: each point's first value, missing and negative ones as 0, and their total.
// They are kept as parts of the largest, so that a total of values near the largest double
// stays finite.
struct PieValues {
    std::vector<double> values;
    double total = 0;
};

PieValues pie_values(std::span<const ChartItem> points) {
    PieValues pie;
    double largest = 0;
    for (const ChartItem& p : points) {
        pie.values.push_back(p.values.empty() ? 0.0 : std::max(0.0, p.values[0]));
        largest = std::max(largest, pie.values.back());
    }
    if (largest <= 0) return pie;
    for (double& v : pie.values) {
        v /= largest;
        pie.total += v;
    }
    return pie;
}

// The ring's slices from the top, clockwise; none when nothing is above 0.
void write_slices(Writer& w, const PieValues& pie, const ChartPalette& palette, float cx, float cy,
                  float outer, float inner) {
    if (pie.total <= 0) return;
    double angle = -std::numbers::pi / 2;
    for (std::size_t i = 0; i < pie.values.size(); ++i) {
        const double sweep = pie.values[i] / pie.total * 2 * std::numbers::pi;
        w.line(R"(<path class="slice" d="{}" fill="{}"/>)",
               ring_slice_path(cx, cy, outer, inner, static_cast<float>(angle),
                               static_cast<float>(sweep)),
               series_colour(palette, i));
        angle += sweep;
    }
}

// A ring left of the middle with a legend right of it: each row a swatch, the label and its
// share of the total.
void write_export_pie_chart(Writer& w, std::span<const ChartItem> points,
                            const ChartPalette& palette, float width, float height) {
    const PieValues pie = pie_values(points);
    const float outer = std::min(0.22f * width, (height - kPlotTop) / 2 - 16);
    const float cx = 0.3f * width;
    const float cy = (height + kPlotTop) / 2;
    write_slices(w, pie, palette, cx, cy, outer, 0.6f * outer);
    const double x0 = cx + outer + 48;
    const double n = static_cast<double>(points.size());
    // A label ends a gap before the widest share ("100.0%") begins.
    const double label_room = 340 - 22 - label_width("100.0%", 14) - 8;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double row_top = cy - n * 13 + static_cast<double>(i) * 26;
        const double share = pie.total > 0 ? pie.values[i] / pie.total * 100 : 0.0;
        w.line(R"(<rect x="{}" y="{}" width="12" height="12" rx="3" fill="{}"/>)", num(x0),
               num(row_top + 3), series_colour(palette, i));
        w.line(R"(<text x="{}" y="{}" font-size="14" fill="{}">{}</text>)", num(x0 + 22),
               num(row_top + 14), palette.foreground,
               xml_escape(fitted_label(points[i].label, 14, label_room)));
        w.line(R"(<text x="{}" y="{}" text-anchor="end" font-size="14" fill="{}">{:.1f}%</text>)",
               num(x0 + 340), num(row_top + 14), palette.muted, share);
    }
}

// A ring of 60 to 100 units with a centred legend under it, 16 units apart; legend entries wrap
// onto further rows when they would run past the document's sides.
void write_pie_chart(Writer& w, std::span<const ChartItem> points, const ChartPalette& palette,
                     float width, float height, double rem) {
    constexpr double kOuter = 100, kInner = 60, kGap = 16;
    // The legend's text and marks follow the window's text size.
    const double text_size = 0.75 * rem, row_height = 1.25 * rem, dot = 0.5 * rem,
                 dot_gap = 0.375 * rem;
    const double entry_gap = 0.75 * rem;
    const PieValues pie = pie_values(points);
    // The legend's rows: each a run of entries with its width.
    struct Row {
        std::size_t first = 0, end = 0;
        double width = 0;
    };
    // A label wider than a row is cut to fit one.
    const double room = width - 64;
    std::vector<std::string> labels;
    labels.reserve(points.size());
    for (const ChartItem& p : points)
        labels.push_back(fitted_label(p.label, text_size, room - dot - dot_gap));
    const auto entry_width = [&](std::size_t i) {
        return dot + dot_gap + label_width(labels[i], text_size);
    };
    std::vector<Row> rows;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double entry = entry_width(i);
        if (rows.empty() || rows.back().width + entry_gap + entry > room) {
            rows.push_back({i, i + 1, entry});
            continue;
        }
        rows.back().end = i + 1;
        rows.back().width += entry_gap + entry;
    }
    const double block =
        2 * kOuter + (rows.empty() ? 0 : kGap + row_height * static_cast<double>(rows.size()));
    const double top = std::max<double>(kPlotTop, kPlotTop + (height - kPlotTop - block) / 2);
    const float cx = width / 2;
    const auto cy = static_cast<float>(top + kOuter);
    write_slices(w, pie, palette, cx, cy, kOuter, kInner);
    // Labels only: the ring itself shows the shares.
    double row_top = top + 2 * kOuter + kGap;
    for (const Row& row : rows) {
        double x = cx - row.width / 2;
        for (std::size_t i = row.first; i < row.end; ++i) {
            w.line(R"(<rect x="{}" y="{}" width="{}" height="{}" rx="{}" fill="{}"/>)", num(x),
                   num(row_top + (row_height - dot) / 2), num(dot), num(dot), num(dot / 2),
                   series_colour(palette, i));
            w.line(R"(<text class="legend" x="{}" y="{}" font-size="{}" fill="{}">{}</text>)",
                   num(x + dot + dot_gap), num(row_top + row_height / 2 + text_size / 3),
                   num(text_size), palette.muted, xml_escape(labels[i]));
            x += entry_width(i) + entry_gap;
        }
        row_top += row_height;
    }
}

// The value over its column's name, centred in the plot below the heading band, 0.5 rem apart.
void write_screen_metric(Writer& w, const ChartTexts& texts, const ChartPalette& palette,
                         float width, float height, const ScreenFonts& fonts) {
    const double rem = fonts.rem;
    const double value = 1.875 * rem, caption = 0.875 * rem, gap = 0.5 * rem;
    // A baseline sits 0.8 of the text size below the top of its line.
    constexpr double kAscent = 0.8;
    const double plot_top = height > 2 * kHeadingBand ? kHeadingBand : 0;
    const double top = (plot_top + height - (value + gap + caption)) / 2;
    w.line(
        R"(<text x="{}" y="{}" text-anchor="middle" font-size="{}" font-weight="600" font-family="{}" fill="{}">{}</text>)",
        num(width / 2), num(top + kAscent * value), num(value),
        fonts.mono.empty() ? std::string(kMetricFont) : xml_escape(fonts.mono), palette.foreground,
        xml_escape(texts.metric_value));
    w.line(R"(<text x="{}" y="{}" text-anchor="middle" font-size="{}" fill="{}">{}</text>)",
           num(width / 2), num(top + value + gap + kAscent * caption), num(caption), palette.muted,
           xml_escape(texts.metric_caption));
}

}  // namespace

std::size_t character_count(std::string_view text) {
    // Every byte that is no continuation byte starts a character.
    std::size_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

double label_width(std::string_view text, double font_size) {
    // Em widths at least those of the wide common sans-serif faces (DejaVu Sans among them):
    // narrow marks, most letters and digits, capitals and wide symbols, and the widest letters;
    // every other character a full em.
    constexpr std::string_view kNarrow = " !'(),-./:;I[]fijlrt|";
    constexpr std::string_view kWide = "#&+<=>ABCDEFGHJKLNOPQRSTUVXYZ^~";
    constexpr std::string_view kWidest = "%@MWmw";
    double em = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
        if ((static_cast<unsigned char>(c) & 0x80) != 0 ||
            kWidest.find(c) != std::string_view::npos)
            em += 1;
        else if (kNarrow.find(c) != std::string_view::npos)
            em += 0.42;
        else if (kWide.find(c) != std::string_view::npos)
            em += 0.85;
        else
            em += 0.65;
    }
    return em * font_size;
}

std::size_t label_interval(std::span<const ChartItem> points, double step) {
    const std::size_t n = points.size();
    if (n <= 1) return 1;
    double widest = 0;
    std::size_t longest = 0;
    for (const ChartItem& p : points) {
        widest = std::max(widest, label_width(p.label, kLabelFontSize));
        longest = std::max(longest, character_count(p.label));
    }
    // Many long labels are thinned to about 12; wider ones further, until neighbours leave half an
    // em between them. At least one label stays in either layout.
    const std::size_t thinned = n > 12 && longest > 6 ? (n + 11) / 12 : 1;
    const double room = widest + kLabelFontSize / 2.0;
    const double apart = step > 0 ? std::ceil(room / step) : static_cast<double>(n);
    const auto fitting = static_cast<std::size_t>(std::clamp(apart, 1.0, static_cast<double>(n)));
    return std::max(thinned, fitting);
}

std::string render_svg(const ChartChoice& chart, std::span<const ChartItem> points,
                       const ChartTexts& texts, const ChartPalette& palette, float width,
                       float height, ChartLayout layout, const ScreenFonts& fonts) {
    std::string out;
    out.reserve(4096 + points.size() * (chart.kind == ChartKind::Line ? 16 * chart.y.size() : 64));
    Writer w(out);
    w.line(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="{}" height="{}" viewBox="0 0 {} {}" font-family="{}">)",
        num(width), num(height), num(width), num(height), kRootFont);
    w.line(R"(<rect width="100%" height="100%" fill="{}"/>)", palette.background);
    const std::size_t series = chart.kind == ChartKind::Line ? chart.y.size() : 1;
    const HeadingLine heading = heading_line(texts, series, width);
    w.line(R"(<text x="{}" y="{}" font-size="{}" fill="{}">{}</text>)", num(32), num(48),
           kTitleFontSize, palette.muted, xml_escape(heading.title));
    if (chart.kind == ChartKind::Bar || chart.kind == ChartKind::Line) {
        const AxisScale scale = nice_axis(points, series);
        const float bottom = height - 56;
        const auto y_of = [&](double v) {
            return bottom - (bottom - kPlotTop) * scale.fraction(v);
        };
        const double plot_width = width - 128;
        const CategoryAxis axis = chart.kind == ChartKind::Bar && layout == ChartLayout::Screen
                                      ? band_axis(plot_width, points.size())
                                      : point_axis(plot_width, points.size());
        write_axes_and_labels(w, points, texts, palette, scale, width, bottom, axis, layout);
        if (chart.kind == ChartKind::Line)
            write_line_chart(w, out, points, heading, palette, series, width, axis, y_of);
        else
            write_bar_chart(w, points, palette, axis, y_of);
    } else if (chart.kind == ChartKind::Pie) {
        if (layout == ChartLayout::Screen)
            write_pie_chart(w, points, palette, width, height, fonts.rem);
        else
            write_export_pie_chart(w, points, palette, width, height);
    } else if (layout == ChartLayout::Screen) {
        write_screen_metric(w, texts, palette, width, height, fonts);
    } else {
        w.line(
            R"(<text x="{}" y="{}" text-anchor="middle" font-size="72" font-weight="600" font-family="{}" fill="{}">{}</text>)",
            num(width / 2), num(height / 2), kMetricFont, palette.foreground,
            xml_escape(texts.metric_value));
        w.line(R"(<text x="{}" y="{}" text-anchor="middle" font-size="16" fill="{}">{}</text>)",
               num(width / 2), num(height / 2 + 48), palette.muted,
               xml_escape(texts.metric_caption));
    }
    out += "</svg>\n";
    return out;
}

namespace {

// XML 1.0 holds no other characters: one elsewhere leaves the whole document unreadable.
bool is_xml_character(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || c >= 0x10000;
}

}  // namespace

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if ((static_cast<unsigned char>(c) & 0x80) != 0 || static_cast<unsigned char>(c) < 0x20) {
            // Bytes that start no valid character, and characters XML cannot hold, show as U+FFFD.
            const auto ch = lib::utf8_character_at(text.substr(at));
            if (ch && is_xml_character(ch->code_point))
                out.append(text.substr(at, ch->length));
            else
                out += "\uFFFD";
            at += ch ? ch->length : 1;
            continue;
        }
        ++at;
        switch (c) {
            case '"':
                out += "&quot;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string svg_point(float x, float y) {
    return num(x) + " " + num(y);
}

AxisScale nice_axis(std::span<const ChartItem> points, std::size_t series) {
    return axis_scale_items(points, series);
}

std::string ring_slice_path(float cx, float cy, float outer, float inner, float start,
                            float sweep) {
    if (sweep >= 6.2830853f) {
        const float pi = std::numbers::pi_v<float>;
        return ring_slice_path(cx, cy, outer, inner, start, pi) + " " +
               ring_slice_path(cx, cy, outer, inner, start + pi, pi);
    }
    const float end = start + sweep;
    const float c0 = std::cos(start), s0 = std::sin(start), c1 = std::cos(end), s1 = std::sin(end);
    const int large = sweep > std::numbers::pi_v<float> ? 1 : 0;
    return fmt::format("M {} A {} {} 0 {} 1 {} L {} A {} {} 0 {} 0 {} Z",
                       svg_point(cx + outer * c0, cy + outer * s0), num(outer), num(outer), large,
                       svg_point(cx + outer * c1, cy + outer * s1),
                       svg_point(cx + inner * c1, cy + inner * s1), num(inner), num(inner), large,
                       svg_point(cx + inner * c0, cy + inner * s0));
}

std::vector<std::string> line_path(std::span<const std::pair<float, float>> positions) {
    std::vector<std::string> segments;
    segments.reserve(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i)
        segments.push_back((i == 0 ? "M " : "L ") +
                           svg_point(positions[i].first, positions[i].second));
    return segments;
}

}  // namespace velmo::ui::content::chart_model
