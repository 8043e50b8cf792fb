#pragma once

// What the user sees of a view's size, and the check that a view built before a change of the
// interface text size looks as one built after it, shown at the change or built hidden and shown
// later. The application's look must be installed, so the change comes as in the program.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QTreeView>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/qt_application.h"
#include "support/theme_fonts.h"

namespace velmo::test {

inline QString size_text(QSize size) {
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

inline QString layout_text(const QLayout* layout) {
    if (layout == nullptr) return {};
    const QMargins m = layout->contentsMargins();
    return QStringLiteral(" margins=%1,%2,%3,%4 spacing=%5")
        .arg(m.left())
        .arg(m.top())
        .arg(m.right())
        .arg(m.bottom())
        .arg(layout->spacing());
}

// What the user sees of a view's size, part by part in the order the parts were made: the shown
// parts, with the fonts of those that show a text.
inline std::vector<std::string> view_shape(QWidget* view) {
    std::vector<QWidget*> parts{view};
    for (QWidget* part : view->findChildren<QWidget*>())
        if (part->isVisibleTo(view)) parts.push_back(part);
    std::vector<std::string> lines;
    for (QWidget* part : parts) {
        const bool text = qobject_cast<QLabel*>(part) != nullptr ||
                          qobject_cast<QAbstractButton*>(part) != nullptr ||
                          qobject_cast<QLineEdit*>(part) != nullptr;
        const bool scrolls = qobject_cast<QAbstractScrollArea*>(part) != nullptr ||
                             part->findChild<QAbstractScrollArea*>() != nullptr;
        QString line =
            QString::fromLatin1(part->metaObject()->className()) + " " + part->objectName() +
            (text ? QStringLiteral(" font=%1/%2")
                        .arg(QFontInfo(part->font()).pixelSize())
                        .arg(part->font().weight())
                  : QString()) +
            " min=" + size_text(part->minimumSize()) + " max=" + size_text(part->maximumSize()) +
            // A scroll area keeps the size its contents asked for when set.
            (scrolls ? QString() : " hint=" + size_text(part->sizeHint())) +
            layout_text(part->layout());
        // A tree of rows of one height keeps the first row's height for all.
        if (auto* tree = qobject_cast<QTreeView*>(part); tree && tree->model())
            line += QStringLiteral(" row=%1").arg(
                tree->visualRect(tree->model()->index(0, 0)).height());
        // A header its sections' widths: the cells under them are sized in rem.
        if (auto* header = qobject_cast<QHeaderView*>(part); header && header->count() > 0) {
            QStringList widths;
            for (int c = 0; c < header->count(); ++c)
                widths << QString::number(header->sectionSize(c));
            line += " sections=" + widths.join(',');
        }
        // And a table its column headers' text and height and its rows' heights, the first and
        // the last.
        if (auto* table = qobject_cast<QTableView*>(part);
            table && table->model() && table->model()->rowCount() > 0)
            line += QStringLiteral(" header=%1/%2 rows=%3,%4")
                        .arg(QFontInfo(table->horizontalHeader()->font()).pixelSize())
                        .arg(table->horizontalHeader()->height())
                        .arg(table->rowHeight(0))
                        .arg(table->rowHeight(table->model()->rowCount() - 1));
        lines.push_back(line.toStdString());
    }
    return lines;
}

// The shown labels of `view` whose text line is cut: a label whose text room, inside its frame,
// padding and margin, is lower than its font's line, or one standing out of a part it is drawn in.
inline std::vector<std::string> cut_texts(QWidget* view) {
    std::vector<std::string> cut;
    for (QLabel* label : view->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(view) || label->text().isEmpty()) continue;
        const QString name = QString::fromLatin1(label->metaObject()->className()) + " " +
                             label->objectName() + " \"" + label->text() + "\"";
        // Polished, so a style sheet's font and padding count.
        label->ensurePolished();
        const int line = label->fontMetrics().height();
        const int room = label->contentsRect().height() - 2 * label->margin();
        if (room < line)
            cut.push_back(QStringLiteral("%1 has %2 of its %3 high for a %4 line")
                              .arg(name)
                              .arg(room)
                              .arg(label->height())
                              .arg(line)
                              .toStdString());
        for (QWidget* part = label; part != view && part->parentWidget() != nullptr;
             part = part->parentWidget()) {
            // A scroll area's contents are meant to stand out of its viewport.
            const auto* area =
                qobject_cast<QAbstractScrollArea*>(part->parentWidget()->parentWidget());
            if (area != nullptr && area->viewport() == part->parentWidget()) break;
            const QRect within = part->parentWidget()->rect();
            if (!within.contains(part->geometry()))
                cut.push_back(
                    QStringLiteral("%1 stands out of %2 %3")
                        .arg(name,
                             QString::fromLatin1(part->parentWidget()->metaObject()->className()),
                             part->parentWidget()->objectName())
                        .toStdString());
        }
    }
    return cut;
}

// The shown labels of `view` whose text does not fit their room: a single line wider than it, a
// word of a wrapped text wider than it, or wrapped lines taller than it. Labels that cut their
// text with "…" on purpose say so themselves and are left out.
inline std::vector<std::string> overflowing_texts(QWidget* view) {
    std::vector<std::string> cut;
    for (QLabel* label : view->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(view) || label->text().isEmpty()) continue;
        if (label->inherits("velmo::ui::kit::ElidedLabel")) continue;
        if (label->textFormat() == Qt::RichText) continue;
        label->ensurePolished();
        const QString name = QString::fromLatin1(label->metaObject()->className()) + " " +
                             label->objectName() + " \"" + label->text() + "\"";
        const QRect room = label->contentsRect().marginsRemoved(
            QMargins(label->margin(), label->margin(), label->margin(), label->margin()));
        const QFontMetrics metrics = label->fontMetrics();
        int widest = 0;
        if (label->wordWrap()) {
            for (const QString& word : label->text().split(
                     QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
                widest = std::max(widest, metrics.horizontalAdvance(word));
            const int tall = label->heightForWidth(label->width());
            if (tall > label->height())
                cut.push_back(QStringLiteral("%1 needs %2 high, has %3")
                                  .arg(name)
                                  .arg(tall)
                                  .arg(label->height())
                                  .toStdString());
        } else {
            for (const QString& line : label->text().split(QLatin1Char('\n')))
                widest = std::max(widest, metrics.horizontalAdvance(line));
        }
        if (widest > room.width())
            cut.push_back(QStringLiteral("%1 needs %2 wide, has %3")
                              .arg(name)
                              .arg(widest)
                              .arg(room.width())
                              .toStdString());
    }
    return cut;
}

// A toolbar's search and the count after it, side by side: the count whole and clear of the
// search, inside the toolbar; the search `width` wide where the toolbar has `room` for it.
inline void expect_search_beside_count(const QWidget* search, const QWidget* count, bool room,
                                       int width, const std::string& when) {
    ASSERT_TRUE(search && count) << when;
    if (room) {
        EXPECT_EQ(search->width(), width) << when;
    }
    EXPECT_LE(search->geometry().right(), count->geometry().left()) << when;
    EXPECT_GE(count->width(), count->sizeHint().width()) << when;
    EXPECT_LE(count->geometry().right(), count->parentWidget()->width()) << when;
}

// Views built at 13 px and changed to each size while shown, and views built at it, hold their
// texts whole. `shown` builds one shown and loaded.
inline void expect_texts_whole_at_every_size(
    const std::function<std::unique_ptr<QWidget>()>& shown) {
    const ThemeFontSize sizes;
    // Each nested layout takes in a change at a request of its own.
    const auto settle = [] {
        for (int round = 0; round < 8; ++round) ASSERT_TRUE(run_queued_events());
    };
    for (const double size : {13.0, 18.0, 20.0}) {
        sizes.set(13);
        settle();
        const std::unique_ptr<QWidget> live = shown();
        sizes.set(size);
        settle();
        const std::unique_ptr<QWidget> fresh = shown();
        settle();
        // The parts drawn before the change are on their way out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const auto& [when, view] :
             {std::pair{"changed", live.get()}, std::pair{"fresh", fresh.get()}})
            EXPECT_EQ(cut_texts(view), std::vector<std::string>{})
                << when << " at " << size << " px";
    }
}

struct SizedView {
    std::string name;
    // Builds the view in `host` and returns the part to compare.
    std::function<QWidget*(QWidget* host)> build;
};

inline QWidget* build_shown_with_host(const SizedView& view, QWidget* host) {
    QWidget* part = view.build(host);
    for (QWidget* top : host->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) top->show();
    return part;
}

inline void expect_views_follow_interface_size(const std::vector<SizedView>& views) {
    struct Built {
        std::unique_ptr<QWidget> host;
        QWidget* part = nullptr;
    };
    const auto build_all = [&](bool shown) {
        std::vector<Built> all;
        for (const SizedView& view : views) {
            auto host = std::make_unique<QWidget>();
            host->resize(1200, 700);
            if (shown) host->show();
            QWidget* part = build_shown_with_host(view, host.get());
            all.push_back({std::move(host), part});
        }
        return all;
    };
    const ThemeFontSize sizes;
    for (const auto& [from, to] : {std::pair{13.0, 18.0}, std::pair{18.0, 13.0}}) {
        sizes.set(from);
        ASSERT_TRUE(run_queued_events());
        std::vector<Built> shown = build_all(true);
        std::vector<Built> hidden = build_all(false);
        ASSERT_TRUE(run_queued_events());
        sizes.set(to);
        ASSERT_TRUE(run_queued_events());
        for (Built& built : hidden) built.host->show();
        std::vector<Built> fresh = build_all(true);
        ASSERT_TRUE(run_queued_events());
        for (std::size_t i = 0; i < views.size(); ++i) {
            const std::vector<std::string> want = view_shape(fresh[i].part);
            for (const auto& [when, built] :
                 {std::pair{"shown", &shown[i]}, std::pair{"built hidden", &hidden[i]}}) {
                const std::vector<std::string> got = view_shape(built->part);
                // Parts shown in one and not the other say more than their counts.
                if (got.size() != want.size()) {
                    std::vector<std::string> extra;
                    std::vector<std::string> missing;
                    std::vector<std::string> sorted_got = got;
                    std::vector<std::string> sorted_want = want;
                    std::sort(sorted_got.begin(), sorted_got.end());
                    std::sort(sorted_want.begin(), sorted_want.end());
                    std::set_difference(sorted_got.begin(), sorted_got.end(), sorted_want.begin(),
                                        sorted_want.end(), std::back_inserter(extra));
                    std::set_difference(sorted_want.begin(), sorted_want.end(), sorted_got.begin(),
                                        sorted_got.end(), std::back_inserter(missing));
                    ADD_FAILURE() << views[i].name << " " << when << " at " << from << " -> " << to
                                  << ": " << got.size() << " parts, want " << want.size()
                                  << "\nonly here:\n"
                                  << ::testing::PrintToString(extra) << "\nonly in a fresh one:\n"
                                  << ::testing::PrintToString(missing);
                    continue;
                }
                for (std::size_t k = 0; k < want.size(); ++k)
                    EXPECT_EQ(got[k], want[k])
                        << views[i].name << " " << when << " at " << from << " -> " << to;
            }
        }
    }
}

}  // namespace velmo::test
