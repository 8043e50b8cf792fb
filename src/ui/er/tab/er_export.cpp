/*
 * Turns the tab's diagram model into an SVG file, a PNG file or a clipboard image. Each export
 * first takes a snapshot of the model in the current theme's colours, so the later work needs
 * neither the widgets nor the theme. The SVG text is then written as it stands, while the two
 * image routes go through render_png, which paints the drawing in strips on several threads and
 * hands the rows to the encoder. Painting, encoding and file writing run in background tasks,
 * whose results come back as a notice on the window. The exporting flag is shared by both image
 * routes and has to be cleared on each way out while the tab lives.
 */
#include "ui/er/tab/er_export.h"

#include <QClipboard>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSemaphore>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <variant>
#include <vector>

#include "lib/png_encode.h"
#include "storage/atomic_json.h"
#include "ui/appearance/theme_export.h"
#include "ui/er/tab/er_tab.h"
#include "ui/kit/background_task.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"

namespace velmo::ui::er::tab {

namespace {

svg::SvgColor svg_color(const QColor& color, std::optional<float> opacity = std::nullopt) {
    // HexRgb leaves alpha out of the string, so opacity travels separately. A given opacity
    // replaces the colour's own alpha rather than multiplying it: a half-transparent colour passed
    // with 0.8 comes out at 0.8.
    return {color.name(QColor::HexRgb).toLower().toStdString(),
            opacity.value_or(static_cast<float>(color.alphaF()))};
}

QColor qt_color(const svg::SvgColor& color) {
    QColor out(QString::fromStdString(color.hex));
    out.setAlphaF(std::clamp(color.opacity, 0.0f, 1.0f));
    return out;
}

}  // namespace

// The number of points read depends on the step: one for Move and Line, two for Quad, three for
// Cubic, with the end point last and the control points before it. A path should begin with a
// Move, as QPainterPath otherwise starts at (0, 0).
QPainterPath painter_path(const edges::Path& path) {
    QPainterPath out;
    for (const auto& step : path) {
        const auto& p = step.points;
        switch (step.op) {
            case edges::PathOp::Move:
                out.moveTo(p[0].x, p[0].y);
                break;
            case edges::PathOp::Line:
                out.lineTo(p[0].x, p[0].y);
                break;
            case edges::PathOp::Quad:
                out.quadTo(p[0].x, p[0].y, p[1].x, p[1].y);
                break;
            case edges::PathOp::Cubic:
                out.cubicTo(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
                break;
        }
    }
    return out;
}

namespace {

// The width is in drawing units, so the line thickens with the painter's scale: width 1 at scale 2
// covers two pixels.
QPen pen(const svg::Stroke& stroke) {
    return QPen(qt_color(stroke.color), stroke.width);
}

// Holds the replacement for the file dialog. It is empty until set_save_path_chooser assigns
// through the returned reference, and while it is empty choose_save_path opens the real dialog.
SavePathChooser& chooser() {
    static SavePathChooser instance;
    return instance;
}

}  // namespace

svg::ErSvgPalette palette_from_theme() {
    const auto& theme = kit::Theme::global();
    svg::ErSvgPalette palette;
    palette.background = svg_color(theme.color("background"));
    palette.card = svg_color(theme.color("popover.background"));
    palette.border = svg_color(theme.color("border"));
    palette.text = svg_color(theme.color("foreground"));
    palette.muted = svg_color(theme.color("muted.foreground"));
    // Same theme colour as the muted text, but with a fixed opacity of 0.8 whatever alpha the
    // theme gives it.
    palette.edge = svg_color(theme.color("muted.foreground"), 0.8f);
    // The theme counts its chart colours from 1, so accents[0] takes "chart.1" and accents[4]
    // takes "chart.5".
    for (std::size_t i = 0; i < 5; ++i)
        palette.accents[i] = svg_color(theme.color("chart." + std::to_string(i + 1)));
    return palette;
}

namespace {

// Each shape's reach on y in drawing units (a group's: its members'), and for a group's opening the
// index of its close, so a strip of the picture paints only what reaches it.
struct ShapeIndex {
    std::vector<float> top, bottom;
    // An entry equal to the number of shapes means no close: the shape is not a group, or its
    // group is never closed.
    std::vector<std::size_t> close;
};

void reach_of(const svg::Shape& shape, float& top, float& bottom) {
    // The range starts inverted, so the first covered value replaces both ends. Shapes with no
    // extent of their own, such as CardOpen and GroupClose, keep it that way, which leaves a later
    // min or max unchanged and makes an empty card miss every strip.
    top = std::numeric_limits<float>::max();
    bottom = std::numeric_limits<float>::lowest();
    const auto cover = [&](float y0, float y1) {
        top = std::min({top, y0, y1});
        bottom = std::max({bottom, y0, y1});
    };
    if (const auto* rect = std::get_if<svg::Rect>(&shape)) {
        // Takes the whole stroke width on each side although half of it lies outside the edge.
        // Reaching too far only costs some painting, while reaching too little would cut a shape
        // at a strip border. A box from 10 to 50 with a stroke of 2 gives 8 to 52.
        const float pen = rect->stroke ? rect->stroke->width : 0;
        cover(rect->y - pen, rect->y + rect->height + pen);
    } else if (const auto* line = std::get_if<svg::Line>(&shape)) {
        cover(line->y1 - line->stroke.width, line->y2 + line->stroke.width);
    } else if (const auto* edge = std::get_if<svg::EdgeLine>(&shape)) {
        for (const auto& step : edge->path) {
            // Control points count as well as end points. A Bézier curve stays within the hull of
            // its points, so their range covers the curve without solving for its extremes.
            const std::size_t count = step.op == edges::PathOp::Cubic  ? 3
                                      : step.op == edges::PathOp::Quad ? 2
                                                                       : 1;
            for (std::size_t i = 0; i < count; ++i)
                cover(step.points[i].y - edge->stroke.width, step.points[i].y + edge->stroke.width);
        }
    } else if (const auto* text = std::get_if<svg::Text>(&shape)) {
        // The text's y is the middle of its line, so one font size up and down leaves room to
        // spare: size 12 at y 100 gives 88 to 112.
        cover(text->y - text->font_size, text->y + text->font_size);
    } else if (const auto* clip = std::get_if<svg::ClipOpen>(&shape)) {
        cover(clip->clip.y, clip->clip.y + clip->clip.height);
    }
}

// Finds reaches and group ends in one pass, with a stack of the groups still open. For a card at
// 0, a box at 1 reaching from 10 to 50 and a close at 2, close[0] becomes 2 and the card's reach
// becomes 10 to 50.
ShapeIndex index_shapes(const svg::Drawing& drawing) {
    const std::size_t n = drawing.shapes.size();
    ShapeIndex index{std::vector<float>(n), std::vector<float>(n), std::vector<std::size_t>(n, n)};
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& shape = drawing.shapes[i];
        reach_of(shape, index.top[i], index.bottom[i]);
        if (std::holds_alternative<svg::CardOpen>(shape) ||
            std::holds_alternative<svg::ClipOpen>(shape)) {
            open.push_back(i);
            continue;
        }
        if (std::holds_alternative<svg::GroupClose>(shape)) {
            // A close without an opening is ignored, as it is in paint_shapes.
            if (open.empty()) continue;
            const std::size_t first = open.back();
            open.pop_back();
            index.close[first] = i;
            // Passes the finished group's reach to its parent. The loop below only hands up plain
            // shapes, so without this step a clip's own box would not count towards the card
            // around it.
            if (!open.empty()) {
                index.top[open.back()] = std::min(index.top[open.back()], index.top[first]);
                index.bottom[open.back()] =
                    std::max(index.bottom[open.back()], index.bottom[first]);
            }
            continue;
        }
        // A plain shape widens all the groups around it, not just the innermost, because skipping
        // an outer group also skips everything nested in it.
        for (const std::size_t group : open) {
            index.top[group] = std::min(index.top[group], index.top[i]);
            index.bottom[group] = std::max(index.bottom[group], index.bottom[i]);
        }
    }
    return index;
}

// Paints the shapes, or with `index` only those reaching the rows from `top` to `bottom` (drawing
// units): a group that misses them is skipped whole.
void paint_shapes(QPainter& painter, const svg::Drawing& drawing, double scale,
                  const ShapeIndex* index, float top, float bottom) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Scaling is set before the shift, so a point p lands at (p - origin) * scale. With drawing.x
    // at -20 and scale 2, x = -20 lands on 0 and x = 30 on 100.
    painter.scale(scale, scale);
    painter.translate(-drawing.x, -drawing.y);
    // Counts the painter states saved by groups. It lets a stray close pass without a restore, and
    // lets groups left open be unwound before the outer restore at the end.
    int depth = 0;
    for (std::size_t i = 0; i < drawing.shapes.size(); ++i) {
        const auto& shape = drawing.shapes[i];
        // A close is exempt from the test: its own reach is inverted, so it would be skipped, and
        // the state saved by its opening would stay in force for the shapes after it.
        if (index && !std::holds_alternative<svg::GroupClose>(shape) &&
            (index->bottom[i] < top || index->top[i] > bottom)) {
            // Jumps to the group's close, and the loop's increment then steps past it. Opening and
            // close are skipped together, so saves and restores stay paired. A group without a
            // close loses only its opening here, and its members are tested one by one.
            if (index->close[i] < drawing.shapes.size()) i = index->close[i];
            continue;
        }
        if (const auto* rect = std::get_if<svg::Rect>(&shape)) {
            painter.setPen(rect->stroke ? pen(*rect->stroke) : Qt::NoPen);
            painter.setBrush(rect->fill ? QBrush(qt_color(*rect->fill)) : Qt::NoBrush);
            const QRectF box(rect->x, rect->y, rect->width, rect->height);
            // The pen is centred on the outline, so the half-unit inset keeps a stroke of width 1
            // inside the box. A box without a stroke is filled to its full size.
            if (rect->rx)
                painter.drawRoundedRect(rect->stroke ? box.adjusted(0.5, 0.5, -0.5, -0.5) : box,
                                        *rect->rx, *rect->rx);
            else
                painter.drawRect(box);
        } else if (const auto* line = std::get_if<svg::Line>(&shape)) {
            painter.setPen(pen(line->stroke));
            painter.drawLine(QPointF(line->x1, line->y1), QPointF(line->x2, line->y2));
        } else if (const auto* edge = std::get_if<svg::EdgeLine>(&shape)) {
            painter.setPen(pen(edge->stroke));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(painter_path(edge->path));
        } else if (const auto* text = std::get_if<svg::Text>(&shape)) {
            QFont font(text->mono ? QStringLiteral("monospace") : QStringLiteral("sans-serif"));
            if (text->mono) font.setStyleHint(QFont::Monospace);
            // A pixel size, unlike a point size, does not depend on the device's resolution; the
            // painter's scale then enlarges it along with the shapes.
            font.setPixelSize(text->font_size);
            if (text->font_weight)
                font.setWeight(*text->font_weight >= 600 ? QFont::DemiBold : QFont::Normal);
            painter.setFont(font);
            painter.setPen(qt_color(text->fill));
            const QFontMetricsF metrics(font);
            const QString content = QString::fromStdString(text->content);
            const double width = metrics.horizontalAdvance(content);
            // For an End anchor x is the right edge of the text, so the measured width is taken
            // off: x = 200 and a width of 60 start the text at 140.
            const double x = text->anchor == svg::Anchor::End ? text->x - width : text->x;
            // The line's middle on y, as a central baseline puts it.
            const double baseline = text->y + (metrics.ascent() - metrics.descent()) / 2;
            painter.drawText(QPointF(x, baseline), content);
        } else if (std::holds_alternative<svg::CardOpen>(shape)) {
            painter.save();
            ++depth;
        } else if (const auto* clip = std::get_if<svg::ClipOpen>(&shape)) {
            painter.save();
            ++depth;
            QPainterPath path;
            const float rx = clip->clip.rx.value_or(0);
            path.addRoundedRect(
                QRectF(clip->clip.x, clip->clip.y, clip->clip.width, clip->clip.height), rx, rx);
            // Intersecting keeps a nested clip within the ones around it; replacing the clip would
            // let its members paint outside the outer group.
            painter.setClipPath(path, Qt::IntersectClip);
        } else if (std::holds_alternative<svg::GroupClose>(shape) && depth > 0) {
            painter.restore();
            --depth;
        }
    }
    while (depth-- > 0) painter.restore();
    painter.restore();
}

// Runs the jobs on Qt's global pool and waits for them all. Painted from the pool's own threads,
// Qt's raster engine keeps each fill on the painting thread instead of splitting it across the
// pool and waiting for the pieces; the strips are the parallel work.
void run_on_global_pool(std::vector<std::function<void()>>& jobs) {
    // The jobs and the semaphore are captured by reference, so this function must not return
    // before every job has released. With no jobs the wait ends at once.
    QSemaphore done;
    for (auto& job : jobs)
        QThreadPool::globalInstance()->start([&job, &done] {
            job();
            done.release();
        });
    done.acquire(static_cast<int>(jobs.size()));
}

// Rows per strip, which sets the memory each band holds: at 4 bytes a pixel, a picture 4000 pixels
// wide needs about 2 MB per strip.
constexpr int kStripRows = 128;

}  // namespace

// Without an index there is no skipping, so each shape is visited. The drawing's top left corner
// lands on the painter's current origin.
void paint_drawing(QPainter& painter, const svg::Drawing& drawing, double scale) {
    paint_shapes(painter, drawing, scale, nullptr, 0, 0);
}

std::expected<QByteArray, std::string> render_png(const svg::Drawing& drawing, float scale) {
    const double longest = std::max(drawing.width, drawing.height);
    const double m = longest * scale;
    // Also catches a drawing with no size, which would otherwise divide by zero in the next line.
    // A drawing flat on one side only passes, and that side becomes one pixel.
    if (!std::isfinite(m) || m <= 0) return std::unexpected(std::string("Image is empty"));
    // Lowers the scale where the longer side would pass kRasterMaxSide. Both sides use the same
    // factor, so the proportions hold.
    const double s = std::min(static_cast<double>(scale), kRasterMaxSide / longest);
    // Rounds up so a partial last row or column is kept: 100.2 gives 101. The clamp comes before
    // the cast because converting a double beyond the range of int is undefined.
    const auto pixels = [](double v) {
        const double up = std::ceil(v);
        const double clamped =
            std::clamp(up, 0.0, static_cast<double>(std::numeric_limits<int>::max()));
        return std::max(1, static_cast<int>(clamped));
    };
    const int width = pixels(drawing.width * s), height = pixels(drawing.height * s);
    // Built once before the bands start and only read after that, so the threads share it without
    // a lock.
    const ShapeIndex index = index_shapes(drawing);
    // Each band paints its rows in strips, so the whole picture is never held at once.
    struct Strip {
        QImage image;
        std::uint32_t top = 0;
    };
    std::atomic<bool> unpainted = false;  // a strip's image could not be made
    lib::PngSource source;
    source.width = static_cast<std::uint32_t>(width);
    source.height = static_cast<std::uint32_t>(height);
    // Called for a band of rows, it returns that band's row writer with a strip of its own, so
    // bands on different threads share no image. The writer expects its rows in rising order,
    // since it moves on to a new strip only when y passes the end of the current one. It refers to
    // locals of render_png and must not outlive this call.
    source.band = [&](std::uint32_t, std::uint32_t end) -> lib::PngRows {
        auto strip = std::make_shared<Strip>();
        return [&, strip, end](std::uint32_t y, std::uint8_t* rgba) {
            if (strip->image.isNull() ||
                y >= strip->top + static_cast<std::uint32_t>(strip->image.height())) {
                // The last strip of a band is shorter where needed, so it never paints rows of the
                // next band: 300 rows go as 128, 128 and 44. The image is reused while the height
                // stays the same.
                const int rows = static_cast<int>(std::min<std::uint32_t>(kStripRows, end - y));
                if (strip->image.height() != rows)
                    strip->image = QImage(width, rows, QImage::Format_ARGB32_Premultiplied);
                strip->top = y;
                if (strip->image.isNull()) unpainted = true;
                if (!strip->image.isNull()) {
                    strip->image.fill(Qt::transparent);
                    QPainter painter(&strip->image);
                    // Shifts by whole pixels before paint_shapes adds its scale, so picture row y
                    // falls on the strip's first row.
                    painter.translate(0, -static_cast<double>(y));
                    // A little beyond the strip: strokes and antialiasing reach past their shapes.
                    const float top = drawing.y + static_cast<float>(y / s) - 4;
                    const float bottom = drawing.y + static_cast<float>((y + rows) / s) + 4;
                    paint_shapes(painter, drawing, s, &index, top, bottom);
                }
            }
            // Blank rows let the encoder run to its end; the flag set above then rejects the whole
            // result.
            if (strip->image.isNull()) {
                std::fill_n(rgba, std::size_t(width) * 4, std::uint8_t(0));
                return;
            }
            const auto* line = reinterpret_cast<const QRgb*>(
                strip->image.constScanLine(static_cast<int>(y - strip->top)));
            for (int x = 0; x < width; ++x) {
                // PNG stores colour that is not multiplied by alpha, while the strip holds
                // premultiplied pixels. A red of 64 at alpha 128 goes out as about 128.
                const QRgb straight = qUnpremultiply(line[x]);
                rgba[0] = static_cast<std::uint8_t>(qRed(straight));
                rgba[1] = static_cast<std::uint8_t>(qGreen(straight));
                rgba[2] = static_cast<std::uint8_t>(qBlue(straight));
                rgba[3] = static_cast<std::uint8_t>(qAlpha(straight));
                rgba += 4;
            }
        };
    };
    source.run = run_on_global_pool;
    // More bands than threads: a band of dense cards takes longer than one of empty plane.
    auto encoded = lib::encode_png(
        source,
        static_cast<unsigned>(2 * std::max(1, QThreadPool::globalInstance()->maxThreadCount())));
    if (!encoded) return std::unexpected(encoded.error());
    // Checked only after encoding, when all bands are done: the blank rows would otherwise pass as
    // a valid picture.
    if (unpainted) return std::unexpected(std::string("Image is empty"));
    return QByteArray(encoded->data(), static_cast<qsizetype>(encoded->size()));
}

std::expected<std::filesystem::path, std::string> write_export_file(
    const std::filesystem::path& path, std::string_view bytes) {
    auto written = storage::write_file_atomic(path, bytes);
    if (!written) return std::unexpected(written.error().display());
    return path;
}

// Takes over each later choose_save_path call; an empty chooser brings the file dialog back.
void set_save_path_chooser(SavePathChooser replacement) {
    chooser() = std::move(replacement);
}

void choose_save_path(QWidget* parent, const QString& start,
                      std::function<void(std::optional<QString>)> done) {
    // A replacement chooser gets the callback itself and is then the one responsible for calling
    // it.
    if (chooser()) {
        chooser()(parent, start, std::move(done));
        return;
    }
    auto* dialog = new QFileDialog(parent, QString(), start);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog also emits finished after a file was picked, so this flag keeps `done` from being
    // called a second time with no path. It is shared because both handlers run after this
    // function has returned.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [done, answered](const QString& file) {
                         *answered = true;
                         done(file);
                     });
    QObject::connect(dialog, &QFileDialog::finished, dialog, [done, answered](int) {
        if (!*answered) done(std::nullopt);
    });
    // Opens without blocking, so the caller carries on before there is an answer, and `done` must
    // own whatever it uses.
    dialog->open();
}

namespace {

QString start_path(const QString& name) {
    // Without an export folder the bare file name is used.
    const auto folder = appearance::export_start_folder();
    return folder ? QString::fromStdString((*folder / name.toStdString()).string()) : name;
}

}  // namespace

namespace {

// The notice of a written file, or of its failure under `failed_key`; none once the window is gone.
void notify_file(const QPointer<QWidget>& window,
                 const std::expected<std::filesystem::path, std::string>& result,
                 const char* failed_key) {
    if (!window) return;
    kit::push_notification(
        window, result ? kit::make_notification(
                             kit::ToastKind::Success,
                             kit::tr("query.tab.export_svg_done", {{"path", result->string()}}))
                       : kit::make_notification(kit::ToastKind::Error,
                                                kit::tr(failed_key, {{"error", result.error()}})));
}

}  // namespace

void ErTab::export_svg() {
    // Written before the dialog opens, so the file shows the diagram as it was when the export was
    // asked for, even if the model changes while the dialog is up.
    const std::string text = svg::write_svg(model_, palette_from_theme());
    QPointer<QWidget> window(this->window());
    choose_save_path(
        this, start_path(export_name("svg")), [window, text](std::optional<QString> path) {
            // A cancelled dialog and an empty path both end the export without a notice.
            if (!path || path->isEmpty()) return;
            // The export lives on without the tab; it needs only the window for its notice.
            kit::run_in_background(
                qApp, [file = path->toStdString(), text] { return write_export_file(file, text); },
                [window](std::expected<std::filesystem::path, std::string> result) {
                    notify_file(window, result, "query.tab.export_svg_failed");
                });
        });
}

// The PNG export and the image copy run one at a time; a closed tab drops their result.
void ErTab::set_exporting(bool exporting) {
    exporting_ = exporting;
    apply();
}

void ErTab::export_png() {
    if (exporting_) return;
    // Held by value and copied into the task, so the background thread never touches model_ or the
    // theme.
    const auto drawing = svg::build_drawing(model_, svg::raster_palette(palette_from_theme()));
    // Set before the dialog opens, so a second export or copy is refused while the user is still
    // choosing a file.
    set_exporting(true);
    QPointer<ErTab> self(this);
    QPointer<QWidget> window(this->window());
    choose_save_path(
        this, start_path(export_name("png")), [self, window, drawing](std::optional<QString> path) {
            // The tab may have been closed while the dialog was open; its flag went with it, so
            // nothing is left to reset.
            if (!self) return;
            if (!path || path->isEmpty()) {
                self->set_exporting(false);
                return;
            }
            kit::run_in_background(
                self,
                [file = path->toStdString(),
                 drawing]() -> std::expected<std::filesystem::path, std::string> {
                    auto bytes = render_png(drawing, kRasterScale);
                    if (!bytes) return std::unexpected(bytes.error());
                    // The view points into `bytes`, which lives until this call returns.
                    return write_export_file(file,
                                             std::string_view(bytes->constData(), bytes->size()));
                },
                [self, window](std::expected<std::filesystem::path, std::string> result) {
                    self->set_exporting(false);
                    notify_file(window, result, "query.tab.export_image_failed");
                });
        });
}

void ErTab::copy_image() {
    if (exporting_) return;
    const auto drawing = svg::build_drawing(model_, svg::raster_palette(palette_from_theme()));
    set_exporting(true);
    QPointer<ErTab> self(this);
    QPointer<QWidget> window(this->window());
    struct Copied {
        QByteArray png;
        QImage image;  // decoded here too: a picture at the cap takes a second to read back
    };
    kit::run_in_background(
        this,
        [drawing]() -> std::expected<Copied, std::string> {
            auto png = render_png(drawing, kRasterScale);
            if (!png) return std::unexpected(png.error());
            QImage image = QImage::fromData(*png, "png");
            return Copied{std::move(*png), std::move(image)};
        },
        [self, window](std::expected<Copied, std::string> result) {
            // Comes before the window and error checks, so the flag is cleared whichever way the
            // copy ends.
            self->set_exporting(false);
            if (!window) return;
            if (!result) {
                kit::push_notification(
                    window, kit::make_notification(kit::ToastKind::Error,
                                                   kit::tr("query.tab.export_image_failed",
                                                           {{"error", result.error()}})));
                return;
            }
            auto* data = new QMimeData;
            // Offers the picture twice: as the encoded PNG bytes, and as a decoded image for
            // programs that ask for image data.
            data->setData("image/png", result->png);
            data->setImageData(result->image);
            // The clipboard takes ownership of the data, so it must not be deleted here.
            QGuiApplication::clipboard()->setMimeData(data);
            kit::push_notification(window,
                                   kit::make_notification(kit::ToastKind::Success,
                                                          kit::tr("query.tab.copy_image_done")));
        });
}

}  // namespace velmo::ui::er::tab
