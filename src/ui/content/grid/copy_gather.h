#pragma once

// A copy's text gathered, as it is built, into the bytes the clipboard keeps.

#include <QByteArray>
#include <expected>
#include <functional>
#include <optional>

#include "ui/content/grid/copy_formats.h"
#include "ui/content/grid/grid_state.h"
#include "ui/kit/copy.h"

namespace velmo::ui::content::grid {

using CopiedBytes = std::expected<kit::ClipboardBytes, NoCopy>;
using CopyBuild = std::function<CopyText(const GridState&, const CopyControl&)>;

// Runs `build` with its text moved piece by piece into one buffer that grows in place, each piece
// checked as it comes, so a large copy is held once, as the clipboard's UTF-8, and never copied
// or read whole on its way there.
CopiedBytes gather_copy(const CopyBuild& build, const GridState& state, CopyControl control);

// The grid's Copy of the selection (the cursor's cell without one) and of a range, as builds.
CopyBuild selection_copy(std::optional<KitCursor> cursor);
CopyBuild range_copy(RangeCopy form);

}  // namespace velmo::ui::content::grid
