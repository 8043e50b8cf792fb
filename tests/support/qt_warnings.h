#pragma once

// The warnings Qt prints while a piece of a test runs: made, it catches them; gone, it hands the
// message handler back.

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace velmo::test {

class QtWarnings {
  public:
    QtWarnings() : previous_(qInstallMessageHandler(&QtWarnings::keep)) { seen().clear(); }
    ~QtWarnings() { qInstallMessageHandler(previous_); }
    QtWarnings(const QtWarnings&) = delete;
    QtWarnings& operator=(const QtWarnings&) = delete;

    static QStringList& seen() {
        static QStringList texts;
        return texts;
    }
    // The warnings that hold `part`.
    static QStringList containing(const QString& part) { return seen().filter(part); }

  private:
    static void keep(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg) seen().append(text);
    }

    QtMessageHandler previous_;
};

}  // namespace velmo::test
