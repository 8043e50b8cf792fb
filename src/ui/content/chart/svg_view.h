#pragma once

// Draws the chart's SVG document scaled into the widget, keeping its proportions, so the screen
// shows the very picture an export writes.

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

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QSvgRenderer renderer_;
    std::string document_;
};

}  // namespace velmo::ui::content::chart
