/*
 * Keeps the application's one sheet-free flag and draws plain faces in code while it is set.
 * need_sheets only asks for the sheets by signal; end_sheet_free clears the flag, announces the
 * change and settles pending layouts. set_face_sheet reads the flag on each call, so moving from a
 * drawn face to the sheet takes another call once the sheets have arrived.
 */
#include "ui/kit/sheet_state.h"

#include <QApplication>
#include <QEvent>
#include <QMenuBar>
#include <QPainter>
#include <QWidget>

namespace velmo::ui::kit {
namespace {

constexpr const char* kDrawsWithoutSheets = "velmo_draws_without_sheets";

// Paints from an event filter, which runs ahead of the widget's own paintEvent; returning false
// lets that one go on, so its content lands on top of this face. The widget owns the filter.
class FaceInCode : public QObject {
  public:
    FaceInCode(QWidget* widget, QColor background, Qt::Edge edge, QColor border)
        : QObject(widget), background_(background), border_(border), edge_(edge) {
        // Without Q_OBJECT the type alone does not tell this object apart in findChild; the name
        // does.
        setObjectName(QStringLiteral("velmo-face-in-code"));
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        auto* widget = static_cast<QWidget*>(watched);
        const QRect box = widget->rect();
        QPainter painter(widget);
        painter.fillRect(box, background_);
        switch (edge_) {
            case Qt::TopEdge:
                painter.fillRect(QRect(box.left(), box.top(), box.width(), 1), border_);
                break;
            case Qt::BottomEdge:
                // QRect::bottom() is the last row inside: for a box 30 high from 0 it is 29, so
                // the line stays within the widget.
                painter.fillRect(QRect(box.left(), box.bottom(), box.width(), 1), border_);
                break;
            case Qt::LeftEdge:
                painter.fillRect(QRect(box.left(), box.top(), 1, box.height()), border_);
                break;
            case Qt::RightEdge:
                painter.fillRect(QRect(box.right(), box.top(), 1, box.height()), border_);
                break;
        }
        return false;
    }

  private:
    QColor background_;
    QColor border_;
    Qt::Edge edge_;
};

}  // namespace

SheetState& SheetState::global() {
    static SheetState state;
    return state;
}

void SheetState::need_sheets() {
    if (sheet_free_) emit needed();
}

void SheetState::end_sheet_free() {
    if (!sheet_free_) return;
    // Cleared before the signal, so that slots asking sheet_free() already take the branch with
    // sheets.
    sheet_free_ = false;
    emit sheets_arrived();
    // Laid out and measured anew now, before the input that brought the sheets goes on: a menu
    // bar measured later would measure a title it has just highlighted at its highlighted size.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* bar = qobject_cast<QMenuBar*>(widget); bar && !bar->actions().isEmpty())
            bar->actionGeometry(bar->actions().constFirst());
}

void draws_without_sheets(QWidget* widget) {
    widget->setProperty(kDrawsWithoutSheets, true);
}

bool drawn_without_sheets(const QWidget* widget) {
    return widget->property(kDrawsWithoutSheets).toBool();
}

void set_face_sheet(QWidget* widget, const QString& sheet, const QColor& background, Qt::Edge edge,
                    const QColor& border) {
    // Removed in both branches, so repeated calls never stack two faces.
    delete widget->findChild<FaceInCode*>(QStringLiteral("velmo-face-in-code"),
                                          Qt::FindDirectChildrenOnly);
    if (sheet_free()) {
        new FaceInCode(widget, background, edge, border);
        widget->update();
    } else {
        widget->setStyleSheet(sheet);
    }
}

}  // namespace velmo::ui::kit
