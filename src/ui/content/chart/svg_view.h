#pragma once

// Draws the chart's SVG document scaled into the widget, keeping its proportions, so the screen
// shows the very picture an export writes. The document's heading band is left out on screen: the
// chart header above the view already shows the caption and the legend.

#include <QSvgRenderer>
#include <QWidget>
#include <string>

namespace velmo::ui::content::chart {

class SvgView : public QWidget {
    Q_OBJECT
  public:
    explicit SvgView(QWidget* parent = nullptr);
    void set_document(const std::string& svg);
    const std::string& document() const { return document_; }
    // The part of the document drawn.
    QRectF shown_box() const { return renderer_.viewBoxF(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QSvgRenderer renderer_;
    std::string document_;
};

}  // namespace velmo::ui::content::chart
