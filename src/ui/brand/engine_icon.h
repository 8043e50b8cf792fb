#pragma once

// The engine's logo on a square tile, and the row of an engine-kind menu. Both follow the theme's
// light or dark mode.

#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <optional>
#include <string_view>

#include "storage/connection_enums.h"

namespace velmo::ui::brand {

// "brand/<engine>.svg", or its "-dark" variant in a dark theme where the engine has one.
std::string_view engine_logo_path(storage::DbKind kind, bool dark);

// The tile drawn on a clear pixmap, to be painted elsewhere: its corners stay see-through, where
// a grab of the widget would keep the window colour of the moment in them.
QPixmap engine_tile_pixmap(storage::DbKind kind, double size_rem, qreal device_pixel_ratio);

class EngineIcon : public QWidget {
    Q_OBJECT

  public:
    EngineIcon(storage::DbKind kind, double size_rem, QWidget* parent = nullptr);

    void set_kind(storage::DbKind kind);
    storage::DbKind kind() const { return kind_; }
    // The connection card rounds the tile by the theme's radius instead of 0.26 of its size.
    void set_corner_radius_px(std::optional<double> radius);

    std::string_view logo_path() const;
    int size_px() const;
    double corner_radius_px() const;
    int logo_size_px() const;
    QColor background() const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    storage::DbKind kind_;
    double size_rem_;
    std::optional<double> radius_override_;
};

EngineIcon* engine_icon(storage::DbKind kind, double size_rem, QWidget* parent = nullptr);

// The icon of the kind at 1 rem (an empty 1 rem box for the entry of all engines) and the label,
// in the primary colour at weight 600 when the row is the selected one.
class EngineMenuItem : public QWidget {
    Q_OBJECT

  public:
    EngineMenuItem(const QString& label, std::optional<storage::DbKind> kind, bool selected,
                   QWidget* parent = nullptr);
    void set_selected(bool selected);
    bool selected() const { return selected_; }
    EngineIcon* icon() const { return icon_; }  // null for the entry of all engines
    QWidget* leading() const { return leading_; }
    QLabel* label() const { return label_; }

  private:
    void restyle();

    QWidget* leading_;
    EngineIcon* icon_ = nullptr;
    QLabel* label_;
    bool selected_;
};

EngineMenuItem* engine_menu_item(const QString& label, std::optional<storage::DbKind> kind,
                                 bool selected, QWidget* parent = nullptr);

}  // namespace velmo::ui::brand
