#include "db/tls/verifiers.h"

namespace velmo::db::tls {
namespace {

bool is_name_mismatch(int error) {
    return error == X509_V_ERR_HOSTNAME_MISMATCH || error == X509_V_ERR_IP_ADDRESS_MISMATCH;
}

// Lets the check go on past a name mismatch, so that the checks after it (trust, validity) still
// decide.
int pass_name_mismatch(int ok, X509_STORE_CTX* context) {
    if (ok == 0 && is_name_mismatch(X509_STORE_CTX_get_error(context))) return 1;
    return ok;
}

}  // namespace

bool NoVerification::verify(X509_STORE_CTX* context) const {
    X509_STORE_CTX_set_error(context, X509_V_OK);
    return true;
}

bool WebPkiVerifier::verify(X509_STORE_CTX* context) const {
    return X509_verify_cert(context) == 1;
}

bool SkipHostname::verify(X509_STORE_CTX* context) const {
    X509_STORE_CTX_set_verify_cb(context, &pass_name_mismatch);
    if (!inner_->verify(context)) return false;
    X509_STORE_CTX_set_error(context, X509_V_OK);
    return true;
}

}  // namespace velmo::db::tls
