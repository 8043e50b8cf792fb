/*
 * Gets tokens from the identity platform's token endpoint over HTTPS. Each grant only assembles
 * its form fields; request_token encodes and posts them, and read_token_answer turns the JSON
 * reply into a token with an expiry time or into an error. Error messages start with the
 * platform's error code, which the refresh grant uses to recognise an expired sign-in. The one
 * piece of shared state is the flag that sets up libcurl once per process.
 */
#include "entra/token_request.h"

#include <curl/curl.h>

#include <chrono>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>

#include "db/tls/crypto_provider.h"
#include "lib/decimal_text.h"

namespace velmo::entra {

namespace {

constexpr long kRequestLimitMs = 30'000;
constexpr std::uint64_t kEarlyRenewalSeconds = 60;
// Used as it stands when the answer has no usable "expires_in"; the renewal minute is not taken
// off it.
constexpr std::uint64_t kDefaultLifetimeSeconds = 3540;

// libcurl's global setup has to be finished before handles are made, and sign-ins may start on
// several threads.
std::once_flag curl_ready;

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// The byte 0x2F has the halves 2 and 15 and becomes "%2F". The unsigned type matters: a negative
// char would index outside the table.
void append_escaped(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

EntraError failure(std::string message) {
    return EntraError{EntraError::Service{std::move(message)}};
}

std::string trim(std::string_view text) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// The platform's "expires_in" less a minute, so a token is renewed before the server refuses it.
std::uint64_t lifetime_seconds(const nlohmann::json& answer) {
    const auto found = answer.find("expires_in");
    std::optional<std::uint64_t> seconds;
    if (found != answer.end()) {
        // The lifetime is accepted as a number or as decimal text. A negative number or any other
        // type leaves it unset, and the default applies.
        if (found->is_number_unsigned())
            seconds = found->get<std::uint64_t>();
        else if (found->is_number_integer() && found->get<std::int64_t>() >= 0)
            seconds = found->get<std::uint64_t>();
        else if (found->is_string())
            seconds = lib::parse_unsigned_decimal(found->get_ref<const std::string&>());
    }
    if (!seconds) return kDefaultLifetimeSeconds;
    // 3599 becomes 3539. A lifetime of 60 or less becomes 0 instead of wrapping around, so such a
    // token counts as expired from the start.
    return *seconds > kEarlyRenewalSeconds ? *seconds - kEarlyRenewalSeconds : 0;
}

// libcurl's write callback, called once for each piece of the reply. Returning any count other
// than the one received would make libcurl abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

}  // namespace

// Form encoding writes a space as "+", so a real plus has to be escaped: "a b+c" becomes
// "a+b%2Bc".
std::string form_encode(std::string_view text) {
    std::string out;
    for (const unsigned char c : text) {
        if (unreserved(c) || c == '!' || c == '(' || c == ')' || c == '*')
            out += static_cast<char>(c);
        else if (c == ' ')
            out += '+';
        else
            append_escaped(out, c);
    }
    return out;
}

// Gives the code and the description's first non-blank line, cut before its trace data:
// "invalid_grant" with "Bad login. Trace ID: 7" becomes "invalid_grant: Bad login." The code has
// to stay in front, because refresh_token_grant tests for it there.
std::string endpoint_error_message(std::string_view code,
                                   const std::optional<std::string>& description) {
    if (!description) return std::string(code);
    std::string line;
    std::size_t start = 0;
    while (start <= description->size()) {
        auto end = description->find('\n', start);
        // A last line without a line feed ends at the text's end; start then moves one past the
        // size and the loop stops.
        if (end == std::string::npos) end = description->size();
        line = trim(std::string_view(*description).substr(start, end - start));
        if (!line.empty()) break;
        start = end + 1;
    }
    if (line.empty()) return std::string(code);
    if (const auto trace = line.find(" Trace ID:"); trace != std::string::npos)
        line = trim(line.substr(0, trace));
    return std::string(code) + ": " + line;
}

// Adds offline_access, which asks for a refresh token, for the grants whose sign-in is to be
// renewed later. The password and client-credentials grants use the short scope.
std::string full_scope(const EntraEndpoints& endpoints) {
    return endpoints.resource + "/.default offline_access openid profile";
}

std::string short_scope(const EntraEndpoints& endpoints) {
    return endpoints.resource + "/.default";
}

TokenResult read_token_answer(std::string_view body, std::chrono::steady_clock::time_point start) {
    // The false argument turns off exceptions, so malformed JSON arrives as a discarded value and
    // ends in an ordinary error.
    const auto answer = nlohmann::json::parse(body, nullptr, false);
    if (answer.is_discarded() || !answer.is_object())
        return std::unexpected(failure("unexpected response from the token endpoint"));
    // Checked before the access token, so an answer that names an error is a failure whatever else
    // it holds.
    if (const auto error = answer.find("error"); error != answer.end() && error->is_string()) {
        std::optional<std::string> description;
        if (const auto d = answer.find("error_description"); d != answer.end() && d->is_string())
            description = d->get<std::string>();
        return std::unexpected(
            failure(endpoint_error_message(error->get_ref<const std::string&>(), description)));
    }
    const auto access = answer.find("access_token");
    if (access == answer.end() || !access->is_string() ||
        access->get_ref<const std::string&>().empty())
        return std::unexpected(failure("token endpoint returned no access token"));
    EntraToken token;
    token.access_token = access->get<std::string>();
    // A missing refresh token is no error; the field just keeps its default.
    if (const auto refresh = answer.find("refresh_token");
        refresh != answer.end() && refresh->is_string())
        token.refresh_token = refresh->get<std::string>();
    // Counted from before the request was sent, so time spent on the network shortens the lifetime
    // and the expiry errs on the early side.
    token.expires_at = start + std::chrono::seconds(lifetime_seconds(answer));
    return token;
}

TokenResult request_token(const EntraEndpoints& endpoints, const EntraApp& app,
                          const FormFields& fields) {
    db::tls::ensure_crypto_provider();
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) return std::unexpected(failure("cannot make an HTTP client"));
    const auto start = std::chrono::steady_clock::now();
    const std::string url = "https://" + endpoints.authority_host + "/" +
                            percent_encode(app.tenant) + "/oauth2/v2.0/token";
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty()) body += '&';
        body += form_encode(name) + "=" + form_encode(value);
    }
    std::string answer;
    curl_slist* headers =
        curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kRequestLimitMs);
    // Keeps libcurl from using signals for its timeouts, which does not suit a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");  // never a proxy from the environment
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying the text, so body must stay unchanged until
    // curl_easy_perform returns; the wipe comes after that.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    // Replaces the default CA file for this request; without a setting, libcurl's own default
    // applies.
    if (endpoints.ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, endpoints.ca_file->c_str());
    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // The form carried the password or secret: the buffer goes before anything else can see it.
    std::fill(body.begin(), body.end(), '\0');
    // Covers transport failures only. An HTTP error status still counts as CURLE_OK here, so the
    // platform's JSON error reaches read_token_answer and gives the better message.
    if (code != CURLE_OK) return std::unexpected(failure(curl_easy_strerror(code)));
    return read_token_answer(answer, start);
}

TokenResult password_grant(const EntraEndpoints& endpoints, const EntraApp& app,
                           std::string_view user, std::string_view password) {
    return request_token(endpoints, app,
                         {{"grant_type", "password"},
                          {"client_id", app.client_id},
                          {"scope", short_scope(endpoints)},
                          {"username", std::string(user)},
                          {"password", std::string(password)}});
}

TokenResult client_credentials_grant(const EntraEndpoints& endpoints, const EntraApp& app,
                                     std::string_view client_secret) {
    return request_token(endpoints, app,
                         {{"grant_type", "client_credentials"},
                          {"client_id", app.client_id},
                          {"scope", short_scope(endpoints)},
                          {"client_secret", std::string(client_secret)}});
}

TokenResult refresh_token_grant(const EntraEndpoints& endpoints, const EntraApp& app,
                                std::string_view refresh_token) {
    auto token = request_token(endpoints, app,
                               {{"grant_type", "refresh_token"},
                                {"client_id", app.client_id},
                                {"scope", full_scope(endpoints)},
                                {"refresh_token", std::string(refresh_token)}});
    if (!token) {
        const auto* service = std::get_if<EntraError::Service>(&token.error().value);
        // The platform answers "invalid_grant" when the refresh token is no longer accepted.
        // Reported as Expired, it can be told apart from failures such as a lost network, which
        // pass through unchanged.
        if (service && service->message.starts_with("invalid_grant"))
            return std::unexpected(EntraError{EntraError::Expired{}});
    }
    return token;
}

// The redirect address and the verifier must be the ones behind the authorize address that
// produced this code, since the platform checks both.
TokenResult authorization_code_grant(const EntraEndpoints& endpoints, const EntraApp& app,
                                     std::string_view code, std::string_view redirect_uri,
                                     std::string_view verifier) {
    return request_token(endpoints, app,
                         {{"grant_type", "authorization_code"},
                          {"client_id", app.client_id},
                          {"scope", full_scope(endpoints)},
                          {"code", std::string(code)},
                          {"redirect_uri", std::string(redirect_uri)},
                          {"code_verifier", std::string(verifier)}});
}

}  // namespace velmo::entra
