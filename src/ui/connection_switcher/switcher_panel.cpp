/*
 * Builds the switcher's panel: a search field, a scrolling list of rows, an optional error line
 * and a footer with key hints and an optional create entry. `list_` owns the matches and the
 * selection; typing updates it and rebuilds the row widgets through `render_rows()`, while moving
 * the selection or changing the theme just recolours them through `restyle_rows()`. Keys and
 * clicks come in through `eventFilter()` and end in `confirm()`, `cancel()` or `create()`. Those
 * emit `dismissed()`, during which the owner may drop the panel, so the owner's callbacks are
 * copied beforehand and run after it.
 */
#include "ui/connection_switcher/switcher_panel.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "ui/actions/action.h"
#include "ui/kit/icons.h"
#include "ui/kit/key_hint.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/text_color_sheet.h"
#include "ui/kit/theme.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::connection_switcher {
namespace {

constexpr int kListMaxHeightPx = 320;

using kit::q;

QString hint_text(std::string_view keystroke) {
    return QString::fromStdString(shortcuts::display_keystroke(keystroke));
}

// Named by section and value rather than by row number, so an entry keeps its name when a search
// moves it: "db3" in section 0 is "switch-item-0-db3" wherever it stands. `restyle_rows()` uses
// the name as its style selector.
QString row_id(RowPosition position, const SwitchItem& item) {
    return QStringLiteral("switch-item-%1-%2").arg(position.section).arg(q(item.value));
}

}  // namespace

// A null width cell is replaced by a private one holding 0, so `panel_width()` can dereference it
// and falls back to the 15 rem minimum. `window_given_` remembers whether there was a window at
// all, which later tells a destroyed window from one that was not passed.
SwitcherPanel::SwitcherPanel(SwitcherModel model, CardWidth card_width, QWidget* window,
                             QWidget* parent)
    : QFrame(parent),
      list_(std::move(model.sections)),
      on_select_(std::move(model.on_select)),
      error_text_(std::move(model.error)),
      create_entry_(std::move(model.create)),
      card_width_(card_width ? std::move(card_width) : make_card_width()),
      window_(window),
      window_given_(window != nullptr) {
    setObjectName("switcher-panel");
    shortcuts::set_key_context(this, "SwitcherPanel");
    // The keyboard route to `create()`. It is registered whether or not there is a create entry,
    // so `create()` itself has to check for one and for its disabled flag.
    actions::on_action(this, "switcher::SwitcherCreate",
                       [this](const actions::Action&) { create(); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    search_ = new QLineEdit(this);
    search_->setObjectName("switcher-search");
    search_->setPlaceholderText(kit::tr("connection.connection_switcher.search_databases"));
    // The focus stays in the search field while the list is used, so the filter picks out the
    // arrows, Enter and Escape before the field handles them.
    search_->installEventFilter(this);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        list_.search(text.toStdString());
        render_rows();
    });
    // Room for the input's focus ring inside the popover's edge.
    auto* search_box = new QVBoxLayout();
    search_box->setContentsMargins(kit::rem_px(0.25), kit::rem_px(0.25), kit::rem_px(0.25), 0);
    search_box->addWidget(search_);
    column->addLayout(search_box);

    scroll_ = new QScrollArea(this);
    // Lets the scroll area stretch `rows_host_` to its viewport, so rows span the full width; with
    // the horizontal bar off, there is no sideways scrolling to reach wider content.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setMaximumHeight(kListMaxHeightPx);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rows_host_ = new QWidget(scroll_);
    rows_ = new QVBoxLayout(rows_host_);
    rows_->setContentsMargins(kit::rem_px(0.25), kit::rem_px(0.25), kit::rem_px(0.25),
                              kit::rem_px(0.25));
    rows_->setSpacing(0);
    scroll_->setWidget(rows_host_);
    // The rows lie on the panel's own background.
    scroll_->viewport()->setAutoFillBackground(false);
    rows_host_->setAutoFillBackground(false);
    column->addWidget(scroll_);

    error_ = new QLabel(this);
    error_->setObjectName("switcher-error");
    error_->setWordWrap(true);
    error_->setContentsMargins(kit::rem_px(0.5), kit::rem_px(0.25), kit::rem_px(0.5),
                               kit::rem_px(0.25));
    error_->setVisible(error_text_.has_value());
    error_->setText(q(error_text_.value_or(std::string())));
    column->addWidget(error_);

    auto* footer = new QFrame(this);
    footer_ = footer;
    footer->setObjectName("switcher-footer");
    auto* footer_row = new QHBoxLayout(footer);
    footer_row->setContentsMargins(kit::rem_px(0.5), kit::rem_px(0.375), kit::rem_px(0.5),
                                   kit::rem_px(0.375));
    hint_ = new QWidget(footer);
    hint_->setObjectName("switcher-switch-hint");
    auto* hint_row = new QHBoxLayout(hint_);
    hint_row->setContentsMargins(0, 0, 0, 0);
    hint_row->setSpacing(kit::rem_px(0.25));
    hint_row->addWidget(kit::kbd_hint(hint_text("enter"), hint_));
    hint_row->addWidget(
        new QLabel(kit::tr("connection.connection_switcher.switch_connection"), hint_));
    footer_row->addWidget(hint_);
    footer_row->addStretch(1);
    // Without an entry this block is skipped and `create_` stays null, which is why
    // `eventFilter()` tests the pointer before comparing with it.
    if (create_entry_) {
        create_ = new QWidget(footer);
        create_->setObjectName("switcher-create");
        auto* create_row = new QHBoxLayout(create_);
        create_row->setContentsMargins(0, 0, 0, 0);
        create_row->setSpacing(kit::rem_px(0.25));
        create_row->addWidget(new QLabel(q(create_entry_->label), create_));
        create_row->addWidget(kit::kbd_hint(hint_text("secondary-n"), create_));
        // A disabled entry is dimmed and gets no event filter, so clicks on it do not lead to
        // `create()`.
        if (create_entry_->disabled) {
            auto* dim = new QGraphicsOpacityEffect(create_);
            dim->setOpacity(0.5);
            create_->setGraphicsEffect(dim);
        } else {
            create_->setCursor(Qt::PointingHandCursor);
            // Makes Qt send the hover enter and leave events that `eventFilter()` uses to recolour
            // the label.
            create_->setAttribute(Qt::WA_Hover, true);
            create_->installEventFilter(this);
        }
        footer_row->addWidget(create_);
    }
    column->addWidget(footer);

    // Colours are written into the style sheets as text, so a theme change has to run `render()`
    // again to replace them.
    connect(&kit::Theme::global(), &kit::Theme::changed, this, &SwitcherPanel::render);
    render_rows();
    render();
}

// Focus belongs in the search field, as the key handling in `eventFilter()` is tied to it.
QWidget* SwitcherPanel::focus_handle() const {
    return search_;
}

// Reads the shared cell at call time, so a width the card stores later is picked up at the next
// `apply_width()`.
int SwitcherPanel::panel_width() const {
    return switcher_width_px(kit::rem(1), *card_width_);
}

void SwitcherPanel::apply_width() {
    // Never so narrow that the footer's hints are cut off (long labels, larger fonts).
    setFixedWidth(std::max(panel_width(), footer_->minimumSizeHint().width()));
}

// Reapplies what depends on the theme without rebuilding rows: width, panel and footer colours,
// error text, then the rows' own styles. The three-argument `arg` fills %1 to %3 and leaves %4 for
// the pixel size.
void SwitcherPanel::render() {
    apply_width();
    const QString muted = kit::theme_css("muted.foreground");
    setStyleSheet(QStringLiteral("#switcher-panel { background: %1; }"
                                 "#switcher-footer { border: none; border-top: 1px solid %2; }"
                                 "#switcher-footer QLabel { color: %3; font-size: %4px; }")
                      .arg(kit::theme_css("popover.background"), kit::theme_css("border"), muted)
                      .arg(kit::rem_px(0.75)));
    // Style sheets take whole pixels only: a fractional size is dropped silently.
    error_->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;")
                              .arg(kit::theme_css("danger.background"))
                              .arg(kit::rem_px(0.75)));
    restyle_rows();
}

void SwitcherPanel::showEvent(QShowEvent* event) {
    // The card may have been laid out anew since the panel was built.
    apply_width();
    QFrame::showEvent(event);
}

// Builds one entry's widget, owned by `rows_host_`. The background and the selection highlight are
// left to `restyle_rows()`, so the caller must run that after adding rows; the current entry's
// icon colour, weight and check mark are fixed here because they do not change with the selection.
QWidget* SwitcherPanel::make_row(RowPosition position, const SwitchItem& item) {
    auto* row = new QWidget(rows_host_);
    row->setObjectName(row_id(position, item));
    // A plain QWidget needs this attribute to paint the background its style sheet sets.
    row->setAttribute(Qt::WA_StyledBackground, true);
    row->setAttribute(Qt::WA_Hover, true);
    row->setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(kit::rem_px(0.5), kit::rem_px(0.375), kit::rem_px(0.5),
                               kit::rem_px(0.375));
    layout->setSpacing(kit::rem_px(0.5));
    const int icon_px = kit::rem_px(kit::icon_size_rem(kit::IconSize::Small));
    layout->addWidget(new kit::IconLabel("icons/database.svg",
                                         item.current ? "primary.background" : "muted.foreground",
                                         icon_px, row));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    QFont mono(kit::Theme::global().mono_font_family());
    mono.setPixelSize(kit::rem_px(0.875));
    mono.setWeight(item.current ? QFont::Medium : QFont::Normal);
    auto* label = new QLabel(q(item.label), row);
    label->setObjectName("switch-item-label");
    label->setFont(mono);
    texts->addWidget(label);
    if (item.detail) {
        auto* detail = new QLabel(q(*item.detail), row);
        detail->setObjectName("switch-item-detail");
        QFont small = mono;
        small.setPixelSize(kit::rem_px(0.75));
        small.setWeight(QFont::Normal);
        kit::set_sheet_and_font(
            detail, QStringLiteral("color: %1;").arg(kit::theme_css("muted.foreground")), small);
        texts->addWidget(detail);
    }
    layout->addLayout(texts, 1);
    if (item.current)
        layout->addWidget(
            new kit::IconLabel("icons/check.svg", "primary.background", icon_px, row));
    // Presses and releases on the row go to the panel's `eventFilter()`, which finds the row again
    // through `row_widgets_`.
    row->installEventFilter(this);
    return row;
}

// Rebuilds the list from `list_` after a search. It must run whenever the matches change, since
// `row_widgets_` stores positions that count matching rows and would otherwise point at other
// items.
void SwitcherPanel::render_rows() {
    // `takeAt` hands over the layout item, which is deleted here, but not its widget. The widget
    // goes through `deleteLater`, so it lives until control is back in the event loop; the
    // trailing stretch has no widget.
    while (QLayoutItem* entry = rows_->takeAt(0)) {
        if (QWidget* widget = entry->widget()) widget->deleteLater();
        delete entry;
    }
    // Dropped at once, so that neither restyling nor `eventFilter()` meets a widget already
    // waiting for deletion.
    row_widgets_.clear();
    headers_.clear();
    empty_ = nullptr;

    if (list_.empty()) {
        empty_ = new QLabel(kit::tr("connection.connection_switcher.no_matching_db"), rows_host_);
        empty_->setObjectName("switcher-empty");
        empty_->setContentsMargins(kit::rem_px(0.5), kit::rem_px(0.75), kit::rem_px(0.5),
                                   kit::rem_px(0.75));
        rows_->addWidget(empty_);
    }
    // Section numbers run over the full model, including sections whose rows are filtered out, so
    // a row's position stays valid for `list_`. A section without matches yields no title and no
    // rows.
    for (std::size_t s = 0; s < list_.sections().size(); ++s) {
        if (const auto title = list_.section_title(s)) {
            auto* header = new QLabel(q(*title), rows_host_);
            header->setObjectName(QStringLiteral("switch-section-%1").arg(s));
            header->setContentsMargins(kit::rem_px(0.5), kit::rem_px(0.5), kit::rem_px(0.5),
                                       kit::rem_px(0.25));
            headers_.push_back(header);
            rows_->addWidget(header);
        }
        for (std::size_t r = 0; r < list_.row_count(s); ++r) {
            const RowPosition position{s, r};
            const SwitchItem* item = list_.item_at(position);
            if (!item) continue;
            QWidget* row = make_row(position, *item);
            row_widgets_.emplace_back(position, row);
            rows_->addWidget(row);
        }
    }
    // Takes up the spare height, keeping a short list at the top.
    rows_->addStretch(1);
    restyle_rows();
}

// Brings the existing widgets in line with the selection and the theme, and scrolls to the
// selected row. Rows are kept, so this is cheap enough for each arrow key and does not disturb a
// click in progress.
void SwitcherPanel::restyle_rows() {
    const double radius = kit::Theme::global().radius();
    for (const auto& [position, row] : row_widgets_) {
        const bool selected = list_.selected() == position;
        // The selected row gets the same colour for hover as for rest, so the pointer does not
        // hide which row is selected.
        row->setStyleSheet(QStringLiteral("#%1 { border-radius: %2px; background: %3; }"
                                          "#%1:hover { background: %4; }")
                               .arg(row->objectName())
                               .arg(radius)
                               .arg(selected ? kit::theme_css("list.active.background")
                                             : QStringLiteral("transparent"),
                                    selected ? kit::theme_css("list.active.background")
                                             : kit::theme_css("list.hover.background")));
        if (selected) scroll_->ensureWidgetVisible(row, 0, 0);
    }
    for (QLabel* header : headers_) {
        QFont font = header->font();
        font.setPixelSize(kit::rem_px(0.75));
        font.setWeight(QFont::Medium);
        kit::set_sheet_and_font(
            header, QStringLiteral("color: %1;").arg(kit::theme_css("muted.foreground")), font);
    }
    if (empty_)
        empty_->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;")
                                  .arg(kit::theme_css("muted.foreground"))
                                  .arg(kit::rem_px(0.875)));
}

QWidget* SwitcherPanel::row_widget(RowPosition position) const {
    for (const auto& [at, row] : row_widgets_)
        if (at == position) return row;
    return nullptr;
}

std::vector<QLabel*> SwitcherPanel::section_headers() const {
    return headers_;
}

// Moves the selection without touching the matches, so recolouring is enough.
void SwitcherPanel::select_row(std::optional<RowPosition> position) {
    list_.set_selected(position);
    restyle_rows();
}

// Takes the choice now but acts on it in the next pass of the event loop, once the key press or
// mouse release that led here has been handled. Dismissal may delete the panel, and this keeps
// that from happening inside `eventFilter()`.
void SwitcherPanel::confirm() {
    const auto choice = list_.confirm();
    if (!choice) return;
    QPointer<SwitcherPanel> self(this);
    // With the panel as context, the timer is dropped if the panel is destroyed first. The choice,
    // callback and window are captured by value, because the code after `dismissed()` can no
    // longer count on the members.
    QTimer::singleShot(0, this,
                       [self, choice = *choice, on_select = on_select_, window = window_,
                        window_given = window_given_] {
                           // A window that was given and has since been destroyed cancels the
                           // whole step; a panel built without one goes on and passes null.
                           if (!self || (window_given && !window)) return;
                           emit self->dismissed();
                           // Choosing the entry the connection is on only closes the panel.
                           if (!choice.current && on_select)
                               on_select(choice.section, choice.value, window.data());
                       });
}

// Deferred like `confirm()`, so the Escape press is finished before the owner reacts to the
// signal.
void SwitcherPanel::cancel() {
    QTimer::singleShot(0, this, [this] { emit dismissed(); });
}

// Unlike `confirm()`, this dismisses immediately and defers just the owner's callback, which then
// starts after the popover has been told to close. Both the shortcut and a click on the footer
// entry lead here.
void SwitcherPanel::create() {
    if (!create_entry_ || create_entry_->disabled) return;
    // Copies first: the owner may drop the panel while it handles the dismissal.
    const CreateCallback on_create = create_entry_->on_create;
    const QPointer<QWidget> window = window_;
    // Worked out before the signal, while the members can still be read. The panel is dismissed
    // even when the window is gone; the callback is then left out.
    const bool window_gone = window_given_ && !window_;
    emit dismissed();
    if (window_gone) return;
    // The window as context drops the callback if the window dies before the timer fires. Without
    // a window the application object stands in, since the panel itself may be deleted by then.
    QObject* context = window ? static_cast<QObject*>(window.data()) : qApp;
    QTimer::singleShot(0, context, [on_create, window] {
        if (on_create) on_create(window.data());
    });
}

// Handles three sources: keys from the search field, mouse events from rows and the create entry,
// and hover on the create entry. Returning true stops the event there; other input, such as typed
// characters, goes on to its widget.
bool SwitcherPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
            case Qt::Key_Up:
                list_.move_selection(-1);
                restyle_rows();
                return true;
            case Qt::Key_Down:
                list_.move_selection(1);
                restyle_rows();
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                // Keypad Enter carries the keypad modifier, so that one is masked out; with Ctrl,
                // Shift or another modifier the key is left to the search field.
                if (key->modifiers() & ~Qt::KeypadModifier) break;
                confirm();
                return true;
            case Qt::Key_Escape:
                cancel();
                return true;
            default:
                break;
        }
    }
    // The create entry has the filter installed just when it is enabled, so a match here means it
    // may be used.
    const bool clickable = (create_ && watched == create_) ||
                           std::any_of(row_widgets_.begin(), row_widgets_.end(),
                                       [&](const auto& entry) { return entry.second == watched; });
    // Taking the press makes the release come here too.
    if (clickable && event->type() == QEvent::MouseButtonPress) return true;
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (create_ && watched == create_) {
            create();
            return true;
        }
        for (const auto& [position, row] : row_widgets_)
            if (row == watched) {
                // The selection comes first because `confirm()` reads the choice from it. Neither
                // call changes `row_widgets_`, so returning from inside the loop is fine.
                select_row(position);
                confirm();
                return true;
            }
    }
    if (create_ && watched == create_ &&
        (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)) {
        const bool over = event->type() == QEvent::HoverEnter;
        // Clearing the sheet on leave gives the label back the muted colour set for the footer in
        // `render()`.
        create_->setStyleSheet(
            over ? QStringLiteral("QLabel { color: %1; }").arg(kit::theme_css("foreground"))
                 : QString());
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace velmo::ui::connection_switcher
