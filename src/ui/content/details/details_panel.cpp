/*
 * Shows the row selected in a table or query tab as fields or as JSON, and a table's own figures
 * where there is no row to show. `set_source` picks the tab and subscribes to it; its notices run
 * through `on_source_notice`, which asks for the figures, binds the field editors to the row and
 * renders. `render` derives header, body and footer afresh from the selected row and the mode.
 * Edits flow the other way: an editor reports its typing to `edit_`, and `flush_edit` stages the
 * result on the table tab. A row and column mean something only for the source they were read
 * from, so a change of source ends the edit and rebinds the editors before it renders.
 */
#include "ui/content/details/details_panel.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <expected>

#include "lib/i18n.h"
#include "ui/actions/action.h"
#include "ui/content/details/details_parts.h"
#include "ui/content/details/field_row.h"
#include "ui/content/details/fields_page.h"
#include "ui/content/details/json_page.h"
#include "ui/content/details/table_info_page.h"
#include "ui/content/grid/data_grid.h"
#include "ui/content/grid/grid_view.h"
#include "ui/content/grid/row_detail.h"
#include "ui/content/query_tab/data_grid_result.h"
#include "ui/content/query_tab/query_tab.h"
#include "ui/content/table_tab/table_tab.h"
#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/copy.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/icons.h"
#include "ui/kit/key_scroll.h"
#include "ui/kit/lazy_text_editor.h"
#include "ui/kit/segmented.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::content::details {

using table_tab::RowDetail;

namespace {

// Asked for at each call, so that the texts refreshed by `follow_keymap` name the key now in
// force.
QString toggle_key_text() {
    return shortcuts::shortcut_label("data.toggle_detail");
}

QString toggle_panel_hint() {
    return kit::tr("shell.details.toggle_panel_hint", {{"key", toggle_key_text().toStdString()}});
}

}  // namespace

// One shared slot for the function that reads a table's structure. It is empty until someone
// assigns it, so `render_table_case` tests it before the call. Being a local static, it exists
// from the first use on, whatever the order in which other statics are set up.
StructureReader& structure_reader() {
    static StructureReader reader;
    return reader;
}

// `build` comes first, since `restyle` and `render` reach through the widget pointers it sets.
DetailsPanel::DetailsPanel(const workspace::ChildContext& context)
    : DetailsPane(context.parent), connection_id_(context.connection_id) {
    build();
    restyle();
    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] { restyle(); });
    render();
}

// Cut by hand, because Qt drops them only in the base class destructor, when the members the
// callbacks use are already gone.
DetailsPanel::~DetailsPanel() {
    for (const auto& connection : subscriptions_) disconnect(connection);
}

// Creates the widgets and their connections once. Margins, spacing and colours that depend on the
// text size or theme are left to `size_parts` and `restyle`, which run again at a theme change.
void DetailsPanel::build() {
    setObjectName("details-panel-root");
    // Painted opaque by its style sheet: a widget subclass draws no sheet background by itself,
    // and what the window showed there before the panel appeared would stay.
    setAttribute(Qt::WA_StyledBackground);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(build_header());

    body_ = new QScrollArea(this);
    body_->setObjectName("details-panel-body");
    body_->setWidgetResizable(true);
    body_->setFrameShape(QFrame::NoFrame);
    body_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    kit::scroll_by_keys(body_);
    // Made without a parent: the scroll area takes it over in `setWidget`.
    pages_ = new QStackedWidget;
    pages_->setObjectName("details-pages");
    body_->setWidget(pages_);
    root->addWidget(body_, 1);
    // A taller panel brings further cards near the screen, so `eventFilter` fills their editors at
    // a resize, as the scroll bar's signal does when scrolling.
    body_->viewport()->installEventFilter(this);
    connect(body_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { fill_near_editors(); });

    fields_page_ = new FieldsPage(this, pages_);
    pages_->addWidget(fields_page_);
    json_page_ = new JsonPage(pages_);
    connect(json_page_, &JsonPage::copy_requested, this, [this] { copy_json(); });
    pages_->addWidget(json_page_);

    message_ = new QLabel(pages_);
    message_->setObjectName("details-message");
    message_->setProperty("role", "centered");
    message_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    message_->setWordWrap(true);
    pages_->addWidget(message_);
    pages_->addWidget(build_query_empty());
    table_page_ = new TableInfoPage(pages_);
    pages_->addWidget(table_page_);
    root->addWidget(build_footer());

    // Binds a named action to a method that has no use for the action itself. The callback is
    // moved into the handler, so it lives as long as the handler does.
    const auto on = [this](const char* name, std::function<void()> body) {
        actions::on_action(this, name,
                           [body = std::move(body)](const actions::Action&) { body(); });
    };
    on("input::Escape", [this] { cancel_edit(); });
    on("sql_editor::SetNull", [this] { set_edit_null(); });
    on("table_tab::CommitChanges", [this] { commit_changes(); });
    on("table_tab::DiscardChanges", [this] { discard_changes(); });
}

// Two rows: title, tag, switch and close button above, the field search and its count below. The
// search row is hidden and shown as a whole.
QWidget* DetailsPanel::build_header() {
    header_ = new QWidget(this);
    auto* header = header_;
    auto* header_column = new QVBoxLayout(header);
    first_row_ = new QWidget(header);
    auto* first_row = first_row_;
    first_row->setObjectName("details-header-row");
    // Lets `eventFilter` decide again whether the Deleted tag fits when the width of the row
    // changes.
    first_row->installEventFilter(this);
    auto* first = new QHBoxLayout(first_row);
    first->setContentsMargins(0, 0, 0, 0);
    title_icon_ = new QLabel(header);
    auto* icon = title_icon_;
    // A narrow panel shortens the title rather than growing or clipping a letter.
    title_ = new kit::ElidedLabel({}, header);
    title_->setObjectName("details-title");
    // As wide as its text, so the Deleted tag follows it; the spacer takes what is left.
    title_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Gives way after the title, so a large text size never pushes the switch over the close
    // button.
    deleted_tag_ = new kit::ElidedLabel(kit::tr("shell.details_panel.deleted"), header);
    deleted_tag_->setObjectName("details-deleted");
    deleted_tag_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    mode_box_ = new QWidget(header);
    auto* mode_line = new QHBoxLayout(mode_box_);
    mode_line->setContentsMargins(0, 0, 0, 0);
    mode_strip_ = new kit::SegmentedStrip(mode_box_);
    mode_strip_->setObjectName("details-mode");
    mode_line->addWidget(mode_strip_);
    close_ = new kit::Button(kit::ButtonStyle::Ghost, {}, header);
    close_->setObjectName("details-close");
    close_->set_size(kit::ButtonSize::Small);
    close_->set_icon_path("icons/close.svg");
    shortcuts::follow_keymap(close_, [this] {
        close_->setToolTip(kit::tr("shell.details_panel.close_details_shortcut",
                                   {{"key", toggle_key_text().toStdString()}}));
    });
    connect(close_, &QPushButton::clicked, this, [this] { emit close_requested(); });
    first->addWidget(icon);
    first->addWidget(title_);
    first->addWidget(deleted_tag_);
    first->addStretch(1);
    first->addWidget(mode_box_);
    first->addWidget(close_);
    header_column->addWidget(first_row);
    search_row_ = new QWidget(header);
    auto* search_line = new QHBoxLayout(search_row_);
    search_line->setContentsMargins(0, 0, 0, 0);
    search_ = new QLineEdit(search_row_);
    search_->setObjectName("details-search");
    search_->setPlaceholderText(kit::tr("shell.details_panel.search_fields_placeholder"));
    search_->addAction(kit::icon("icons/search.svg", theme_color("muted.foreground")),
                       QLineEdit::LeadingPosition);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The parsed query is kept, because `move_edit_focus` needs it too: Tab has to step
        // through the fields as the search leaves them.
        search_query_ = search_query(text.toStdString());
        render();
    });
    field_count_ = new QLabel(search_row_);
    field_count_->setObjectName("details-field-count");
    field_count_->setProperty("role", "muted-small");
    search_line->addWidget(search_, 1);
    search_line->addWidget(field_count_);
    header_column->addWidget(search_row_);
    return header;
}

// What a query tab shows with no row selected.
QWidget* DetailsPanel::build_query_empty() {
    query_empty_ = new QWidget(pages_);
    query_empty_->setObjectName("details-query-empty");
    auto* empty_column = new QVBoxLayout(query_empty_);
    // The stretches of 1 here and 4 at the end share the spare height: of 500 spare pixels, 100
    // stand above the pointer icon and 400 below the hint.
    empty_column->addStretch(1);
    empty_pointer_ = new QLabel(query_empty_);
    auto* pointer = empty_pointer_;
    pointer->setAlignment(Qt::AlignHCenter);
    auto* empty_title = new QLabel(query_empty_);
    empty_title->setObjectName("details-query-empty-title");
    kit::set_text_following_language(empty_title, "shell.details.select_result_row_title");
    empty_title->setProperty("role", "empty-title");
    empty_title->setAlignment(Qt::AlignHCenter);
    empty_title->setWordWrap(true);
    auto* empty_hint = new QLabel(query_empty_);
    shortcuts::follow_keymap(empty_hint,
                             [empty_hint] { empty_hint->setText(toggle_panel_hint()); });
    empty_hint->setObjectName("details-toggle-hint");
    empty_hint->setProperty("role", "hint");
    empty_hint->setAlignment(Qt::AlignHCenter);
    empty_hint->setWordWrap(true);
    empty_column->addWidget(pointer);
    empty_column->addWidget(empty_title);
    empty_column->addWidget(empty_hint);
    empty_column->addStretch(4);
    return query_empty_;
}

// The buttons are created once; `render_footer` shows, hides and enables them for the row.
QWidget* DetailsPanel::build_footer() {
    footer_ = new QFrame(this);
    footer_->setObjectName("details-footer");
    auto* footer_column = new QVBoxLayout(footer_);
    restore_ = new kit::Button(kit::ButtonStyle::Secondary,
                               kit::tr("shell.details_panel.restore_row"), footer_);
    restore_->setObjectName("detail-restore");
    restore_->set_icon_path("icons/undo-2.svg");
    delete_ = new QPushButton(kit::tr("shell.details_panel.delete_row"), footer_);
    delete_->setObjectName("detail-delete");
    {
        // Disabled, the icon fades with the label rather than turning grey.
        const QColor danger = theme_color("danger.background");
        const int size = delete_->iconSize().height();
        QIcon trash;
        trash.addPixmap(kit::icon_pixmap("icons/trash.svg", danger, size), QIcon::Normal);
        trash.addPixmap(kit::icon_pixmap("icons/trash.svg", kit::with_opacity(danger, 0.5), size),
                        QIcon::Disabled);
        delete_->setIcon(trash);
    }
    // Kept as a member because `fit_copies` turns its direction.
    copies_ = new QHBoxLayout;
    auto* copies = copies_;
    copy_insert_ = new kit::Button(kit::ButtonStyle::Secondary,
                                   kit::tr("shell.details_panel.copy_insert"), footer_);
    copy_insert_->setObjectName("detail-copy-insert");
    copy_insert_->set_icon_path("icons/copy.svg");
    copy_json_ = new kit::Button(kit::ButtonStyle::Secondary,
                                 kit::tr("shell.details_panel.copy_json"), footer_);
    copy_json_->setObjectName("detail-copy-json");
    copy_json_->set_icon_path("icons/file-braces.svg");
    // The casts give the list a single element type, which a braced list in a loop needs.
    for (QPushButton* button :
         {static_cast<QPushButton*>(restore_), delete_, static_cast<QPushButton*>(copy_insert_),
          static_cast<QPushButton*>(copy_json_)}) {
        // With no least width and an ignored size hint, a long label cannot force the panel wider.
        // The copy buttons are stacked instead when their labels do not fit.
        button->setMinimumWidth(0);
        button->setSizePolicy(QSizePolicy::Ignored, button->sizePolicy().verticalPolicy());
    }
    copies->addWidget(copy_insert_, 1);
    copies->addWidget(copy_json_, 1);
    footer_column->addWidget(restore_);
    footer_column->addWidget(delete_);
    footer_column->addLayout(copies);
    connect(restore_, &QPushButton::clicked, this,
            [this] { row_command(grid::RowMenuCommand::Restore, grid::CopyFormat::Tsv); });
    connect(delete_, &QPushButton::clicked, this,
            [this] { row_command(grid::RowMenuCommand::Delete, grid::CopyFormat::Tsv); });
    connect(copy_insert_, &QPushButton::clicked, this,
            [this] { row_command(grid::RowMenuCommand::Copy, grid::CopyFormat::Insert); });
    connect(copy_json_, &QPushButton::clicked, this, [this] { copy_json(); });
    // A resize and a new layout request both lead to `fit_copies`, as either can change the room
    // or what the labels need.
    footer_->installEventFilter(this);
    return footer_;
}

// Sizes everything that is measured in rem, and draws the icons again in the theme's colours.
void DetailsPanel::size_parts() {
    pages_->setContentsMargins(kit::rem_px(0.75), kit::rem_px(0.25), kit::rem_px(0.75),
                               kit::rem_px(0.75));
    header_->layout()->setContentsMargins(kit::rem_px(0.75), kit::rem_px(0.5), kit::rem_px(0.75),
                                          kit::rem_px(0.25));
    footer_->layout()->setContentsMargins(kit::rem_px(0.75), kit::rem_px(0.75), kit::rem_px(0.75),
                                          kit::rem_px(0.75));
    for (QLayout* layout :
         {header_->layout(), first_row_->layout(), search_row_->layout(), query_empty_->layout(),
          footer_->layout(), static_cast<QLayout*>(copies_)})
        layout->setSpacing(kit::rem_px(0.5));
    first_row_->setFixedHeight(kit::rem_px(1.75));
    // Before the tag, because `header_line_width` reads the least width that this sets on the
    // switch's box.
    fit_mode_box();
    fit_deleted_tag();
    delete_->setFixedHeight(kit::rem_px(1.75));
    title_icon_->setPixmap(
        kit::icon_pixmap("icons/info.svg", theme_color("primary.background"), kit::rem_px(1)));
    empty_pointer_->setPixmap(kit::icon_pixmap("icons/mouse-pointer-click.svg",
                                               theme_color("muted.foreground"), kit::rem_px(1.5)));
}

// 8 rem, or what the switch needs where its labels and padding take a little more.
void DetailsPanel::fit_mode_box() {
    // Polished first, so that the size hint counts the style sheet's font and padding. If a rem is
    // 16 pixels the box is 128 wide; a switch that needs 140 gets 140.
    for (QWidget* segment : mode_strip_->findChildren<QWidget*>()) segment->ensurePolished();
    mode_box_->setFixedWidth(std::max(kit::rem_px(8), mode_strip_->sizeHint().width()));
}

// The icon, the title at its least, the switch and the close button.
int DetailsPanel::header_line_width() const {
    // Four parts with three gaps between them. The tag is left out, since it is the part that may
    // go.
    const int spacing = first_row_->layout()->spacing();
    return title_icon_->sizeHint().width() + title_->minimumSizeHint().width() +
           mode_box_->minimumWidth() + close_->sizeHint().width() + 3 * spacing;
}

// The header line decides how narrow the panel may become. The Deleted tag does not count here
// either: it hides before the panel has to grow.
int DetailsPanel::minimum_width() const {
    const QMargins header = header_->layout()->contentsMargins();
    const QMargins root = layout()->contentsMargins();
    return header_line_width() + header.left() + header.right() + root.left() + root.right();
}

void DetailsPanel::fit_deleted_tag() {
    // Whole, the title giving way for it; where even so it cannot be, it hides rather than
    // shrink to a sliver that no longer reads.
    deleted_tag_->setMinimumWidth(deleted_tag_->sizeHint().width());
    // The tag would be a fifth part, so it costs one more gap. In a row of 300 pixels with a line
    // of 240 and gaps of 8, 52 are left: a tag of 50 is shown, one of 60 is not.
    const int room = first_row_->width() - header_line_width() - first_row_->layout()->spacing();
    const bool fits = room >= deleted_tag_->minimumWidth();
    deleted_tag_->setVisible(deleted_ && fits);
    // When the tag had to hide, the word moves to the row's tooltip and the title's accessible
    // description. Otherwise this is empty and clears both.
    const QString hidden = deleted_ && !fits ? kit::tr("shell.details_panel.deleted") : QString();
    first_row_->setToolTip(hidden);
    title_->setAccessibleDescription(hidden);
}

// The copy buttons share their line while each half holds its label; at a large text size in a
// narrow panel they stand one above the other rather than cut their labels.
void DetailsPanel::fit_copies() {
    // With a footer 300 pixels wide, margins of 12 and a gap of 8, each half has 134: labels that
    // need 130 stay side by side, one that needs 140 stacks the buttons.
    const int half =
        (footer_->contentsRect().width() - footer_->layout()->contentsMargins().left() -
         footer_->layout()->contentsMargins().right() - copies_->spacing()) /
        2;
    int needed = copy_json_->sizeHint().width();
    // Asked relative to the footer: plain visibility would be false while the panel itself is
    // hidden, and the wider label would be missed.
    if (copy_insert_->isVisibleTo(footer_))
        needed = std::max(needed, copy_insert_->sizeHint().width());
    const auto direction = half >= needed ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // Turning the line posts a layout request, which comes back here through `eventFilter`.
    // Neither side of the comparison depends on the direction, so the second pass changes nothing
    // and the round ends.
    if (copies_->direction() != direction) copies_->setDirection(direction);
}

// Sizes are set first. The new style sheet can change what the labels need, and `changeEvent` then
// fits the switch and the tag again.
void DetailsPanel::restyle() {
    size_parts();
    const auto c = [](std::string_view key) { return css(theme_color(key)); };
    const auto faded = [](std::string_view key, double alpha) {
        return css(kit::with_opacity(theme_color(key), alpha));
    };
    const auto& theme = kit::Theme::global();
    const QString mono = theme.mono_font_family();
    const int mono_px = static_cast<int>(theme.mono_font_size());
    const int radius = static_cast<int>(theme.radius());
    const int radius_lg = static_cast<int>(theme.radius_lg());
    // The placeholders are filled in numeric order by chained calls, of which one takes at most
    // nine strings: 1 to 9, 10 to 18, 19 to 26, then 27. A value inserted in the middle shifts
    // those after it, so a new one is best numbered 28 and added at the end. A number may be used
    // several times, in whatever place.
    setStyleSheet(
        QStringLiteral(
            "#details-panel-root, #details-pages, #details-pages > QWidget { background: %1; "
            "color: %2; }"
            "#details-title { font-size: %3px; font-weight: 600; }"
            "#details-deleted { color: %4; border: 1px solid %4; border-radius: %5px; padding: 0 "
            "4px; font-size: %6px; }"
            "QLabel[role=\"muted\"] { color: %7; }"
            "QLabel[role=\"muted-small\"] { color: %7; font-size: %6px; }"
            "QLabel[role=\"hint\"] { color: %7; font-size: %27px; }"
            "QLabel[role=\"section-heading\"] { color: %7; font-size: %6px; font-weight: 500; }"
            "QLabel[role=\"centered\"] { color: %7; padding-top: %8px; }"
            "QLabel[role=\"empty-title\"] { font-weight: 500; }"
            "QFrame[role=\"field-card\"] { background: %9; border: 1px solid %10; border-radius: "
            "%11px; }"
            "QFrame[role=\"field-card\"][modified=\"true\"] { border-color: %12; }"
            "QFrame[role=\"field-card\"] QLabel { border: none; background: transparent; }"
            "QLabel[role=\"field-name\"] { color: %13; font-family: \"%14\"; font-size: %27px; }"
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
            "QLabel[role=\"tile-value\"] { font-weight: 600; font-size: %27px; }"
            "QFrame[role=\"property\"] { border-top: 1px solid %10; }"
            "QFrame[role=\"property\"] QLabel, QFrame[role=\"property-first\"] QLabel "
            "{ font-size: %27px; }"
            "#details-footer { border-top: 1px solid %10; }"
            "#detail-delete { color: %22; background: %23; border: 1px solid %24; border-radius: "
            "%5px; font-size: %27px; }"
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
                 faded("danger.background", 0.5))
            .arg(QString::number(kit::rem_px(0.875))));
}

void DetailsPanel::changeEvent(QEvent* event) {
    // The base class sees the event first, so the fitting below works with the widget's updated
    // style.
    DetailsPane::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
    // A new application style sheet can change what the switch needs.
    if (event->type() == QEvent::StyleChange) {
        fit_mode_box();
        fit_deleted_tag();
    }
}

// Sets the texts given once in `build`. The switch's labels and the messages need no line here,
// because `render` asks for them anew.
void DetailsPanel::retranslate() {
    search_->setPlaceholderText(kit::tr("shell.details_panel.search_fields_placeholder"));
    deleted_tag_->set_full_text(kit::tr("shell.details_panel.deleted"));
    fields_page_->retranslate();
    restore_->setText(kit::tr("shell.details_panel.restore_row"));
    delete_->setText(kit::tr("shell.details_panel.delete_row"));
    copy_insert_->setText(kit::tr("shell.details_panel.copy_insert"));
    copy_json_->setText(kit::tr("shell.details_panel.copy_json"));
    // The figures are the same as before, only the words around them differ, so the page must not
    // take them for already shown.
    table_page_->forget_shown();
    render();
}

// Null, or a widget that is neither kind of tab, leaves the panel without a source. At most one of
// `table_` and `query_` is set.
void DetailsPanel::set_source(QWidget* source) {
    auto* table = qobject_cast<table_tab::TableTab*>(source);
    auto* query = qobject_cast<query_tab::QueryTab*>(source);
    QObject* current =
        table_ ? static_cast<QObject*>(table_.data()) : static_cast<QObject*>(query_.data());
    QObject* wanted = table ? static_cast<QObject*>(table) : static_cast<QObject*>(query);
    // Asked for the source it has, the panel does nothing. The exception is a tab that was
    // destroyed: its pointer has gone null by itself and equals a null request, but the id is
    // still set, so the clean-up below has to run once.
    if (current == wanted && (wanted != nullptr || source_id_ == 0)) return;
    for (const auto& connection : subscriptions_) disconnect(connection);
    subscriptions_.clear();
    table_ = table;
    query_ = query;
    // Each change takes a new number, even for a tab seen before: A gets 1, B gets 2, A again gets
    // 3. Bindings and callbacks from an earlier stay are thereby out of date. Zero means no
    // source, and marks an unbound editor too.
    source_id_ = wanted ? ++next_source_id_ : 0;
    if (table) {
        subscriptions_.push_back(connect(table, &table_tab::TableTab::detail_changed, this,
                                         [this] { on_source_notice(); }));
        // This connection is not among the subscriptions: it has to last while the panel follows
        // other tabs. The set keeps a tab from being connected again each time it returns.
        if (watched_tabs_.insert(table).second) {
            // A closed tab's figures go: reopened later, its table is read again.
            const TableInfoKey key{connection_id_, table->model().address().database,
                                   table->driver_schema(), table->model().address().table};
            // The key is worked out beforehand, because when `destroyed` is sent the tab's own
            // part no longer exists. The pointer that arrives serves as a key for the set and is
            // not read through.
            connect(table, &QObject::destroyed, this, [this, key](QObject* gone) {
                table_info_.drop(key);
                watched_tabs_.erase(gone);
            });
        }
    } else if (query) {
        subscriptions_.push_back(
            connect(query, &query_tab::QueryTab::changed, this, [this] { on_source_notice(); }));
        // A result that is not a data grid has no row selection to follow, so the tab's own signal
        // has to do.
        if (auto* result = dynamic_cast<query_tab::DataGridResult*>(&query->grid())) {
            // The tab builds its grid when a result first needs it: heard from then on, while
            // the panel still follows the tab as it did when it asked (not once for each time it
            // came back meanwhile).
            if (result->built_grid()) {
                follow_result_grid(*result->built_grid());
            } else {
                result->when_built([panel = QPointer(this), id = source_id_, result] {
                    if (panel && panel->source_id_ == id)
                        panel->follow_result_grid(*result->built_grid());
                });
            }
        }
    }
    // An edit in progress ends without staging anything more.
    edit_.finish();
    refresh_table_info();
    sync_field_editors();
    render();
}

// Both connections join the subscriptions, so they end with the rest when the source changes.
void DetailsPanel::follow_result_grid(grid::DataGrid& grid) {
    subscriptions_.push_back(connect(grid.view(), &grid::GridView::selection_changed, this,
                                     [this] { on_source_notice(); }));
    // A commit puts the rows as written in place of the old ones.
    subscriptions_.push_back(
        connect(&grid, &grid::DataGrid::rows_moved, this, [this] { on_source_notice(); }));
}

// The order matters: the read is started before rendering, so the table page can already show its
// state, and the editors are bound before the fields page puts them on screen.
void DetailsPanel::on_source_notice() {
    refresh_table_info();
    sync_field_editors();
    render();
}

// The one answer to which row the panel is about; editing, copying and rendering all ask here.
// Empty means no row: no source, a table in structure view, or a query without a usable grid or
// selection.
std::optional<RowDetail> DetailsPanel::selected_row() const {
    if (table_) {
        if (table_->view_mode() == table_tab::ViewMode::Structure) return std::nullopt;
        return table_->row_detail();
    }
    if (!query_) return std::nullopt;
    auto* result = dynamic_cast<query_tab::DataGridResult*>(&query_->grid());
    // While the grid still holds another result than the active one, its selection belongs to the
    // wrong rows and is ignored.
    const auto shown = query_->grid_result();
    if (!result || !result->built_grid() || !shown || *shown != query_->active_result())
        return std::nullopt;
    const auto& s = result->grid()->state();
    const auto cell = result->grid()->view()->cursor_cell();
    const auto row = query_detail_row(
        s.selected_rows, cell ? std::optional(cell->row) : std::nullopt, s.loaded_rows());
    if (!row) return std::nullopt;
    RowDetail detail;
    detail.row = *row;
    // Rows count from 0 but are shown from 1: row 0 is titled with the number 1.
    detail.title = lib::i18n::t("table.detail.row_number", {{"n", *row + 1}});
    detail.fields = grid::result_row_detail_fields(s, *row);
    return detail;
}

// Under this key the figures are cached. It takes a driver, which supplies the schema, and a table
// name; a tab still lacking either has no key and nothing is read.
std::optional<TableInfoKey> DetailsPanel::table_key() const {
    if (!table_ || !table_->driver()) return std::nullopt;
    const auto& address = table_->model().address();
    if (address.table.empty()) return std::nullopt;
    return TableInfoKey{connection_id_, address.database, table_->driver_schema(), address.table};
}

bool DetailsPanel::documents_source() const {
    return table_ && table_->driver() && table_->documents();
}

// Can be called at each notice: it returns early where the view has no use for the figures, and
// `begin_load` refuses when no new read is due.
void DetailsPanel::refresh_table_info() {
    if (!table_) return;
    if (!wants_table_info(table_->view_mode() == table_tab::ViewMode::Structure,
                          table_->row_detail().has_value()))
        return;
    const auto key = table_key();
    if (!key) return;
    // Taken before the read and stored with its answer. A commit made during the read then leaves
    // the answer filed under the older count, so it does not pass for figures taken after that
    // commit.
    const std::uint64_t commits = table_->commit_count();
    if (!table_info_.begin_load(*key, commits)) return;
    const auto driver = table_->driver();
    const bool clickhouse = driver->dialect() == db::driver::kDialectClickHouse;
    // The work function runs off the interface thread, so it holds the driver and copies of the
    // names and touches nothing of the panel. The second function gets the answer back in the
    // panel.
    kit::run_in_background(
        this,
        [driver, schema = key->schema, table = key->table, clickhouse]() -> TableInfoState {
            auto info = driver->table_info(schema, table);
            if (!info) return TableInfoFailed{info.error().display()};
            // Engine and sorting key stay empty except on ClickHouse, which takes a second
            // request. If that one fails the whole read counts as failed, rather than showing
            // figures with parts missing.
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
            // Filed under the key of the table that was read, even if the panel follows another
            // tab by now; the render shows whatever is current.
            table_info_.store(key, commits, std::move(state));
            render();
        });
}

// Forgets the figures of all tables but reads again for the current one alone. The others follow
// when they are next shown.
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

// Null for a column that has no editor yet, so callers test the result.
FieldEditor* DetailsPanel::field_editor(std::size_t column) const {
    return column < editors_.size() ? editors_[column] : nullptr;
}

// Binds one editor to each field that is edited in place. The editors are a pool that grows and
// does not shrink: going from a row of 12 fields to one of 5 leaves 7 unbound, ready for the next
// wide row.
void DetailsPanel::sync_field_editors() {
    if (!table_ && !query_) return;
    const auto row = selected_row();
    if (!row) {
        // An unbound editor starts no edit: `begin_edit` turns a zero source away.
        for (auto* editor : editors_) editor->bound_source = 0;
        return;
    }
    unfolded_.follow(source_id_, row->row);
    // The row widgets must exist first, since each new editor is made inside the row of its
    // column.
    fields_page_->ensure_rows(row->fields.size());
    while (editors_.size() < row->fields.size()) {
        const std::size_t k = editors_.size();
        auto* editor = new FieldEditor(this, k, fields_page_->row(k));
        editor->hide();
        editors_.push_back(editor);
    }
    for (std::size_t k = 0; k < editors_.size(); ++k) {
        FieldEditor* editor = editors_[k];
        // Fields past the end of the row and those shown in another way than inline give up their
        // editor.
        if (k >= row->fields.size() ||
            field_mode(*row, row->fields[k], edit_.current()) != FieldValueMode::Inline) {
            editor->bound_source = 0;
            continue;
        }
        // The user's typing is never overwritten.
        if (editor->hasFocus()) continue;
        const auto& value = row->fields[k].value;
        // A missing value gives an empty text; the placeholder says what the emptiness stands for.
        const QString text = value ? q(cell_edit_text(*value)) : QString();
        const QString placeholder = q(editor_placeholder(value));
        if (editor->placeholderText() != placeholder) editor->setPlaceholderText(placeholder);
        // Worked out before the binding is overwritten below. It is false when the editor last
        // showed another cell, say row 3 where row 4 is now selected, and true when the same cell
        // merely has a new value.
        const bool bound = editor->bound_source == source_id_ && editor->bound_row == row->row &&
                           editor->bound_column == k;
        // Filled now when on screen (`fill_near_editors`), else as it scrolls near.
        editor->want_text(text, !bound);
        editor->bound_source = source_id_;
        editor->bound_row = row->row;
        editor->bound_column = k;
    }
}

// Gives a stale editor its text once its card is near the screen. An editor with the focus is left
// alone, as filling it would replace what is being typed.
void DetailsPanel::fill_if_near(std::size_t column) {
    FieldEditor* editor = field_editor(column);
    if (!editor || !editor->stale() || editor->hasFocus() || !editor->isVisibleTo(pages_)) return;
    if (auto* card = editor->parentWidget(); card && near_screen(card)) editor->fill();
}

// Runs after scrolling, after a resize and at the end of a render. While another page is shown
// there is nothing to fill, and the editors stay stale until the fields return.
void DetailsPanel::fill_near_editors() {
    if (pages_->currentWidget() != fields_page_) return;
    for (std::size_t k = 0; k < editors_.size(); ++k)
        if (editors_[k]->stale()) fill_if_near(k);
}

// On screen, above it or within one screen's height below. Those above count: a height they
// would take later would move what is shown. A card not laid out yet stands at the top.
bool DetailsPanel::near_screen(const QWidget* card) const {
    if (!card->isVisibleTo(pages_) || pages_->currentWidget() != fields_page_) return false;
    const QWidget* viewport = body_->viewport();
    // With a viewport 600 pixels high, a card whose top is at 1150 counts, one at 1250 does not,
    // and one scrolled up to -900 does.
    return card->mapTo(viewport, QPoint(0, 0)).y() <= 2 * viewport->height();
}

// Watches without consuming: the events go on to the base class.
bool DetailsPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == first_row_ && event->type() == QEvent::Resize) fit_deleted_tag();
    if (watched == footer_ &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        fit_copies();
    // `body_` is tested because the header row is watched before `build` creates the scroll area.
    if (body_ && watched == body_->viewport() && event->type() == QEvent::Resize)
        fill_near_editors();
    return DetailsPane::eventFilter(watched, event);
}

// Typing can arrive with no edit begun yet, so it begins one. `begin_edit` may decline, hence the
// second test before anything is staged.
void DetailsPanel::editor_text_changed(std::size_t column) {
    begin_edit(column);
    if (edit_.on(column)) flush_edit();
}

// The edit ends before the focus goes. `editor_focus_out` then finds no edit and does not send the
// text a second time.
void DetailsPanel::editor_enter(std::size_t column) {
    if (edit_.on(column)) {
        flush_edit();
        end_edit();
    }
    if (FieldEditor* editor = field_editor(column)) editor->release_focus();
}

void DetailsPanel::editor_focus_in(std::size_t column) {
    begin_edit(column);
}

void DetailsPanel::editor_focus_out(std::size_t column) {
    if (edit_.on(column)) {
        flush_edit();
        end_edit();
    }
    // While it had the focus this editor was passed over, so it is brought in line with the row
    // now.
    sync_field_editors();
    render();
}

// Holds the rule of one edit at a time: an edit in another column is staged and closed first. A
// second call for the same column changes nothing.
void DetailsPanel::begin_edit(std::size_t column) {
    if (edit_.on(column)) return;
    FieldEditor* editor = field_editor(column);
    if (!editor || editor->bound_source == 0) return;
    if (edit_.current()) {
        flush_edit();
        end_edit();
    }
    // Asked for after the other edit was staged, which may have changed the row. If the selection
    // has moved on while the editor still belongs to the earlier row, no edit starts, so the text
    // cannot land in the wrong one.
    const auto row = selected_row();
    if (!row || row->row != editor->bound_row) return;
    const RowDetailField* field = field_of(*row, column);
    // Keeps the value as it was, for `cancel_edit` and `send_back_initial` to restore.
    edit_.begin(
        FieldEdit{field ? field->value : std::optional<CellValue>(), editor->bound_row, column});
}

void DetailsPanel::flush_edit() {
    const auto& edit = edit_.current();
    if (!edit) return;
    FieldEditor* editor = field_editor(edit->column);
    if (!editor) return;
    const std::string text = kit::plain_editor_text(*editor).toStdString();
    // The session decides what the text calls for: staging it, putting the first value back, or
    // nothing. With a query as the source there is no table to stage on, and nothing is sent.
    switch (edit_.flush(text)) {
        case EditSession::Send::Text:
            if (table_) table_->stage_text_from_details(edit->row, edit->column, text);
            break;
        case EditSession::Send::Initial:
            send_back_initial(*edit);
            break;
        case EditSession::Send::Nothing:
            break;
    }
}

// The value the edit began with goes back: a new row's DEFAULT marker too, so the INSERT leaves
// the column to its default rather than writing NULL.
void DetailsPanel::send_back_initial(const FieldEdit& edit) {
    if (table_) table_->set_cell_from_details(edit.row, edit.column, edit.initial);
}

// Closes the edit without staging, so callers that want to keep the text call `flush_edit` first.
void DetailsPanel::end_edit() {
    if (edit_.finish()) render();
}

void DetailsPanel::cancel_edit() {
    // Finished before all else. Releasing the focus further down leads to `editor_focus_out`,
    // which would otherwise find the edit still open and stage the very text being cancelled.
    const auto ended = edit_.finish();
    if (!ended) return;
    // If nothing reached the table there is nothing to take back.
    if (ended->staged) send_back_initial(ended->edit);
    const FieldEdit& edit = ended->edit;
    if (FieldEditor* editor = field_editor(edit.column)) {
        // Set quietly, so that the change does not count as typing and begin a new edit.
        editor->set_text_quietly(edit.initial ? q(cell_edit_text(*edit.initial)) : QString());
        editor->release_focus();
    }
    render();
}

// Works on the field being edited and does nothing without one. As in `cancel_edit`, the edit is
// closed before the focus is released. NULL goes to the table as a value of its own; clearing the
// editor's text only matches the display to it.
void DetailsPanel::set_edit_null() {
    const auto ended = edit_.finish();
    if (!ended) return;
    const FieldEdit& edit = ended->edit;
    if (table_) table_->set_cell_from_details(edit.row, edit.column, CellValue::null());
    if (FieldEditor* editor = field_editor(edit.column)) {
        editor->set_text_quietly({});
        editor->release_focus();
    }
    render();
}

void DetailsPanel::revert_field(std::size_t row, std::size_t column) {
    // An edit on this very field is dropped unstaged, or its text would be staged again after the
    // revert. An edit in another column goes on.
    if (edit_.on(column)) {
        edit_.finish();
        if (FieldEditor* editor = field_editor(column)) editor->release_focus();
    }
    if (table_) table_->revert_cell(row, column);
    render();
}

// Moves on by `step` fields in tab order. False says that the step was not handled here and the
// edit goes on untouched.
bool DetailsPanel::move_edit_focus(int step) {
    const auto& edit = edit_.current();
    if (!edit) return false;
    const auto row = selected_row();
    if (!row) return false;
    // Worked out before the edit ends, because `edit` refers to the session's current edit and
    // must not be read after that.
    const auto move = focus_move(tab_order(*row, search_query_, edit), edit->column, step);
    if (!move.handled) return false;
    flush_edit();
    end_edit();
    // A handled step may have no next field; the edit is then closed and no other editor gets the
    // focus.
    if (move.next)
        if (FieldEditor* next = field_editor(*move.next)) next->setFocus(Qt::TabFocusReason);
    return true;
}

void DetailsPanel::commit_changes() {
    // Text still being typed is staged first, so that it is part of the commit.
    if (edit_.current()) {
        flush_edit();
        end_edit();
    }
    if (table_) table_->commit();
    if (query_) query_->grid().commit_staged();
}

void DetailsPanel::discard_changes() {
    // The open edit goes first, so that nothing of it can be staged again once the changes have
    // been discarded.
    cancel_edit();
    if (table_) table_->discard();
    if (query_) query_->grid().discard_staged(true);
}

void DetailsPanel::copy_value(std::size_t row, std::size_t column) {
    const auto detail = selected_row();
    // The request names the row it was made for; if another row is selected by now, nothing is
    // copied.
    if (!detail || detail->row != row) return;
    const RowDetailField* field = field_of(*detail, column);
    if (field && field->value)
        kit::copy_with_notice(value_copy_text(*field->value), kit::tr("shell.details.value"),
                              window());
}

void DetailsPanel::toggle_fold(std::size_t column) {
    unfolded_.toggle(column);
    render();
}

void DetailsPanel::open_large_editor(std::size_t row, std::size_t column) {
    if (table_) table_->open_cell_editor_for_details(row, column);
}

// Offers the values of an enum field, and sets up nothing if the selection has moved or the field
// has no list of choices.
void DetailsPanel::open_enum_menu(std::size_t row, std::size_t column, QWidget* anchor) {
    const auto detail = selected_row();
    if (!detail || detail->row != row || column >= detail->fields.size()) return;
    const auto& field = detail->fields[column];
    if (!field.choices) return;
    auto* menu = new QMenu(anchor);
    menu->setObjectName("detail-enum-menu");
    // `popup` returns at once, so the menu has to outlive this call; it deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto& item : enum_menu_items(*field.choices, field.value)) {
        // The entry without a value is NULL, set apart from the real values by a separator.
        if (!item.value) menu->addSeparator();
        QAction* action = menu->addAction(item.value ? q(*item.value) : QStringLiteral("NULL"));
        // Only the current value can carry a check mark, so the others show no empty box.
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
    // No value means that NULL was chosen, which is set as a value rather than staged as text.
    if (value) {
        table_->stage_text_from_details(row, column, *value);
    } else {
        table_->set_cell_from_details(row, column, CellValue::null());
    }
}

void DetailsPanel::row_command(grid::RowMenuCommand command, grid::CopyFormat format) {
    const auto detail = selected_row();
    if (!detail || !table_) return;
    // Tested again at the click, against the row as it is now and not as it was when the buttons
    // were drawn.
    if (!row_command_runs(command, *detail)) return;
    auto& state = table_->grid()->state();
    // Goes through the handler of the table's grid, with the row named explicitly. Without a
    // handler the command has no effect.
    if (state.on_row_action) state.on_row_action(command, format, detail->row);
}

// Can be entered again while it runs: hiding an editor takes its focus, and `editor_focus_out`
// renders. Such an inner call only leaves a mark and the outer one makes another pass. Three inner
// calls during one pass cost a single extra pass.
void DetailsPanel::render() {
    if (rendering_) {
        render_again_ = true;
        return;
    }
    rendering_ = true;
    do {
        // Cleared before the pass, not after it, so that a request made during the pass is not
        // lost.
        render_again_ = false;
        const auto row = selected_row();
        const PanelChrome chrome = panel_chrome(row, table_ != nullptr, mode_);
        render_header(row, chrome);
        render_body(row);
        render_footer(chrome);
    } while (render_again_);
    rendering_ = false;
    // After the last pass, because which editors are near the screen depends on the page and the
    // cards it has put in place.
    fill_near_editors();
}

void DetailsPanel::render_header(const std::optional<RowDetail>& row, const PanelChrome& chrome) {
    const QString title = q(chrome.title);
    // Set only when it differs, so a repeated render leaves the label alone.
    if (title_->full_text() != title) title_->set_full_text(title);
    // A narrow panel names the row alone: "Details (R…" would cut what tells rows apart.
    title_->set_short_text(row ? QString::fromStdString(row->title) : QString());
    // Kept as a member because a later resize decides again about the tag without a render.
    deleted_ = chrome.deleted_tag;
    mode_box_->setVisible(chrome.mode_strip);
    if (row) {
        // Built again at each render with a row, which brings its labels into the current language
        // and marks the current mode. Its width has to be fitted anew after that.
        mode_strip_->build<DetailsMode>(
            QStringLiteral("details-mode"),
            {{kit::tr("shell.details.fields"), {}, {}, {}, DetailsMode::Fields},
             {QStringLiteral("JSON"), {}, {}, {}, DetailsMode::Json}},
            mode_, [this](const DetailsMode& mode) { set_mode(mode); }, true);
        fit_mode_box();
    }
    search_row_->setVisible(chrome.search_row);
    if (row) set_text_if(field_count_, q(chrome.field_count));
    // Last, because the room for the tag depends on the title and on the width of the switch, both
    // settled above.
    fit_deleted_tag();
}

void DetailsPanel::show_message(const QString& text) {
    set_text_if(message_, text);
    pages_->setCurrentWidget(message_);
}

// Null where there is no grid to read: no source, a result of another sort, or a query grid that
// is not built yet.
const grid::GridState* DetailsPanel::source_state() const {
    if (table_) return &table_->grid()->state();
    if (query_)
        if (auto* result = dynamic_cast<query_tab::DataGridResult*>(&query_->grid()))
            if (const auto* grid = result->built_grid()) return &grid->state();
    return nullptr;
}

void DetailsPanel::copy_json() {
    // Built only here: the page's text may show a value otherwise (a FixedString as text).
    const auto row = selected_row();
    const grid::GridState* source = source_state();
    const auto text = row && source ? row_json_copy(row->fields, *source)
                                    : std::expected<std::string, std::string>();
    // The clipboard keeps what it held: a copy that would change a value is no copy.
    if (!text) {
        kit::push_notification(
            window(),
            kit::make_notification(kit::ToastKind::Error, QString::fromStdString(text.error())));
        return;
    }
    kit::copy_with_notice(*text, QStringLiteral("JSON"), window());
}

void DetailsPanel::render_body(const std::optional<RowDetail>& row) {
    json_text_ = row ? row_json_text(row->fields) : std::string();
    switch (body_page(row.has_value(), mode_, table_ != nullptr, query_ != nullptr)) {
        case BodyPage::Json:
            json_page_->show_text(json_text_);
            pages_->setCurrentWidget(json_page_);
            break;
        case BodyPage::Fields:
            // The choice of page rests on flags alone; this test keeps an empty row from being
            // read through.
            if (!row) break;
            // The callbacks refer to this call's own row, so they are valid while `show_row` runs
            // and must not be kept.
            fields_page_->show_row(
                *row, search_query_,
                [&](const RowDetailField& field) {
                    return field_mode(*row, field, edit_.current());
                },
                [this](std::size_t column) { return field_editor(column); }, unfolded_.columns());
            pages_->setCurrentWidget(fields_page_);
            break;
        case BodyPage::NoSource:
            show_message(kit::tr("shell.details.no_details_available"));
            break;
        case BodyPage::QueryEmpty:
            pages_->setCurrentWidget(query_empty_);
            break;
        case BodyPage::Table:
            render_table_case();
            break;
    }
}

// Needs a table: the page choice in `render_body` leads here with a table as the source. It
// gathers what is known and lets `table_page_view` decide between a message and the figures.
void DetailsPanel::render_table_case() {
    const auto key = table_key();
    TableCase input;
    input.name = table_->model().address().table;
    // Read in structure view alone. Without a reader the information is empty, not absent, so the
    // input still says which view is open.
    if (table_->view_mode() == table_tab::ViewMode::Structure)
        input.structure = structure_reader() ? structure_reader()(*table_) : StructureInfo{};
    input.keyed = key.has_value();
    // A null entry says that nothing has been read for this table, which is not the same as a
    // failed read.
    input.entry = key ? table_info_.find(*key) : nullptr;
    input.documents = documents_source();
    auto shown = table_page_view(input);
    if (const auto* message = std::get_if<std::string>(&shown)) {
        show_message(q(*message));
        return;
    }
    pages_->setCurrentWidget(table_page_);
    table_page_->show_info(std::get<TableInfoView>(shown));
}

void DetailsPanel::render_footer(const PanelChrome& chrome) {
    footer_->setVisible(chrome.footer);
    // A hidden footer keeps its buttons as they were; they are set again before it is next seen.
    if (!chrome.footer) return;
    restore_->setVisible(chrome.restore);
    restore_->setEnabled(chrome.row_actions_enabled);
    delete_->setVisible(chrome.remove);
    delete_->setEnabled(chrome.row_actions_enabled);
    delete_->setCursor(chrome.row_actions_enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Hiding or showing this button makes the footer lay itself out again, and `fit_copies` then
    // measures with or without its label.
    copy_insert_->setVisible(chrome.copy_insert);
}

// Hands the panel out as its base type, so that the caller does not depend on this class. The
// parent in the context becomes its owner.
workspace::DetailsPane* make_details_panel(const workspace::ChildContext& context) {
    return new DetailsPanel(context);
}

}  // namespace velmo::ui::content::details
