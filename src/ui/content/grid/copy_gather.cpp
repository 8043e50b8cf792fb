/*
 * Runs a copy form over a grid state and joins the pieces it spills, then the tail it returns,
 * into one clipboard text.
 */
#include "ui/content/grid/copy_gather.h"

#include <optional>
#include <string>
#include <utility>

namespace velmo::ui::content::grid {

namespace {

CopyText copy_text(std::optional<std::string> text) {
    // A missing text becomes a refusal with an empty message.
    if (!text) return std::unexpected(NoCopy{});
    return std::move(*text);
}

}  // namespace

CopiedBytes gather_copy(const CopyBuild& build, const GridState& state, CopyControl control) {
    kit::ClipboardText text;
    // Replaces any spill the caller set; clearing the piece keeps its text from being appended
    // twice.
    control.spill = [&text](std::string& piece) {
        text.append(piece);
        piece.clear();
    };
    CopyText rest = build(state, control);
    // Pieces already spilled are dropped here, so a cancelled copy yields no partial text.
    if (!rest) return std::unexpected(std::move(rest.error()));
    text.append(*rest);
    return std::move(text).finish();
}

CopyBuild selection_copy(std::optional<KitCursor> cursor) {
    // Captured by value, so the build can outlive this call.
    return [cursor](const GridState& state, const CopyControl& control) {
        return copy_text(selection_copy_text(state, cursor, control));
    };
}

CopyBuild range_copy(RangeCopy form) {
    return [form](const GridState& state, const CopyControl& control) {
        return copy_text(range_copy_text(state, form, control));
    };
}

}  // namespace velmo::ui::content::grid
