#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include "lib/i18n.h"
#include "support/qt_application.h"
#include "ui/kit/dialog.h"

namespace velmo::ui::danger_dialog::testing {

// True once the dialog has closed and deleted itself.
inline bool gone(const QPointer<kit::Dialog>& dialog) {
    return test::process_events_until([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return dialog.isNull();
    });
}

// A shown window for dialogs to open in, in English unless a test switches.
class DialogWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        lib::i18n::set_locale("en");
        window.resize(800, 600);
        window.show();
    }
    void TearDown() override { lib::i18n::set_locale("en"); }
    static bool gone(const QPointer<kit::Dialog>& dialog) { return testing::gone(dialog); }
    QWidget window;
};

}  // namespace velmo::ui::danger_dialog::testing
