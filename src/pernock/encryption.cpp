#include "pernock/encryption.h"

namespace velmo::pernock {

Result<StreamProtection> negotiate_encryption(EncryptionLevel client, EncryptionLevel server) {
    using E = EncryptionLevel;
    // A strict client encrypted before PRELOGIN: it needs no negotiation.
    if (client == E::Strict) return StreamProtection::Full;
    const bool client_wants = client == E::On || client == E::Required;
    switch (server) {
        case E::NotSupported:
            // Neither side encrypts: the connection goes on in the clear.
            if (client_wants)
                return std::unexpected(TdsError::tls(
                    "the server does not support encryption, and the connection requires it"));
            return StreamProtection::Clear;
        case E::Off:
            if (client == E::NotSupported) return StreamProtection::Clear;
            // A client that requires encryption encrypts everything, even when the server would
            // encrypt only the sign-in.
            return client_wants ? StreamProtection::Full : StreamProtection::LoginOnly;
        case E::On:
        case E::Required:
            if (client == E::NotSupported)
                return protocol_error(
                    "the server requires encryption, and the connection is configured never to "
                    "encrypt");
            return StreamProtection::Full;
        case E::Strict:
            break;  // never decoded from the wire
    }
    return protocol_error("invalid encryption answer");
}

}  // namespace velmo::pernock
