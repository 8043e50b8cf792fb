#include "ui/content/details/details_panel.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QTextBlock>
#include <QVBoxLayout>

#include "lib/i18n.h"
#include "transfer/display.h"
#include "ui/actions/action.h"
#include "ui/content/grid/data_grid.h"
#include "ui/content/grid/grid_view.h"
#include "ui/content/grid/row_detail.h"
#include "ui/content/query_tab/data_grid_result.h"
#include "ui/content/query_tab/query_tab.h"
#include "ui/content/table_tab/table_tab.h"
#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/copy.h"
#include "ui/kit/icons.h"
#include "ui/kit/segmented.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::content::details {

using table_tab::RowDetail;

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

QColor theme_color(std::string_view key) {
    return kit::Theme::global().color(key);
}

QString css(const QColor& color) {
    return color.name(QColor::HexArgb);
}

QString toggle_key_text() {
    return q(shortcuts::display_keystroke("secondary-shift-d"));
}

QString toggle_panel_hint() {
    return kit::tr("shell.details.toggle_panel_hint", {{"key", toggle_key_text().toStdString()}});
}

void set_text_if(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

QString escaped_lines(std::string_view text) {
    // One block per line, its leading white space turned into indentation (half a rem per byte).
    const double rem = kit::rem(1);
    QString html;
    for (const auto& line : indented_lines(text)) {
        html += QStringLiteral("<div style=\"margin-left:%1px; white-space:pre-wrap\">%2</div>")
                    .arg(static_cast<int>(line.indent * rem / 2))
                    .arg(q(line.text).toHtmlEscaped());
    }
    return html;
}

QGridLayout* statistic_grid(const std::vector<Pair>& tiles, QWidget* parent) {
    auto* grid = new QGridLayout;
    grid->setSpacing(kit::rem_px(0.5));
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        auto* tile = new QFrame(parent);
        tile->setProperty("role", "stat-tile");
        auto* column = new QVBoxLayout(tile);
        column->setContentsMargins(kit::rem_px(0.5), kit::rem_px(0.375), kit::rem_px(0.5),
                                   kit::rem_px(0.375));
        column->setSpacing(kit::rem_px(0.125));
        auto* label = new QLabel(q(tiles[i].first), tile);
        label->setProperty("role", "muted-small");
        auto* value = new QLabel(q(tiles[i].second), tile);
        value->setProperty("role", "tile-value");
        value->setObjectName("detail-stat-value");
        column->addWidget(label);
        column->addWidget(value);
        grid->addWidget(tile, static_cast<int>(i / 2), static_cast<int>(i % 2));
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    return grid;
}

QVBoxLayout* property_rows(const std::vector<Pair>& rows, QWidget* parent) {
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto* row = new QFrame(parent);
        row->setProperty("role", i == 0 ? "property-first" : "property");
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, kit::rem_px(0.375), 0, kit::rem_px(0.375));
        line->setSpacing(kit::rem_px(0.75));
        auto* label = new QLabel(q(rows[i].first), row);
        label->setProperty("role", "muted");
        auto* value = new QLabel(q(rows[i].second), row);
        value->setObjectName("detail-property-value");
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setMinimumWidth(0);
        value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->addWidget(label);
        line->addWidget(value, 1);
        column->addWidget(row);
    }
    return column;
}

void clear_layout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        if (QLayout* child = item->layout()) {
            clear_layout(child);
        }
        delete item;
    }
}

}  // namespace

StructureReader& structure_reader() {
    static StructureReader reader;
    return reader;
}

// One inline editor: a text input that grows from one to eight lines. Enter ends the edit
// (Shift+Enter breaks the line), Escape undoes it, Tab and Shift+Tab move between fields.
class FieldEditor : public QPlainTextEdit {
  public:
    FieldEditor(DetailsPanel* panel, std::size_t column, QWidget* parent)
        : QPlainTextEdit(parent), panel_(panel), column_(column) {
        setObjectName(QStringLiteral("detail-editor-%1").arg(column));
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setTabChangesFocus(false);
        connect(this, &QPlainTextEdit::textChanged, this, [this] {
            fit_height();
            if (!quiet_) panel_->editor_text_changed(column_);
        });
        fit_height();
    }

    // Text set by the panel, not typed.
    void set_text_quietly(const QString& text) {
        quiet_ = true;
        setPlainText(text);
        quiet_ = false;
    }
    void release_focus() {
        if (hasFocus()) clearFocus();
    }

    std::uint64_t bound_source = 0;
    std::size_t bound_row = 0;
    std::size_t bound_column = 0;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        const auto mods = event->modifiers() & ~Qt::KeypadModifier;
        switch (event->key()) {
            case Qt::Key_Escape:
                panel_->cancel_edit();
                return;
            case Qt::Key_Tab:
                if (mods == Qt::NoModifier && panel_->move_edit_focus(1)) return;
                break;
            case Qt::Key_Backtab:
                if (panel_->move_edit_focus(-1)) return;
                break;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (!(mods & Qt::ShiftModifier)) {
                    panel_->editor_enter(column_);
                    return;
                }
                break;
            default:
                break;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent* event) override {
        QPlainTextEdit::focusInEvent(event);
        panel_->editor_focus_in(column_);
    }
    void focusOutEvent(QFocusEvent* event) override {
        QPlainTextEdit::focusOutEvent(event);
        panel_->editor_focus_out(column_);
    }
    bool focusNextPrevChild(bool) override { return false; }
    // The width a text wraps at comes after the text (the first show, a wider or narrower
    // panel): the height follows it.
    void resizeEvent(QResizeEvent* event) override {
        QPlainTextEdit::resizeEvent(event);
        if (event->size().width() != event->oldSize().width()) fit_height();
    }

  private:
    void fit_height() {
        // Blocks are laid out lazily, at their first paint: until then each counts one line.
        // Laying them out now at the present width counts the lines they will show.
        auto* layout = document()->documentLayout();
        for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next())
            layout->blockBoundingRect(block);
        const int wanted = static_cast<int>(layout->documentSize().height());
        const int lines = std::clamp(wanted, 1, 8);
        // Past eight lines the input scrolls.
        setVerticalScrollBarPolicy(wanted > 8 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        const int margins =
            static_cast<int>(document()->documentMargin() * 2) + frameWidth() * 2 + 4;
        setFixedHeight(fontMetrics().lineSpacing() * lines + margins);
    }

    DetailsPanel* panel_;
    std::size_t column_;
    bool quiet_ = false;
};

// One field's card: header (key mark, name, copy, large editor, revert, type) and its body (the
// value, the inline editor or the choice button). Kept across rows; `apply` shows a field.
class FieldRow : public QFrame {
  public:
    FieldRow(DetailsPanel* panel, std::size_t column, QWidget* parent)
        : QFrame(parent), panel_(panel), column_(column) {
        setObjectName(QStringLiteral("detail-field-%1").arg(column));
        setProperty("role", "field-card");
        setAttribute(Qt::WA_Hover);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(kit::rem_px(0.75), kit::rem_px(0.625), kit::rem_px(0.75),
                                   kit::rem_px(0.625));
        layout->setSpacing(kit::rem_px(0.375));
        auto* header = new QHBoxLayout;
        header->setSpacing(kit::rem_px(0.375));
        key_ = new QLabel(this);
        key_->setPixmap(kit::icon_pixmap("icons/key-round.svg", theme_color("warning.background"),
                                         kit::rem_px(0.875)));
        name_ = new kit::ElidedLabel({}, this);
        name_->setProperty("role", "field-name");
        copy_holder_ = new QWidget(this);
        auto* copy_line = new QHBoxLayout(copy_holder_);
        copy_line->setContentsMargins(0, 0, 0, 0);
        copy_ = icon_button("icons/copy.svg", "shell.details_panel.copy_value", "detail-copy",
                            copy_holder_);
        copy_line->addWidget(copy_);
        edit_ = icon_button("icons/maximize-2.svg", "shell.details_panel.edit_large_editor",
                            "detail-edit", this);
        revert_ = icon_button("icons/undo-2.svg", "shell.details_panel.revert_value",
                              "detail-revert", this);
        type_ = new QLabel(this);
        type_->setObjectName(QStringLiteral("detail-type%1").arg(column));
        type_->setProperty("role", "field-type");
        type_->setTextFormat(Qt::PlainText);
        type_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The full declared type, to read and copy, in a hover card over the short one.
        type_card_ = new kit::CopyButton(std::pair{std::string("detail-type"), column}, type_,
                                         QString(), this);
        header->addWidget(key_);
        header->addWidget(name_, 1);
        header->addWidget(copy_holder_);
        header->addWidget(edit_);
        header->addWidget(revert_);
        header->addWidget(type_card_);
        layout->addLayout(header);

        value_box_ = new QFrame(this);
        value_box_->setProperty("role", "value-box");
        auto* value_line = new QVBoxLayout(value_box_);
        value_line->setContentsMargins(kit::rem_px(0.5), kit::rem_px(0.25), kit::rem_px(0.5),
                                       kit::rem_px(0.25));
        value_ = new QLabel(value_box_);
        value_->setObjectName(QStringLiteral("detail-value%1").arg(column));
        value_->setTextFormat(Qt::PlainText);
        value_->setWordWrap(true);
        value_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Long words are clipped rather than widen the panel.
        value_->setMinimumWidth(0);
        value_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        value_line->addWidget(value_);
        fold_ = new kit::Button(kit::ButtonStyle::Ghost, {}, this);
        fold_->setObjectName(QStringLiteral("detail-fold%1").arg(column));
        fold_->set_size(kit::ButtonSize::Small);
        enum_ = new kit::Button(kit::ButtonStyle::Secondary, {}, this);
        enum_->setObjectName(QStringLiteral("detail-enum%1").arg(column));
        body_ = new QVBoxLayout;
        body_->setSpacing(kit::rem_px(0.25));
        body_->addWidget(value_box_);
        body_->addWidget(fold_, 0, Qt::AlignLeft);
        body_->addWidget(enum_);
        layout->addLayout(body_);

        connect(copy_, &QPushButton::clicked, this, [this] { panel_->copy_value(row_, column_); });
        connect(edit_, &QPushButton::clicked, this,
                [this] { panel_->open_large_editor(row_, column_); });
        connect(revert_, &QPushButton::clicked, this,
                [this] { panel_->revert_field(row_, column_); });
        connect(fold_, &QPushButton::clicked, this, [this] { panel_->toggle_fold(column_); });
        connect(enum_, &QPushButton::clicked, this,
                [this] { panel_->open_enum_menu(row_, column_, enum_); });
    }

    void apply(const RowDetail& row, const RowDetailField& field, FieldValueMode mode,
               FieldEditor* editor, bool expanded) {
        row_ = row.row;
        key_->setVisible(field.primary_key);
        if (name_->full_text() != q(field.name)) name_->set_full_text(q(field.name));
        has_copy_ = field.value.has_value();
        copy_holder_->setVisible(has_copy_);
        copy_->setVisible(hovered_);
        edit_->setVisible(mode == FieldValueMode::Large);
        revert_->setVisible(row.editable && field.changed && !row.new_row);
        const QString type =
            q(type_label(transfer::display::short_type_name(field.type), field.primary_key));
        set_text_if(type_, type);
        if (type_card_->text() != q(field.type)) type_card_->set_text(q(field.type));
        type_card_->setVisible(!type.isEmpty());
        if (property("modified").toBool() != field.changed) {
            setProperty("modified", field.changed);
            style()->unpolish(this);
            style()->polish(this);
        }

        const bool inline_editor = mode == FieldValueMode::Inline && editor != nullptr;
        if (inline_editor && editor_ != editor) {
            if (editor_ && editor_->parentWidget() == this) editor_->hide();
            editor_ = editor;
            editor->setParent(this);
            body_->insertWidget(0, editor);
        }
        if (editor_) editor_->setVisible(inline_editor);
        enum_->setVisible(mode == FieldValueMode::Enum);
        if (mode == FieldValueMode::Enum) enum_->setText(q(enum_button_label(field.value)));
        const bool value_shown = !inline_editor && mode != FieldValueMode::Enum;
        value_box_->setVisible(value_shown);
        if (!value_shown) {
            fold_->hide();
            return;
        }
        const ValueText shown = value_area_text(field.value);
        set_text_if(value_, q(shown.text));
        if (value_->property("muted").toBool() != shown.muted) {
            value_->setProperty("muted", shown.muted);
            value_->style()->unpolish(value_);
            value_->style()->polish(value_);
        }
        const bool can_fold = !shown.muted && foldable(shown.text);
        fold_->setVisible(can_fold);
        if (can_fold) {
            fold_->setText(kit::tr(expanded ? "shell.details_panel.collapse_details_panel"
                                            : "shell.details_panel.expand_details_panel"));
        }
        value_box_->setMaximumHeight(can_fold && !expanded ? kit::rem_px(8) : QWIDGETSIZE_MAX);
    }

  protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) {
            hovered_ = event->type() == QEvent::HoverEnter;
            copy_->setVisible(hovered_);
        }
        return QFrame::event(event);
    }

  private:
    kit::Button* icon_button(const char* icon, const char* tip, const char* id, QWidget* parent) {
        auto* button = new kit::Button(kit::ButtonStyle::Ghost, {}, parent);
        button->set_size(kit::ButtonSize::Small);
        button->set_icon_path(QString::fromLatin1(icon));
        button->setToolTip(kit::tr(tip));
        button->setObjectName(QStringLiteral("%1%2").arg(QLatin1StringView(id)).arg(column_));
        return button;
    }

    DetailsPanel* panel_;
    std::size_t column_;
    std::size_t row_ = 0;
    bool hovered_ = false;
    bool has_copy_ = false;
    QLabel* key_;
    kit::ElidedLabel* name_;
    QWidget* copy_holder_;
    kit::Button* copy_;
    kit::Button* edit_;
    kit::Button* revert_;
    QLabel* type_;
    kit::CopyButton* type_card_;
    QFrame* value_box_;
    QLabel* value_;
    kit::Button* fold_;
    kit::Button* enum_;
    QVBoxLayout* body_;
    FieldEditor* editor_ = nullptr;
};

DetailsPanel::DetailsPanel(const workspace::ChildContext& context)
    : DetailsPane(context.parent), connection_id_(context.connection_id) {
    build();
    restyle();
    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] { restyle(); });
    render();
}

DetailsPanel::~DetailsPanel() {
    for (const auto& connection : subscriptions_) disconnect(connection);
}

void DetailsPanel::build() {
    setObjectName("details-panel-root");
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QWidget(this);
    auto* header_column = new QVBoxLayout(header);
    header_column->setContentsMargins(kit::rem_px(0.75), kit::rem_px(0.5), kit::rem_px(0.75),
                                      kit::rem_px(0.25));
    header_column->setSpacing(kit::rem_px(0.5));
    auto* first = new QHBoxLayout;
    first->setSpacing(kit::rem_px(0.5));
    auto* icon = new QLabel(header);
    icon->setPixmap(
        kit::icon_pixmap("icons/info.svg", theme_color("primary.background"), kit::rem_px(1)));
    // A narrow panel ends the title with "…" rather than growing or clipping a letter.
    title_ = new kit::ElidedLabel({}, header);
    title_->setObjectName("details-title");
    deleted_tag_ = new QLabel(kit::tr("shell.details_panel.deleted"), header);
    deleted_tag_->setObjectName("details-deleted");
    mode_box_ = new QWidget(header);
    mode_box_->setFixedWidth(kit::rem_px(8));
    auto* mode_line = new QHBoxLayout(mode_box_);
    mode_line->setContentsMargins(0, 0, 0, 0);
    mode_strip_ = new kit::SegmentedStrip(mode_box_);
    mode_strip_->setObjectName("details-mode");
    mode_line->addWidget(mode_strip_);
    close_ = new kit::Button(kit::ButtonStyle::Ghost, {}, header);
    close_->setObjectName("details-close");
    close_->set_size(kit::ButtonSize::Small);
    close_->set_icon_path("icons/close.svg");
    close_->setToolTip(kit::tr("shell.details_panel.close_details_shortcut",
                               {{"key", toggle_key_text().toStdString()}}));
    connect(close_, &QPushButton::clicked, this, [this] { emit close_requested(); });
    first->addWidget(icon);
    first->addWidget(title_, 1);
    first->addWidget(deleted_tag_);
    first->addWidget(mode_box_);
    first->addWidget(close_);
    header_column->addLayout(first);
    search_row_ = new QWidget(header);
    auto* search_line = new QHBoxLayout(search_row_);
    search_line->setContentsMargins(0, 0, 0, 0);
    search_line->setSpacing(kit::rem_px(0.5));
    search_ = new QLineEdit(search_row_);
    search_->setObjectName("details-search");
    search_->setPlaceholderText(kit::tr("shell.details_panel.search_fields_placeholder"));
    search_->addAction(kit::icon("icons/search.svg", theme_color("muted.foreground")),
                       QLineEdit::LeadingPosition);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        search_query_ = search_query(text.toStdString());
        render();
    });
    field_count_ = new QLabel(search_row_);
    field_count_->setObjectName("details-field-count");
    field_count_->setProperty("role", "muted-small");
    search_line->addWidget(search_, 1);
    search_line->addWidget(field_count_);
    header_column->addWidget(search_row_);
    root->addWidget(header);

    body_ = new QScrollArea(this);
    body_->setObjectName("details-panel-body");
    body_->setWidgetResizable(true);
    body_->setFrameShape(QFrame::NoFrame);
    body_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pages_ = new QStackedWidget;
    pages_->setObjectName("details-pages");
    pages_->setContentsMargins(kit::rem_px(0.75), kit::rem_px(0.25), kit::rem_px(0.75),
                               kit::rem_px(0.75));
    body_->setWidget(pages_);
    root->addWidget(body_, 1);

    fields_page_ = new QWidget(pages_);
    auto* fields_column = new QVBoxLayout(fields_page_);
    fields_column->setContentsMargins(0, 0, 0, 0);
    fields_layout_ = new QVBoxLayout;
    fields_layout_->setSpacing(kit::rem_px(0.375));
    fields_column->addLayout(fields_layout_);
    no_match_ = new QLabel(kit::tr("shell.details.no_matching_fields"), fields_page_);
    no_match_->setObjectName("details-no-match");
    no_match_->setProperty("role", "centered");
    no_match_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    fields_column->addWidget(no_match_);
    fields_column->addStretch(1);
    pages_->addWidget(fields_page_);

    json_page_ = new QWidget(pages_);
    auto* json_column = new QVBoxLayout(json_page_);
    json_column->setContentsMargins(0, 0, 0, 0);
    json_column->setSpacing(kit::rem_px(0.25));
    auto* json_header = new QHBoxLayout;
    json_hint_ = new QLabel(json_page_);
    json_hint_->setObjectName("detail-json-hint");
    json_hint_->setProperty("role", "muted-small");
    json_hint_->setWordWrap(true);
    auto* json_copy =
        new kit::Button(kit::ButtonStyle::Ghost, kit::tr("shell.details_panel.copy"), json_page_);
    json_copy->setObjectName("detail-json-page-copy");
    json_copy->set_size(kit::ButtonSize::Small);
    json_copy->set_icon_path("icons/copy.svg");
    connect(json_copy, &QPushButton::clicked, this,
            [this] { kit::copy_with_notice(json_text_, QStringLiteral("JSON"), window()); });
    json_header->addWidget(json_hint_, 1);
    json_header->addWidget(json_copy);
    json_column->addLayout(json_header);
    json_text_label_ = new QLabel(json_page_);
    json_text_label_->setObjectName("detail-json-text");
    json_text_label_->setProperty("role", "info-card");
    json_text_label_->setTextFormat(Qt::RichText);
    json_text_label_->setWordWrap(true);
    json_text_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    json_text_label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    json_text_label_->setMinimumWidth(0);
    json_text_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    json_column->addWidget(json_text_label_);
    json_column->addStretch(1);
    pages_->addWidget(json_page_);

    message_ = new QLabel(pages_);
    message_->setObjectName("details-message");
    message_->setProperty("role", "centered");
    message_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    message_->setWordWrap(true);
    pages_->addWidget(message_);

    query_empty_ = new QWidget(pages_);
    query_empty_->setObjectName("details-query-empty");
    auto* empty_column = new QVBoxLayout(query_empty_);
    empty_column->addStretch(1);
    auto* pointer = new QLabel(query_empty_);
    pointer->setPixmap(kit::icon_pixmap("icons/mouse-pointer-click.svg",
                                        theme_color("muted.foreground"), kit::rem_px(1.5)));
    pointer->setAlignment(Qt::AlignHCenter);
    auto* empty_title = new QLabel(kit::tr("shell.details.select_result_row_title"), query_empty_);
    empty_title->setProperty("role", "empty-title");
    empty_title->setAlignment(Qt::AlignHCenter);
    empty_title->setWordWrap(true);
    auto* empty_hint = new QLabel(toggle_panel_hint(), query_empty_);
    empty_hint->setObjectName("details-toggle-hint");
    empty_hint->setProperty("role", "muted");
    empty_hint->setAlignment(Qt::AlignHCenter);
    empty_hint->setWordWrap(true);
    empty_column->addWidget(pointer);
    empty_column->addWidget(empty_title);
    empty_column->addWidget(empty_hint);
    empty_column->addStretch(4);
    pages_->addWidget(query_empty_);

    table_page_ = new QWidget(pages_);
    table_page_->setObjectName("details-table-info");
    auto* table_outer = new QVBoxLayout(table_page_);
    table_outer->setContentsMargins(0, 0, 0, 0);
    table_layout_ = new QVBoxLayout;
    table_layout_->setSpacing(kit::rem_px(0.5));
    table_outer->addLayout(table_layout_);
    table_outer->addStretch(1);
    pages_->addWidget(table_page_);

    footer_ = new QFrame(this);
    footer_->setObjectName("details-footer");
    auto* footer_column = new QVBoxLayout(footer_);
    footer_column->setContentsMargins(kit::rem_px(0.75), kit::rem_px(0.75), kit::rem_px(0.75),
                                      kit::rem_px(0.75));
    footer_column->setSpacing(kit::rem_px(0.5));
    restore_ = new kit::Button(kit::ButtonStyle::Secondary,
                               kit::tr("shell.details_panel.restore_row"), footer_);
    restore_->setObjectName("detail-restore");
    restore_->set_icon_path("icons/undo-2.svg");
    delete_ = new QPushButton(kit::tr("shell.details_panel.delete_row"), footer_);
    delete_->setObjectName("detail-delete");
    delete_->setFixedHeight(kit::rem_px(1.75));
    delete_->setIcon(kit::icon("icons/trash.svg", theme_color("danger.background")));
    auto* copies = new QHBoxLayout;
    copies->setSpacing(kit::rem_px(0.5));
    copy_insert_ = new kit::Button(kit::ButtonStyle::Secondary,
                                   kit::tr("shell.details_panel.copy_insert"), footer_);
    copy_insert_->setObjectName("detail-copy-insert");
    copy_insert_->set_icon_path("icons/copy.svg");
    copy_json_ = new kit::Button(kit::ButtonStyle::Secondary,
                                 kit::tr("shell.details_panel.copy_json"), footer_);
    copy_json_->setObjectName("detail-copy-json");
    copy_json_->set_icon_path("icons/file-braces.svg");
    for (QPushButton* button :
         {static_cast<QPushButton*>(restore_), delete_, static_cast<QPushButton*>(copy_insert_),
          static_cast<QPushButton*>(copy_json_)}) {
        button->setMinimumWidth(0);
        button->setSizePolicy(QSizePolicy::Ignored, button->sizePolicy().verticalPolicy());
    }
    copies->addWidget(copy_insert_, 1);
    copies->addWidget(copy_json_, 1);
    footer_column->addWidget(restore_);
    footer_column->addWidget(delete_);
    footer_column->addLayout(copies);
    root->addWidget(footer_);
    connect(restore_, &QPushButton::clicked, this,
            [this] { row_command(grid::RowMenuCommand::Restore, grid::CopyFormat::Tsv); });
    connect(delete_, &QPushButton::clicked, this,
            [this] { row_command(grid::RowMenuCommand::Delete, grid::CopyFormat::Tsv); });
    connect(copy_insert_, &QPushButton::clicked, this,
            [this] { row_command(grid::RowMenuCommand::Copy, grid::CopyFormat::Insert); });
    // The text of the last drawing, as the page showed it.
    connect(copy_json_, &QPushButton::clicked, this,
            [this] { kit::copy_with_notice(json_text_, QStringLiteral("JSON"), window()); });

    const auto on = [this](const char* name, std::function<void()> body) {
        actions::on_action(this, name,
                           [body = std::move(body)](const actions::Action&) { body(); });
    };
    on("input::Escape", [this] { cancel_edit(); });
    on("sql_editor::SetNull", [this] { set_edit_null(); });
    on("table_tab::CommitChanges", [this] { commit_changes(); });
    on("table_tab::DiscardChanges", [this] { discard_changes(); });
}

void DetailsPanel::restyle() {
    const auto c = [](std::string_view key) { return css(theme_color(key)); };
    const auto faded = [](std::string_view key, double alpha) {
        return css(kit::with_opacity(theme_color(key), alpha));
    };
    const auto& theme = kit::Theme::global();
    const QString mono = theme.mono_font_family();
    const int mono_px = static_cast<int>(theme.mono_font_size());
    const int radius = static_cast<int>(theme.radius());
    const int radius_lg = static_cast<int>(theme.radius_lg());
    setStyleSheet(
        QStringLiteral(
            "#details-panel-root, #details-pages, #details-pages > QWidget { background: %1; "
            "color: %2; }"
            "#details-title { font-size: %3px; font-weight: 600; }"
            "#details-deleted { color: %4; border: 1px solid %4; border-radius: %5px; padding: 0 "
            "4px; font-size: %6px; }"
            "QLabel[role=\"muted\"] { color: %7; }"
            "QLabel[role=\"muted-small\"] { color: %7; font-size: %6px; }"
            "QLabel[role=\"centered\"] { color: %7; padding-top: %8px; }"
            "QLabel[role=\"empty-title\"] { font-weight: 500; }"
            "QFrame[role=\"field-card\"] { background: %9; border: 1px solid %10; border-radius: "
            "%11px; }"
            "QFrame[role=\"field-card\"][modified=\"true\"] { border-color: %12; }"
            "QFrame[role=\"field-card\"] QLabel { border: none; background: transparent; }"
            "QLabel[role=\"field-name\"] { color: %13; font-family: \"%14\"; }"
            "QLabel[role=\"field-type\"] { color: %7; font-family: \"%14\"; font-size: %6px; }"
            "QFrame[role=\"value-box\"] { background: %15; border: none; border-radius: %5px; }"
            "QFrame[role=\"value-box\"] QLabel { font-family: \"%14\"; font-size: %16px; }"
            "QFrame[role=\"value-box\"] QLabel[muted=\"true\"] { color: %17; }"
            "QPlainTextEdit { font-family: \"%14\"; font-size: %16px; }"
            "QLabel[role=\"info-card\"] { background: %18; border-radius: %5px; padding: %19px "
            "%20px;"
            " font-family: \"%14\"; font-size: %16px; }"
            "QFrame[role=\"stat-tile\"] { background: %21; border: 1px solid %10; border-radius: "
            "%11px; }"
            "QLabel[role=\"tile-value\"] { font-weight: 600; }"
            "QFrame[role=\"property\"] { border-top: 1px solid %10; }"
            "#details-footer { border-top: 1px solid %10; }"
            "#detail-delete { color: %22; background: %23; border: 1px solid %24; border-radius: "
            "%5px; }"
            "#detail-delete:hover:enabled { background: %25; }"
            "#detail-delete:disabled { color: %26; }")
            .arg(c("sidebar.background"), c("sidebar.foreground"), QString::number(kit::rem_px(1)),
                 c("danger.background"), QString::number(radius),
                 QString::number(kit::rem_px(0.75)), c("muted.foreground"),
                 QString::number(kit::rem_px(2)), c("secondary.background"))
            .arg(c("border"), QString::number(radius_lg), c("warning.background"), c("foreground"),
                 mono, faded("background", 0.6), QString::number(mono_px),
                 faded("muted.foreground", 0.7), faded("muted.background", 0.6))
            .arg(QString::number(kit::rem_px(0.5)), QString::number(kit::rem_px(0.625)),
                 c("group_box.background"), c("danger.background"), faded("danger.background", 0.1),
                 faded("danger.background", 0.35), faded("danger.background", 0.18),
                 faded("danger.background", 0.5)));
}

void DetailsPanel::changeEvent(QEvent* event) {
    DetailsPane::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

void DetailsPanel::retranslate() {
    search_->setPlaceholderText(kit::tr("shell.details_panel.search_fields_placeholder"));
    deleted_tag_->setText(kit::tr("shell.details_panel.deleted"));
    close_->setToolTip(kit::tr("shell.details_panel.close_details_shortcut",
                               {{"key", toggle_key_text().toStdString()}}));
    no_match_->setText(kit::tr("shell.details.no_matching_fields"));
    restore_->setText(kit::tr("shell.details_panel.restore_row"));
    delete_->setText(kit::tr("shell.details_panel.delete_row"));
    copy_insert_->setText(kit::tr("shell.details_panel.copy_insert"));
    copy_json_->setText(kit::tr("shell.details_panel.copy_json"));
    table_page_signature_.clear();
    render();
}

void DetailsPanel::set_source(QWidget* source) {
    auto* table = qobject_cast<table_tab::TableTab*>(source);
    auto* query = qobject_cast<query_tab::QueryTab*>(source);
    QObject* current =
        table_ ? static_cast<QObject*>(table_.data()) : static_cast<QObject*>(query_.data());
    QObject* wanted = table ? static_cast<QObject*>(table) : static_cast<QObject*>(query);
    if (current == wanted && (wanted != nullptr || source_id_ == 0)) return;
    for (const auto& connection : subscriptions_) disconnect(connection);
    subscriptions_.clear();
    table_ = table;
    query_ = query;
    source_id_ = wanted ? ++next_source_id_ : 0;
    if (table) {
        subscriptions_.push_back(connect(table, &table_tab::TableTab::detail_changed, this,
                                         [this] { on_source_notice(); }));
        if (watched_tabs_.insert(table).second) {
            // A closed tab's figures go: reopened later, its table is read again.
            const TableInfoKey key{connection_id_, table->model().address().database,
                                   table->driver_schema(), table->model().address().table};
            connect(table, &QObject::destroyed, this, [this, key](QObject* gone) {
                table_info_.drop(key);
                watched_tabs_.erase(gone);
            });
        }
    } else if (query) {
        subscriptions_.push_back(
            connect(query, &query_tab::QueryTab::changed, this, [this] { on_source_notice(); }));
        if (auto* result = dynamic_cast<query_tab::DataGridResult*>(&query->grid()))
            subscriptions_.push_back(connect(result->grid()->view(),
                                             &grid::GridView::selection_changed, this,
                                             [this] { on_source_notice(); }));
    }
    // An edit in progress ends without staging anything more.
    editing_.reset();
    edit_staged_ = false;
    refresh_table_info();
    sync_field_editors();
    render();
}

void DetailsPanel::on_source_notice() {
    refresh_table_info();
    sync_field_editors();
    render();
}

std::optional<RowDetail> DetailsPanel::selected_row() const {
    if (table_) {
        if (table_->view_mode() == table_tab::ViewMode::Structure) return std::nullopt;
        return table_->row_detail();
    }
    if (!query_) return std::nullopt;
    auto* result = dynamic_cast<query_tab::DataGridResult*>(&query_->grid());
    if (!result || !query_->grid_result() || *query_->grid_result() != query_->active_result())
        return std::nullopt;
    const auto& s = result->grid()->state();
    std::optional<std::size_t> row;
    if (!s.selected_rows.empty()) {
        row = *s.selected_rows.begin();
    } else if (const auto cell = result->grid()->view()->cursor_cell()) {
        row = cell->row;
    }
    if (!row || *row >= s.loaded_rows()) return std::nullopt;
    RowDetail detail;
    detail.row = *row;
    detail.title = lib::i18n::t("table.detail.row_number", {{"n", *row + 1}});
    detail.fields = grid::result_row_detail_fields(s, *row);
    return detail;
}

std::optional<TableInfoKey> DetailsPanel::table_key() const {
    if (!table_ || !table_->driver()) return std::nullopt;
    const auto& address = table_->model().address();
    if (address.table.empty()) return std::nullopt;
    return TableInfoKey{connection_id_, address.database, table_->driver_schema(), address.table};
}

bool DetailsPanel::documents_source() const {
    return table_ && table_->driver() && table_->documents();
}

void DetailsPanel::refresh_table_info() {
    if (!table_) return;
    const bool structure = table_->view_mode() == table_tab::ViewMode::Structure;
    if (!structure && table_->row_detail()) return;
    const auto key = table_key();
    if (!key) return;
    const std::uint64_t commits = table_->commit_count();
    if (!table_info_.begin_load(*key, commits)) return;
    const auto driver = table_->driver();
    const bool clickhouse = driver->dialect() == db::driver::kDialectClickHouse;
    kit::run_in_background(
        this,
        [driver, schema = key->schema, table = key->table, clickhouse]() -> TableInfoState {
            auto info = driver->table_info(schema, table);
            if (!info) return TableInfoFailed{info.error().display()};
            TableInfoLoaded loaded{std::move(*info), {}, {}};
            if (clickhouse) {
                auto description = driver->describe_table(schema, table);
                if (!description) return TableInfoFailed{description.error().display()};
                loaded.engine = description->options.engine;
                loaded.sorting_key = description->options.order_by;
            }
            return loaded;
        },
        [this, key = *key, commits](TableInfoState state) {
            table_info_.store(key, commits, std::move(state));
            render();
        });
}

void DetailsPanel::invalidate_table_info() {
    table_info_.clear();
    refresh_table_info();
    render();
}

void DetailsPanel::set_mode(DetailsMode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    render();
}

FieldEditor* DetailsPanel::field_editor(std::size_t column) const {
    return column < editors_.size() ? editors_[column] : nullptr;
}

FieldValueMode DetailsPanel::mode_of(const RowDetail& row, const RowDetailField& field) const {
    const bool being_edited =
        editing_ && editing_->row == row.row && editing_->column == field.column;
    return field_value_mode(row.editable, field, being_edited);
}

void DetailsPanel::ensure_rows(std::size_t count) {
    while (rows_.size() < count) {
        auto* row = new FieldRow(this, rows_.size(), fields_page_);
        row->hide();
        fields_layout_->addWidget(row);
        rows_.push_back(row);
    }
}

void DetailsPanel::sync_field_editors() {
    if (!table_ && !query_) return;
    const auto row = selected_row();
    if (!row) {
        for (auto* editor : editors_) editor->bound_source = 0;
        return;
    }
    const std::pair key{source_id_, row->row};
    if (editor_row_key_ != key) {
        expanded_.clear();
        editor_row_key_ = key;
    }
    ensure_rows(row->fields.size());
    while (editors_.size() < row->fields.size()) {
        const std::size_t k = editors_.size();
        auto* editor = new FieldEditor(this, k, rows_[k]);
        editor->hide();
        editors_.push_back(editor);
    }
    for (std::size_t k = 0; k < editors_.size(); ++k) {
        FieldEditor* editor = editors_[k];
        if (k >= row->fields.size() || mode_of(*row, row->fields[k]) != FieldValueMode::Inline) {
            editor->bound_source = 0;
            continue;
        }
        // The user's typing is never overwritten.
        if (editor->hasFocus()) continue;
        const auto& value = row->fields[k].value;
        const QString text = value ? q(cell_edit_text(*value)) : QString();
        const QString placeholder = q(editor_placeholder(value));
        if (editor->placeholderText() != placeholder) editor->setPlaceholderText(placeholder);
        const bool bound = editor->bound_source == source_id_ && editor->bound_row == row->row &&
                           editor->bound_column == k;
        if (!bound || editor->toPlainText() != text) editor->set_text_quietly(text);
        editor->bound_source = source_id_;
        editor->bound_row = row->row;
        editor->bound_column = k;
    }
}

void DetailsPanel::editor_text_changed(std::size_t column) {
    begin_edit(column);
    if (editing_ && editing_->column == column) flush_edit();
}

void DetailsPanel::editor_enter(std::size_t column) {
    if (editing_ && editing_->column == column) {
        flush_edit();
        end_edit();
    }
    if (FieldEditor* editor = field_editor(column)) editor->release_focus();
}

void DetailsPanel::editor_focus_in(std::size_t column) {
    begin_edit(column);
}

void DetailsPanel::editor_focus_out(std::size_t column) {
    if (editing_ && editing_->column == column) {
        flush_edit();
        end_edit();
    }
    sync_field_editors();
    render();
}

void DetailsPanel::begin_edit(std::size_t column) {
    if (editing_ && editing_->column == column) return;
    FieldEditor* editor = field_editor(column);
    if (!editor || editor->bound_source == 0) return;
    if (editing_) {
        flush_edit();
        end_edit();
    }
    const auto row = selected_row();
    if (!row || row->row != editor->bound_row) return;
    std::optional<CellValue> initial;
    for (const auto& field : row->fields)
        if (field.column == column) initial = field.value;
    editing_ = FieldEdit{std::move(initial), editor->bound_row, column};
    edit_staged_ = false;
}

void DetailsPanel::flush_edit() {
    if (!editing_) return;
    FieldEditor* editor = field_editor(editing_->column);
    if (!editor) return;
    const std::string text = editor->toPlainText().toStdString();
    if (edit_text_differs(editing_->initial, text)) {
        edit_staged_ = true;
        if (table_) table_->stage_text_from_details(editing_->row, editing_->column, text);
    } else if (edit_staged_) {
        edit_staged_ = false;
        send_back_initial();
    }
}

// The value the edit began with goes back: a new row's DEFAULT marker too, so the INSERT leaves
// the column to its default rather than writing NULL.
void DetailsPanel::send_back_initial() {
    if (table_ && editing_)
        table_->set_cell_from_details(editing_->row, editing_->column, editing_->initial);
}

void DetailsPanel::end_edit() {
    const bool had = editing_.has_value();
    editing_.reset();
    edit_staged_ = false;
    if (had) render();
}

void DetailsPanel::cancel_edit() {
    if (!editing_) return;
    const FieldEdit edit = *editing_;
    if (edit_staged_) send_back_initial();
    editing_.reset();
    edit_staged_ = false;
    if (FieldEditor* editor = field_editor(edit.column)) {
        editor->set_text_quietly(edit.initial ? q(cell_edit_text(*edit.initial)) : QString());
        editor->release_focus();
    }
    render();
}

void DetailsPanel::set_edit_null() {
    if (!editing_) return;
    const FieldEdit edit = *editing_;
    editing_.reset();
    edit_staged_ = false;
    if (table_) table_->set_cell_from_details(edit.row, edit.column, CellValue::null());
    if (FieldEditor* editor = field_editor(edit.column)) {
        editor->set_text_quietly({});
        editor->release_focus();
    }
    render();
}

void DetailsPanel::revert_field(std::size_t row, std::size_t column) {
    if (editing_ && editing_->column == column) {
        editing_.reset();
        edit_staged_ = false;
        if (FieldEditor* editor = field_editor(column)) editor->release_focus();
    }
    if (table_) table_->revert_cell(row, column);
    render();
}

bool DetailsPanel::move_edit_focus(int step) {
    if (!editing_) return false;
    const auto row = selected_row();
    if (!row) return false;
    std::vector<std::size_t> candidates;
    for (const auto& field : row->fields)
        if (field_matches(field.name, search_query_) &&
            mode_of(*row, field) == FieldValueMode::Inline)
            candidates.push_back(field.column);
    const auto at = std::ranges::find(candidates, editing_->column);
    if (at == candidates.end()) return false;
    const auto position = static_cast<long>(at - candidates.begin()) + step;
    flush_edit();
    end_edit();
    if (position >= 0 && position < static_cast<long>(candidates.size()))
        if (FieldEditor* next = field_editor(candidates[static_cast<std::size_t>(position)]))
            next->setFocus(Qt::TabFocusReason);
    return true;
}

void DetailsPanel::commit_changes() {
    if (editing_) {
        flush_edit();
        end_edit();
    }
    if (table_) table_->commit();
    if (query_) query_->grid().commit_staged();
}

void DetailsPanel::discard_changes() {
    cancel_edit();
    if (table_) table_->discard();
    if (query_) query_->grid().discard_staged();
}

void DetailsPanel::copy_value(std::size_t row, std::size_t column) {
    const auto detail = selected_row();
    if (!detail || detail->row != row) return;
    for (const auto& field : detail->fields) {
        if (field.column != column || !field.value) continue;
        kit::copy_with_notice(value_copy_text(*field.value), kit::tr("shell.details.value"),
                              window());
        return;
    }
}

void DetailsPanel::toggle_fold(std::size_t column) {
    if (!expanded_.erase(column)) expanded_.insert(column);
    render();
}

void DetailsPanel::open_large_editor(std::size_t row, std::size_t column) {
    if (table_) table_->open_cell_editor_for_details(row, column);
}

void DetailsPanel::open_enum_menu(std::size_t row, std::size_t column, QWidget* anchor) {
    const auto detail = selected_row();
    if (!detail || detail->row != row || column >= detail->fields.size() ||
        !detail->fields[column].choices)
        return;
    const auto& field = detail->fields[column];
    auto* menu = new QMenu(anchor);
    menu->setObjectName("detail-enum-menu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto& item : enum_menu_items(*field.choices, field.value)) {
        if (!item.value) menu->addSeparator();
        QAction* action = menu->addAction(item.value ? q(*item.value) : QStringLiteral("NULL"));
        action->setCheckable(item.selected);
        action->setChecked(item.selected);
        connect(action, &QAction::triggered, this,
                [this, row, column, value = item.value] { choose_enum(row, column, value); });
    }
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

void DetailsPanel::choose_enum(std::size_t row, std::size_t column,
                               std::optional<std::string> value) {
    if (!table_) return;
    if (value) {
        table_->stage_text_from_details(row, column, *value);
    } else {
        table_->set_cell_from_details(row, column, CellValue::null());
    }
}

void DetailsPanel::row_command(grid::RowMenuCommand command, grid::CopyFormat format) {
    const auto detail = selected_row();
    if (!detail || !table_) return;
    if (command != grid::RowMenuCommand::Copy && !detail->table_editable) return;
    auto& state = table_->grid()->state();
    if (state.on_row_action) state.on_row_action(command, format, detail->row);
}

void DetailsPanel::render() {
    if (rendering_) {
        render_again_ = true;
        return;
    }
    rendering_ = true;
    do {
        render_again_ = false;
        const auto row = selected_row();
        render_header(row);
        render_body(row);
        render_footer(row);
    } while (render_again_);
    rendering_ = false;
}

void DetailsPanel::render_header(const std::optional<RowDetail>& row) {
    const QString title = row ? kit::tr("shell.details.title_with_row", {{"row", row->title}})
                              : kit::tr("shell.details.title");
    if (title_->full_text() != title) title_->set_full_text(title);
    deleted_tag_->setVisible(row && row->marked_deleted);
    mode_box_->setVisible(row.has_value());
    if (row) {
        mode_strip_->build<DetailsMode>(
            QStringLiteral("details-mode"),
            {{kit::tr("shell.details.fields"), {}, {}, {}, DetailsMode::Fields},
             {QStringLiteral("JSON"), {}, {}, {}, DetailsMode::Json}},
            mode_, [this](const DetailsMode& mode) { set_mode(mode); }, true);
    }
    search_row_->setVisible(row && mode_ == DetailsMode::Fields);
    if (row)
        set_text_if(field_count_,
                    kit::tr("shell.details.field_count", {{"count", row->fields.size()}}));
}

void DetailsPanel::show_message(const QString& text) {
    set_text_if(message_, text);
    pages_->setCurrentWidget(message_);
}

void DetailsPanel::render_body(const std::optional<RowDetail>& row) {
    if (row) {
        json_text_ = row_json_text(row->fields);
        if (mode_ == DetailsMode::Json) {
            render_json(*row);
        } else {
            render_fields(*row);
        }
        return;
    }
    json_text_.clear();
    if (!table_ && !query_) {
        show_message(kit::tr("shell.details.no_details_available"));
    } else if (query_) {
        pages_->setCurrentWidget(query_empty_);
    } else {
        render_table_case();
    }
}

void DetailsPanel::render_fields(const RowDetail& row) {
    ensure_rows(row.fields.size());
    bool any = false;
    for (std::size_t k = 0; k < rows_.size(); ++k) {
        FieldRow* card = rows_[k];
        if (k >= row.fields.size() || !field_matches(row.fields[k].name, search_query_)) {
            card->hide();
            continue;
        }
        const auto& field = row.fields[k];
        const FieldValueMode mode = mode_of(row, field);
        card->apply(row, field, mode, field_editor(field.column), expanded_.contains(field.column));
        card->show();
        any = true;
    }
    no_match_->setVisible(!any);
    pages_->setCurrentWidget(fields_page_);
}

void DetailsPanel::render_json(const RowDetail&) {
    const auto [shown, cut] = transfer::display::truncate_chars(json_text_, kJsonDisplayChars);
    json_hint_->setText(cut ? kit::tr("shell.details.json_truncated_hint") : QString());
    json_text_label_->setText(escaped_lines(shown));
    pages_->setCurrentWidget(json_page_);
}

void DetailsPanel::render_table_case() {
    const auto key = table_key();
    const bool structure = table_->view_mode() == table_tab::ViewMode::Structure;
    std::string signature;
    std::vector<Pair> tiles;
    std::vector<Pair> rows;
    std::optional<QString> message;
    std::optional<StructureInfo> info;
    bool statistics = false;
    if (structure) {
        info = structure_reader() ? structure_reader()(*table_) : StructureInfo{};
        if (!info->loaded) message = kit::tr("shell.details.loading_table_structure");
    } else if (!key) {
        message = kit::tr("shell.details.select_row_to_view_details");
    }
    if (!message && key) {
        const TableInfoEntry* entry = table_info_.find(*key);
        if (!entry || std::holds_alternative<TableInfoLoading>(entry->state)) {
            if (!structure) message = kit::tr("shell.details_panel.loading_table_info");
        } else if (const auto* failed = std::get_if<TableInfoFailed>(&entry->state)) {
            if (!structure)
                message = kit::tr("shell.details.read_failed", {{"err", failed->error}});
        } else {
            const auto& loaded = std::get<TableInfoLoaded>(entry->state);
            auto figures = table_statistics(loaded.info, documents_source());
            tiles = std::move(figures.tiles);
            rows = std::move(figures.rows);
            if (!structure) {
                std::vector<Pair> front;
                if (loaded.engine) {
                    front.push_back({lib::i18n::t("shell.details.engine"), *loaded.engine});
                    if (loaded.sorting_key)
                        front.push_back(
                            {lib::i18n::t("shell.details.sorting_key"), *loaded.sorting_key});
                }
                rows.insert(rows.begin(), front.begin(), front.end());
            }
            statistics = true;
        }
    }
    if (message) {
        show_message(*message);
        return;
    }
    // Only a change of what is shown rebuilds the page.
    const std::string name = table_->model().address().table;
    signature = name + '\x1f' + (structure ? "s" : "d");
    for (const auto& [label, value] : tiles) signature += '\x1f' + label + '\x1e' + value;
    for (const auto& [label, value] : rows) signature += '\x1f' + label + '\x1e' + value;
    std::vector<Pair> properties;
    std::string pending_text;
    if (info) {
        properties = table_property_rows(info->engine, info->charset, info->collation,
                                         info->next_auto_increment);
        for (const auto& [label, value] : properties) signature += "\x1dp" + label + '\x1e' + value;
        if (info->pending) {
            pending_text =
                *info->pending ? pending_sql_text(**info->pending) : info->pending->error();
            signature += "\x1dq" + std::string(*info->pending ? "ok" : "err") + pending_text +
                         (info->fk_rebuild_warning ? "w" : "");
        }
    }
    pages_->setCurrentWidget(table_page_);
    if (signature == table_page_signature_) return;
    table_page_signature_ = signature;
    clear_layout(table_layout_);
    auto* title = new QLabel(q(name), table_page_);
    title->setObjectName("details-table-name");
    title->setStyleSheet(
        QStringLiteral(
            "font-family: \"%1\"; font-size: %2px; font-weight: 600; padding-bottom: %3px;")
            .arg(kit::Theme::global().mono_font_family())
            .arg(kit::rem_px(1))
            .arg(kit::rem_px(0.25)));
    table_layout_->addWidget(title);
    if (info) {
        if (info->pending) {
            auto* heading = new QHBoxLayout;
            auto* label = new QLabel(kit::tr("shell.details_panel.pending_sql"), table_page_);
            label->setProperty("role", "muted-small");
            heading->addWidget(label, 1);
            const bool ok = info->pending->has_value();
            if (ok) {
                auto* copy = new kit::Button(kit::ButtonStyle::Ghost,
                                             kit::tr("shell.details_panel.copy"), table_page_);
                copy->setObjectName("detail-copy-sql");
                copy->set_size(kit::ButtonSize::Small);
                copy->set_icon_path("icons/copy.svg");
                connect(copy, &QPushButton::clicked, this, [this, pending_text] {
                    kit::copy_with_notice(pending_text, QStringLiteral("SQL"), window());
                });
                heading->addWidget(copy);
            }
            table_layout_->addLayout(heading);
            auto* block = new QLabel(table_page_);
            block->setObjectName("detail-pending-sql");
            block->setWordWrap(true);
            if (ok) {
                block->setProperty("role", "info-card");
                block->setTextFormat(Qt::RichText);
                block->setText(escaped_lines(pending_text));
            } else {
                block->setTextFormat(Qt::PlainText);
                block->setText(q(pending_text));
                block->setStyleSheet(
                    QStringLiteral("color: %1;").arg(css(theme_color("danger.background"))));
            }
            table_layout_->addWidget(block);
            if (info->fk_rebuild_warning) {
                auto* warning =
                    new QLabel(kit::tr("shell.details_panel.fk_rebuild_warning_desc"), table_page_);
                warning->setProperty("role", "muted-small");
                warning->setWordWrap(true);
                table_layout_->addWidget(warning);
            }
        }
        auto* heading = new QLabel(kit::tr("shell.details.table_properties"), table_page_);
        heading->setProperty("role", "muted-small");
        table_layout_->addWidget(heading);
        table_layout_->addLayout(property_rows(properties, table_page_));
    }
    if (statistics) {
        table_layout_->addLayout(statistic_grid(tiles, table_page_));
        table_layout_->addLayout(property_rows(rows, table_page_));
    }
    if (!structure) {
        auto* hint = new QLabel(kit::tr("shell.details_panel.select_row_hint"), table_page_);
        hint->setProperty("role", "muted-small");
        hint->setContentsMargins(0, kit::rem_px(0.75), 0, 0);
        table_layout_->addWidget(hint);
    }
}

void DetailsPanel::render_footer(const std::optional<RowDetail>& row) {
    footer_->setVisible(row.has_value());
    if (!row) return;
    const bool table = table_ != nullptr;
    restore_->setVisible(table && row->marked_deleted);
    restore_->setEnabled(row->table_editable);
    delete_->setVisible(table && !row->marked_deleted);
    delete_->setEnabled(row->table_editable);
    delete_->setCursor(row->table_editable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    copy_insert_->setVisible(table);
}

workspace::DetailsPane* make_details_panel(const workspace::ChildContext& context) {
    return new DetailsPanel(context);
}

}  // namespace velmo::ui::content::details
