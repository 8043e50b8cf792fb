/*
 * Draws an engine's logo on a rounded tile and builds the menu row that sets such a tile beside a
 * label. EngineIcon looks up its logo, colours and sizes at each paint through engine_logo_path
 * and the theme, so after a theme change it only needs its new size and a repaint.
 * engine_tile_pixmap gets its picture by rendering a temporary EngineIcon, so both look alike.
 * EngineMenuItem keeps its style in the label and therefore has to set it again on each change.
 */
#include "ui/brand/engine_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <array>
#include <cmath>

#include "ui/brand/brand_assets.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text_color_sheet.h"
#include "ui/kit/theme.h"

namespace velmo::ui::brand {

using storage::DbKind;

namespace {

// An engine with a single drawing names the same file twice, as Redis does, so the lookup needs no
// special case.
struct Logo {
    std::string_view light;
    std::string_view dark;
};

// Each kind's logo, in the kinds' order. A table rather than a switch: the switch's jump table was
// plain data of its own that a start painting the saved connections read from a page of its own.
constexpr std::array<Logo, 12> kLogos = {{
    {"brand/mysql.svg", "brand/mysql-dark.svg"},
    {"brand/mariadb.svg", "brand/mariadb-dark.svg"},
    {"brand/postgres.svg", "brand/postgres-dark.svg"},
    {"brand/sqlite.svg", "brand/sqlite-dark.svg"},
    {"brand/clickhouse.svg", "brand/clickhouse-dark.svg"},
    {"brand/redis.svg", "brand/redis.svg"},
    {"brand/mongodb.svg", "brand/mongodb.svg"},
    {"brand/sqlserver.svg", "brand/sqlserver-dark.svg"},
    {"brand/valkey.svg", "brand/valkey.svg"},
    {"brand/tidb.svg", "brand/tidb.svg"},
    {"brand/cockroachdb.svg", "brand/cockroachdb-dark.svg"},
    {"brand/duckdb.svg", "brand/duckdb-dark.svg"},
}};
// Checks the number of entries only. A new kind needs its row at the position of its enum value,
// or the kinds after it get the wrong logos.
static_assert(kLogos.size() == storage::kDbKindNames.size());

}  // namespace

std::string_view engine_logo_path(DbKind kind, bool dark) {
    const auto index = static_cast<std::size_t>(kind);
    // A value beyond the table gets the light Postgres logo in either mode instead of reading past
    // the end.
    if (index >= kLogos.size()) return kLogos[static_cast<std::size_t>(DbKind::Postgres)].light;
    return dark ? kLogos[index].dark : kLogos[index].light;
}

EngineIcon::EngineIcon(DbKind kind, double size_rem, QWidget* parent)
    : QWidget(parent), kind_(kind), size_rem_(size_rem) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(size_px(), size_px());
    // Sizes are in rem, so they are worked out again when the theme changes. Passing this as the
    // context ends the connection with the widget.
    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] {
        setFixedSize(size_px(), size_px());
        update();
    });
}

void EngineIcon::set_kind(DbKind kind) {
    kind_ = kind;
    update();
}

void EngineIcon::set_corner_radius_px(std::optional<double> radius) {
    radius_override_ = radius;
    update();
}

std::string_view EngineIcon::logo_path() const {
    return engine_logo_path(kind_, kit::Theme::global().is_dark());
}

int EngineIcon::size_px() const {
    return kit::rem_px(size_rem_);
}

// An override is in pixels and does not scale with rem; clearing it brings back the share of the
// size. A tile of 2 rem gets a radius of 0.52 rem and a logo of 1.16 rem.
double EngineIcon::corner_radius_px() const {
    return radius_override_ ? *radius_override_ : kit::rem(0.26 * size_rem_);
}

int EngineIcon::logo_size_px() const {
    return kit::rem_px(0.58 * size_rem_);
}

QColor EngineIcon::background() const {
    const auto& theme = kit::Theme::global();
    return theme.color(theme.is_dark() ? "secondary.background" : "background");
}

QSize EngineIcon::sizeHint() const {
    return {size_px(), size_px()};
}

void EngineIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 1-pixel pen is centred on the outline, so the half-pixel inset keeps the border whole: a
    // 32-pixel tile is outlined from 0.5 to 31.5.
    const QRectF tile = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(kit::Theme::global().color("border"), 1));
    painter.setBrush(background());
    painter.drawRoundedRect(tile, corner_radius_px(), corner_radius_px());
    const int logo = logo_size_px();
    const QPixmap pixmap = asset_pixmap(logo_path(), logo, devicePixelRatioF());
    // Dividing by 2.0 keeps the half pixel: a logo of 19 in a tile of 32 starts at 6.5.
    painter.drawPixmap(QPointF((width() - logo) / 2.0, (height() - logo) / 2.0), pixmap);
}

QPixmap engine_tile_pixmap(DbKind kind, double size_rem, qreal device_pixel_ratio) {
    EngineIcon icon(kind, size_rem);
    icon.resize(icon.sizeHint());
    // The pixmap is made in device pixels and then told its ratio, so painting stays in logical
    // units: a 32-pixel tile at ratio 2 has 64 pixels a side.
    QPixmap pixmap(icon.size() * device_pixel_ratio);
    pixmap.setDevicePixelRatio(device_pixel_ratio);
    pixmap.fill(Qt::transparent);
    // DrawChildren alone leaves out DrawWindowBackground, which would fill the transparent
    // corners.
    icon.render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
    return pixmap;
}

EngineIcon* engine_icon(DbKind kind, double size_rem, QWidget* parent) {
    return new EngineIcon(kind, size_rem, parent);
}

// The label and the leading widget are made without a parent; adding them to the row's layout
// gives them to this widget. For a given kind, leading_ and icon_ are the same object.
EngineMenuItem::EngineMenuItem(const QString& label, std::optional<DbKind> kind, bool selected,
                               QWidget* parent)
    : QWidget(parent), label_(new QLabel(label)), selected_(selected) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kit::rem_px(0.5));
    if (kind) {
        icon_ = engine_icon(*kind, 1);
        leading_ = icon_;
    } else {
        // An empty box keeps the labels of all rows lined up.
        leading_ = new QWidget();
        leading_->setFixedSize(kit::rem_px(1), kit::rem_px(1));
    }
    row->addWidget(leading_, 0, Qt::AlignVCenter);
    row->addWidget(label_, 1, Qt::AlignVCenter);
    connect(&kit::Theme::global(), &kit::Theme::changed, this, &EngineMenuItem::restyle);
    restyle();
}

void EngineMenuItem::set_selected(bool selected) {
    selected_ = selected;
    restyle();
}

// Starts from the row's own font and palette and an empty sheet each time, so a row that is no
// longer selected loses the bold weight and the colour.
void EngineMenuItem::restyle() {
    QFont font = this->font();
    QPalette palette = this->palette();
    QString sheet;
    if (selected_) {
        font.setWeight(QFont::DemiBold);
        const QColor primary = kit::Theme::global().color("primary.background");
        palette.setColor(QPalette::WindowText, primary);
        // The application's style sheet would draw over the palette alone.
        sheet = kit::text_color_sheet(primary);
    }
    label_->setFont(font);
    label_->setPalette(palette);
    label_->setStyleSheet(sheet);
}

EngineMenuItem* engine_menu_item(const QString& label, std::optional<DbKind> kind, bool selected,
                                 QWidget* parent) {
    return new EngineMenuItem(label, kind, selected, parent);
}

}  // namespace velmo::ui::brand
