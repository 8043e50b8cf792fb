#include "ui/content/grid/copy_gather.h"

#include <cstring>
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

}  // namespace velmo::ui::content::grid
