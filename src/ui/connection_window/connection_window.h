#pragma once

// The New Connection window: the kind picker for a new connection, replaced once (never back) by
// the connection dialog of the chosen kind; for a stored record the dialog at once. The
// application state fills the services: building the dialog, parsing addresses, the file prompt
// and the hand-off of an imported connection file to the welcome window.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "storage/connection_record.h"
#include "ui/connection_window/kind_picker.h"

class QVBoxLayout;
class QLabel;

namespace velmo::ui::title_bar {
class FixedTitleBarView;
}

namespace velmo::ui::connection_window {

class ConnectionWindow;

// The connection dialog as the window shows it.
struct ModalContent {
    QWidget* widget = nullptr;
    std::function<QString()> title;                       // computed again at every refresh
    std::function<int()> preferred_height;                // the height the dialog wants now
    std::function<void(const DetectedAddress&)> fill_in;  // fills the dialog from an address
};

struct ConnectionWindowServices {
    // Builds the dialog for `record` (to edit) or a new one of `kind` and hands it to
    // `ConnectionWindow::show_modal`.
    std::function<void(ConnectionWindow& window, const storage::StoredConnectionConfig* record,
                       std::optional<storage::DbKind> kind)>
        show_connection_modal;
    AddressParser parse_address;
    // Asks for one file; `done` gets the path, or nothing when cancelled, empty or failed.
    std::function<void(QWidget* window, QString prompt,
                       std::function<void(std::optional<std::string>)> done)>
        choose_file;
    std::function<bool()> welcome_window_open;
    std::function<void()> open_welcome_window;
    // Hands a connection file to the welcome window's connection list for import.
    std::function<void(const std::string& path)> import_in_welcome;
};

class ConnectionWindow : public QWidget {
    Q_OBJECT

  public:
    ConnectionWindow(std::optional<storage::StoredConnectionConfig> existing,
                     ConnectionWindowServices services, QWidget* parent = nullptr);

    // Makes the dialog the content (dropping the picker) and fits the window.
    void show_modal(ModalContent modal);
    void use_address(const DetectedAddress& address);
    void import_connection();
    void fit_window();
    void keep_inside_display();
    void on_picker_event(const KindPickerEvent& event);
    // The dialog changed: title and size follow it.
    void on_modal_changed();

    QString title() const;
    // The window's own title bar (close button only, centred title).
    title_bar::FixedTitleBarView* title_bar() const { return title_bar_; }
    KindPicker* picker() const { return picker_; }  // null once the dialog is shown
    QWidget* modal() const { return modal_.widget; }
    bool shows_modal() const { return modal_.widget != nullptr; }
    void setVisible(bool visible) override;

  signals:
    void title_changed(const QString& title);

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void close_window();
    void refresh_title();
    int fitted_width() const;

    ConnectionWindowServices services_;
    QVBoxLayout* root_;
    title_bar::FixedTitleBarView* title_bar_;
    QLabel* title_label_;
    QWidget* container_;
    QVBoxLayout* container_layout_;
    QPointer<KindPicker> picker_;
    ModalContent modal_;
    bool shown_ = false;
};

}  // namespace velmo::ui::connection_window
