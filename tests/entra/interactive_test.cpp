/*
 * Exercises the browser sign-in to Microsoft Entra ID from its small encoders up to the token
 * logic of the connection store. The Callback tests drive serve_callback alone, with a raw socket
 * client in the browser's place. The BrowserSignIn tests run the whole flow against a local
 * identity server: the opener loads the authorize page on a thread, its redirects lead back to the
 * sign-in's listener, and the code that arrives is exchanged for tokens. Client, listener and
 * server run side by side, so the tests join or wait before they read what another thread wrote.
 */
#include "entra/interactive.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "entra/identity_server.h"
#include "entra/sign_in_service.h"
#include "platform/credential_store.h"
#include "support/loopback_listener.h"

namespace velmo::entra {
namespace {

// Folds both outcomes into one text so that a table can compare them. The "code " prefix marks a
// success.
std::string display(const std::expected<std::string, EntraError>& result) {
    return result ? "code " + *result : result.error().display();
}

TEST(EntraPkce, TokensAndTheChallenge) {
    // The bits of fb ff split into 62, 63 and 60, which the URL alphabet writes as "-", "_" and
    // "8"; no "=" padding follows.
    EXPECT_EQ(base64url_encode("\xfb\xff"), "-_8");
    EXPECT_EQ(base64url_encode("a"), "YQ");
    EXPECT_EQ(base64url_encode("abc"), "YWJj");
    auto a = random_token();
    auto b = random_token();
    ASSERT_TRUE(a && b);
    // 43 characters is what 32 bytes take in unpadded base64url, and also the shortest verifier
    // PKCE allows.
    EXPECT_EQ(a->size(), 43u);
    EXPECT_NE(*a, *b);
    // The example of the PKCE standard.
    EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

    // The space in "app id" must come out as %20, and the hint made of two blanks must add no
    // login_hint at all.
    const EntraEndpoints endpoints{"login.test", "https://sql.test", std::nullopt};
    const auto url = authorize_url(endpoints, {"organizations", "app id"}, "http://localhost:5",
                                   "st", "ch", "  ");
    EXPECT_EQ(
        url,
        "https://login.test/organizations/oauth2/v2.0/"
        "authorize?client_id=app%20id&response_type=code"
        "&redirect_uri=http%3A%2F%2Flocalhost%3A5&response_mode=query&scope=https%3A%2F%2Fsql.test%"
        "2F.default"
        "%20offline_access%20openid%20profile&state=st&code_challenge=ch&code_challenge_method=S256"
        "&prompt=select_account")
        << "a hint of blanks is no hint";
    // The blanks around the hint are trimmed before it is encoded, and it goes last in the
    // address.
    EXPECT_TRUE(authorize_url(endpoints, {"t", "c"}, "r", "s", "c", " bo@x.com ")
                    .ends_with("&login_hint=bo%40x.com"));
}

// A listener as the sign-in makes it, and a client that plays the browser's return to it.
class Callback : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(listening_.ok());
        listener_ = listening_.fd();
        port_ = listening_.port();
    }

    // Sends the lines and reads the whole answer.
    std::future<std::string> visit(std::string request) const {
        // The request and port are captured by value, so the client thread needs nothing from the
        // caller's stack.
        return std::async(std::launch::async, [port = port_, request] {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(port);
            std::string answer;
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
                char buffer[4096];
                // Reads until the other side closes, so the future is ready only once the
                // listener's side has let go of the connection.
                for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                    answer.append(buffer, got);
            }
            ::close(fd);
            return answer;
        });
    }

    velmo::test::LoopbackListener listening_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    lib::CancelEvent cancel_;
};

TEST_F(Callback, TheCodeComesBackAndOtherRequestsAreIgnored) {
    // The wait runs on its own thread because this test makes two visits in turn. The first must
    // leave it waiting, or the second would find nobody to answer it.
    auto waiting =
        std::async(std::launch::async, [this] { return serve_callback(listener_, "s1", cancel_); });
    EXPECT_EQ(visit("GET /favicon.ico HTTP/1.1\r\n\r\n").get(), "")
        << "the icon request gets no answer";
    const std::string page =
        visit("GET /?code=a%2Bb+c%&state=s1&code=later HTTP/1.1\r\nHost: x\r\n\r\n").get();
    EXPECT_EQ(display(waiting.get()), "code later") << "the later value wins";
    // 43 is the length of the page text checked below.
    EXPECT_NE(page.find("Content-Length: 43\r\n"), std::string::npos) << page;
    EXPECT_TRUE(page.ends_with("Signed in to Velmo. You can close this tab.")) << page;
}

TEST_F(Callback, OutcomesOfEachKindOfReturn) {
    struct Case {
        const char* target;
        const char* outcome;
    };
    // An error in the return is looked at before the state: access_denied counts as a cancel even
    // with a wrong state, and server_error is reported with no state at all. Its description is
    // cut before "Trace ID". An empty code counts as none. In the last case %2B becomes "+", "+"
    // becomes a blank and the lone "%" stays, giving "a+b c%".
    for (const auto& c :
         {Case{"/", "Microsoft Entra ID: sign-in callback state does not match"},
          Case{"/?error=access_denied&state=wrong", "Microsoft Entra ID sign-in was cancelled"},
          Case{"/?error=server_error&error_description=AADSTS1%3A+Broken.+Trace+ID%3A+9",
               "Microsoft Entra ID: server_error: AADSTS1: Broken."},
          Case{"/?state=s1&code=",
               "Microsoft Entra ID: sign-in callback has no authorization code"},
          Case{"/?state=s2&code=x", "Microsoft Entra ID: sign-in callback state does not match"},
          Case{"/?state=s1&code=a%2Bb+c%", "code a+b c%"}}) {
        // The visit may start before serve_callback runs: the listening socket queues the
        // connection until it is accepted.
        auto page = visit(std::string("GET ") + c.target + " HTTP/1.1\r\n\r\n");
        EXPECT_EQ(display(serve_callback(listener_, "s1", cancel_)), c.outcome) << c.target;
        const bool signed_in = std::string(c.outcome).starts_with("code");
        EXPECT_TRUE(page.get().ends_with(signed_in ? "You can close this tab."
                                                   : "Return to Velmo for details."))
            << c.target;
    }
}

TEST_F(Callback, CancelAndTheTimeLimitEndTheWait) {
    {
        // The cancel is requested before the wait begins, so serve_callback has to notice one that
        // is already set.
        lib::CancelEvent cancelled;
        cancelled.request();
        EXPECT_EQ(display(serve_callback(listener_, "s1", cancelled)),
                  "Microsoft Entra ID sign-in was cancelled");
    }
    {
        // A request during the wait ends it at once, well inside the five minutes.
        lib::CancelEvent later;
        const auto started = std::chrono::steady_clock::now();
        auto stopper = std::async(std::launch::async, [&later] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            later.request();
        });
        EXPECT_EQ(display(serve_callback(listener_, "s1", later)),
                  "Microsoft Entra ID sign-in was cancelled");
        stopper.get();
        // The bound lies below the five-minute limit, so passing shows that the cancel ended the
        // wait and not the clock.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(4));
    }
    EXPECT_EQ(display(serve_callback(listener_, "s1", cancel_, std::chrono::milliseconds(250))),
              "Microsoft Entra ID sign-in timed out");
}

class BrowserSignIn : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server_.running()) << "the stand-in identity platform did not start";
    }
    // Destroying a thread that is still joinable ends the program, so it is joined here even when
    // an assert left the test early.
    void TearDown() override {
        if (browser_.joinable()) browser_.join();
    }
    // Opens the page as a browser would: at once, the page itself loading on its own.
    OpenBrowser browser() {
        // Returning nullopt means the browser opened; a text is the reason it did not. The page
        // loads on a thread because browse returns only after following the redirects, which end
        // at the sign-in's own listener. Join before reading page_ or before opening a second
        // time, as assigning over a joinable thread ends the program.
        return [this](const std::string& url) -> std::optional<std::string> {
            opened_ = url;
            browser_ = std::thread([this, url] { page_ = server_.browse(url); });
            return std::nullopt;
        };
    }

    test::IdentityServer server_;
    std::thread browser_;
    std::string opened_;
    std::string page_;
    lib::CancelEvent cancel_;
};

TEST_F(BrowserSignIn, TheCodeIsExchangedWithItsVerifier) {
    EntraService service(server_.endpoints, browser());
    auto token = service.interactive_sign_in({"contoso.com", "app-1"},
                                             std::string("alice@example.com"), nullptr);
    ASSERT_TRUE(token) << token.error().display();
    EXPECT_TRUE(token->refresh_token);
    browser_.join();
    EXPECT_EQ(page_, "Signed in to Velmo. You can close this tab.");
    EXPECT_NE(opened_.find("&login_hint=alice%40example.com"), std::string::npos);
    const auto requests = nlohmann::json::parse(server_.requests());
    const std::string body = requests.back()["body"];
    EXPECT_TRUE(body.starts_with("grant_type=authorization_code&client_id=app-1&scope=")) << body;
    EXPECT_NE(body.find("&redirect_uri=http%3A%2F%2Flocalhost%3A"), std::string::npos) << body;
    EXPECT_NE(body.find("&code_verifier="), std::string::npos) << body;
    // 15 is the length of "&code_verifier=", so what follows it in the body is searched for in the
    // opened address.
    EXPECT_EQ(opened_.find(body.substr(body.find("&code_verifier=") + 15)), std::string::npos)
        << "the verifier never went to the browser";
}

TEST_F(BrowserSignIn, DecliningIsACancelAndABrowserThatDoesNotOpenSaysSo) {
    // Nothing requests cancel_, so the cancelled outcome comes from the answer the browser brings
    // back.
    auto declined = sign_in_interactive(server_.endpoints, {"contoso.com", "app-1"},
                                        std::string("decline@example.com"), cancel_, browser());
    ASSERT_FALSE(declined);
    EXPECT_EQ(declined.error().display(), "Microsoft Entra ID sign-in was cancelled");
    auto no_browser =
        sign_in_interactive(server_.endpoints, {"contoso.com", "app-1"}, std::nullopt, cancel_,
                            [](const std::string&) -> std::optional<std::string> {
                                return std::string("cannot open the browser");
                            });
    ASSERT_FALSE(no_browser);
    EXPECT_EQ(no_browser.error().display(), "Microsoft Entra ID: cannot open the browser");
}

}  // namespace
}  // namespace velmo::entra

namespace velmo::entra {
namespace {

// The connection store's token logic over the real flows: a revoked refresh token sends the user
// to the browser, and the new refresh token is kept for the connection.
TEST_F(BrowserSignIn, ARevokedRefreshTokenLeadsToTheBrowserAndTheNewOneIsKept) {
    // The test keeps its own handle on the store the provider uses, to plant the old refresh token
    // and read the new one afterwards. The entry name is the request's connection id followed by
    // ":entra".
    auto store = std::make_shared<platform::InMemoryCredentialStore>();
    ASSERT_TRUE(
        store->write(storage::kEntraCredentialService, "conn-1:entra", "rt-revoked").has_value());
    storage::EntraTokenProvider provider(
        std::make_shared<EntraService>(server_.endpoints, browser()), store);
    const storage::EntraTokenRequest request{"conn-1",
                                             {"contoso.com", "app-1"},
                                             "alice@example.com",
                                             "",
                                             storage::SqlServerAuth::EntraInteractive};
    // With true as the last argument the revoked token ends in an error; the same request with
    // false below may go on to the browser.
    EXPECT_EQ(
        storage::entra_access_token(provider, request, true).error().display(),
        "Connection failed: Microsoft Entra ID sign-in has expired; reconnect to sign in again")
        << "no browser where none may open";
    auto token = storage::entra_access_token(provider, request, false);
    ASSERT_TRUE(token) << token.error().display();
    EXPECT_TRUE(token->starts_with("at-"));
    // value() unwraps the read itself; the assert then checks that an entry was found.
    const auto kept = store->read(storage::kEntraCredentialService, "conn-1:entra").value();
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->starts_with("rt-") && *kept != "rt-revoked");
    EXPECT_EQ(storage::cached_entra_token(provider, "conn-1"), *token);
}

}  // namespace
}  // namespace velmo::entra
