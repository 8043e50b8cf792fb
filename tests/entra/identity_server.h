#pragma once

// The stand-in identity platform (tests/servers/entra/identity_server.py) on a loopback port of
// its own, with a throwaway certificate for 127.0.0.1 that the endpoints trust as their CA file.

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "entra/token_request.h"
#include "storage/temp_folder.h"

namespace velmo::entra::test {

inline std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

class IdentityServer {
  public:
    IdentityServer() {
        const auto cert = (folder_ / "cert.pem").string();
        const auto key = (folder_ / "key.pem").string();
        const std::string make =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
            "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
            key + "' -out '" + cert + "' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) return;
        // The server prints its port once it listens; reading stops at its line or its end.
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::execlp("python3", "python3", VELMO_IDENTITY_SERVER, cert.c_str(), key.c_str(),
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        port_ = std::atoi(line.c_str());
        endpoints.authority_host = "127.0.0.1:" + std::to_string(port_);
        endpoints.resource = "https://sql.test";
        endpoints.ca_file = cert;
    }
    ~IdentityServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const { return port_ > 0; }

    // A GET as a browser makes it, following redirects; the final answer's body.
    std::string browse(const std::string& url) const {
        CURL* curl = curl_easy_init();
        std::string body;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_CAINFO, endpoints.ca_file->c_str());
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        return body;
    }
    // What the server was sent, in order, as JSON.
    std::string requests() const {
        return browse("https://127.0.0.1:" + std::to_string(port_) + "/requests");
    }

    EntraEndpoints endpoints;

  private:
    storage::testing::TempFolder scratch_;
    const std::filesystem::path& folder_ = scratch_.path();
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace velmo::entra::test
