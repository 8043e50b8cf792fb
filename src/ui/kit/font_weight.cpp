#include "ui/kit/font_weight.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>
#include <cstdlib>
#include <map>
#include <optional>
#include <tuple>

namespace velmo::ui::kit {
namespace {

// The weight of the family's upright faces nearest to `weight`, when every nearest face has that
// one weight; nothing when faces of two weights are as near (which one draws is then Qt's choice).
std::optional<int> nearest_face_weight(const QString& family, int weight) {
    std::optional<int> nearest;
    int best = 0;
    bool tie = false;
    for (const QString& style : QFontDatabase::styles(family)) {
        const QFont face_font = QFontDatabase::font(family, style, 10);
        if (face_font.style() != QFont::StyleNormal) continue;
        const int face = face_font.weight();
        const int distance = std::abs(face - weight);
        if (!nearest || distance < best) {
            nearest = face;
            best = distance;
            tie = false;
        } else if (distance == best && face != *nearest) {
            tie = true;
        }
    }
    if (tie) return std::nullopt;
    return nearest;
}

}  // namespace

QFont with_drawn_weight(QFont font, QFont::Weight weight) {
    font.setWeight(weight);
    // Bold and above may be synthesized from a lighter face: those keep the weight asked for.
    if (weight == QFont::Normal || weight >= QFont::Bold || font.italic()) return font;
    // Known by the families and size asked for, as views ask for the same few at every paint.
    using Key = std::tuple<QString, int, qreal, int>;
    static std::map<Key, std::optional<int>> known;  // UI thread only
    const Key key{font.families().join(QLatin1Char(',')), font.pixelSize(), font.pointSizeF(),
                  static_cast<int>(weight)};
    auto found = known.find(key);
    if (found == known.end()) {
        QFont upright = font;
        upright.setWeight(QFont::Normal);
        // The family that draws: an alias such as "Sans Serif" stands for a family of the system.
        found = known.emplace(key, nearest_face_weight(QFontInfo(upright).family(), weight)).first;
    }
    if (const auto face = found->second; face && *face < QFont::Bold)
        font.setWeight(static_cast<QFont::Weight>(*face));
    return font;
}

}  // namespace velmo::ui::kit
