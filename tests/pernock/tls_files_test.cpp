// Certificates and keys for TLS read from files and memory, and the TLS server name.

#include "pernock/tls_files.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "pernock/tls_stream.h"
#include "storage/temp_folder.h"

namespace velmo::pernock::tls {
namespace {

namespace fs = std::filesystem;

// A fresh EC key and a self-signed certificate for it, in the forms the files hold.
struct Material {
    // The same key appears twice as text, in PKCS#8 and in the traditional SEC1 form, so a test
    // can check which form the loader reports.
    std::string cert_pem, pkcs8_pem, sec1_pem;
    // For this EC key key_der holds the SEC1 structure, not PKCS#8, which is why the client.der
    // case expects KeyForm::Sec1.
    Der cert_der, key_der;
};

// Takes ownership of the BIO. The data pointer refers to the BIO's own buffer, so the text is
// copied out before BIO_free and the caller must not use or free the BIO again.
std::string bio_text(BIO* bio) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
}

// Each call generates a new key, so two results hold different certificates even though subject,
// issuer and serial number are the same. The last test in this file relies on that to get a
// second, distinct root.
Material make_material() {
    Material m;
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    // The certificate is valid from now for 3600 seconds.
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("velmo-test"), -1, -1, 0);
    // The issuer is copied from the subject, so the subject entry has to be added first. Signing
    // comes last because the signature covers all the fields set above.
    X509_set_issuer_name(x, X509_get_subject_name(x));
    X509_sign(x, key, EVP_sha256());
    BIO* b = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(b, x);
    m.cert_pem = bio_text(b);
    b = BIO_new(BIO_s_mem());
    // The null cipher and password arguments leave the key unencrypted.
    PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
    m.pkcs8_pem = bio_text(b);
    b = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey_traditional(b, key, nullptr, nullptr, 0, nullptr, nullptr);
    m.sec1_pem = bio_text(b);
    // A null pointer tells i2d_X509 to allocate the buffer itself, which OPENSSL_free then
    // releases.
    unsigned char* der = nullptr;
    int n = i2d_X509(x, &der);
    m.cert_der.assign(der, der + n);
    OPENSSL_free(der);
    // Must be null again before the next call: given a non-null pointer, i2d_PrivateKey would
    // write into the buffer that was just freed.
    der = nullptr;
    n = i2d_PrivateKey(key, &der);
    m.key_der.assign(der, der + n);
    OPENSSL_free(der);
    X509_free(x);
    EVP_PKEY_free(key);
    return m;
}

class TlsFiles : public ::testing::Test {
  protected:
    // The temporary stream is destroyed at the end of its statement, so the content is flushed and
    // closed before the path is returned. Writing to a name that exists replaces its content,
    // which the reload test uses to change store.pem in place.
    fs::path file(const std::string& name, const std::string& content) const {
        std::ofstream(dir / name, std::ios::binary) << content;
        return dir / name;
    }
    fs::path file(const std::string& name, const Der& content) const {
        return file(name, std::string(content.begin(), content.end()));
    }
    // Maps success to the text "no error", so a load that wrongly succeeds shows up as a failed
    // comparison and error() is not called on a good result.
    static std::string error_of(const Result<std::vector<Der>>& r) {
        return r ? "no error" : r.error().message;
    }
    storage::testing::TempFolder scratch;
    // Taken from scratch, so scratch must stay declared above it: members are initialised in
    // declaration order.
    const fs::path& dir = scratch.path();
    Material m = make_material();
};

TEST_F(TlsFiles, CertificateFilesAreReadByTheirExtension) {
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char* name;
        std::string content;
        std::size_t certs;
    };
    // The upper-case CRT row shows that the extension is matched without regard to case. The rows
    // expecting 0 still count as successful loads: a file without certificates is no error at this
    // level, and load_ca_source and load_private_key are the ones that refuse it.
    const Case cases[] = {
        {"ca.CRT", m.cert_pem, 1},
        {"ca.pem", bom + m.cert_pem, 1},
        {"two.pem", m.cert_pem + m.pkcs8_pem + m.cert_pem, 2},  // other sections skipped
        {"key-only.pem", m.pkcs8_pem, 0},
        {"ca.der", std::string(m.cert_der.begin(), m.cert_der.end()), 1},
        {"empty.der", "", 0},
    };
    for (const auto& c : cases) {
        auto certs = load_certificate(file(c.name, c.content));
        ASSERT_TRUE(certs) << c.name << ": " << certs.error().message;
        EXPECT_EQ(certs->size(), c.certs) << c.name;
        // front() on an empty vector is undefined, so the rows with no certificates stop at the
        // size check.
        if (!certs->empty()) {
            EXPECT_EQ(certs->front(), m.cert_der) << c.name;
        }
    }
    // Both files hold a valid PEM certificate, so the refusal can come only from the extension, or
    // from the lack of one.
    for (const char* name : {"ca.cer", "ca"}) {
        const auto path = file(name, m.cert_pem);
        auto refused = load_certificate(path);
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error().io_kind, IoKind::InvalidInput);
        EXPECT_EQ(refused.error().message,
                  "Certificate " + path.string() +
                      " has an unsupported file-extension! Supported types are pem, crt and der.");
    }
    auto missing = load_certificate(dir / "missing.pem");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "Could not read certificate " +
                                           (dir / "missing.pem").string() +
                                           ": No such file or directory (os error 2)");
    // A FIFO or a folder picked as the certificate is refused at once, never read for ever.
    const auto fifo = dir / "fifo.pem";
    // Nothing opens the other end, so an ordinary blocking open for reading would hang the test
    // instead of failing it. The assertion matters too: without the FIFO, the load below would
    // report a missing file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto from_fifo = load_certificate(fifo);
    ASSERT_FALSE(from_fifo);
    EXPECT_EQ(from_fifo.error().message,
              "Could not read certificate " + fifo.string() + ": fifo.pem is not a regular file");
    fs::create_directories(dir / "folder.pem");
    auto from_folder = load_certificate(dir / "folder.pem");
    ASSERT_FALSE(from_folder);
    EXPECT_EQ(from_folder.error().message, "Could not read certificate " +
                                               (dir / "folder.pem").string() +
                                               ": Is a directory (os error 21)");
}

TEST_F(TlsFiles, CaSourcesNeedAtLeastOneCertificate) {
    // The same two kinds of file load with zero certificates in the test above; as a CA source
    // each becomes an error that names the path.
    const auto key_only = file("key-only.pem", m.pkcs8_pem);
    EXPECT_EQ(error_of(load_ca_source(key_only)),
              "the CA source `" + key_only.string() + "` contained no usable certificates");
    const auto empty = file("empty.der", "");
    EXPECT_EQ(error_of(load_ca_source(empty)),
              "the CA source `" + empty.string() + "` contained no usable certificates");

    const std::string pem = m.cert_pem;
    // Turns text into Der, so that load_ca_source gets the bytes themselves and not a path.
    auto bytes = [](const std::string& s) { return Der(s.begin(), s.end()); };
    auto from_lf = load_ca_source(bytes("\n" + pem));  // a line feed, then a PEM section
    ASSERT_TRUE(from_lf) << from_lf.error().message;
    EXPECT_EQ(from_lf->front(), m.cert_der);
    auto with_bom = load_ca_source(bytes("\xEF\xBB\xBF" + pem));
    ASSERT_TRUE(with_bom) << with_bom.error().message;
    auto der = load_ca_source(m.cert_der);
    ASSERT_TRUE(der);
    EXPECT_EQ(der->front(), m.cert_der);
    // Nine bytes of a boundary are too few for PEM: they are taken as one DER certificate.
    auto short_bytes = load_ca_source(bytes(pem.substr(0, 9)));
    ASSERT_TRUE(short_bytes);
    EXPECT_EQ(short_bytes->front(), bytes(pem.substr(0, 9)));
    EXPECT_EQ(error_of(load_ca_source(Der{})),
              "the CA source `in-memory CA bundle (0 bytes)` contained no usable certificates");
    EXPECT_EQ(ca_source_label(Der(1234, 0)), "in-memory CA bundle (1234 bytes)");
    // There is a BEGIN line, but neither valid base64 nor an END line. Only the start of the
    // message is compared, which leaves the detail after the colon free to differ.
    const auto broken = load_ca_source(bytes("-----BEGIN CERTIFICATE-----\nnot base64 at all\n"));
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().message.starts_with("Failed to parse PEM CA bundle: "))
        << broken.error().message;
}

TEST_F(TlsFiles, ClientKeysInEveryFormAndTheirRefusals) {
    const auto cert = file("client.pem", m.cert_pem);
    struct Case {
        const char* name;
        std::string content;
        KeyForm form;
    };
    // The third row puts a certificate ahead of the key, and the loader has to pass over it to
    // find the key section. Its upper-case extension is accepted as well.
    const Case cases[] = {
        {"client.key", m.sec1_pem, KeyForm::Sec1},
        {"client.pem", m.pkcs8_pem, KeyForm::Pkcs8},
        {"client.KEY", m.cert_pem + m.pkcs8_pem, KeyForm::Pkcs8},
        {"client.der", std::string(m.key_der.begin(), m.key_der.end()), KeyForm::Sec1},
    };
    for (const auto& c : cases) {
        // The "k-" prefix keeps the key files apart from the certificate: without it the
        // client.pem row would overwrite the file that cert names with a key.
        auto identity = load_private_key({cert, file(std::string("k-") + c.name, c.content)});
        ASSERT_TRUE(identity) << c.name << ": " << identity.error().message;
        EXPECT_EQ(identity->chain.size(), 1u);
        EXPECT_EQ(identity->key.form, c.form) << c.name;
    }
    struct Refusal {
        fs::path cert, key;
        std::string text;
    };
    const auto cert_only = file("cert-only.key", m.cert_pem);
    const auto junk = file("junk.der", "not a key");
    // The content is a valid key, so only the txt extension can cause the refusal.
    const auto txt = file("client.txt", m.pkcs8_pem);
    const auto empty_cert = file("empty.der", "");
    // Two rows pair a failing certificate with the nonexistent absent.key and expect the
    // certificate's message, which fixes the order of the checks. The last row uses a good
    // certificate, so the missing key gets its own message.
    const Refusal refusals[] = {
        {cert, cert_only,
         "Failed to parse PEM private key " + cert_only.string() + ": no items found"},
        {cert, junk,
         "Failed to parse DER private key " + junk.string() + ": unknown or invalid key format"},
        {cert, txt,
         "Private key " + txt.string() +
             " has an unsupported file-extension! Supported types are pem, key and der."},
        // The key file is not read when the certificate fails.
        {empty_cert, dir / "absent.key",
         "Client certificate file " + empty_cert.string() + " contains no certificates"},
        {dir / "absent.pem", dir / "absent.key",
         "Could not read certificate " + (dir / "absent.pem").string() +
             ": No such file or directory (os error 2)"},
        {cert, dir / "absent.key",
         "Could not read private key " + (dir / "absent.key").string() +
             ": No such file or directory (os error 2)"},
    };
    for (const auto& r : refusals) {
        auto identity = load_private_key({r.cert, r.key});
        ASSERT_FALSE(identity) << r.text;
        EXPECT_EQ(identity.error().message, r.text);
    }
}

TEST(TlsServerName, TheHostOrTheConfiguredNameParsedAsAddressOrDnsName) {
    struct Case {
        std::string host;
        std::optional<std::string> configured;
        bool trust_cert;
        std::string name;  // empty: "invalid dns name"
        bool ip;
    };
    // An empty host and "." both become localhost. "a host" is refused by default but yields
    // placeholder_server_name once trust_cert is set. A configured name replaces the host
    // entirely: with "not valid" configured the result is an error, although db.example.com alone
    // would be accepted.
    const Case cases[] = {
        {".", std::nullopt, false, "localhost", false},
        {"", std::nullopt, false, "localhost", false},
        {"db.example.com", std::nullopt, false, "db.example.com", false},
        {"db.example.com", "sql.internal", false, "sql.internal", false},
        {"127.0.0.1", std::nullopt, false, "127.0.0.1", true},
        {"::1", std::nullopt, false, "::1", true},
        {"a host", std::nullopt, false, "", false},
        {"a host", std::nullopt, true, placeholder_server_name, false},
        {"db.example.com", "not valid", false, "", false},
        {"-leading.example", std::nullopt, false, "", false},
    };
    for (const auto& c : cases) {
        Config config;
        config.host = c.host;
        config.tls_server_name = c.configured;
        config.trust_cert = c.trust_cert;
        auto name = server_name(config);
        // An empty expected name marks a row that must fail. The continue is needed because name
        // holds no value to inspect in that case.
        if (c.name.empty()) {
            ASSERT_FALSE(name) << c.host;
            EXPECT_EQ(error_display(name.error()),
                      "Error forming TLS connection: invalid dns name");
            continue;
        }
        ASSERT_TRUE(name) << c.host;
        EXPECT_EQ(name->text, c.name);
        EXPECT_EQ(name->ip, c.ip) << c.host;
    }
}

// Puts the variable back as it was when the test ends.
class SavedVariable {
  public:
    explicit SavedVariable(const char* name) : name_(name) {
        // The text is copied because the pointer from getenv may stop being valid once setenv
        // changes the variable. A null result leaves value_ empty.
        if (const char* v = std::getenv(name)) value_ = v;
    }
    ~SavedVariable() {
        // An empty optional means the variable was not set, and it is unset again; a variable that
        // was set to an empty string is restored as such.
        if (value_)
            ::setenv(name_, value_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name must outlive the object, as the string literals passed
    // in this file do.
    const char* name_;
    std::optional<std::string> value_;
};

TEST_F(TlsFiles, ThePlatformStoreFollowsSslCertFile) {
    // Both are saved before either is changed, and the destructors restore them even when a failed
    // ASSERT returns early.
    SavedVariable file_variable("SSL_CERT_FILE"), dir_variable("SSL_CERT_DIR");
    ::unsetenv("SSL_CERT_DIR");
    const auto bundle = file("bundle.pem", m.cert_pem + m.cert_pem);
    ::setenv("SSL_CERT_FILE", bundle.c_str(), 1);
    Config config;
    EXPECT_TRUE(platform_roots(config));
    ::setenv("SSL_CERT_FILE", file("empty.pem", "").c_str(), 1);
    // The file can be read but holds nothing, which gives NotFound; the absent file below gives a
    // different message.
    auto none = platform_roots(config);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "no usable CA certificates found in the platform trust store");
    EXPECT_EQ(none.error().io_kind, IoKind::NotFound);
    ::setenv("SSL_CERT_FILE", (dir / "absent.pem").c_str(), 1);
    auto unreadable = platform_roots(config);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().message, "could not load platform certificates");
    // A configured CA is enough on its own.
    config.ca_certificates = {bundle};
    // SSL_CERT_FILE still names the absent file here, so the success comes from the configured CA
    // alone.
    EXPECT_TRUE(platform_roots(config));
    // A bad configured CA fails the whole load, with its source named, instead of being skipped.
    config.ca_certificates = {file("bad.der", "junk")};
    auto bad = platform_roots(config);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().message.starts_with("the CA source `" + (dir / "bad.der").string() +
                                                "` contains an invalid certificate: "))
        << bad.error().message;
    // A directory of certificates serves as well.
    ::unsetenv("SSL_CERT_FILE");
    ::setenv("SSL_CERT_DIR", dir.c_str(), 1);
    // Without this the configured list could satisfy the load, and the directory would not be
    // tested.
    config.ca_certificates.clear();
    // The folder now serves as the store, so the junk file is taken out. What the test leaves
    // there is bundle.pem with certificates and empty.pem with none.
    fs::remove(dir / "bad.der");
    EXPECT_TRUE(platform_roots(config));
}

// Each connection reads the store afresh, from any thread: a root written to the same file counts
// at the next load, and a list outlives the loads after it.
TEST_F(TlsFiles, ThePlatformRootsAreReadAtEachLoad) {
    SavedVariable file_variable("SSL_CERT_FILE"), dir_variable("SSL_CERT_DIR");
    ::unsetenv("SSL_CERT_DIR");
    ::setenv("SSL_CERT_FILE", file("store.pem", m.cert_pem).c_str(), 1);
    Config config;
    auto first = platform_roots(config);
    ASSERT_TRUE(first);
    ASSERT_EQ(sk_X509_num(first->get()), 1);
    // X509_cmp gives 0 for equal certificates, so starting at -1 makes a thread that fails to
    // load, or finds a wrong count, show up as a mismatch.
    std::vector<int> same(8, -1);
    std::vector<std::thread> threads;
    // Each thread gets its own copy of i and writes only that element, and the vector is not
    // resized meanwhile, so no lock is needed.
    for (std::size_t i = 0; i < same.size(); ++i)
        threads.emplace_back([&, i] {
            auto roots = platform_roots(config);
            if (roots && sk_X509_num(roots->get()) == 1)
                same[i] = X509_cmp(sk_X509_value(roots->get(), 0), sk_X509_value(first->get(), 0));
        });
    // All threads must finish before their results are read and before store.pem is rewritten
    // below.
    for (auto& t : threads) t.join();
    for (int cmp : same) EXPECT_EQ(cmp, 0);
    const Material other = make_material();
    // The path and the variable stay the same and only the content grows, from one certificate to
    // two, so a count of 2 proves that the file was read again.
    file("store.pem", m.cert_pem + other.cert_pem);
    auto second = platform_roots(config);
    ASSERT_TRUE(second);
    EXPECT_EQ(sk_X509_num(second->get()), 2);
    // The certificate is self-signed, so its own public key verifies it and the result is 1. Doing
    // this after the second load shows that the first list is still usable.
    EXPECT_EQ(X509_verify(sk_X509_value(first->get(), 0),
                          X509_get0_pubkey(sk_X509_value(first->get(), 0))),
              1);
}

}  // namespace
}  // namespace velmo::pernock::tls
