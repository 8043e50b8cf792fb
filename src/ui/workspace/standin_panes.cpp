// Plain stand-ins for the child views that have no real view registered: each keeps the little
// state the workspace reads, so the workspace, its commands and its restore work end to end.

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "storage/engine_options.h"
#include "ui/app_state/connection_list.h"
#include "ui/app_state/connection_target.h"
#include "ui/connection_status/status_bar.h"
#include "ui/kit/button.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/icons.h"
#include "ui/kit/placeholder_edit.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/tab_strip/tab_strip.h"
#include "ui/workspace/panes.h"

namespace velmo::ui::workspace {

namespace {

// The colour comes from the theme through a style sheet, so it is set once now and again on each
// theme change; the text stays as passed in.
QLabel* muted_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    const auto restyle = [label] {
        label->setStyleSheet(QString("color: %1; background: transparent;")
                                 .arg(kit::Theme::global().color("muted.foreground").name()));
    };
    // The label is also the connection's context object, so Qt drops the connection when the label
    // is destroyed and the captured pointer is not used after that.
    QObject::connect(&kit::Theme::global(), &kit::Theme::changed, label, restyle);
    restyle();
    return label;
}

// The sidebar treats these engines as having one fixed database, shown as "main", so for them
// database_ is neither filled from the record nor changed by the switcher.
bool is_file_kind(storage::DbKind kind) {
    return kind == storage::DbKind::Sqlite || kind == storage::DbKind::DuckDb;
}

// A sidebar without a tree or a driver: it shows the record found in the connection list and
// remembers one current database. Requests to load, refresh, back up or restore do nothing, and
// changed() is emitted only when the list changes or set_database() gets a different name.
class StandinSidebar : public SidebarPane {
  public:
    explicit StandinSidebar(const ChildContext& context)
        : SidebarPane(context.parent),
          connection_id_(context.connection_id),
          list_(context.connection_list) {
        // Without a list record_ stays empty, and connection_card() and database_switcher_model()
        // then return none.
        if (list_) {
            // Read once before listening, as changed() tells only of later changes and the rest of
            // the constructor needs the record.
            record_ = list_->find(connection_id_);
            connect(list_, &app_state::ConnectionList::changed, this, [this] {
                record_ = list_->find(connection_id_);
                emit changed();
            });
        }
        // The record supplies only the starting database. Later list changes replace record_ but
        // leave database_ alone, so a choice made through set_database() outlasts an edit of the
        // connection.
        if (record_ && record_->database && !is_file_kind(record_->kind)) {
            database_ = record_->database;
        }
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(8, 0, 8, 0);
        column->setSpacing(8);
        filter_ = new QLineEdit(this);
        filter_->setObjectName("sidebar-filter");
        keep_filter_placeholder_whole(filter_);
        filter_->setClearButtonEnabled(true);
        column->addWidget(filter_);
        column->addWidget(muted_label(kit::tr("shell.workspace.objects_pending"), this), 1);
        // A file engine passes LocalFile as its security; other engines, and a missing record,
        // pass none.
        auto* status = new connection_status::ConnectionStatusBarView(
            connection_status::status_bar_for(
                record_ ? &*record_ : nullptr, true,
                record_ && is_file_kind(record_->kind)
                    ? std::optional<connection_status::ConnectionSecurity>(
                          connection_status::LocalFile{})
                    : std::nullopt,
                {}),
            this);
        column->addWidget(status);
    }

    // 1 means loaded, from the first moment on: nothing is fetched here, so there is no connecting
    // phase to report.
    std::uint8_t connection_state() const override { return 1; }
    bool connected() const override { return true; }
    std::optional<storage::StoredConnectionConfig> record() const override { return record_; }
    std::optional<std::string> current_database() const override { return database_; }
    std::optional<std::string> current_schema() const override { return std::nullopt; }

    std::optional<connection_switcher::ConnectionCard> connection_card() const override {
        if (!record_) return std::nullopt;
        connection_switcher::ConnectionCard card;
        card.name = record_->name;
        std::string subtitle(storage::engine_display_name(record_->kind));
        // With a target the subtitle is the engine name, a middle dot and the target; without one
        // the engine name stands alone, with no trailing dot.
        if (const auto target = app_state::connection_target_label(*record_); !target.empty()) {
            subtitle += " \u00b7 " + target;
        }
        card.subtitle = subtitle;
        // Filled in either case: "main" for a file engine, otherwise the chosen database or, while
        // none is chosen, a translated label in its place.
        card.database = is_file_kind(record_->kind)
                            ? std::optional<std::string>("main")
                            : database_.value_or(kit::to_utf8(
                                  kit::tr("shell.sidebar.no_database_selected_label")));
        card.status = connection_switcher::CardStatus::Connected;
        card.kind = record_->kind;
        card.read_only = record_->write_protection == storage::WriteProtection::ReadOnly;
        card.guarded = record_->write_protection == storage::WriteProtection::Confirm;
        return card;
    }
    // The one database this stand-in knows, the current one, until the object tree lists them all.
    std::optional<connection_switcher::SwitcherModel> database_switcher_model() override {
        if (!record_) return std::nullopt;
        const auto current =
            is_file_kind(record_->kind) ? std::optional<std::string>("main") : database_;
        // A server engine with no database chosen has nothing to list, so the answer is none
        // rather than a model with an empty section.
        if (!current) return std::nullopt;
        connection_switcher::SwitcherModel model;
        model.sections.push_back({{connection_switcher::SwitchItem(*current, true)}, std::nullopt});
        // The callback travels with the model and may be called after the sidebar is deleted; the
        // QPointer is null by then and the choice is dropped.
        QPointer<StandinSidebar> self(this);
        model.on_select = [self](std::uint64_t, const std::string& value, QWidget*) {
            if (self && !is_file_kind(self->record_->kind)) self->set_database(value);
        };
        return model;
    }

    void set_database(const std::string& database) override {
        // Choosing the current database again emits nothing, so a listener that answers changed()
        // by setting the same name does not start a loop. An unset database_ differs from every
        // string, even an empty one.
        if (database_ == database) return;
        database_ = database;
        emit changed();
    }
    void load_database_objects(const std::string&, bool) override {}
    void reload_databases() override {}
    void select_object(const std::string&, const std::string&) override {}
    void refresh() override {}
    void start_backup() override {}
    void start_restore() override {}
    // With the shortcut reason QLineEdit selects its text on gaining focus, unless some is
    // selected already, so typing replaces the old filter.
    void focus_filter() override { filter_->setFocus(Qt::ShortcutFocusReason); }
    void set_auto_first_choice(bool) override {}

  private:
    std::string connection_id_;
    // The list is not owned here; the pointer turns null if the list is destroyed first.
    QPointer<app_state::ConnectionList> list_;
    std::optional<storage::StoredConnectionConfig> record_;
    std::optional<std::string> database_;
    QLineEdit* filter_ = nullptr;
};

// Query tabs as plain editors on the tab strip; other tab kinds come with their own views.
class StandinContent : public ContentPane {
  public:
    // Builds the tab bar above a stack of pages. The first page is the empty view with its button
    // for a new query; each query tab later adds its editor as a further page.
    explicit StandinContent(const ChildContext& context) : ContentPane(context.parent) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        bar_ = new tab_strip::TabBar(this);
        bar_->setObjectName("content-tabs");
        column->addWidget(bar_);
        pages_ = new QStackedWidget(this);
        column->addWidget(pages_, 1);

        empty_ = new QWidget(pages_);
        auto* empty_column = new QVBoxLayout(empty_);
        empty_column->addStretch(1);
        auto* icon = new kit::IconLabel("icons/database.svg", "muted.foreground", 40, empty_);
        icon->setAlignment(Qt::AlignCenter);
        empty_column->addWidget(icon, 0, Qt::AlignHCenter);
        empty_column->addWidget(muted_label(kit::tr("shell.workspace.no_tabs"), empty_));
        auto* start = new kit::Button(kit::ButtonStyle::Secondary,
                                      kit::tr("shell.workspace.workspace_new_query"), empty_);
        start->setObjectName("content-new-query");
        connect(start, &QPushButton::clicked, this, [this] { new_query_tab(); });
        empty_column->addWidget(start, 0, Qt::AlignHCenter);
        empty_column->addStretch(2);
        pages_->addWidget(empty_);
        // Must come last, as it uses bar_, pages_ and empty_. With no tabs yet it hides the bar
        // and shows the empty page.
        apply();
    }

    // With no tabs, active is 0, the same as for a first tab, so a reader has to look at tab_count
    // first; the kind is then Other and query_panes 0.
    ContentState state() const override {
        ContentState state;
        state.tab_count = tabs_.size();
        state.active = active_;
        if (!tabs_.empty()) {
            state.active_kind = TabKind::Query;
            // Indexing is valid whenever tabs_ is not empty: select() takes an index of an
            // existing tab, and close_tab() pulls active_ back into range.
            state.query_panes = tabs_[active_].panes;
        }
        state.history_length = history_.size();
        state.history_position = history_position_;
        return state;
    }
    std::optional<ContentSession> session() const override { return session_; }
    std::optional<TableTarget> active_table_target() const override { return std::nullopt; }
    QWidget* active_detail_source() const override {
        return tabs_.empty() ? nullptr : tabs_[active_].editor;
    }
    std::size_t pending_change_count() const override { return 0; }
    // Reads each text from its editor at the time of the call, since Tab keeps no copy. The
    // records follow tab order, which is what the index from active_tab_record() counts in. Only
    // title and text are written, not the number of panes.
    std::vector<session_state::TabSession> tab_records() const override {
        std::vector<session_state::TabSession> records;
        for (const auto& tab : tabs_) {
            session_state::tab::Query query;
            query.title = kit::to_utf8(tab.title);
            query.sql = kit::to_utf8(tab.editor->toPlainText());
            records.emplace_back(std::move(query));
        }
        return records;
    }
    // A position, not a tab id: ids are handed out anew by add_query_tab(), so they would mean
    // nothing to a later restore.
    std::optional<std::uint64_t> active_tab_record() const override {
        if (tabs_.empty()) return std::nullopt;
        return active_;
    }

    void set_profiles(const ProfileMap& profiles) override { profiles_ = profiles; }
    void set_default_database(std::optional<std::string> database) override {
        default_database_ = std::move(database);
    }
    void set_current_catalog(std::optional<std::string> catalog) override {
        catalog_ = std::move(catalog);
    }
    std::optional<std::string> current_catalog() const override { return catalog_; }

    // Writes into the active tab and makes one only when none is open. setPlainText() replaces
    // what the editor held and resets its undo history. insert_sql() is not overridden, so its
    // default ends up here as well.
    void open_sql(const QString& sql) override {
        if (tabs_.empty()) new_query_tab();
        tabs_[active_].editor->setPlainText(sql);
    }
    void open_titled_sql(const QString&, const QString& sql) override { open_sql(sql); }
    void new_query_tab() override { add_query_tab({}, {}); }
    // Only counts panes; no second editor appears. A tab starts at 1, so two calls bring it to 3
    // and a further one leaves it there. changed() is emitted even when the count stays the same.
    void split_right() override {
        if (!tabs_.empty() && tabs_[active_].panes < 3) ++tabs_[active_].panes;
        emit changed();
    }
    void open_er_diagram() override {}
    void open_process_list(const ContentSession& session) override { session_ = session; }
    void open_users() override {}
    void open_mongo_server_status() override {}
    void open_mongo_users() override {}
    void next_tab() override {
        // Wraps at the end: with three tabs and the last active, (2 + 1) % 3 gives 0. The size
        // check rules out a division by zero and keeps a lone tab from being added to the history
        // again.
        if (tabs_.size() > 1) select((active_ + 1) % tabs_.size());
    }
    void prev_tab() override {
        // The size is added before 1 is taken off because the index is unsigned: from tab 0 of
        // three, (0 + 3 - 1) % 3 gives 2.
        if (tabs_.size() > 1) select((active_ + tabs_.size() - 1) % tabs_.size());
    }
    void go_back() override {
        if (history_position_ > 0) select_from_history(history_position_ - 1);
    }
    void go_forward() override {
        // Adding 1 on the left also covers an empty history, where size() - 1 would wrap round to
        // a huge number.
        if (history_position_ + 1 < history_.size()) select_from_history(history_position_ + 1);
    }
    void refresh_active() override {}
    void close_active() override {
        if (tabs_.empty()) return;
        close_tab(tabs_[active_].id);
    }
    void toggle_filter() override {}
    void take_focus() override {
        if (!tabs_.empty()) tabs_[active_].editor->setFocus(Qt::OtherFocusReason);
    }

    void use_session(ContentSession session) override {
        session_ = std::move(session);
        emit changed();
    }
    // There is no table view here, so the table name is dropped and only the session is taken
    // over.
    void open_table_with_session(ContentSession session, const std::string&) override {
        use_session(std::move(session));
    }
    void open_er_diagram_tab(storage::DriverHandle, const std::string&, const std::string&,
                             const std::optional<std::string>&) override {}
    void open_table_tab(storage::DriverHandle, const ObjectRequest&) override {}
    // Restores query tabs only; records of other kinds are passed over. Tabs are added to those
    // already open, and a record without a title gets a fresh number.
    void restore_tabs(const RestoreData& data,
                      const std::map<std::string, storage::DriverHandle>&) override {
        for (const auto& tab : data.tabs) {
            if (const auto* query = std::get_if<session_state::tab::Query>(&tab)) {
                add_query_tab(QString::fromStdString(query->title),
                              QString::fromStdString(query->sql));
            }
        }
        // add_query_tab() selects what it adds, so with no saved index, or one past the end, the
        // last restored tab stays active.
        if (data.active && *data.active < tabs_.size()) select(*data.active);
    }

  private:
    // The editor is a child of the page stack, not owned by this struct, so copying a Tab copies
    // just the pointer. Erasing an entry from tabs_ leaves the editor alive, which is why
    // close_tab() deletes it separately.
    struct Tab {
        std::uint64_t id = 0;
        QString title;
        QPlainTextEdit* editor = nullptr;
        std::size_t panes = 1;
    };

    void add_query_tab(QString title, const QString& sql) {
        Tab tab;
        // Ids start at 1 and are not reused after a tab closes, so a history entry cannot come to
        // mean a newer tab.
        tab.id = ++next_id_;
        // The counter moves only for untitled tabs: after restoring two titled ones, the first new
        // query is still number 1. Closing a tab does not give its number back.
        tab.title = title.isEmpty()
                        ? kit::tr("table.tab.query_n", {{"n", std::to_string(++query_count_)}})
                        : std::move(title);
        tab.editor = new QPlainTextEdit(pages_);
        tab.editor->setObjectName("query-editor");
        tab.editor->setFrameShape(QFrame::NoFrame);
        QFont mono(kit::Theme::global().mono_font_family());
        mono.setPointSizeF(kit::Theme::global().mono_font_size() * 0.75);
        tab.editor->setFont(mono);
        tab.editor->setPlainText(sql);
        // The editor has to be in the stack and the tab in tabs_ before select(), which reads the
        // tab's id and makes its editor the current page.
        pages_->addWidget(tab.editor);
        tabs_.push_back(tab);
        select(tabs_.size() - 1);
    }

    // Makes a tab active as a new step in the history; index must be below tabs_.size(). Going
    // back and forth uses select_from_history() instead, which adds no step.
    void select(std::size_t index) {
        active_ = index;
        // Cuts off the steps ahead of the current one, as a browser does. With history 1, 2, 3 and
        // position 0, selecting tab 4 leaves 1, 4 and position 1. The empty case is separate
        // because resizing to 0 + 1 would put in an id of 0 that no tab has.
        history_.resize(history_.empty() ? 0 : history_position_ + 1);
        history_.push_back(tabs_[index].id);
        history_position_ = history_.size() - 1;
        apply();
    }

    // Moves the position and leaves the entries as they are, so the way forward remains after
    // going back. position must be below history_.size(). An id that matches no open tab changes
    // nothing.
    void select_from_history(std::size_t position) {
        for (std::size_t i = 0; i < tabs_.size(); ++i) {
            if (tabs_[i].id == history_[position]) {
                history_position_ = position;
                active_ = i;
                apply();
                return;
            }
        }
    }

    // The id is taken by value on purpose of use: close_active() passes it from an element of
    // tabs_, and it is still needed after that element is erased.
    void close_tab(std::uint64_t id) {
        for (std::size_t i = 0; i < tabs_.size(); ++i) {
            if (tabs_[i].id != id) continue;
            // Deletion waits for the event loop, so the editor still exists while apply() switches
            // the stack to another page.
            tabs_[i].editor->deleteLater();
            tabs_.erase(tabs_.begin() + static_cast<std::ptrdiff_t>(i));
            // An id occurs once for each visit, so several entries may go at once. The old
            // position could then lie past the end, and it is set to the last entry left, or to 0.
            std::erase(history_, id);
            history_position_ = history_.empty() ? 0 : history_.size() - 1;
            // Keeps the index in range: closing the last of three tabs while it is active turns 2
            // into 1, and closing the only tab gives 0.
            if (active_ >= tabs_.size()) active_ = tabs_.empty() ? 0 : tabs_.size() - 1;
            apply();
            // The loop must end here, as the erase has shifted the elements it was walking over.
            return;
        }
    }

    // Brings the widgets in line with tabs_ and active_: it rebuilds the whole strip, shows the
    // matching page and emits changed(). select(), select_from_history() and close_tab() end here,
    // so they must have finished updating tabs_, active_ and the history first, because listeners
    // may read state() at once.
    void apply() {
        std::vector<tab_strip::TabStripItem> items;
        for (std::size_t i = 0; i < tabs_.size(); ++i) {
            tab_strip::TabStripItem item;
            item.title = tabs_[i].title;
            item.id = tabs_[i].id;
            item.icon = "icons/terminal.svg";
            item.active = i == active_;
            items.push_back(std::move(item));
        }
        tab_strip::TabStripHandlers handlers;
        handlers.on_select = [this](std::uint64_t id) {
            for (std::size_t i = 0; i < tabs_.size(); ++i) {
                // Clicking the tab that is already active is ignored; otherwise each such click
                // would add a step to the history.
                if (tabs_[i].id == id && i != active_) select(i);
            }
        };
        handlers.on_close = [this](std::uint64_t id) { close_tab(id); };
        handlers.close_on_middle_click = true;
        bar_->set_tabs(items, handlers);
        bar_->setVisible(!tabs_.empty());
        // Without tabs the empty page is shown, and tabs_ is not indexed.
        pages_->setCurrentWidget(tabs_.empty() ? empty_ : tabs_[active_].editor);
        emit changed();
    }

    tab_strip::TabBar* bar_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* empty_ = nullptr;
    std::vector<Tab> tabs_;
    // Index into tabs_, 0 while there are none.
    std::size_t active_ = 0;
    // Ids of the tabs in the order they were selected, repeats included. Ids are kept rather than
    // indexes because closing a tab shifts the indexes of those after it.
    std::vector<std::uint64_t> history_;
    // Index into history_ of the current step, 0 while the history is empty.
    std::size_t history_position_ = 0;
    std::uint64_t next_id_ = 0;
    std::uint64_t query_count_ = 0;
    std::optional<ContentSession> session_;
    std::optional<std::string> default_database_;
    std::optional<std::string> catalog_;
    ProfileMap profiles_;
};

class StandinDetails : public DetailsPane {
  public:
    explicit StandinDetails(const ChildContext& context) : DetailsPane(context.parent) {
        auto* column = new QVBoxLayout(this);
        column->addWidget(muted_label(kit::tr("shell.workspace.details_pending"), this), 1);
    }
    void set_source(QWidget* source) override { source_ = source; }

  private:
    // The source belongs to another pane and may be deleted at any time, for instance an editor
    // whose tab is closed; the pointer then turns null instead of dangling.
    QPointer<QWidget> source_;
};

// One class for both favourites and history: the mode is fixed at construction and picks the text
// shown.
class StandinLibrary : public LibraryPane {
  public:
    StandinLibrary(const ChildContext& context, LibraryMode mode)
        : LibraryPane(context.parent), mode_(mode) {
        auto* column = new QVBoxLayout(this);
        column->addWidget(
            muted_label(kit::tr(mode == LibraryMode::Favorites ? "shell.workspace.no_favorites"
                                                               : "shell.workspace.no_history"),
                        this),
            1);
    }
    LibraryMode mode() const override { return mode_; }
    void set_current_connection(const std::string& id) override { current_ = id; }
    bool set_connection_names(const std::map<std::string, std::string>& names) override {
        // Compares the whole map, so handing in the same names again returns false and asks for no
        // repaint.
        if (names == names_) return false;
        names_ = names;
        update();
        return true;
    }

  private:
    LibraryMode mode_;
    std::string current_;
    std::map<std::string, std::string> names_;
};

// Shows an empty read-only text field; refresh() does nothing, so no statements appear in it.
class StandinConsole : public ConsolePane {
  public:
    explicit StandinConsole(const ChildContext& context) : ConsolePane(context.parent) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        text_ = new QPlainTextEdit(this);
        text_->setObjectName("sql-console-text");
        text_->setReadOnly(true);
        text_->setFrameShape(QFrame::NoFrame);
        column->addWidget(text_);
    }
    void refresh() override {}

  private:
    QPlainTextEdit* text_ = nullptr;
};

class StandinSearch : public SearchPane {
  public:
    explicit StandinSearch(const ChildContext& context) : SearchPane(context.parent) {
        auto* row = new QVBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        // Asks for its whole placeholder, as the global search does.
        input_ = new kit::PlaceholderEdit(this);
        input_->setObjectName("global-search-input");
        kit::set_placeholder_following_language(input_, "shell.workspace.search_placeholder");
        input_->addAction(
            kit::icon("icons/search.svg", kit::Theme::global().color("muted.foreground")),
            QLineEdit::LeadingPosition);
        row->addWidget(input_);
    }
    void set_database(std::optional<std::string> database) override {
        if (database != database_) database_ = std::move(database);
    }
    void quick_open(std::optional<std::string> database) override {
        set_database(std::move(database));
        input_->setFocus(Qt::ShortcutFocusReason);
        // Selecting is done explicitly because a field that already has the focus gets no new
        // focus event from setFocus(); typing then replaces the previous search in that case too.
        input_->selectAll();
    }

  private:
    QLineEdit* input_ = nullptr;
    std::optional<std::string> database_;
};

}  // namespace

// Fills every slot, so each maker can be called without a check. A pane is created only when its
// maker runs, with the context's parent as its Qt parent, which then deletes it; given no parent,
// the caller has to. The context itself need not outlive the call, since the panes copy what they
// keep from it.
ChildViews standin_views() {
    ChildViews views;
    views.sidebar = [](const ChildContext& c) -> SidebarPane* { return new StandinSidebar(c); };
    views.content = [](const ChildContext& c) -> ContentPane* { return new StandinContent(c); };
    views.details = [](const ChildContext& c) -> DetailsPane* { return new StandinDetails(c); };
    views.library = [](const ChildContext& c, LibraryMode mode) -> LibraryPane* {
        return new StandinLibrary(c, mode);
    };
    views.console = [](const ChildContext& c) -> ConsolePane* { return new StandinConsole(c); };
    views.search = [](const ChildContext& c) -> SearchPane* { return new StandinSearch(c); };
    return views;
}

}  // namespace velmo::ui::workspace
