#include "db/tls/public_roots.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <mutex>
#include <string>

#include "lib/process_file.h"

namespace velmo::db::tls {

const std::vector<X509*>& public_roots() {
    // Freed with the list when the process ends; every trust store holds a reference of its own.
    struct Roots {
        std::vector<X509*> list;
        ~Roots() {
            for (X509* root : list) X509_free(root);
        }
    };
    static const Roots roots{[] {
        std::vector<X509*> parsed;
        const auto pem = public_roots_pem();
        BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        while (X509* root = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr))
            parsed.push_back(root);
        BIO_free(bio);
        ERR_clear_error();  // the end of the text is read as a failure
        return parsed;
    }()};
    return roots.list;
}

std::filesystem::path public_roots_file() {
    // A file of this process alone (lib/process_file.h): no one can swap in a root of their own,
    // it lasts while connections are made, and no end of the process leaves it behind.
    static const auto file = lib::process_file("public_roots.pem", public_roots_pem());
    return file.value_or(std::filesystem::path());
}

}  // namespace velmo::db::tls
