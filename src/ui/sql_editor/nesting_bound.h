#pragma once

#include <cstddef>

namespace velmo::ui::sql_editor {

// Counts nesting so that what lies past `deepest` reaches the parser as spaces: styling a tree
// costs time growing with the square of its depth, and a megabyte of brackets froze the editor.
class NestingBound {
  public:
    explicit NestingBound(std::size_t deepest) : deepest_(deepest) {}
    // Whether the opener lies past the bound.
    bool open() { return ++depth_ > deepest_; }
    // Whether the closer lies past the bound; one with nothing open is not.
    bool close() {
        if (depth_ == 0) return false;
        return depth_-- > deepest_;
    }

  private:
    std::size_t deepest_;
    std::size_t depth_ = 0;
};

}  // namespace velmo::ui::sql_editor
