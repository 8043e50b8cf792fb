#pragma once

// Files among the application's own resources (":/..."), made from bytes at run time, for readers
// that take only a path (style sheet images). A path with the file's suffix lets Qt pick the image
// reader by its name; nothing of it is on disk, so no end of the process leaves it behind.

#include <QByteArray>
#include <QString>

namespace velmo::ui::appearance {

// The resource path of a file named `name` (a plain file name with its suffix) holding `bytes`,
// the same path for the same name for the whole process (so a name must tell its bytes apart);
// empty when Qt refuses the resource. GUI thread only: its registry takes no lock.
QString memory_resource(const QString& name, const QByteArray& bytes);

}  // namespace velmo::ui::appearance
