#pragma once

// The new-index form: key fields in order with their types, a name, Unique, Sparse, Hidden, a
// TTL and a partial filter. "Preview Statement" checks the values and hands the createIndex
// statement on; the form stays open until the page closes it after the statement ran.

#include <QWidget>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "db/mongo/admin/index_statements.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace velmo::ui::kit {
class Dialog;
class FormFooter;
}  // namespace velmo::ui::kit

namespace velmo::ui::content::mongo_admin {

struct IndexFormInput {
    db::mongo::admin::KeyPairs fields;  // as typed
    std::string name;
    std::string ttl;
    std::string partial_filter;
    bool unique = false;
    bool sparse = false;
    bool hidden = false;
};

// The checks in order; the first failing one's message, translated.
std::expected<db::mongo::admin::IndexSpec, std::string> build_index_spec(
    const IndexFormInput& input);

using IndexStatementCallback = std::function<void(const std::string& statement)>;

class NewIndexForm : public QWidget {
    Q_OBJECT

  public:
    NewIndexForm(std::string collection, IndexStatementCallback on_submit,
                 QWidget* parent = nullptr);

    void add_field();
    void remove_field(std::uint64_t id);
    void submit();
    IndexFormInput input() const;

    struct FieldRow {
        std::uint64_t id = 0;
        QWidget* row = nullptr;
        QLineEdit* name = nullptr;
        QComboBox* type = nullptr;
    };
    const std::vector<FieldRow>& fields() const { return fields_; }
    QLineEdit* name_input() const { return name_; }
    QLineEdit* ttl_input() const { return ttl_; }
    QLineEdit* partial_input() const { return partial_; }
    QCheckBox* unique_box() const { return unique_; }
    QCheckBox* sparse_box() const { return sparse_; }
    QCheckBox* hidden_box() const { return hidden_; }
    QLabel* error() const;
    kit::FormFooter* footer() const { return footer_; }

  private:
    std::string collection_;
    IndexStatementCallback on_submit_;
    std::vector<FieldRow> fields_;
    std::uint64_t next_field_id_ = 0;
    QVBoxLayout* rows_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* ttl_ = nullptr;
    QLineEdit* partial_ = nullptr;
    QCheckBox* unique_ = nullptr;
    QCheckBox* sparse_ = nullptr;
    QCheckBox* hidden_ = nullptr;
    kit::FormFooter* footer_ = nullptr;
};

// "New Index (collection)", 600 px wide, the form as its only content: its footer carries Cancel
// and Preview Statement.
kit::Dialog* open_new_index_dialog(QWidget* window, const std::string& collection,
                                   IndexStatementCallback on_submit);

}  // namespace velmo::ui::content::mongo_admin
