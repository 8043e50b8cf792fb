/*
 * Builds the header and the framed editor box that the cell dialogs share. Each builder creates a
 * container, takes over the widgets it is handed by making them its children, and styles them
 * through a `restyle` lambda. That lambda runs once at once and again at each theme change, since
 * colours and rem sizes are written into the sheets as fixed values.
 */
#include "ui/content/editing/cell_dialog_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text_color_sheet.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::editing {

namespace {

// Works on a copy of the font and changes its size, plus the weight when one is given; family and
// other traits stay. The pixel size is fixed at the time of the call.
QFont small_font(QFont font, std::optional<QFont::Weight> weight = {}) {
    font.setPixelSize(kit::rem_px(0.875));
    if (weight) font.setWeight(*weight);
    return font;
}

QString color_of(std::string_view key) {
    return kit::css_color(kit::Theme::global().color(key));
}

}  // namespace

// `counts` must not be null, while `badge` may be. Both move under the header, which then deletes
// them with itself.
QWidget* cell_dialog_header(const QString& column_name, QLabel* badge, QLabel* counts,
                            QWidget* parent) {
    auto* header = new QWidget(parent);
    header->setObjectName(QStringLiteral("cell-dialog-header"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kit::rem_px(0.375));
    row->addWidget(
        new kit::IconLabel(QStringLiteral("icons/file-text.svg"), "muted.foreground", 13, header),
        0, Qt::AlignVCenter);
    auto* name = new QLabel(column_name, header);
    name->setObjectName(QStringLiteral("cell-dialog-column"));
    name->setTextFormat(Qt::PlainText);
    row->addWidget(name, 0, Qt::AlignVCenter);
    if (badge) {
        badge->setParent(header);
        row->addWidget(badge, 0, Qt::AlignVCenter);
    }
    // The stretch pushes the counts to the right edge and keeps the name and badge together at the
    // left.
    row->addStretch(1);
    counts->setParent(header);
    row->addWidget(counts, 0, Qt::AlignVCenter);
    auto restyle = [name, badge, counts] {
        kit::set_sheet_and_font(name,
                                QStringLiteral("QLabel { color: %1; }").arg(color_of("foreground")),
                                small_font(name->font(), QFont::DemiBold));
        kit::set_sheet_and_font(
            counts, QStringLiteral("QLabel { color: %1; }").arg(color_of("muted.foreground")),
            small_font(counts->font()));
        if (badge) {
            badge->setFont(small_font(badge->font()));
            badge->setStyleSheet(
                QStringLiteral("QLabel { color: %1; background: %2; border-radius: %3px; "
                               "padding: %4px %5px; }")
                    .arg(color_of("muted.foreground"), color_of("muted.background"))
                    .arg(kit::rem_px(0.5))
                    .arg(kit::rem_px(0.125))
                    .arg(kit::rem_px(0.375)));
        }
    };
    restyle();
    // With the header as context the connection ends when the header is destroyed, so the label
    // pointers captured by value are not used after it.
    QObject::connect(&kit::Theme::global(), &kit::Theme::changed, header, restyle);
    return header;
}

QWidget* cell_editor_box(QPlainTextEdit* editor, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("cell-editor-box"));
    // Lets a plain QWidget paint what its style sheet asks for, here the border.
    box->setAttribute(Qt::WA_StyledBackground, true);
    box->setFixedHeight(kCellEditorHeight);
    auto* column = new QVBoxLayout(box);
    // One pixel on each side leaves the border uncovered by the editor, whose own frame is
    // switched off below.
    column->setContentsMargins(1, 1, 1, 1);
    editor->setParent(box);
    editor->setFrameShape(QFrame::NoFrame);
    column->addWidget(editor);
    auto restyle = [box] {
        // The selector by object name keeps the border on the box; a bare rule would pass to the
        // widgets inside it too.
        box->setStyleSheet(
            QStringLiteral("#cell-editor-box { border: 1px solid %1; border-radius: %2px; }")
                .arg(color_of("border"))
                .arg(static_cast<int>(kit::Theme::global().radius())));
    };
    restyle();
    QObject::connect(&kit::Theme::global(), &kit::Theme::changed, box, restyle);
    return box;
}

}  // namespace velmo::ui::content::editing
