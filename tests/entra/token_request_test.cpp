/*
 * Checks token requests at two levels. The first tests call the encoders and the answer reader
 * directly, passing in one fixed time, so neither network nor clock affects them. The fixture
 * tests run whole grants against a local identity server, which records each form posted to it and
 * answers with a token or an error. Where a refresh must succeed, it uses the refresh token of the
 * password grant before it.
 */
#include "entra/token_request.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "entra/identity_server.h"

namespace velmo::entra {
namespace {

// Turns either outcome into text, so that one comparison covers both and an unexpected success
// reads as "token" in the failure message.
std::string display(const TokenResult& result) {
    return result ? "token" : result.error().display();
}

TEST(EntraTexts, EncodingsAndEndpointMessages) {
    // Escaping works on bytes: é is two in UTF-8 and becomes %C3%A9. In a form a space becomes +,
    // so a real + must become %2B to stay distinct.
    EXPECT_EQ(percent_encode("a b/c~é"), "a%20b%2Fc~%C3%A9");
    EXPECT_EQ(form_encode("pa&ss=w+rd (x)*!"), "pa%26ss%3Dw%2Brd+(x)*!");
    EXPECT_EQ(endpoint_error_message("invalid_client", std::nullopt), "invalid_client");
    // Leading blank lines are skipped, and the first line with text is kept up to its Trace ID.
    EXPECT_EQ(endpoint_error_message(
                  "invalid_grant",
                  "\r\n  \nAADSTS50126: Bad password. Trace ID: 12\r\nCorrelation ID: 3"),
              "invalid_grant: AADSTS50126: Bad password.");
    EXPECT_EQ(endpoint_error_message("x", "  \n "), "x");
}

TEST(EntraTexts, AnswersBecomeTokensOrErrors) {
    const auto now = std::chrono::steady_clock::now();
    // The argument is spliced in as raw JSON, so a case can be a number, a quoted string, null or
    // even an extra member.
    const auto lifetime = [&](const std::string& expires) {
        auto token =
            read_token_answer(R"({"access_token": "a", "expires_in": )" + expires + "}", now);
        EXPECT_TRUE(token) << expires;
        return token ? std::chrono::duration_cast<std::chrono::seconds>(token->expires_at - now)
                           .count()
                     : -1;
    };
    // A token counts as due 60 seconds early: 3600 - 60 = 3540. A lifetime below that margin gives
    // 0, not a negative time.
    EXPECT_EQ(lifetime("3600"), 3540);
    EXPECT_EQ(lifetime(R"("3600")"), 3540);
    EXPECT_EQ(lifetime(R"("+3600")"), 3540);
    EXPECT_EQ(lifetime("30"), 0) << "already due";
    // A value that is not a whole number in range is read as 3600 seconds, just like an absent
    // one.
    for (const char* odd :
         {"-5", "3599.5", R"("+")", R"("12a")", "null", "99999999999999999999999"})
        EXPECT_EQ(lifetime(odd), 3540) << odd;
    EXPECT_EQ(lifetime(R"(0, "x": 1)"), 0);
    auto absent = read_token_answer(R"({"access_token": "a", "refresh_token": ""})", now);
    ASSERT_TRUE(absent);
    EXPECT_EQ(absent->refresh_token, std::optional<std::string>(""))
        << "an empty refresh token is still one";
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(absent->expires_at - now).count(),
              3540);

    EXPECT_EQ(display(read_token_answer(R"({"error": "invalid_grant", "access_token": "a"})", now)),
              "Microsoft Entra ID: invalid_grant")
        << "an error wins over a token";
    EXPECT_EQ(display(read_token_answer("<html>proxy</html>", now)),
              "Microsoft Entra ID: unexpected response from the token endpoint");
    EXPECT_EQ(display(read_token_answer(R"({"access_token": ""})", now)),
              "Microsoft Entra ID: token endpoint returned no access token");
    EXPECT_EQ(display(read_token_answer(R"({"access_token": 5})", now)),
              "Microsoft Entra ID: token endpoint returned no access token");
}

class EntraGrants : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server_.running()) << "the stand-in identity platform did not start";
    }
    // Holds the newest request only, so read it before sending the next grant.
    nlohmann::json last_request() const { return nlohmann::json::parse(server_.requests()).back(); }

    test::IdentityServer server_;
    EntraApp app_{"contoso.com", "app-1"};
};

TEST_F(EntraGrants, EachGrantSendsItsFieldsInOrderAndReadsTheAnswer) {
    auto token = password_grant(server_.endpoints, app_, "alice@example.com", "pa&ss=w+rd");
    ASSERT_TRUE(token) << display(token);
    EXPECT_TRUE(token->access_token.starts_with("at-"));
    ASSERT_TRUE(token->refresh_token);
    auto sent = last_request();
    EXPECT_EQ(sent["path"], "/contoso.com/oauth2/v2.0/token");
    EXPECT_EQ(sent["content_type"], "application/x-www-form-urlencoded");
    EXPECT_EQ(sent["body"],
              "grant_type=password&client_id=app-1&scope=https%3A%2F%2Fsql.test%2F.default"
              "&username=alice%40example.com&password=pa%26ss%3Dw%2Brd");

    auto refreshed = refresh_token_grant(server_.endpoints, app_, *token->refresh_token);
    ASSERT_TRUE(refreshed) << display(refreshed);
    // Unlike the password grant, a refresh adds three scopes; the spaces between them are
    // form-encoded as +.
    EXPECT_EQ(last_request()["body"],
              "grant_type=refresh_token&client_id=app-1&scope=https%3A%2F%2Fsql.test%2F.default"
              "+offline_access+openid+profile&refresh_token=" +
                  *token->refresh_token);

    auto service = client_credentials_grant(server_.endpoints, app_, "s3cret");
    ASSERT_TRUE(service) << display(service);
    EXPECT_FALSE(service->refresh_token);
}

TEST_F(EntraGrants, RefusalsAndOddAnswersSayWhat) {
    EXPECT_EQ(display(password_grant(server_.endpoints, app_, "alice@example.com", "wrong")),
              "Microsoft Entra ID: invalid_grant: AADSTS50126: Error validating credentials due to "
              "invalid username or "
              "password.");
    EXPECT_EQ(display(client_credentials_grant(server_.endpoints, app_, "wrong")),
              "Microsoft Entra ID: invalid_client: AADSTS7000215: Invalid client secret provided.");
    EXPECT_EQ(display(refresh_token_grant(server_.endpoints, app_, "rt-revoked")),
              "Microsoft Entra ID sign-in has expired, sign in again");
    // The user and password stay the same in these calls; the first field of the app, which
    // becomes the first path segment, draws the different answers.
    EXPECT_EQ(display(password_grant(server_.endpoints, {"proxy", "app-1"}, "u", "p")),
              "Microsoft Entra ID: unexpected response from the token endpoint");
    EXPECT_EQ(display(password_grant(server_.endpoints, {"no-access", "app-1"}, "u", "p")),
              "Microsoft Entra ID: token endpoint returned no access token");
    const auto before = std::chrono::steady_clock::now();
    auto text_expiry = password_grant(server_.endpoints, {"text-expiry", "app-1"}, "u", "p");
    ASSERT_TRUE(text_expiry);
    // The clock was read before the request, so time spent on the call can only lengthen this
    // difference; the bound sits one second under 3540.
    EXPECT_GE(text_expiry->expires_at - before, std::chrono::seconds(3539));
    password_grant(server_.endpoints, {"a b/c", "app-1"}, "u", "p");
    // The slash in the name must be escaped, or it would split the path into another segment.
    EXPECT_EQ(last_request()["path"], "/a%20b%2Fc/oauth2/v2.0/token");

    // A server whose certificate nobody vouches for is not sent the password; neither is a
    // network failure taken for an expired sign-in.
    auto untrusted = server_.endpoints;
    // Changes a copy, so the fixture's own endpoints keep their certificate file.
    untrusted.ca_file.reset();
    auto refused = password_grant(untrusted, app_, "alice@example.com", "pa&ss=w+rd");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().display().find("Microsoft Entra ID: "), std::string::npos);
    auto nowhere = server_.endpoints;
    nowhere.authority_host = "127.0.0.1:1";
    auto lost = refresh_token_grant(nowhere, app_, "rt-good");
    ASSERT_FALSE(lost);
    EXPECT_FALSE(std::holds_alternative<EntraError::Expired>(lost.error().value));
}

}  // namespace
}  // namespace velmo::entra
