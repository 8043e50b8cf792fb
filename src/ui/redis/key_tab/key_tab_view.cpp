// The widgets of a key tab and how they follow its state.

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "db/redis/display_key.h"
#include "lib/decimal_text.h"
#include "ui/content/editing/pending_bar.h"
#include "ui/content/grid/value_view.h"
#include "ui/kit/button.h"
#include "ui/kit/copy.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/large_text_view.h"
#include "ui/kit/lazy_text_editor.h"
#include "ui/kit/mono_font.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/redis/key_browser.h"
#include "ui/redis/key_tab/key_tab.h"
#include "ui/shortcuts/keymap/keystroke.h"

namespace velmo::ui::redis::key_tab {

using db::redis::KeyType;

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// `label` is a text key (none: an icon-only button); the text follows the interface language.
kit::Button* button(QWidget* parent, const char* id, const char* label,
                    const char* icon = nullptr) {
    auto* b = new kit::Button(QString(), parent);
    if (label) kit::set_text_following_language(b, label);
    b->setObjectName(id);
    b->set_size(kit::ButtonSize::Small);
    b->set_compact(true);
    if (icon) b->set_icon_path(icon);
    return b;
}

QLabel* chip_label(QWidget* parent, const char* id) {
    auto* label = new QLabel(parent);
    label->setObjectName(id);
    label->setTextFormat(Qt::RichText);
    return label;
}

QString chip_html(const QString& label, const QString& value) {
    const auto& theme = kit::Theme::global();
    return QStringLiteral("<span style='color:%1'>%2</span>&nbsp;%3")
        .arg(theme.color("muted.foreground").name(), label.toHtmlEscaped(), value.toHtmlEscaped());
}

void style_chip(QLabel* label) {
    const auto& theme = kit::Theme::global();
    label->setStyleSheet(QStringLiteral("QLabel { border-radius: 9px; padding: 1px 8px; font-size: "
                                        "12px; background: %1; color: %2; }")
                             .arg(theme.color("secondary.background").name(QColor::HexArgb),
                                  theme.color("foreground").name()));
}

// One button per text key; a label that is no key (such as "JSON") is shown as it is.
std::vector<QPushButton*> segment_row(QWidget* parent, QHBoxLayout* row, const QString& id,
                                      const std::vector<const char*>& labels) {
    std::vector<QPushButton*> out;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        auto* b = button(parent, "", labels[i]);
        b->setObjectName(id + "-" + QString::number(i));
        b->setCheckable(true);
        row->addWidget(b);
        out.push_back(b);
    }
    return out;
}

// The chosen option of a segment row is drawn as the primary button.
// A hex dump lines its columns up only in a fixed-width face; the other views keep the interface's.
void use_face_for(kit::LazyTextEditor* editor, ValueViewMode mode) {
    const QFont face = mode == ValueViewMode::Hex ? kit::mono_font() : QFont();
    // Set on the view too: the application's style sheet matches it and would not pass the
    // container's font down.
    editor->setFont(face);
    editor->view()->setFont(face);
}

void choose(QPushButton* option, bool chosen) {
    option->setChecked(chosen);
    static_cast<kit::Button*>(option)->set_button_style(chosen ? kit::ButtonStyle::Primary
                                                               : kit::ButtonStyle::Secondary);
}

std::optional<std::string> unit_of(const KeyType& type) {
    switch (type.kind) {
        case KeyType::Kind::String:
            return lib::i18n::translate("redis.key_tab.unit_bytes");
        case KeyType::Kind::List:
        case KeyType::Kind::ZSet:
            return lib::i18n::translate("redis.key_tab.unit_elements");
        case KeyType::Kind::Set:
            return lib::i18n::translate("redis.key_tab.unit_members");
        case KeyType::Kind::Hash:
            return lib::i18n::translate("redis.key_tab.unit_fields");
        case KeyType::Kind::Stream:
            return lib::i18n::translate("redis.key_tab.unit_entries");
        case KeyType::Kind::Other:
            break;
    }
    return std::nullopt;
}

}  // namespace

void KeyTab::build() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Header: title line, chips, notices.
    header_ = new QWidget(this);
    header_->setObjectName("redis-key-header");
    auto* header = new QVBoxLayout(header_);
    header->setContentsMargins(12, 8, 12, 8);
    auto* title_line = new QHBoxLayout;
    badge_ = new QLabel(header_);
    badge_->setObjectName("redis-type-badge");
    title_ = new QLabel(header_);
    title_->setObjectName("redis-key-title");
    title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont title_font = title_->font();
    title_font.setPixelSize(17);
    title_font.setWeight(QFont::DemiBold);
    title_->setFont(title_font);
    // A long key name is cut at the tab's edge rather than widening the window past the screen.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    name_input_ = new QLineEdit(header_);
    name_input_->setObjectName("redis-key-name-input");
    kit::set_placeholder_following_language(name_input_, "redis.key_tab.redis_key_name_label");
    name_input_->installEventFilter(this);
    connect(name_input_, &QLineEdit::returnPressed, this, [this] { rename_entered(); });
    edit_button_ = button(header_, "redis-key-edit", nullptr, "icons/pencil.svg");
    kit::set_tooltip_following_language(edit_button_, "redis.key_tab.rename");
    connect(edit_button_, &QPushButton::clicked, this, [this] { start_rename(); });
    copy_button_ =
        button(header_, "redis-key-copy", "redis.key_browser.copy_key_name", "icons/copy.svg");
    connect(copy_button_, &QPushButton::clicked, this, [this] { copy_key_name(); });
    delete_button_ =
        button(header_, "redis-key-delete", "redis.key_tab.delete_key", "icons/trash-2.svg");
    static_cast<kit::Button*>(delete_button_)->set_button_style(kit::ButtonStyle::Danger);
    connect(delete_button_, &QPushButton::clicked, this, [this] { delete_key(); });
    refresh_button_ = button(header_, "redis-key-refresh", nullptr, "icons/refresh-cw.svg");
    connect(refresh_button_, &QPushButton::clicked, this, [this] { refresh(); });
    title_line->addWidget(badge_);
    title_line->addWidget(title_, 1);
    title_line->addWidget(name_input_, 1);
    title_line->addWidget(edit_button_);
    title_line->addWidget(copy_button_);
    title_line->addWidget(delete_button_);
    title_line->addWidget(refresh_button_);
    header->addLayout(title_line);

    chips_ = new QWidget(header_);
    auto* chip_line = new QHBoxLayout(chips_);
    chip_line->setContentsMargins(0, 0, 0, 0);
    ttl_button_ = button(chips_, "redis-key-ttl", nullptr);
    connect(ttl_button_, &QPushButton::clicked, this, [this] { start_ttl_edit(); });
    ttl_chip_ = chip_label(chips_, "redis-chip-ttl");
    ttl_editor_ = new QWidget(chips_);
    auto* ttl_row = new QHBoxLayout(ttl_editor_);
    ttl_row->setContentsMargins(0, 0, 0, 0);
    ttl_row->addWidget(new QLabel(QStringLiteral("TTL"), ttl_editor_));
    ttl_input_ = new QLineEdit(ttl_editor_);
    ttl_input_->setObjectName("redis-ttl-input");
    kit::set_placeholder_following_language(ttl_input_, "redis.key_tab.ttl_seconds_placeholder");
    ttl_input_->setMinimumWidth(240);
    ttl_input_->installEventFilter(this);
    connect(ttl_input_, &QLineEdit::returnPressed, this, [this] { ttl_entered(); });
    ttl_row->addWidget(ttl_input_);
    auto* unit = new QLabel(ttl_editor_);
    kit::set_text_following_language(unit, "redis.key_tab.seconds_unit_label");
    ttl_row->addWidget(unit);
    auto* hint = new QLabel(ttl_editor_);
    kit::set_text_following_language(hint, "redis.key_tab.apply_cancel_hint");
    kit::use_text_color(hint, "muted.foreground");
    ttl_row->addWidget(hint);
    length_chip_ = chip_label(chips_, "redis-chip-length");
    encoding_chip_ = chip_label(chips_, "redis-chip-encoding");
    memory_chip_ = chip_label(chips_, "redis-chip-memory");
    for (auto* w : std::initializer_list<QWidget*>{ttl_button_, ttl_chip_, ttl_editor_,
                                                   length_chip_, encoding_chip_, memory_chip_}) {
        chip_line->addWidget(w);
    }
    chip_line->addStretch(1);
    header->addWidget(chips_);
    error_label_ = new QLabel(header_);
    error_label_->setObjectName("redis-key-error");
    error_label_->setWordWrap(true);
    kit::use_text_color(error_label_, "danger.background");
    header->addWidget(error_label_);
    commit_notice_ = new QWidget(header_);
    auto* commit_row = new QHBoxLayout(commit_notice_);
    commit_row->setContentsMargins(0, 0, 0, 0);
    commit_label_ = new QLabel(commit_notice_);
    commit_label_->setObjectName("redis-commit-error");
    commit_label_->setWordWrap(true);
    kit::use_text_color(commit_label_, "danger.background");
    commit_refresh_ =
        button(commit_notice_, "redis-commit-refresh", "redis.key_tab.refresh_actual_state");
    connect(commit_refresh_, &QPushButton::clicked, this, [this] {
        guarded([this] {
            commit_error_.reset();
            take_snapshot();
            load_details();
        });
    });
    commit_row->addWidget(commit_label_, 1);
    commit_row->addWidget(commit_refresh_);
    header->addWidget(commit_notice_);
    root->addWidget(header_);

    content_ = new QStackedWidget(this);
    root->addWidget(content_, 1);

    // Loading, missing, failed and unsupported.
    status_page_ = new QWidget(content_);
    auto* status = new QVBoxLayout(status_page_);
    status_label_ = new QLabel(status_page_);
    status_label_->setObjectName("redis-key-status");
    status_label_->setAlignment(Qt::AlignCenter);
    status_label_->setWordWrap(true);
    kit::use_text_color(status_label_, "muted.foreground");
    status_refresh_ = button(status_page_, "redis-status-refresh", nullptr, "icons/refresh-cw.svg");
    connect(status_refresh_, &QPushButton::clicked, this, [this] { refresh(); });
    status->addStretch(1);
    status->addWidget(status_label_);
    status->addWidget(status_refresh_, 0, Qt::AlignCenter);
    status->addStretch(1);
    content_->addWidget(status_page_);

    // The string view.
    string_page_ = new QWidget(content_);
    auto* string_column = new QVBoxLayout(string_page_);
    string_column->setContentsMargins(12, 12, 12, 12);
    auto* string_bar = new QHBoxLayout;
    const std::vector<const char*> mode_labels = value_view_mode_label_keys();
    string_modes_ = segment_row(string_page_, string_bar, "redis-string-view", mode_labels);
    for (std::size_t i = 0; i < string_modes_.size(); ++i) {
        connect(string_modes_[i], &QPushButton::clicked, this,
                [this, i] { set_string_mode(static_cast<ValueViewMode>(i)); });
    }
    string_summary_ = new QLabel(string_page_);
    string_summary_->setObjectName("redis-string-summary");
    string_bar->addWidget(string_summary_);
    string_bar->addStretch(1);
    format_button_ = button(string_page_, "redis-string-format", "redis.key_tab.btn_format",
                            "icons/wand-sparkles.svg");
    connect(format_button_, &QPushButton::clicked, this, [this] {
        const auto text = kit::to_utf8(string_editor_->text());
        if (auto formatted = content::grid::value_view::parse_value(text)) {
            string_editor_->set_text(q(*formatted));
            apply_string_editor();
        }
    });
    string_bar->addWidget(format_button_);
    string_column->addLayout(string_bar);
    // Shown row by row, so a mebibyte appears at once; the editor takes over at the first edit.
    string_editor_ = new kit::LazyTextEditor(string_page_);
    string_editor_->setObjectName("redis-string-editor");
    connect(string_editor_, &kit::LazyTextEditor::text_edited, this,
            [this] { apply_string_editor(); });
    string_column->addWidget(string_editor_, 1);
    content_->addWidget(string_page_);

    // Collections: toolbar, grid and load-more bar beside the detail pane.
    split_ = new QSplitter(Qt::Horizontal, content_);
    split_->setObjectName("redis-key-split");
    auto* left = new QWidget(split_);
    auto* left_column = new QVBoxLayout(left);
    left_column->setContentsMargins(0, 0, 0, 0);
    left_column->setSpacing(0);
    auto* toolbar = new QWidget(left);
    toolbar->setObjectName("redis-collection-toolbar");
    auto* tools = new QHBoxLayout(toolbar);
    tools->setContentsMargins(12, 8, 12, 8);
    filter_input_ = new QLineEdit(toolbar);
    filter_input_->setObjectName("redis-filter-input");
    kit::set_placeholder_following_language(filter_input_,
                                            "redis.key_tab.filter_by_field_placeholder");
    filter_input_->setFixedWidth(288);
    connect(filter_input_, &QLineEdit::returnPressed, this, [this] { apply_filter(); });
    connect(filter_input_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty()) apply_filter();
    });
    tools->addWidget(filter_input_);
    order_buttons_ = segment_row(toolbar, tools, "redis-zset-order",
                                 {"redis.key_tab.score_asc", "redis.key_tab.score_desc"});
    for (std::size_t i = 0; i < order_buttons_.size(); ++i) {
        connect(order_buttons_[i], &QPushButton::clicked, this,
                [this, i] { set_zset_order(i == 1); });
    }
    view_buttons_ = segment_row(toolbar, tools, "redis-stream-view",
                                {"redis.key_tab.stream_entries", "redis.key_tab.stream_groups"});
    for (std::size_t i = 0; i < view_buttons_.size(); ++i) {
        connect(view_buttons_[i], &QPushButton::clicked, this,
                [this, i] { set_stream_view(i == 1); });
    }
    tools->addStretch(1);
    loaded_label_ = new QLabel(toolbar);
    loaded_label_->setObjectName("redis-loaded-count");
    kit::use_text_color(loaded_label_, "muted.foreground");
    tools->addWidget(loaded_label_);
    range_label_ = new QLabel(toolbar);
    range_label_->setObjectName("redis-page-range");
    tools->addWidget(range_label_);
    prev_button_ = button(toolbar, "redis-page-prev", nullptr, "icons/chevron-left.svg");
    next_button_ = button(toolbar, "redis-page-next", nullptr, "icons/chevron-right.svg");
    connect(prev_button_, &QPushButton::clicked, this, [this] { turn_page(false); });
    connect(next_button_, &QPushButton::clicked, this, [this] { turn_page(true); });
    tools->addWidget(prev_button_);
    tools->addWidget(next_button_);
    add_head_ = button(toolbar, "redis-add-head", "redis.key_tab.prepend", "icons/plus.svg");
    add_tail_ = button(toolbar, "redis-add-tail", "redis.key_tab.append", "icons/plus.svg");
    add_row_ = button(toolbar, "redis-add-row", "redis.key_tab.add_row", "icons/plus.svg");
    delete_row_ = button(toolbar, "redis-delete-row", nullptr, "icons/trash-2.svg");
    connect(add_head_, &QPushButton::clicked, this, [this] { add_pending_row(true); });
    connect(add_tail_, &QPushButton::clicked, this, [this] { add_pending_row(false); });
    connect(add_row_, &QPushButton::clicked, this, [this] { add_pending_row(false); });
    connect(delete_row_, &QPushButton::clicked, this, [this] { toggle_row_deletion(); });
    for (auto* b : {add_head_, add_tail_, add_row_, delete_row_}) tools->addWidget(b);
    left_column->addWidget(toolbar);

    table_ = new QTableView(left);
    table_->setObjectName("redis-key-grid");
    model_ = new KeyGridModel(table_);
    table_->setModel(model_);
    table_->setItemDelegate(new KeyGridDelegate(table_));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(26);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setWordWrap(false);
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (rendering_) return;
        select_detail_row(selected_row());
    });
    connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.column() > 0) begin_cell_edit(index.row(), index.column() - 1);
    });
    connect(table_->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int, int, int) {
        if (rendering_ || !table_->horizontalHeader()->underMouse()) return;
        std::vector<int> widths;
        for (int i = 0; i < model_->columnCount(); ++i) widths.push_back(table_->columnWidth(i));
        model_->keep_column_widths(widths);
    });
    connect(table_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { place_cell_editor(); });
    connect(table_->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { place_cell_editor(); });
    cell_input_ = new QLineEdit(table_->viewport());
    cell_input_->setObjectName("redis-cell-editor");
    kit::set_placeholder_following_language(cell_input_, "redis.key_tab.redis_key_value_header");
    cell_input_->hide();
    cell_input_->installEventFilter(this);
    connect(cell_input_, &QLineEdit::returnPressed, this, [this] {
        apply_cell_editor();
        if (!editing_cell_) table_->setFocus();
    });
    connect(cell_input_, &QLineEdit::textChanged, this, [this] { render(); });
    left_column->addWidget(table_, 1);

    load_more_bar_ = new QWidget(left);
    load_more_bar_->setFixedHeight(34);
    auto* more = new QHBoxLayout(load_more_bar_);
    more->setContentsMargins(0, 0, 0, 0);
    loaded_all_ = new QLabel(load_more_bar_);
    loaded_all_->setObjectName("redis-loaded-all");
    kit::use_text_color(loaded_all_, "muted.foreground");
    load_more_button_ = button(load_more_bar_, "redis-load-more", "redis.key_tab.load_more");
    connect(load_more_button_, &QPushButton::clicked, this, [this] { load_more(); });
    more->addStretch(1);
    more->addWidget(loaded_all_);
    more->addWidget(load_more_button_);
    more->addStretch(1);
    left_column->addWidget(load_more_bar_);

    // The detail pane.
    detail_stack_ = new QStackedWidget(split_);
    detail_stack_->setObjectName("redis-detail-pane");
    detail_stack_->setMinimumWidth(260);
    detail_stack_->setMaximumWidth(640);
    detail_hint_ = new QLabel(detail_stack_);
    detail_hint_->setObjectName("redis-detail-hint");
    detail_hint_->setAlignment(Qt::AlignCenter);
    detail_hint_->setWordWrap(true);
    kit::use_text_color(detail_hint_, "muted.foreground");
    detail_stack_->addWidget(detail_hint_);
    auto* filled = new QWidget(detail_stack_);
    auto* detail = new QVBoxLayout(filled);
    auto* detail_bar = new QHBoxLayout;
    detail_title_ = new QLabel(filled);
    detail_title_->setObjectName("redis-detail-title");
    detail_chars_ = new QLabel(filled);
    detail_chars_->setObjectName("redis-detail-chars");
    kit::use_text_color(detail_chars_, "muted.foreground");
    detail_bar->addWidget(detail_title_, 1);
    detail_bar->addWidget(detail_chars_);
    detail_modes_ = segment_row(filled, detail_bar, "redis-detail-view", mode_labels);
    for (std::size_t i = 0; i < detail_modes_.size(); ++i) {
        connect(detail_modes_[i], &QPushButton::clicked, this,
                [this, i] { set_detail_mode(static_cast<ValueViewMode>(i)); });
    }
    detail->addLayout(detail_bar);
    detail_editor_ = new kit::LazyTextEditor(filled);
    detail_editor_->setObjectName("redis-detail-editor");
    connect(detail_editor_, &kit::LazyTextEditor::text_edited, this, [this] { render(); });
    detail->addWidget(detail_editor_, 1);
    auto* detail_buttons = new QHBoxLayout;
    detail_copy_ = button(filled, "redis-detail-copy", "common.copy", "icons/copy.svg");
    detail_restore_ = button(filled, "redis-detail-restore", "redis.key_tab.restore");
    detail_save_ = button(filled, "redis-detail-save", "redis.key_tab.save");
    connect(detail_copy_, &QPushButton::clicked, this, [this] {
        kit::copy_with_notice_in_window(detail_editor_->text(), kit::tr("redis.key_tab.col_value"),
                                        window());
    });
    connect(detail_restore_, &QPushButton::clicked, this, [this] {
        if (!restore_text_) return;
        detail_editor_->set_text(q(restore_text_->second));
        render();
    });
    connect(detail_save_, &QPushButton::clicked, this, [this] { apply_detail_editor(); });
    detail_buttons->addWidget(detail_copy_);
    detail_buttons->addStretch(1);
    detail_buttons->addWidget(detail_restore_);
    detail_buttons->addWidget(detail_save_);
    detail->addLayout(detail_buttons);
    detail_stack_->addWidget(filled);
    split_->addWidget(left);
    split_->addWidget(detail_stack_);
    split_->setStretchFactor(0, 1);
    split_->setSizes({600, 380});
    content_->addWidget(split_);

    pending_bar_ = new content::editing::PendingBarWidget(this);
    root->addWidget(pending_bar_);
    // What the state decides (chips, counts, notices, a staged row's position) is drawn again in
    // the new language.
    kit::follow_language(this, [this, built = false]() mutable {
        if (!built) {
            built = true;
            render();
            return;
        }
        sync_grid_rows();
    });
}

bool KeyTab::eventFilter(QObject* watched, QEvent* event) {
    // Tab applies the cell's edit and moves the editor on. Left to the grid, it would move only
    // the grid's current cell, and what is typed next would land in the cell being left.
    if (event->type() == QEvent::KeyPress && watched == cell_input_ && editing_cell_) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            const auto [row, column] = *editing_cell_;
            apply_cell_editor();
            if (!editing_cell_) {
                table_->setFocus();
                edit_next_cell(row, column, key == Qt::Key_Tab ? 1 : -1);
            }
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        if (watched == name_input_ && renaming_) {
            renaming_ = false;
            setFocus();
            render();
            return true;
        }
        if (watched == ttl_input_ && editing_ttl_) {
            editing_ttl_ = false;
            setFocus();
            render();
            return true;
        }
        if (watched == cell_input_ && editing_cell_) {
            close_cell_editor();
            table_->setFocus();
            render();
            return true;
        }
    }
    if (event->type() == QEvent::FocusOut) {
        if (watched == name_input_ && renaming_ && !rename_running_) {
            renaming_ = false;
            render();
        } else if (watched == ttl_input_ && editing_ttl_) {
            editing_ttl_ = false;
            render();
        } else if (watched == cell_input_ && editing_cell_) {
            apply_cell_editor();
        }
    }
    return tabs::KeyTabView::eventFilter(watched, event);
}

void KeyTab::render_header() {
    const bool utf8_name = valid_utf8(key_);
    if (details_) {
        const auto& theme = kit::Theme::global();
        badge_->setText(key_browser::type_name(details_->key_type));
        badge_->setStyleSheet(
            QStringLiteral("QLabel { font-weight: 700; font-size: 12px; border-radius: 4px; "
                           "padding: 1px 6px; background: %1; color: %2; }")
                .arg(theme.color(key_browser::type_color_key(details_->key_type)).name(),
                     theme.color("background").name()));
    }
    badge_->setVisible(details_.has_value());
    title_->setText(q(db::redis::display_key(key_)));
    title_->setToolTip(title_->text());
    title_->setVisible(!renaming_);
    name_input_->setVisible(renaming_);
    name_input_->setEnabled(!rename_running_);
    edit_button_->setVisible(!read_only_ && !renaming_ && utf8_name);
    delete_button_->setVisible(!read_only_);
    refresh_button_->setToolTip(
        kit::tr("redis.key_tab.refresh_shortcut",
                {{"key", shortcuts::keymap::display_keystroke("secondary-r")}}));

    chips_->setVisible(details_.has_value());
    if (details_) {
        ttl_editor_->setVisible(editing_ttl_);
        ttl_chip_->setVisible(!editing_ttl_ && read_only_);
        ttl_button_->setVisible(!editing_ttl_ && !read_only_);
        ttl_chip_->setText(chip_html(QStringLiteral("TTL"), ttl_text()));
        style_chip(ttl_chip_);
        ttl_button_->setText(QStringLiteral("TTL ") + ttl_text());
        ttl_button_->setToolTip(kit::tr("redis.key_tab.change_ttl_dialog_title"));
        const auto unit = unit_of(details_->key_type);
        length_chip_->setText(chip_html(kit::tr("redis.key_tab.chip_length"),
                                        details_->length && unit
                                            ? QString::number(*details_->length) + " " + q(*unit)
                                            : QStringLiteral("—")));
        encoding_chip_->setText(
            chip_html(kit::tr("redis.key_tab.chip_encoding"),
                      details_->encoding ? q(*details_->encoding) : QStringLiteral("—")));
        memory_chip_->setText(chip_html(
            kit::tr("redis.key_tab.chip_memory"),
            details_->memory ? q(lib::format_byte_size(*details_->memory)) : QStringLiteral("—")));
        for (auto* c : {length_chip_, encoding_chip_, memory_chip_}) style_chip(c);
    }
    error_label_->setVisible(error_notice_.has_value());
    error_label_->setText(error_notice_ ? q(*error_notice_) : QString());
    commit_notice_->setVisible(commit_error_.has_value());
    commit_label_->setText(commit_error_ ? q(*commit_error_) : QString());
}

void KeyTab::render_toolbar() {
    using Kind = ValueState::Kind;
    const auto kind = value_.kind;
    const bool hash_or_set = kind == Kind::Hash || kind == Kind::Set;
    const bool paged = kind == Kind::ZSet || kind == Kind::List;
    filter_input_->setVisible(hash_or_set);
    loaded_label_->setVisible(hash_or_set);
    loaded_label_->setText(
        kit::tr("redis.key_tab.loaded_elements_count", {{"shown", model_->rowCount()}}));
    for (std::size_t i = 0; i < order_buttons_.size(); ++i) {
        order_buttons_[i]->setVisible(kind == Kind::ZSet);
        choose(order_buttons_[i], (i == 1) == value_.descending);
    }
    for (std::size_t i = 0; i < view_buttons_.size(); ++i) {
        view_buttons_[i]->setVisible(kind == Kind::Stream);
        choose(view_buttons_[i], (i == 1) == value_.groups);
    }
    range_label_->setVisible(paged);
    prev_button_->setVisible(paged);
    next_button_->setVisible(paged);
    if (paged) {
        // Staged new rows are shown on the page, so they count in its range and in the total.
        const auto staged_rows = static_cast<std::uint64_t>(
            std::count_if(model_->rows().begin(), model_->rows().end(),
                          [](const KeyRow& row) { return row.pending; }));
        const auto count = static_cast<std::uint64_t>(model_->rowCount());
        const auto total = (details_ && details_->length ? *details_->length : 0) + staged_rows;
        range_label_->setText(q(page_range_summary(value_.offset, count, total)));
        prev_button_->setEnabled(value_.offset > 0 && !page_in_flight_);
        next_button_->setEnabled(value_.offset + count < total && !page_in_flight_);
    }
    const auto refusal = edit_refusal();
    const QString reason = refusal ? q(*refusal) : QString();
    const bool groups_view = kind == Kind::Stream && value_.groups;
    add_head_->setVisible(kind == Kind::List);
    add_tail_->setVisible(kind == Kind::List);
    add_row_->setVisible(kind != Kind::List && !groups_view);
    delete_row_->setVisible(!groups_view);
    const auto selected = selected_row();
    for (auto* b : {add_head_, add_tail_, add_row_}) {
        b->setEnabled(!refusal);
        b->setToolTip(reason);
    }
    delete_row_->setEnabled(!refusal && selected.has_value());
    delete_row_->setToolTip(reason);
    bool marked = false;
    if (selected && static_cast<std::size_t>(*selected) < model_->rows().size()) {
        marked = model_->rows()[static_cast<std::size_t>(*selected)].state == RowState::Deleted;
    }
    delete_row_->setText(
        kit::tr(marked ? "redis.key_tab.undo_delete" : "redis.key_tab.delete_row"));
    const bool appended = hash_or_set || (kind == Kind::Stream && !value_.groups);
    load_more_bar_->setVisible(appended);
    const bool more = next_page_wanted();
    loaded_all_->setVisible(!more);
    loaded_all_->setText(
        kit::tr("redis.key_tab.loaded_all_rows_count", {{"shown", model_->rowCount()}}));
    load_more_button_->setVisible(more);
    load_more_button_->setEnabled(!page_in_flight_);
}

// The pages not shown take no part in the tab's minimum size: the collection toolbar, with all
// its buttons, would otherwise hold a string key's window wider than the screen.
void KeyTab::show_content(QWidget* page) {
    for (int i = 0; i < content_->count(); ++i) {
        auto* w = content_->widget(i);
        w->setSizePolicy(w == page ? QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred)
                                   : QSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored));
    }
    content_->setCurrentWidget(page);
}

void KeyTab::render() {
    if (rendering_) return;
    rendering_ = true;
    using Kind = ValueState::Kind;
    render_header();
    header_->setVisible(status_ == KeyStatus::Loaded);
    switch (status_) {
        case KeyStatus::Loading:
            status_label_->setText(kit::tr("redis.key_tab.loading_key_value"));
            status_refresh_->hide();
            show_content(status_page_);
            break;
        case KeyStatus::Missing:
            status_label_->setText(kit::tr("redis.key_tab.key_missing_or_expired"));
            status_refresh_->show();
            show_content(status_page_);
            break;
        case KeyStatus::Failed:
            status_label_->setText(q(failed_text_));
            status_refresh_->show();
            show_content(status_page_);
            break;
        case KeyStatus::Loaded:
            if (value_.kind == Kind::String) {
                show_content(string_page_);
                const auto refusal = edit_refusal();
                const bool loaded = value_.value.has_value();
                const bool editable = loaded && value_.mode != ValueViewMode::Hex && !refusal;
                use_face_for(string_editor_, value_.mode);
                string_editor_->set_read_only(!editable);
                string_editor_->setEnabled(loaded);
                format_button_->setEnabled(editable && value_.mode == ValueViewMode::Json);
                format_button_->setToolTip(refusal ? q(*refusal) : QString());
                for (std::size_t i = 0; i < string_modes_.size(); ++i) {
                    choose(string_modes_[i], static_cast<std::size_t>(value_.mode) == i);
                }
                const bool cut = loaded && value_.value->size() < value_.total;
                string_summary_->setVisible(cut);
                if (cut) {
                    string_summary_->setText(
                        kit::tr("redis.key_tab.value_truncated_display_summary",
                                {{"p0", lib::format_byte_size(value_.total)},
                                 {"p1", lib::format_byte_size(kStringPreviewLimit)}}));
                }
            } else if (value_.kind == Kind::None || value_.kind == Kind::Unsupported) {
                status_label_->setText(
                    value_.kind == Kind::None
                        ? QString()
                        : kit::tr("redis.key_tab.unsupported_view_type_value",
                                  {{"label",
                                    details_ ? details_->key_type.server_name() : std::string()}}));
                status_refresh_->hide();
                show_content(status_page_);
            } else {
                show_content(split_);
                render_toolbar();
                // Detail pane.
                const auto kind = collection_kind();
                if (!detail_bytes_) {
                    std::string noun;
                    if (details_) noun = unit_of(details_->key_type).value_or("");
                    detail_hint_->setText(
                        kit::tr("redis.key_tab.select_item_hint", {{"noun", noun}}));
                    detail_stack_->setCurrentIndex(0);
                } else {
                    detail_stack_->setCurrentIndex(1);
                    std::string title;
                    if (detail_row_ &&
                        static_cast<std::size_t>(*detail_row_) < model_->rows().size()) {
                        const auto& r = model_->rows()[static_cast<std::size_t>(*detail_row_)];
                        const std::size_t c = kind == CollectionKind::ZSet ? 1 : 0;
                        if (c < r.texts.size()) title = r.texts[c];
                    }
                    detail_title_->setText(q(title));
                    detail_chars_->setText(
                        kit::tr("redis.key_tab.chars_count",
                                {{"n", char_count(kit::to_utf8(detail_editor_->text()))}}));
                    for (std::size_t i = 0; i < detail_modes_.size(); ++i) {
                        choose(detail_modes_[i], static_cast<std::size_t>(detail_mode_) == i);
                    }
                    use_face_for(detail_editor_, detail_mode_);
                    const bool may = detail_may_edit();
                    detail_editor_->set_read_only(!may);
                    detail_restore_->setEnabled(may);
                    detail_save_->setEnabled(may);
                    const auto refusal = edit_refusal();
                    detail_save_->setToolTip(refusal ? q(*refusal) : QString());
                }
            }
            break;
    }
    // The pending-changes bar.
    const auto count = staged_.count() + open_editor_count();
    if (count > 0 || committing_) {
        auto bar =
            content::editing::uncommitted_summary("redis", count)
                .busy(committing_, lib::i18n::translate("redis.key_tab.redis_committing_state"))
                .with_disabled_reason(read_only_ ? std::optional(lib::i18n::translate(
                                                       "redis.key_tab.readonly_cannot_modify_key"))
                                                 : std::nullopt)
                .with_discard([this] { discard(); })
                .with_commit([this] { commit(); });
        pending_bar_->show_bar(std::move(bar));
    } else {
        pending_bar_->show_bar(std::nullopt);
    }
    if (pending_action_ == key_browser::KeyAction::SetExpiration && details_) {
        pending_action_.reset();
        QTimer::singleShot(0, this, [this] { start_ttl_edit(); });
    }
    rendering_ = false;
}

void install_key_tab() {
    tabs::tab_views().key_tab = [](const tabs::KeyTabArgs& args) -> tabs::KeyTabView* {
        return new KeyTab(args);
    };
}

}  // namespace velmo::ui::redis::key_tab
