#pragma once

// An engine's driver that read the server's full version text while it connected: whoever needs
// the text (the explain form) has it without another round trip.

#include <string>

namespace velmo::db::driver {

class VersionAtConnect {
  public:
    virtual ~VersionAtConnect() = default;
    // The text as the server answered it then, never empty.
    virtual const std::string& version_at_connect() const = 0;
};

}  // namespace velmo::db::driver
