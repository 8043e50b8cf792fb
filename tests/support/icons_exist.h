#pragma once

// Checks that icons a view names are among the assets: a button whose icon is missing draws none.

#include <gtest/gtest.h>

#include <initializer_list>

#include "ui/kit/icons.h"

namespace velmo::test {

inline void expect_icons_exist(std::initializer_list<const char*> paths) {
    for (const char* path : paths) {
        const auto asset = ui::kit::load_icon_asset(path);
        ASSERT_TRUE(asset) << path;
        EXPECT_TRUE(asset->has_value()) << path;
    }
}

}  // namespace velmo::test
