#pragma once

// Each size and weight of a font is its own font engine, and each engine costs a fontconfig match
// on the UI thread. A weight the family has no face for draws with the nearest face, unembolden
// below Bold: asking for that face's own weight draws the same pixels and shares its engine.

#include <QFont>

namespace velmo::ui::kit {

// `font` with `weight`, or with the weight of the face that draws it when that face is certain
// and no bold is synthesized, so that fonts which draw alike share one engine.
QFont with_drawn_weight(QFont font, QFont::Weight weight);

}  // namespace velmo::ui::kit
