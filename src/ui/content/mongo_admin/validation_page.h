/*
 * Declares a widget that holds a collection's validation settings next to a draft made of three
 * strings, and a preview modelled as one state out of four. Loading yields either a
 * LoadedValidation or an error text, so a failed load and a collection without settings stay
 * apart. Callers drive the page through set_target() and the public actions, read it back through
 * the accessors, and can listen to two signals. Qt widgets are only declared forward here, so code
 * that uses a returned pointer must include that widget's header itself.
 */
#pragma once

// The Validation view of a MongoDB collection: the validator in a shell-syntax editor, the
// validation level and action, Revert and Save… (one collMod, confirmed), and a preview of how
// the draft rule judges the stored documents, refreshed 400 ms after the last edit.

#include <QTimer>
#include <QWidget>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "db/mongo/admin/validation.h"
#include "ui/content/mongo_admin/admin_page_state.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QsciScintilla;
class QStackedWidget;

namespace velmo::ui::kit {
class Button;
}

namespace velmo::ui::content::status_bar {
class EmptyState;
}

namespace velmo::ui::content::mongo_admin {

// The trimmed rules text (empty: no validator), or "Failed to parse validation rules: …".
std::expected<std::string, std::string> parse_validator_text(std::string_view text);

// Add Rule's text: a $jsonSchema of an object without properties.
extern const char* const kDefaultRule;

// A caller has three cases to tell apart: the expected holds an error, it holds a value with empty
// settings, or it holds a value with settings. Because kind defaults to Collection, a loader has
// to set it for anything else.
struct LoadedValidation {
    std::optional<db::mongo::admin::ValidationSettings>
        settings;  // none: not a standard collection
    db::mongo::CollectionKind kind = db::mongo::CollectionKind::Collection;
};
std::expected<LoadedValidation, std::string> load_validation(const db::mongo::ClientPool& client,
                                                             const std::string& database,
                                                             const std::string& collection);

struct PreviewIdle {};
// Carries an earlier result along while a new check runs; previous is empty when there is none, so
// test it before reading.
struct PreviewChecking {
    std::optional<db::mongo::admin::ValidationPreview> previous;
};
struct PreviewReady {
    db::mongo::admin::ValidationPreview result;
};
struct PreviewFailed {
    std::string text;
};
using PreviewState = std::variant<PreviewIdle, PreviewChecking, PreviewReady, PreviewFailed>;

class MongoValidationPage : public QWidget {
    Q_OBJECT

  public:
    explicit MongoValidationPage(QWidget* parent = nullptr);

    void set_target(AdminTarget target);
    AdminPageState& state() { return state_; }
    const std::optional<db::mongo::admin::ValidationSettings>& server_settings() const {
        return server_settings_;
    }
    // Returns a reference to the live variant. A pointer or reference into one alternative dangles
    // once the page moves to another state, so copy what must outlast a change.
    const PreviewState& preview() const { return preview_; }
    bool modified() const;
    bool editable() const { return state_.editable(); }

    void add_rule();
    void save();
    void revert();
    void refresh_preview();
    void schedule_preview();

    QsciScintilla* editor() const { return editor_; }
    QComboBox* level_select() const { return level_; }
    QComboBox* action_select() const { return action_; }
    kit::Button* save_button() const { return save_; }
    kit::Button* revert_button() const { return revert_; }
    kit::Button* add_rule_button() const { return add_rule_; }
    QLabel* hint() const { return hint_; }
    QLabel* error_line() const { return error_; }
    QWidget* preview_panel() const { return preview_panel_; }
    QLabel* preview_body() const { return preview_message_; }
    QLabel* violations_figure() const { return figure_; }

  signals:
    void repainted();
    void preview_changed();

  private slots:
    void on_editor_event();

  private:
    struct Draft {
        std::string rules;
        std::string level;
        std::string action;
    };
    Draft current_draft() const;
    void reset_rules();
    void start_load(std::uint64_t generation);
    void apply_settings(LoadedValidation loaded);
    void select_setting(QComboBox* select, const std::string& value);
    void set_editor_text(const std::string& text);
    void repaint_page();
    void apply_sizes();
    void paint_preview();

    AdminPageState state_;
    // Starts empty, so readers must check it before dereferencing.
    std::optional<db::mongo::admin::ValidationSettings> server_settings_;
    PreviewState preview_ = PreviewIdle{};
    std::uint64_t preview_generation_ = 0;
    kit::TaskSlot preview_slot_;
    // A member that also has the page as its Qt parent. Members are destroyed before the QWidget
    // base deletes its children, and the timer unregisters itself then, so it is not deleted
    // twice.
    QTimer debounce_{this};  // "validation-preview-debounce"
    bool setting_text_ = false;

    // The widget pointers without an initialiser are indeterminate until the constructor assigns
    // them, so nothing may read them earlier; header_ and selects_ start as null instead.
    QLabel* hint_;
    QHBoxLayout* header_ = nullptr;
    QHBoxLayout* selects_ = nullptr;
    QLabel* modified_;
    kit::Button* revert_;
    kit::Button* save_;
    QLabel* error_;
    QStackedWidget* editor_stack_;
    QsciScintilla* editor_;
    status_bar::EmptyState* empty_state_;
    kit::Button* add_rule_;
    QComboBox* level_;
    QComboBox* action_;
    QWidget* preview_panel_;
    QLabel* preview_updating_;
    QLabel* preview_message_;
    QWidget* preview_result_;
    QLabel* figure_;
    struct SampleBlock {
        QScrollArea* box = nullptr;
        QLabel* text = nullptr;
        QLabel* none = nullptr;  // "No matching documents"
    };
    QLabel* preview_icon_;
    QLabel* rules_icon_;
    SampleBlock passing_;
    SampleBlock failing_;
};

}  // namespace velmo::ui::content::mongo_admin
