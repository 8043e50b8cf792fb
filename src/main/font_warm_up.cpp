#include "main/font_warm_up.h"

#include <fontconfig/fontconfig.h>

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

namespace velmo::main {

FontWarmUp::FontWarmUp()
    : thread_([this] {
          (void)FcInit();
          go_.acquire();
          if (!list_) return;
          (void)QFontDatabase::families();
          // The application's font as the look leaves it: the look sets its pixel size only.
          (void)QFontMetrics(QFont()).horizontalAdvance(QStringLiteral("Velmo"));
      }) {}

FontWarmUp::~FontWarmUp() {
    release(false);
    if (thread_.joinable()) thread_.join();
}

void FontWarmUp::release(bool list) {
    if (released_) return;
    released_ = true;
    list_ = list;
    go_.release();
}

FontWarmUp::Listing FontWarmUp::list_families() {
    release(true);
    return Listing(*this);
}

FontWarmUp::Listing::~Listing() {
    if (owner_.thread_.joinable()) owner_.thread_.join();
}

}  // namespace velmo::main
