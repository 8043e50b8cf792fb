// Writes the desktop's colour scheme as GSettings gives it through GIO, one letter ("d", "l" or
// "u"): what the tests hold the reader of the settings' files to. With "--files", that reader's
// own answer instead ("?" where it cannot tell).

#include <cstdio>
#include <cstring>

#include "platform/desktop_color_scheme.h"

namespace {

char letter(velmo::platform::ColorScheme scheme) {
    switch (scheme) {
        case velmo::platform::ColorScheme::Dark:
            return 'd';
        case velmo::platform::ColorScheme::Light:
            return 'l';
        case velmo::platform::ColorScheme::Unknown:
            break;
    }
    return 'u';
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velmo::platform;
    if (argc > 1 && std::strcmp(argv[1], "--files") == 0) {
        const auto scheme = desktop_color_scheme_from_files();
        std::putchar(scheme ? letter(*scheme) : '?');
    } else {
        std::putchar(letter(desktop_color_scheme_through_gio()));
    }
    return 0;
}
