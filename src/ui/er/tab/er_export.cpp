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
#include <cmath>
#include <limits>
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
    return {color.name(QColor::HexRgb).toLower().toStdString(), opacity.value_or(static_cast<float>(color.alphaF()))};
}

QColor qt_color(const svg::SvgColor& color) {
    QColor out(QString::fromStdString(color.hex));
    out.setAlphaF(std::clamp(color.opacity, 0.0f, 1.0f));
    return out;
}

}  // namespace

QPainterPath painter_path(const edges::Path& path) {
    QPainterPath out;
    for (const auto& step : path) {
        const auto& p = step.points;
        switch (step.op) {
            case edges::PathOp::Move: out.moveTo(p[0].x, p[0].y); break;
            case edges::PathOp::Line: out.lineTo(p[0].x, p[0].y); break;
            case edges::PathOp::Quad: out.quadTo(p[0].x, p[0].y, p[1].x, p[1].y); break;
            case edges::PathOp::Cubic: out.cubicTo(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y); break;
        }
    }
    return out;
}

namespace {

QPen pen(const svg::Stroke& stroke) {
    return QPen(qt_color(stroke.color), stroke.width);
}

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
    palette.edge = svg_color(theme.color("muted.foreground"), 0.8f);
    for (std::size_t i = 0; i < 5; ++i) palette.accents[i] = svg_color(theme.color("chart." + std::to_string(i + 1)));
    return palette;
}

void paint_drawing(QPainter& painter, const svg::Drawing& drawing, double scale) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(scale, scale);
    painter.translate(-drawing.x, -drawing.y);
    int depth = 0;
    for (const auto& shape : drawing.shapes) {
        if (const auto* rect = std::get_if<svg::Rect>(&shape)) {
            painter.setPen(rect->stroke ? pen(*rect->stroke) : Qt::NoPen);
            painter.setBrush(rect->fill ? QBrush(qt_color(*rect->fill)) : Qt::NoBrush);
            const QRectF box(rect->x, rect->y, rect->width, rect->height);
            if (rect->rx)
                painter.drawRoundedRect(rect->stroke ? box.adjusted(0.5, 0.5, -0.5, -0.5) : box, *rect->rx, *rect->rx);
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
            font.setPixelSize(text->font_size);
            if (text->font_weight) font.setWeight(*text->font_weight >= 600 ? QFont::DemiBold : QFont::Normal);
            painter.setFont(font);
            painter.setPen(qt_color(text->fill));
            const QFontMetricsF metrics(font);
            const QString content = QString::fromStdString(text->content);
            const double width = metrics.horizontalAdvance(content);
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
            path.addRoundedRect(QRectF(clip->clip.x, clip->clip.y, clip->clip.width, clip->clip.height), rx, rx);
            painter.setClipPath(path, Qt::IntersectClip);
        } else if (std::holds_alternative<svg::GroupClose>(shape) && depth > 0) {
            painter.restore();
            --depth;
        }
    }
    while (depth-- > 0) painter.restore();
    painter.restore();
}

std::expected<QByteArray, std::string> render_png(const svg::Drawing& drawing, float scale) {
    const double longest = std::max(drawing.width, drawing.height);
    const double m = longest * scale;
    if (!std::isfinite(m) || m <= 0) return std::unexpected(std::string("Image is empty"));
    const double s = std::min(static_cast<double>(scale), kRasterMaxSide / longest);
    const auto pixels = [](double v) {
        const double up = std::ceil(v);
        const double clamped = std::clamp(up, 0.0, static_cast<double>(std::numeric_limits<int>::max()));
        return std::max(1, static_cast<int>(clamped));
    };
    QImage image(pixels(drawing.width * s), pixels(drawing.height * s), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::unexpected(std::string("Image is empty"));
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        paint_drawing(painter, drawing, s);
    }
    // Our own parallel encoder: one deflate over hundreds of megabytes of pixels takes seconds.
    lib::PngSource source;
    source.width = static_cast<std::uint32_t>(image.width());
    source.height = static_cast<std::uint32_t>(image.height());
    source.row = [&image](std::uint32_t y, std::uint8_t* rgba) {
        const auto* pixels =
            reinterpret_cast<const QRgb*>(image.constScanLine(static_cast<int>(y)));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb straight = qUnpremultiply(pixels[x]);
            rgba[0] = static_cast<std::uint8_t>(qRed(straight));
            rgba[1] = static_cast<std::uint8_t>(qGreen(straight));
            rgba[2] = static_cast<std::uint8_t>(qBlue(straight));
            rgba[3] = static_cast<std::uint8_t>(qAlpha(straight));
            rgba += 4;
        }
    };
    auto encoded = lib::encode_png(source);
    if (!encoded) return std::unexpected(encoded.error());
    return QByteArray(encoded->data(), static_cast<qsizetype>(encoded->size()));
}

std::expected<std::filesystem::path, std::string> write_export_file(const std::filesystem::path& path,
                                                                    std::string_view bytes) {
    auto written = storage::write_file_atomic(path, bytes);
    if (!written) return std::unexpected(written.error().display());
    return path;
}

void set_save_path_chooser(SavePathChooser replacement) {
    chooser() = std::move(replacement);
}

void choose_save_path(QWidget* parent, const QString& start, std::function<void(std::optional<QString>)> done) {
    if (chooser()) {
        chooser()(parent, start, std::move(done));
        return;
    }
    auto* dialog = new QFileDialog(parent, QString(), start);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done, answered](const QString& file) {
        *answered = true;
        done(file);
    });
    QObject::connect(dialog, &QFileDialog::finished, dialog, [done, answered](int) {
        if (!*answered) done(std::nullopt);
    });
    dialog->open();
}

namespace {

QString start_path(const QString& name) {
    const auto folder = appearance::export_start_folder();
    return folder ? QString::fromStdString((*folder / name.toStdString()).string()) : name;
}

}  // namespace

namespace {

// The notice of a written file, or of its failure under `failed_key`; none once the window is gone.
void notify_file(const QPointer<QWidget>& window, const std::expected<std::filesystem::path, std::string>& result,
                 const char* failed_key) {
    if (!window) return;
    kit::push_notification(
        window, result ? kit::make_notification(kit::ToastKind::Success,
                                                kit::tr("query.tab.export_svg_done", {{"path", result->string()}}))
                       : kit::make_notification(kit::ToastKind::Error, kit::tr(failed_key, {{"error", result.error()}})));
}

}  // namespace

void ErTab::export_svg() {
    const std::string text = svg::write_svg(model_, palette_from_theme());
    QPointer<QWidget> window(this->window());
    choose_save_path(this, start_path(export_name("svg")), [window, text](std::optional<QString> path) {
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
    const auto drawing = svg::build_drawing(model_, svg::raster_palette(palette_from_theme()));
    set_exporting(true);
    QPointer<ErTab> self(this);
    QPointer<QWidget> window(this->window());
    choose_save_path(this, start_path(export_name("png")), [self, window, drawing](std::optional<QString> path) {
        if (!self) return;
        if (!path || path->isEmpty()) {
            self->set_exporting(false);
            return;
        }
        kit::run_in_background(
            self,
            [file = path->toStdString(), drawing]() -> std::expected<std::filesystem::path, std::string> {
                auto bytes = render_png(drawing, kRasterScale);
                if (!bytes) return std::unexpected(bytes.error());
                return write_export_file(file, std::string_view(bytes->constData(), bytes->size()));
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
    kit::run_in_background(
        this, [drawing] { return render_png(drawing, kRasterScale); },
        [self, window](std::expected<QByteArray, std::string> result) {
            self->set_exporting(false);
            if (!window) return;
            if (!result) {
                kit::push_notification(window, kit::make_notification(kit::ToastKind::Error,
                                                                      kit::tr("query.tab.export_image_failed",
                                                                              {{"error", result.error()}})));
                return;
            }
            auto* data = new QMimeData;
            data->setData("image/png", *result);
            data->setImageData(QImage::fromData(*result, "png"));
            QGuiApplication::clipboard()->setMimeData(data);
            kit::push_notification(window,
                                   kit::make_notification(kit::ToastKind::Success, kit::tr("query.tab.copy_image_done")));
        });
}

}  // namespace velmo::ui::er::tab
