#pragma once

// The New Database and New Collection forms of a MongoDB connection. A valid form hands its
// command to the callback and stays open; the operation closes it after a successful run.

#include <QWidget>

#include <functional>
#include <string>

#include "ui/object_ops/mongo_statements.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace velmo::ui::kit {
class Dialog;
}

namespace velmo::ui::object_ops {

using MongoCommandCallback = std::function<void(MongoCommand command)>;

class NewDatabaseForm : public QWidget {
    Q_OBJECT

  public:
    NewDatabaseForm(MongoCommandCallback callback, QWidget* parent = nullptr);
    void submit();
    QLineEdit* database() const { return database_; }
    QLineEdit* collection() const { return collection_; }
    QLabel* error() const { return error_; }

  private:
    MongoCommandCallback callback_;
    QLineEdit* database_ = nullptr;
    QLineEdit* collection_ = nullptr;
    QLabel* error_ = nullptr;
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
    QLabel* error() const { return error_; }

  private:
    void show_type_fields();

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
    QPlainTextEdit* validator_ = nullptr;
    QLabel* error_ = nullptr;
};

kit::Dialog* open_new_database_dialog(QWidget* window, MongoCommandCallback callback);
kit::Dialog* open_new_collection_dialog(QWidget* window, const std::string& database,
                                        MongoCommandCallback callback);

}  // namespace velmo::ui::object_ops
