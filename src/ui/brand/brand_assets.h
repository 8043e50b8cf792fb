#pragma once

// The program's asset source: the engines' logos under "brand/" (and the star of starred
// connections) as compiled-in SVG files, every other path passed on to the kit's icon set.

#include <QByteArray>
#include <QPixmap>
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::ui::brand {

// Registers the compiled-in brand files and the kit's icons; the program calls it once at
// start-up, tests before they draw.
void init_assets();

inline constexpr std::array<std::string_view, 21> kBrandPaths = {
    "brand/mysql.svg",          "brand/mysql-dark.svg",  "brand/mariadb.svg",
    "brand/mariadb-dark.svg",   "brand/postgres.svg",    "brand/postgres-dark.svg",
    "brand/sqlite.svg",         "brand/sqlite-dark.svg", "brand/duckdb.svg",
    "brand/duckdb-dark.svg",    "brand/clickhouse.svg",  "brand/clickhouse-dark.svg",
    "brand/redis.svg",          "brand/mongodb.svg",     "brand/sqlserver.svg",
    "brand/sqlserver-dark.svg", "brand/star-filled.svg", "brand/valkey.svg",
    "brand/tidb.svg",           "brand/cockroachdb.svg", "brand/cockroachdb-dark.svg",
};

class BrandAssets {
  public:
    // A brand path (exact, case-sensitive) gives its bytes without a copy; any other path is the
    // kit icon set's answer: nothing for the empty path, the file, or an error naming the path.
    std::expected<std::optional<QByteArray>, std::string> load(std::string_view path) const;
    // The kit's icon paths under `prefix`, then the brand paths under it in table order.
    std::expected<std::vector<std::string>, std::string> list(std::string_view prefix) const;
};
using EmbeddedAssets = BrandAssets;

// Any asset drawn in its own colours at `size_px` logical pixels; empty when the path is unknown.
QPixmap asset_pixmap(std::string_view path, int size_px, qreal ratio = 0);

}  // namespace velmo::ui::brand
