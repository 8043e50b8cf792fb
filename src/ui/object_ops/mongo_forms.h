#pragma once

// The New Database and New Collection forms of a MongoDB connection. A valid form hands its
// command to the callback and stays open; the operation closes it after a successful run.

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "ui/object_ops/mongo_statements.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QsciScintilla;

namespace velmo::ui::kit {
class Dialog;
class FormFooter;
}  // namespace velmo::ui::kit

namespace velmo::ui::object_ops {

using MongoCommandCallback = std::function<void(MongoCommand command)>;

// The kind select's and the granularity select's labels, translated at each call; the statement
// takes the granularity as "seconds", "minutes" or "hours" (none for -1).
std::vector<std::string> collection_kind_labels();
std::vector<std::string> granularity_labels();
std::string granularity_value(int index);

class NewDatabaseForm : public QWidget {
    Q_OBJECT

  public:
    NewDatabaseForm(MongoCommandCallback callback, QWidget* parent = nullptr);
    void submit();
    QLineEdit* database() const { return database_; }
    QLineEdit* collection() const { return collection_; }
    // The footer's error line.
    QLabel* error() const;

  private:
    MongoCommandCallback callback_;
    QLineEdit* database_ = nullptr;
    QLineEdit* collection_ = nullptr;
    kit::FormFooter* footer_ = nullptr;
};

class NewCollectionForm : public QWidget {
    Q_OBJECT

  public:
    NewCollectionForm(std::string database, MongoCommandCallback callback,
                      QWidget* parent = nullptr);
    void submit();
    NewCollectionInput input() const;
    QLineEdit* name() const { return name_; }
    QComboBox* type() const { return type_; }
    QLineEdit* capped_size() const { return capped_size_; }
    QLineEdit* capped_max() const { return capped_max_; }
    QLineEdit* time_field() const { return time_field_; }
    QLineEdit* meta_field() const { return meta_field_; }
    QComboBox* granularity() const { return granularity_; }
    QsciScintilla* validator() const { return validator_; }
    QLabel* kind_description() const { return kind_description_; }
    QWidget* capped_box() const { return capped_box_; }
    QWidget* series_box() const { return series_box_; }
    // The footer's error line.
    QLabel* error() const;

  private:
    void show_type_fields();
    void show_kind_description();

    std::string database_;
    MongoCommandCallback callback_;
    QLineEdit* name_ = nullptr;
    QComboBox* type_ = nullptr;
    QWidget* capped_box_ = nullptr;
    QLineEdit* capped_size_ = nullptr;
    QLineEdit* capped_max_ = nullptr;
    QWidget* series_box_ = nullptr;
    QLineEdit* time_field_ = nullptr;
    QLineEdit* meta_field_ = nullptr;
    QComboBox* granularity_ = nullptr;
    QsciScintilla* validator_ = nullptr;
    QLabel* kind_description_ = nullptr;
    kit::FormFooter* footer_ = nullptr;
};

kit::Dialog* open_new_database_dialog(QWidget* window, MongoCommandCallback callback);
kit::Dialog* open_new_collection_dialog(QWidget* window, const std::string& database,
                                        MongoCommandCallback callback);

}  // namespace velmo::ui::object_ops
