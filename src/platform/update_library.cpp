/*
 * Returns the default lookup: status Absent and a null library.
 */
#include "platform/update_library.h"

namespace velmo::platform {

UpdateLibraryLookup load_update_library() {
    return {};
}

}  // namespace velmo::platform
