/*
 * Records what a widget paints, as data that can be looked up, instead of rasterising it. A
 * QPainter opened on the device gets the nested engine, which appends each text item and pixmap to
 * the device's public lists in paint order. The draw calls carry neither pen nor transform, so the
 * engine remembers both from the state updates that come before them. Lookups read those lists, so
 * the widget has to be rendered first, and a second render adds to the first.
 */
#pragma once

#include <QFont>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QString>
#include <vector>

namespace velmo::test {

// A paint device that keeps what is drawn on it: each text with its font and pen colour, and each
// pixmap with its place. It reads what a widget's own painting hands the painter, exactly.
class DrawnParts : public QPaintDevice {
  public:
    struct Text {
        QString text;
        QFont font;
        QColor color;
    };
    struct Picture {
        QRectF at;
        QImage image;
    };

    explicit DrawnParts(QSize size) : size_(size), engine_(this) {}
    ~DrawnParts() override = default;
    QPaintEngine* paintEngine() const override { return &engine_; }

    // Matches a whole text item, not a part of one, and gives the earliest when several are equal.
    // The pointer goes into the vector, so further painting may invalidate it.
    const Text* text(const QString& shown) const {
        for (const auto& t : texts)
            if (t.text == shown) return &t;
        return nullptr;
    }
    const Picture* picture_in(const QRect& area) const {
        // The aligned rectangle rounds outwards: a picture from x 10.5 to 26.5 counts as 10 to 27,
        // and all of that must lie within the area.
        for (const auto& p : pictures)
            if (area.contains(p.at.toAlignedRect())) return &p;
        return nullptr;
    }

    std::vector<Text> texts;
    std::vector<Picture> pictures;

  protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth:
                return size_.width();
            case PdmHeight:
                return size_.height();
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            case PdmWidthMM:
                // At 96 dots per inch 960 pixels are 254 mm, so 100 pixels give 26 after integer
                // division.
                return size_.width() * 254 / 960;
            case PdmHeightMM:
                return size_.height() * 254 / 960;
            case PdmDepth:
                return 32;
            case PdmNumColors:
                return 1 << 24;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return static_cast<int>(devicePixelRatioFScale());
        }
        return 0;
    }

  private:
    class Engine : public QPaintEngine {
      public:
        explicit Engine(DrawnParts* parts) : QPaintEngine(AllFeatures), parts_(parts) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        Type type() const override { return User; }
        void updateState(const QPaintEngineState& state) override {
            if (state.state() & DirtyPen) pen_ = state.pen().color();
            if (state.state() & DirtyTransform) transform_ = state.transform();
        }
        void drawPixmap(const QRectF& at, const QPixmap& pixmap, const QRectF&) override {
            // Mapped to device coordinates, as the painter passes the place in its own. The image
            // is the whole pixmap, even when only a part of it is drawn.
            parts_->pictures.push_back({transform_.mapRect(at), pixmap.toImage()});
        }
        void drawTextItem(const QPointF&, const QTextItem& item) override {
            parts_->texts.push_back({item.text(), item.font(), pen_});
        }
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}

      private:
        DrawnParts* parts_;
        QColor pen_;
        QTransform transform_;
    };

    QSize size_;
    mutable Engine engine_;
};

}  // namespace velmo::test
