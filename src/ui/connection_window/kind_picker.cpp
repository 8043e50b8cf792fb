/*
 * Draws a searchable grid of database kinds and reports the user's choice by signal. Typing, arrow
 * keys and Enter go to the model, which holds the filter and the selection; after each change
 * render rebuilds the sections from the model's visible groups. The cards are made once and moved
 * between sections, while the sections themselves are thrown away at every render. A click on a
 * card emits its kind directly, whereas Enter emits whatever event the model returns.
 */
#include "ui/connection_window/kind_picker.h"

#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/actions/action.h"
#include "ui/brand/engine_icon.h"
#include "ui/connection_window/kind_catalogue.h"
#include "ui/kit/button.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::connection_window {
namespace {

using storage::DbKind;

// The constructor registers a handler for each of these five names; the search field's key filter
// dispatches the last three.
constexpr std::string_view kSelectPrev = "connection_window::SelectPrevKind";
constexpr std::string_view kSelectNext = "connection_window::SelectNextKind";
constexpr std::string_view kSelectAbove = "connection_window::SelectKindAbove";
constexpr std::string_view kSelectBelow = "connection_window::SelectKindBelow";
constexpr std::string_view kConfirm = "connection_window::ConfirmKind";

// Starts from the label's present font and palette, so other attributes survive. Size and colour
// are stored as plain values, which is why the callers run it again when the theme changes.
void set_text_look(QLabel* label, double font_rem, int weight, std::string_view color_key) {
    QFont font = label->font();
    font.setPixelSize(kit::rem_px(font_rem));
    font.setWeight(static_cast<QFont::Weight>(weight));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kit::Theme::global().color(color_key));
    label->setPalette(palette);
}

// The search field keeps the focus while the user types; the picker's keys travel as its actions.
class SearchKeys : public QObject {
  public:
    SearchKeys(QWidget* picker, QObject* parent) : QObject(parent), picker_(picker) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        // Combinations such as Shift+Up stay with the text field. The keypad flag is let through
        // because the keypad's Enter key carries it.
        if (key->modifiers() & ~(Qt::KeypadModifier)) return false;
        std::string_view action;
        switch (key->key()) {
            case Qt::Key_Up:
                action = kSelectAbove;
                break;
            case Qt::Key_Down:
                action = kSelectBelow;
                break;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                action = kConfirm;
                break;
            default:
                return false;
        }
        // The result decides whether the field still sees the key: true swallows it, false lets
        // the field handle it.
        return actions::dispatch(action, picker_);
    }

  private:
    QWidget* picker_;
};

}  // namespace

KindCard::KindCard(DbKind kind, std::function<void()> on_click, QWidget* parent)
    : QWidget(parent), kind_(kind), on_click_(std::move(on_click)) {
    const KindEntry& entry = kind_entry(kind);
    setObjectName(
        QStringLiteral("db-kind-") +
        QString::fromUtf8(entry.label.data(), static_cast<qsizetype>(entry.label.size())));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(76);
    // The width hint is ignored so that a long label cannot widen its column; the grid's equal
    // stretches set the card's width.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kit::rem_px(0.5), 0, kit::rem_px(0.5), 0);
    column->setSpacing(kit::rem_px(0.375));
    column->addStretch(1);
    column->addWidget(brand::engine_icon(kind, 2.75), 0, Qt::AlignHCenter);
    auto* label = new QLabel(
        QString::fromUtf8(entry.label.data(), static_cast<qsizetype>(entry.label.size())));
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label, 0, Qt::AlignHCenter);
    column->addStretch(1);
    auto restyle = [this, label] {
        set_text_look(label, 0.875, 500, "foreground");
        update();
    };
    connect(&kit::Theme::global(), &kit::Theme::changed, this, restyle);
    restyle();
}

void KindCard::set_selected(bool selected) {
    // Render calls this for every card it shows, so an unchanged state must not cost a repaint.
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

void KindCard::paintEvent(QPaintEvent*) {
    const auto& theme = kit::Theme::global();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor border = theme.color("border");
    QColor fill = theme.color(hovered_ ? "secondary.hover.background" : "secondary.background");
    // Selection overrides hover: a selected card looks the same with or without the pointer over
    // it.
    if (selected_) {
        border = theme.color("primary.background");
        fill = kit::with_opacity(border, 0.12);
    }
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    // The half-pixel inset keeps the 1 px border crisp and inside the widget. On a card 76 high
    // the outline runs from 0.5 to 75.5, so the stroke covers exactly the first and the last pixel
    // row.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme.radius(),
                            theme.radius());
}

void KindCard::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void KindCard::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

void KindCard::mouseReleaseEvent(QMouseEvent* event) {
    // A click chooses the kind at once; it does not merely highlight.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        on_click_) {
        // The callback can make the window drop the picker and this card with it. Calling a copy
        // keeps the function alive through the call, and nothing of the card is used afterwards.
        auto click = on_click_;
        click();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

KindPicker::KindPicker(AddressParser parse_address, QWidget* parent)
    : QWidget(parent),
      model_(std::move(parse_address)),
      search_(new QLineEdit()),
      list_body_(new QWidget()),
      list_layout_(new QVBoxLayout(list_body_)),
      list_(new QScrollArea()),
      empty_(new QLabel()),
      footer_(new QLabel()) {
    shortcuts::set_key_context(this, "KindPicker");
    // Keeps the focus for its keys after a click between the cards, but is no Tab stop: the
    // search leads, and its arrows and Enter choose.
    setFocusPolicy(Qt::ClickFocus);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* search_row = new QWidget();
    search_row->setFixedHeight(48);
    auto* search_layout = new QHBoxLayout(search_row);
    search_layout->setContentsMargins(kit::rem_px(1.5), 0, kit::rem_px(1.5), 0);
    search_->setFixedHeight(32);
    search_->setClearButtonEnabled(false);
    search_->setObjectName(QStringLiteral("kind-search"));
    search_layout->addWidget(search_, 1);
    root->addWidget(search_row);

    list_->setObjectName(QStringLiteral("kind-list"));
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setWidgetResizable(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_layout_->setContentsMargins(kit::rem_px(1.5), 8, kit::rem_px(1.5), 20);
    list_layout_->setSpacing(16);
    list_->setWidget(list_body_);
    empty_->setAlignment(Qt::AlignCenter);
    // Gives the label an owner from the start, since render only puts it in the layout when no
    // group matches.
    empty_->setParent(list_body_);
    root->addWidget(list_, 1);

    auto* footer_row = new QWidget();
    footer_row->setObjectName(QStringLiteral("kind-footer"));
    footer_row->setFixedHeight(57);
    auto* footer_layout = new QHBoxLayout(footer_row);
    footer_layout->setContentsMargins(kit::rem_px(1.5), 0, kit::rem_px(1.5), 0);
    footer_layout->setSpacing(kit::rem_px(0.5));
    footer_->setMinimumWidth(0);
    // With its width hint ignored, a long footer line is cut off rather than pushing the buttons
    // or widening the picker.
    footer_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    footer_layout->addWidget(footer_, 1);
    auto* import = new kit::Button(kit::ButtonStyle::Secondary, QString());
    import->setObjectName(QStringLiteral("kind-import"));
    import->set_icon_path(QStringLiteral("icons/file-import.svg"));
    auto* cancel = new kit::Button(kit::ButtonStyle::Secondary, QString());
    cancel->setObjectName(QStringLiteral("kind-cancel"));
    import_ = import;
    cancel_ = cancel;
    footer_layout->addWidget(import);
    footer_layout->addWidget(cancel);
    root->addWidget(footer_row);

    connect(import, &QPushButton::clicked, this, [this] {
        emit picker_event(KindPickerEvent{KindPickerEvent::Type::Import, {}, {}});
    });
    connect(cancel, &QPushButton::clicked, this, [this] { emit cancel_requested(); });
    connect(search_, &QLineEdit::textChanged, this, &KindPicker::on_search_changed);
    // The search field owns the filter, so both go together; the picker is passed as the widget on
    // which the actions are dispatched.
    search_->installEventFilter(new SearchKeys(this, search_));

    actions::on_action(this, std::string(kSelectPrev),
                       [this](const actions::Action&) { move_selection(-1); });
    actions::on_action(this, std::string(kSelectNext),
                       [this](const actions::Action&) { move_selection(1); });
    actions::on_action(this, std::string(kSelectAbove),
                       [this](const actions::Action&) { move_selection_by_row(-1); });
    actions::on_action(this, std::string(kSelectBelow),
                       [this](const actions::Action&) { move_selection_by_row(1); });
    actions::on_action(this, std::string(kConfirm), [this](const actions::Action&) { confirm(); });

    for (const auto& group : KIND_GROUPS)
        for (const auto& entry : group.kinds) {
            const DbKind kind = entry.kind;
            auto* card = new KindCard(
                kind,
                [this, kind] {
                    emit picker_event(KindPickerEvent{KindPickerEvent::Type::Chosen, kind, {}});
                },
                list_body_);
            // Cards stay hidden until render places them, and card() relies on this to tell
            // offered kinds from filtered ones.
            card->hide();
            cards_[kind] = card;
        }

    auto restyle = [this, footer_row] {
        const auto& theme = kit::Theme::global();
        set_text_look(footer_, 0.75, 400, "muted.foreground");
        set_text_look(empty_, 0.875, 400, "muted.foreground");
        footer_row->setStyleSheet(QStringLiteral("QWidget#kind-footer{border-top:1px solid %1;}")
                                      .arg(theme.color("border").name(QColor::HexArgb)));
        // The icon is coloured when it is made, so a theme change needs a new one. Without
        // removing the old one first, each change would add another icon; on the first run there
        // is none yet.
        search_->removeAction(search_->actions().isEmpty() ? nullptr : search_->actions().first());
        search_->addAction(kit::icon("icons/search.svg", theme.color("muted.foreground"), 16),
                           QLineEdit::LeadingPosition);
        // Section titles take their colour when they are built, so a theme change has to rebuild
        // the sections as well.
        render();
    };
    connect(&kit::Theme::global(), &kit::Theme::changed, this, restyle);
    // Sets the texts before the first styling. Both calls end in render, so the cards must already
    // exist here.
    retranslate();
    restyle();
}

KindCard* KindPicker::card(DbKind kind) const {
    const auto it = cards_.find(kind);
    // Visibility is asked relative to the list body, so a placed card counts even while the window
    // itself is not shown yet. A kind filtered out by the search gives null.
    return it != cards_.end() && it->second->isVisibleTo(list_body_) ? it->second : nullptr;
}

void KindPicker::move_selection(int delta) {
    model_.move_selection(delta);
    render();
}

void KindPicker::move_selection_by_row(int delta) {
    model_.move_selection_by_row(delta);
    render();
}

void KindPicker::confirm() {
    // When the model returns no event, Enter does nothing.
    if (auto event = model_.confirm()) emit picker_event(*event);
}

void KindPicker::on_search_changed(const QString& text) {
    model_.on_search_changed(kit::to_utf8(text));
    render();
}

void KindPicker::retranslate() {
    search_->setPlaceholderText(kit::tr("connection.connection_window.search_databases"));
    // The cast holds because the constructor stores kit::Button objects here, and those are
    // QPushButtons.
    static_cast<QPushButton*>(import_)->setText(
        kit::tr("connection.connection_window.import_connection"));
    static_cast<QPushButton*>(cancel_)->setText(kit::tr("common.cancel"));
    empty_->setText(kit::tr("connection.connection_window.no_matching_db_type"));
    // The group titles are translated while the sections are built, so a new language needs a
    // rebuild.
    render();
}

// Rebuilds the list from the model in a fixed order: retire the old sections, rescue the cards,
// empty the layout, then build anew. It may run any number of times, as it leaves nothing of the
// previous pass in the layout.
void KindPicker::render() {
    for (QWidget* section : sections_) {
        section->hide();
        section->deleteLater();
    }
    sections_.clear();
    // Adding a card to a section's grid made the section its parent. The cards must move back to
    // the list body before the deferred deletion of the sections runs, or they would be destroyed
    // with them and cards_ would hold dangling pointers.
    for (auto& [kind, card] : cards_) {
        card->hide();
        card->setParent(list_body_);
    }
    // Deleting the items taken from the layout frees only the items, not the widgets they refer
    // to. It also removes the stretch added by the previous pass, which would otherwise pile up.
    list_layout_->removeWidget(empty_);
    while (list_layout_->count() > 0) delete list_layout_->takeAt(0);

    const auto groups = model_.visible_groups();
    const auto selected = model_.selected();
    if (groups.empty()) {
        list_layout_->addWidget(empty_, 1, Qt::AlignCenter);
        empty_->show();
    } else {
        empty_->hide();
        for (const auto& group : groups) {
            auto* section = new QWidget(list_body_);
            auto* column = new QVBoxLayout(section);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(kit::rem_px(0.5));
            auto* title = new QLabel(kit::tr(group.title_key));
            title->setFixedHeight(16);
            set_text_look(title, 0.75, 500, "muted.foreground");
            column->addWidget(title);
            auto* grid = new QGridLayout();
            grid->setSpacing(8);
            // Four equal columns in every group, also where a group holds fewer cards.
            for (int c = 0; c < static_cast<int>(kKindsPerRow); ++c) {
                grid->setColumnStretch(c, 1);
                // Fillers go only into columns that no card reaches. A group with one card gets
                // them in columns 1, 2 and 3 of the first row; a group with six gets none.
                if (static_cast<std::size_t>(c) < group.kinds.size()) continue;
                auto* filler = new QWidget(section);
                filler->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
                grid->addWidget(filler, 0, c);
            }
            for (std::size_t i = 0; i < group.kinds.size(); ++i) {
                KindCard* card = cards_.at(group.kinds[i]);
                card->set_selected(selected == group.kinds[i]);
                // Cards fill the grid row by row: with four columns, index 5 lands in row 1,
                // column 1.
                grid->addWidget(card, static_cast<int>(i / kKindsPerRow),
                                static_cast<int>(i % kKindsPerRow));
                card->show();
            }
            column->addLayout(grid);
            list_layout_->addWidget(section);
            section->show();
            sections_.push_back(section);
        }
        // Takes up the spare height, so a short list stays at the top instead of spreading its
        // sections apart.
        list_layout_->addStretch(1);
    }
    footer_->setText(QString::fromStdString(model_.footer_line()));
}

}  // namespace velmo::ui::connection_window
