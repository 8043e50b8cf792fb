#include "main/font_warm_up.h"

#include <fontconfig/fontconfig.h>

#include <QFontDatabase>
#include <QStringList>

namespace velmo::main {

FontWarmUp::FontWarmUp()
    : thread_([this] {
          (void)FcInit();
          go_.acquire();
          if (list_) (void)QFontDatabase::families();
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
