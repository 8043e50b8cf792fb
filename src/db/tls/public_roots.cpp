#include "db/tls/public_roots.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>

#include "lib/shared_file.h"

namespace velmo::db::tls {
namespace {

// Without the user's shared folder: a folder of this process only this user can enter, so no
// one can swap in a root of their own; it goes when the process ends normally.
class RootsFile {
  public:
    RootsFile() {
        std::error_code ignored;
        std::string pattern =
            (std::filesystem::temp_directory_path(ignored) / "velmo-roots-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        folder_ = pattern;
        const auto file = folder_ / "public_roots.pem";
        std::ofstream out(file, std::ios::binary);
        const auto pem = public_roots_pem();
        out.write(pem.data(), static_cast<std::streamsize>(pem.size()));
        out.close();
        if (out) path_ = file;
    }
    ~RootsFile() {
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

}  // namespace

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
    // One file for every process of the user, in a folder no one else can write into.
    static const auto shared = lib::shared_file("public-roots", ".pem", public_roots_pem());
    if (shared) return *shared;
    static const RootsFile file;
    return file.path();
}

}  // namespace velmo::db::tls
