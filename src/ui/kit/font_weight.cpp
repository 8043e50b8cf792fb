#include "ui/kit/font_weight.h"

#include <fontconfig/fontconfig.h>

#include <QFontInfo>
#include <QGuiApplication>
#include <QStringList>
#include <cstdlib>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace velmo::ui::kit {
namespace {

// The OpenType weights of the family's upright faces of normal width, as fontconfig, which picks
// the face that draws, knows them. Qt's style list names each style once, so a family with one
// style at two weights (URW's C059 and P052 have a Roman at Regular and at Medium) shows only one.
// Nothing when a face's weight is not one number (a variable font).
std::optional<std::vector<int>> upright_face_weights(const QString& family) {
    const QByteArray name = family.toUtf8();
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddInteger(pattern, FC_WIDTH, FC_WIDTH_NORMAL);
    FcObjectSet* objects = FcObjectSetBuild(FC_WEIGHT, nullptr);
    FcFontSet* faces = FcFontList(nullptr, pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    if (faces == nullptr) return std::nullopt;
    std::optional<std::vector<int>> weights(std::in_place);
    for (int i = 0; i < faces->nfont && weights; ++i) {
        int weight = 0;
        if (FcPatternGetInteger(faces->fonts[i], FC_WEIGHT, 0, &weight) == FcResultMatch)
            weights->push_back(FcWeightToOpenType(weight));
        else
            weights.reset();
    }
    FcFontSetDestroy(faces);
    return weights;
}

// The weight of the family's upright faces nearest to `weight`, when every nearest face has that
// one weight; nothing when faces of two weights are as near (which one draws is then Qt's choice)
// or the faces are not known for certain.
std::optional<int> nearest_face_weight(const QString& family, int weight) {
    const auto faces = upright_face_weights(family);
    if (!faces) return std::nullopt;
    std::optional<int> nearest;
    int best = 0;
    bool tie = false;
    for (const int face : *faces) {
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

// The family that draws `font`: an alias such as "Sans Serif" stands for a family of the system.
// Known by the families asked for, not by size: QFontInfo loads a font engine at the size it is
// asked at, which for a size drawn only in another weight is an engine no text uses.
const QString& drawing_family(const QFont& font) {
    using Key = std::tuple<QString, QString, int, int>;
    static std::map<Key, QString> known;  // UI thread only
    // A font that names no family takes the application's, which a theme may change.
    const Key key{font.families().join(QLatin1Char(',')), QGuiApplication::font().family(),
                  static_cast<int>(font.styleHint()), static_cast<int>(font.styleStrategy())};
    auto found = known.find(key);
    if (found == known.end()) {
        QFont upright = font;
        upright.setWeight(QFont::Normal);
        found = known.emplace(key, QFontInfo(upright).family()).first;
    }
    return found->second;
}

}  // namespace

QFont with_drawn_weight(QFont font, QFont::Weight weight) {
    font.setWeight(weight);
    // Bold and above may be synthesized from a lighter face: those keep the weight asked for.
    if (weight == QFont::Normal || weight >= QFont::Bold || font.italic()) return font;
    // Known by the family and weight, as views ask for the same few at every paint.
    using Key = std::tuple<QString, int>;
    static std::map<Key, std::optional<int>> known;  // UI thread only
    const QString& family = drawing_family(font);
    const Key key{family, static_cast<int>(weight)};
    auto found = known.find(key);
    if (found == known.end()) found = known.emplace(key, nearest_face_weight(family, weight)).first;
    if (const auto face = found->second; face && *face < QFont::Bold)
        font.setWeight(static_cast<QFont::Weight>(*face));
    return font;
}

}  // namespace velmo::ui::kit
