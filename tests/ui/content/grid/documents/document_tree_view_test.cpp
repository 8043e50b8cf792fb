#include "ui/content/grid/documents/document_tree_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QWidgetAction>

#include "document_fixture.h"
#include "ui/content/grid/documents/look.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"

namespace velmo::ui::content::grid::documents {
namespace {

using testing::absent;
using testing::B;
using testing::documents;
using testing::GridHost;
using testing::I;
using testing::T;

class DocumentTreeViewTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { kit::init_icons(); }
    void SetUp() override {
        host_.data_grid.set_result(documents(
            {"_id", "name", "address"},
            {{I(1), T("ann"), B("{ city: 'Oslo', zip: 1 }")}, {I(2), T("bob"), absent()}}));
        view_ = std::make_unique<DocumentTreeView>(host_);
        view_->resize(500, 400);
        view_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
        view_->refresh();
    }
    QPoint center(const NodeRef& ref) {
        const auto rect = view_->node_rect(ref);
        EXPECT_TRUE(rect) << ref.row << "/" << ref.column;
        return rect ? rect->center() : QPoint();
    }
    void key(Qt::Key k, QWidget* target = nullptr) {
        QTest::keyClick(target ? target : static_cast<QWidget*>(view_.get()), k);
        QApplication::processEvents();
    }
    CellValue cell(std::size_t row, std::size_t column) {
        return effective_cell(host_.grid(), row, column);
    }

    GridHost host_;
    std::unique_ptr<DocumentTreeView> view_;
};

TEST_F(DocumentTreeViewTest, ClicksSelectAndOpen) {
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, center({{}, 1, 1}));
    EXPECT_EQ(view_->model().selected(), (NodeRef{{}, 1, 1}));
    EXPECT_EQ(host_.selected_row, 1u);
    EXPECT_TRUE(view_->hasFocus());
    // The chevron opens the object; its children get lines of their own.
    const auto toggle = view_->toggle_rect({{}, 0, 2});
    ASSERT_TRUE(toggle);
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, toggle->center());
    EXPECT_TRUE(view_->model().is_expanded({{}, 0, 2}));
    EXPECT_TRUE(view_->node_rect({{PathKey{"zip"}}, 0, 2}));
    // Keys walk the lines: up from the first line of document 1 reaches zip.
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    EXPECT_EQ(view_->model().selected(), (NodeRef{{PathKey{"zip"}}, 0, 2}));
    key(Qt::Key_Left);
    EXPECT_EQ(view_->model().selected(), (NodeRef{{}, 0, 2}));
    key(Qt::Key_Left);
    EXPECT_FALSE(view_->model().is_expanded({{}, 0, 2}));
}

TEST_F(DocumentTreeViewTest, DoubleClickEditsAndEnterStages) {
    QTest::mouseDClick(view_->viewport(), Qt::LeftButton, {}, center({{}, 0, 1}));
    QApplication::processEvents();
    QLineEdit* input = view_->value_input();
    ASSERT_TRUE(input->isVisible());
    EXPECT_EQ(input->text(), "ann");
    EXPECT_TRUE(input->hasFocus());
    // Arrows belong to the input while it is open.
    key(Qt::Key_Down, input);
    EXPECT_EQ(view_->model().selected(), (NodeRef{{}, 0, 1}));
    input->selectAll();
    QTest::keyClicks(input, "carla");
    key(Qt::Key_Return, input);
    EXPECT_FALSE(view_->model().value_edit())
        << input->text().toStdString() << " " << view_->model().value_edit()->error.value_or("-");
    EXPECT_FALSE(input->isVisible());
    EXPECT_EQ(cell(0, 1).payload(), "carla");
    EXPECT_TRUE(host_.grid().is_modified_cell(0, 1));

    // Escape drops an edit without staging.
    view_->setFocus();
    key(Qt::Key_Down);
    ASSERT_EQ(view_->model().selected(), (NodeRef{{}, 0, 2}));
    view_->model().toggle_node({{}, 0, 2});
    key(Qt::Key_Right);
    key(Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_TRUE(view_->model().value_edit());
    QTest::keyClicks(input, "Bergen");
    key(Qt::Key_Escape, input);
    EXPECT_FALSE(view_->model().value_edit());
    EXPECT_EQ(cell(0, 2).payload(), "{ city: 'Oslo', zip: 1 }");
    EXPECT_TRUE(view_->hasFocus());
}

TEST_F(DocumentTreeViewTest, AWrongTypeStaysOpenWithItsError) {
    view_->model().toggle_node({{}, 0, 2});
    QTest::mouseDClick(view_->viewport(), Qt::LeftButton, {}, center({{PathKey{"zip"}}, 0, 2}));
    QApplication::processEvents();
    QLineEdit* input = view_->value_input();
    input->selectAll();
    QTest::keyClicks(input, "'12'");
    key(Qt::Key_Return, input);
    ASSERT_TRUE(view_->model().value_edit());
    EXPECT_EQ(view_->model().value_edit()->error, "Can't parse as int");
    EXPECT_TRUE(host_.grid().pending.updates.empty());
    // Leaving the input drops the text that does not apply.
    view_->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(view_->model().value_edit());
}

TEST_F(DocumentTreeViewTest, TheMenuAddsAFieldAndCopiesAPath) {
    QMenu* menu = view_->open_node_menu(*view_->model().find_node({{}, 1, 1}),
                                        view_->mapToGlobal(center({{}, 1, 1})));
    ASSERT_TRUE(menu);
    QStringList texts;
    for (QAction* action : menu->actions()) texts << action->text();
    EXPECT_EQ(texts, (QStringList{"Copy Value", "Copy Path", "", "Add Field", "Delete Field"}));
    // Only the destructive entry is drawn in the danger colour.
    EXPECT_TRUE(qobject_cast<QWidgetAction*>(menu->actions().back()));
    EXPECT_FALSE(qobject_cast<QWidgetAction*>(menu->actions()[3]));
    menu->actions()[1]->trigger();
    menu->close();
    QApplication::processEvents();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "name");

    menu = view_->open_node_menu(*view_->model().find_node({{}, 1, 1}), QPoint());
    menu->actions()[3]->trigger();
    menu->close();
    QApplication::processEvents();
    QApplication::processEvents();
    ASSERT_TRUE(view_->model().new_child());
    ASSERT_TRUE(view_->name_input()->isVisible());
    EXPECT_EQ(view_->window()->focusWidget(), view_->name_input());
    QTest::keyClicks(view_->name_input(), "address");
    // Enter after the name moves on to the value; nothing is added yet.
    key(Qt::Key_Return, view_->name_input());
    ASSERT_TRUE(view_->model().new_child());
    EXPECT_EQ(view_->window()->focusWidget(), view_->value_input());
    QTest::keyClicks(view_->value_input(), "{ city: 'Rome' }");
    key(Qt::Key_Return, view_->value_input());
    EXPECT_FALSE(view_->model().new_child());
    // The column existed but document 1 lacked the field: it is set there.
    EXPECT_EQ(cell(1, 2).payload(), "{ city: 'Rome' }");
}

// Each document is a card as in the JSON view: bordered, 24 px plus 22 per line high, 8 px
// apart, its fields inside it.
TEST_F(DocumentTreeViewTest, EachDocumentIsABorderedCard) {
    const auto first = view_->card_rect(0);
    const auto second = view_->card_rect(1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->height(), 24 + 22 * 3);  // _id, name, address
    EXPECT_EQ(second->height(), 24 + 22 * 2);
    EXPECT_EQ(second->top(), first->bottom() + 1 + 8);
    EXPECT_TRUE(first->contains(*view_->node_rect({{}, 0, 2})));
    const QImage image = view_->viewport()->grab().toImage();
    const int x = first->center().x();
    EXPECT_EQ(image.pixelColor(x, first->top()).rgb(), theme_color("border").rgb());
    EXPECT_EQ(image.pixelColor(x, first->top() + 4).rgb(),
              theme_color("group_box.background").rgb());
    EXPECT_EQ(image.pixelColor(x, first->bottom() + 4).rgb(), theme_color("background").rgb());
}

// The line under the pointer is highlighted across its width until the pointer moves on or
// leaves; the selected line keeps its own tint under the pointer.
TEST_F(DocumentTreeViewTest, TheLineUnderThePointerIsHighlighted) {
    const NodeRef selected{{}, 0, 1};
    const NodeRef first{{}, 1, 0};
    const NodeRef second{{}, 1, 1};
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, center(selected));
    ASSERT_EQ(view_->model().selected(), selected);
    const auto leave = [this] {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(view_->viewport(), &event);
    };
    const auto move = [this](const NodeRef& ref) {
        QTest::mouseMove(view_->viewport(), center(ref));
        QApplication::processEvents();
    };
    // Both ends of a line, just inside its rounded corners.
    const auto shades = [this](const NodeRef& ref) {
        const QImage image = view_->viewport()->grab().toImage();
        const QRect r = *view_->node_rect(ref);
        return std::pair(image.pixelColor(r.left() + 3, r.center().y()).rgb(),
                         image.pixelColor(r.right() - 3, r.center().y()).rgb());
    };
    leave();
    const auto plain_first = shades(first);
    const auto plain_second = shades(second);
    const auto selected_tint = shades(selected);
    const QRgb hover = theme_color("secondary.hover.background").rgb();
    ASSERT_NE(plain_first.first, hover);
    ASSERT_NE(selected_tint.first, hover);

    move(first);
    EXPECT_EQ(shades(first), std::pair(hover, hover));
    EXPECT_EQ(shades(second), plain_second);
    EXPECT_EQ(shades(selected), selected_tint);
    move(second);
    EXPECT_EQ(shades(first), plain_first);
    EXPECT_EQ(shades(second), std::pair(hover, hover));
    leave();
    QApplication::processEvents();
    EXPECT_EQ(shades(second), plain_second);
    move(selected);
    EXPECT_EQ(shades(selected), selected_tint);
    EXPECT_EQ(shades(second), plain_second);
}

TEST_F(DocumentTreeViewTest, ADocumentsCardCopiesItAndAddsATopLevelField) {
    const auto entries = [](QMenu* menu) {
        QStringList texts;
        for (QAction* action : menu->actions()) texts << action->text();
        return texts;
    };
    const auto card = view_->card_rect(1);
    ASSERT_TRUE(card);
    // Above its first field.
    const QPoint beside(card->center().x(), card->top() + 4);
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, beside);
    EXPECT_EQ(host_.selected_row, 1u);
    QContextMenuEvent click(QContextMenuEvent::Mouse, beside,
                            view_->viewport()->mapToGlobal(beside));
    QApplication::sendEvent(view_->viewport(), &click);
    auto* menu = view_->findChild<QMenu*>("tree-document-menu");
    ASSERT_TRUE(menu);
    EXPECT_EQ(entries(menu), (QStringList{"Copy Document", "", "Add Field"}));
    menu->actions()[0]->trigger();
    menu->close();
    QApplication::processEvents();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "{\n  _id: 2,\n  name: 'bob'\n}");

    menu = view_->open_document_menu(1, QPoint());
    menu->actions()[2]->trigger();
    menu->close();
    QApplication::processEvents();
    QApplication::processEvents();
    ASSERT_TRUE(view_->model().new_child());
    EXPECT_FALSE(view_->model().new_child()->container);
    EXPECT_EQ(view_->window()->focusWidget(), view_->name_input());

    // A deleted document, or one that may not be edited, only copies.
    view_->model().cancel_edits();
    host_.editable = false;
    menu = view_->open_document_menu(1, QPoint());
    EXPECT_EQ(entries(menu), (QStringList{"Copy Document"}));
    menu->close();
}

// The card keeps its side padding clear: a long value ends before the right padding, and the
// selected node's tint stays within the fields' width.
TEST_F(DocumentTreeViewTest, ACardsSidePaddingStaysClear) {
    host_.stage_cell(0, 1, T(std::string(300, 'w')));
    view_->refresh();
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, center({{}, 0, 1}));
    ASSERT_EQ(view_->model().selected(), (NodeRef{{}, 0, 1}));
    const QImage image = view_->viewport()->grab().toImage();
    const QRect card = *view_->card_rect(0);
    const QRect busy = *view_->node_rect({{}, 0, 1});
    const QRect plain = *view_->node_rect({{}, 0, 0});
    const int pad = kit::rem_px(0.75);
    // Beside the status stripe on the left, inside the border on the right.
    for (const auto& [from, to] : {std::pair{card.left() + 4, card.left() + pad},
                                   std::pair{card.right() + 1 - pad, card.right()}})
        for (int x = from; x < to; ++x)
            for (int dy = 0; dy < busy.height(); ++dy)
                ASSERT_EQ(image.pixelColor(x, busy.top() + dy).rgb(),
                          image.pixelColor(x, plain.top() + dy).rgb())
                    << "x " << x << ", line y " << dy;
}

// Inside its tint a line keeps an inset of its own: the chevron 4 px in from the tint's left
// edge, an editor line's inputs where the names start, and a long value ending 0.25 rem before
// the tint's right edge, at any width.
TEST_F(DocumentTreeViewTest, ALineKeepsItsOwnInsetInsideTheTint) {
    const NodeRef address{{}, 0, 2};
    const QRect line = *view_->node_rect(address);
    EXPECT_EQ(view_->toggle_rect(address)->left(), line.left() + 4);
    // The chevron's ink lands where the icon's own ink starts, counted from that inset.
    const QImage icon = kit::icon_pixmap("icons/chevron-right.svg", Qt::black, 14).toImage();
    int ink = -1;
    for (int x = 0; x < icon.width() && ink < 0; ++x)
        for (int y = 0; y < icon.height(); ++y)
            if (icon.pixelColor(x, y).alpha() > 0) {
                ink = x / std::max(1, static_cast<int>(icon.devicePixelRatio()));
                break;
            }
    ASSERT_GE(ink, 0);
    {
        const QImage image = view_->viewport()->grab().toImage();
        const QRgb card = image.pixelColor(line.left(), line.center().y()).rgb();
        int first = -1;
        for (int x = line.left(); x < line.left() + 20 && first < 0; ++x)
            for (int y = line.top(); y <= line.bottom(); ++y)
                if (image.pixelColor(x, y).rgb() != card) {
                    first = x;
                    break;
                }
        EXPECT_EQ(first, line.left() + 4 + ink);
    }

    view_->model().begin_new_child(1, std::nullopt, true);
    QApplication::processEvents();
    ASSERT_TRUE(view_->name_input()->isVisible());
    EXPECT_EQ(view_->name_input()->geometry().left(), line.left() + 4 + 14 + 6);
    const int margin = kit::rem_px(0.25);
    EXPECT_LE(view_->value_input()->geometry().right(), line.right() - margin);
    view_->model().cancel_edits();

    // The selected line's right margin holds only its tint, whatever the value's length.
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, center({{}, 0, 1}));
    ASSERT_EQ(view_->model().selected(), (NodeRef{{}, 0, 1}));
    for (int width = 500; width < 512; ++width) {
        view_->resize(width, 400);
        host_.stage_cell(0, 1, T("ann"));
        view_->refresh();
        const QRect r = *view_->node_rect({{}, 0, 1});
        const QImage shortly = view_->viewport()->grab().toImage();
        host_.stage_cell(0, 1, T(std::string(300, 'w')));
        view_->refresh();
        const QImage longly = view_->viewport()->grab().toImage();
        for (int x = r.right() + 1 - margin; x <= r.right(); ++x)
            for (int y = r.top(); y <= r.bottom(); ++y)
                ASSERT_EQ(longly.pixelColor(x, y).rgb(), shortly.pixelColor(x, y).rgb())
                    << "width " << width << ", x " << x - r.left() << ", y " << y - r.top();
    }
}

// A click in the card's padding beside a field picks the document's row, as a click above its
// fields does; the field itself is not selected, and a right click there opens the card's menu.
TEST_F(DocumentTreeViewTest, TheCardsSidePaddingBesideAFieldIsTheCards) {
    const QRect card = *view_->card_rect(1);
    const QRect line = *view_->node_rect({{}, 1, 1});
    for (const QPoint beside : {QPoint(card.left() + 6, line.center().y()),
                                QPoint(card.right() - 4, line.center().y())}) {
        host_.data_grid.state().selected_rows.clear();
        host_.selected_row.reset();
        QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, beside);
        EXPECT_EQ(host_.selected_row, 1u) << beside.x();
        EXPECT_FALSE(view_->model().selected()) << beside.x();
        EXPECT_FALSE(view_->node_at(beside)) << beside.x();
        QContextMenuEvent click(QContextMenuEvent::Mouse, beside,
                                view_->viewport()->mapToGlobal(beside));
        QApplication::sendEvent(view_->viewport(), &click);
        auto* menu = view_->findChild<QMenu*>("tree-document-menu");
        ASSERT_TRUE(menu) << beside.x();
        EXPECT_FALSE(view_->findChild<QMenu*>("tree-node-menu")) << beside.x();
        menu->close();
        delete menu;
        QApplication::processEvents();
    }
    // Within the line's tint the field still takes the click.
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {},
                      QPoint(line.left() + 1, line.center().y()));
    EXPECT_EQ(view_->model().selected(), (NodeRef{{}, 1, 1}));
}

// A node's type is a bordered chip in the primary colour, beside its name.
TEST_F(DocumentTreeViewTest, TheNodeTypeIsAPrimaryChip) {
    view_->refresh();
    const auto rect = view_->node_rect({{}, 0, 1});
    ASSERT_TRUE(rect);
    const QImage image = view_->viewport()->grab().toImage();
    const QColor primary = theme_color("primary.background");
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) < 10 && std::abs(a.green() - b.green()) < 10 &&
               std::abs(a.blue() - b.blue()) < 10;
    };
    int primary_pixels = 0;
    for (int x = rect->left(); x <= rect->right(); ++x)
        for (int y = rect->top(); y <= rect->bottom(); ++y)
            if (near(image.pixelColor(x, y), primary)) ++primary_pixels;
    EXPECT_GT(primary_pixels, 0);
}

TEST_F(DocumentTreeViewTest, AChangedDocumentIsMarkedAtItsLeftEdge) {
    const auto edge = [&](std::size_t row) {
        view_->refresh();
        const QImage image = view_->viewport()->grab().toImage();
        return image.pixelColor(1, view_->card_rect(row)->center().y());
    };
    const QColor plain = edge(0);
    // The document of the selected row is tinted, the others are not.
    const auto inside = [&](std::size_t row) {
        view_->refresh();
        return view_->viewport()->grab().toImage().pixelColor(view_->width() - 30,
                                                              view_->card_rect(row)->center().y());
    };
    const QColor untinted = inside(1);
    host_.select_row(1);
    EXPECT_NE(inside(1), untinted);
    EXPECT_EQ(inside(0), untinted);
    host_.data_grid.state().selected_rows.clear();
    host_.stage_cell(0, 1, T("carla"));
    EXPECT_EQ(edge(0), theme_color("warning.background"));
    EXPECT_EQ(edge(1), plain);
    host_.data_grid.state().pending.deleted.insert(host_.grid().loaded_index(1));
    EXPECT_EQ(edge(1), theme_color("danger.background"));
}

}  // namespace
}  // namespace velmo::ui::content::grid::documents
