#include "pernock/encryption.h"

namespace velmo::pernock {

Result<EncryptionLevel> negotiate_encryption(EncryptionLevel client, EncryptionLevel server) {
    using E = EncryptionLevel;
    const auto answer = static_cast<unsigned>(server);
    switch (client) {
        case E::Strict:
            return E::Strict;  // encrypted before PRELOGIN, whatever the server says
        case E::Off:
            // A sign-in is never sent in the clear unless the client said it never encrypts.
            return server == E::Off ? E::Off : E::On;
        case E::NotSupported:
            return server == E::NotSupported ? E::NotSupported : E::On;
        case E::On:
        case E::Required:
            if ((answer & 0b101U) != 0) return E::On;
            break;
    }
    return protocol_error("Server does not allow the requested encryption level.");
}

std::string_view encryption_name(EncryptionLevel level) {
    switch (level) {
        case EncryptionLevel::Off:
            return "Off";
        case EncryptionLevel::On:
            return "On";
        case EncryptionLevel::NotSupported:
            return "NotSupported";
        case EncryptionLevel::Required:
            return "Required";
        case EncryptionLevel::Strict:
            return "Strict";
    }
    return "Unknown";
}

}  // namespace velmo::pernock
