/*
 * Checks that watching a table causes another render only when its viewport changed between the
 * call and a later turn of the event loop. Each test makes its change right after the call and
 * then lets settle() run the deferred work before it reads the count.
 */
#include "ui/kit/table_watch.h"

#include <gtest/gtest.h>

#include <QTableWidget>
#include <QVBoxLayout>
#include <limits>

#include "support/qt_application.h"

namespace velmo::ui::kit {
namespace {

void settle() {
    // Several rounds are run because handling one event may post another.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

TEST(TableWatch, RendersAgainOnlyWhenTheViewportMoved) {
    QWidget view;
    auto* layout = new QVBoxLayout(&view);
    auto* table = new QTableWidget(50, 3);
    layout->addWidget(table);
    view.resize(400, 300);
    view.show();
    settle();

    int renders = 0;
    // Nothing changes: no extra render.
    watch_table_bounds(table, &view, [&] { ++renders; });
    settle();
    EXPECT_EQ(renders, 0);

    // Scrolling moves the rows, not the viewport.
    watch_table_bounds(table, &view, [&] { ++renders; });
    table->scrollToBottom();
    settle();
    EXPECT_EQ(renders, 0);

    // A resize between the call and the next turn: one render.
    watch_table_bounds(table, &view, [&] { ++renders; });
    view.resize(500, 350);
    settle();
    // Three watches have been set by now, yet one resize gives 1, so the two earlier ones were
    // finished and did not react.
    EXPECT_EQ(renders, 1);
}

TEST(TableWatch, AGoneTableOrViewCausesNothing) {
    int renders = 0;
    {
        QWidget view;
        auto* table = new QTableWidget(1, 1, &view);
        watch_table_bounds(table, &view, [&] { ++renders; });
        delete table;
        settle();
    }
    auto view = std::make_unique<QWidget>();
    auto* table = new QTableWidget(1, 1, view.get());
    watch_table_bounds(table, view.get(), [&] { ++renders; });
    // The resize alone would call for a render, but the view is destroyed before the event loop
    // turns.
    view->resize(300, 300);
    view.reset();
    settle();
    EXPECT_EQ(renders, 0);
}

TEST(TableWatch, ANotANumberCountsAsDifferent) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(same_bounds(QRectF(1, 2, 3, 4), QRectF(1, 2, 3, 4)));
    EXPECT_FALSE(same_bounds(QRectF(nan, 2, 3, 4), QRectF(nan, 2, 3, 4)));
    EXPECT_FALSE(same_bounds(QRectF(1, 2, 3, 4), QRectF(1, 2, 3, 5)));
}

}  // namespace
}  // namespace velmo::ui::kit
