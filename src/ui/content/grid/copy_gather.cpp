#include "ui/content/grid/copy_gather.h"

#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace velmo::ui::content::grid {

namespace {

// Through resize, which grows the buffer in place where the allocator can: append may move the
// whole text at each growth.
void append(QByteArray& bytes, const std::string& text) {
    if (text.empty()) return;
    const qsizetype at = bytes.size();
    bytes.resize(at + static_cast<qsizetype>(text.size()));
    std::memcpy(bytes.data() + at, text.data(), text.size());
}

CopyText copy_text(std::optional<std::string> text) {
    if (!text) return std::unexpected(NoCopy{});
    return std::move(*text);
}

}  // namespace

CopiedBytes gather_copy(const CopyBuild& build, const GridState& state, CopyControl control) {
    QByteArray bytes;
    control.spill = [&bytes](std::string& text) {
        append(bytes, text);
        text.clear();
    };
    CopyText rest = build(state, control);
    if (!rest) return std::unexpected(std::move(rest.error()));
    append(bytes, *rest);
    return bytes;
}

CopyBuild selection_copy(std::optional<KitCursor> cursor) {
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
