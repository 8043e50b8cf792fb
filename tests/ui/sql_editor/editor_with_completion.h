#pragma once

// A code editor with completion attached to an engine aimed at a driver, typed into as a user
// would, for the completion tests of each language.

#include <Qsci/qsciscintilla.h>

#include <QTest>
#include <memory>
#include <string>

#include "db/sql/completion/engine.h"
#include "support/qt_application.h"
#include "ui/sql_editor/completion_controller.h"

namespace velmo::ui::sql_editor {

struct EditorWithCompletion {
    void attach(std::shared_ptr<db::driver::Driver> driver, std::string connection_id,
                std::string schema) {
        engine->set_target(std::move(driver), std::move(connection_id), std::move(schema));
        editor.show();
        controller = attach_completion(&editor, engine);
    }
    void type(const char* text) { QTest::keyClicks(editor.viewport(), text); }
    // Waits for the answer to the last request; a request answered at once needs no wait.
    bool wait_answer() {
        bool answered = false;
        auto connection =
            QObject::connect(controller, &CompletionController::answered, [&] { answered = true; });
        const bool ok = test::process_events_until([&] { return answered; });
        QObject::disconnect(connection);
        return ok;
    }

    std::shared_ptr<db::sql::completion::CompletionEngine> engine =
        std::make_shared<db::sql::completion::CompletionEngine>(nullptr);
    QsciScintilla editor;
    CompletionController* controller = nullptr;
};

}  // namespace velmo::ui::sql_editor
