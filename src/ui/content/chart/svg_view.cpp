/*
 * Loads a chart document into a renderer, cuts the heading band off its view box and paints what
 * is left centred in the widget. The text is kept as given; only the renderer gets the patched
 * form.
 */
#include "ui/content/chart/svg_view.h"

#include <QPainter>

#include "ui/content/chart/svg_image.h"
#include "ui/content/chart_model/svg_chart.h"

namespace velmo::ui::content::chart {

SvgView::SvgView(QWidget* parent) : QWidget(parent) {
    setObjectName("query-chart-plot");
    setMinimumSize(160, 90);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void SvgView::set_document(const std::string& svg) {
    document_ = svg;
    renderer_.load(renderable_svg(svg));
    QRectF box = renderer_.viewBoxF();
    // Cut only when more than half the height remains, so a short document is drawn whole.
    if (box.height() > 2 * chart_model::kHeadingBand) {
        box.setTop(box.top() + chart_model::kHeadingBand);
        renderer_.setViewBox(box);
    }
    update();
}

void SvgView::paintEvent(QPaintEvent*) {
    if (!renderer_.isValid()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QSizeF size = renderer_.viewBoxF().size();
    size.scale(QSizeF(width(), height()), Qt::KeepAspectRatio);
    const QPointF origin((width() - size.width()) / 2, (height() - size.height()) / 2);
    renderer_.render(&painter, QRectF(origin, size));
}

}  // namespace velmo::ui::content::chart
