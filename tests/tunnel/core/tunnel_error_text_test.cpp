#include <gtest/gtest.h>

#include "lib/i18n.h"
#include "tunnel/tunnel_error.h"

namespace velmo::tunnel {
namespace {

class TunnelErrorText : public ::testing::Test {
  protected:
    void SetUp() override { lib::i18n::set_locale("en"); }
    void TearDown() override { lib::i18n::set_locale("en"); }
};

TEST_F(TunnelErrorText, FillsEveryFieldAndNeverShowsTheKeyLine) {
    const struct {
        TunnelError error;
        const char* text;
    } cases[] = {
        {{TunnelError::ConnectFailed{"db.example", 22222, "Connection refused"}},
         "Failed to connect to SSH server db.example:22222: Connection refused"},
        {{TunnelError::Timeout{}}, "Connection to SSH server timed out"},
        {{TunnelError::AuthFailed{"deploy"}}, "SSH authentication failed (user deploy)"},
        {{TunnelError::UnknownHost{"bastion", 2222, "SHA256:abc", "ssh-ed25519 AAAAkeyline", false,
                                   "ssh-ed25519"}},
         "SSH host bastion:2222 is not in known_hosts (fingerprint SHA256:abc)"},
        {{TunnelError::HostKeyChanged{"bastion", 22, "/home/u/.ssh/known_hosts"}},
         "SSH host key for bastion:22 does not match record in /home/u/.ssh/known_hosts, possible "
         "man-in-the-middle attack; connection rejected"},
        {{TunnelError::HostCertificate{}},
         "SSH host provided a certificate; host certificate verification is not supported"},
        {{TunnelError::KnownHostsFailed{"bad line"}}, "Failed to read known_hosts: bad line"},
        {{TunnelError::KeyPassphraseRequired{}}, "Private key requires a passphrase"},
        {{TunnelError::KeyReadFailed{"no such file"}}, "Failed to read private key: no such file"},
        {{TunnelError::AgentFailed{lib::i18n::translate("transfer.tunnel.agent_no_keys")}},
         "ssh-agent is unavailable or has no usable keys: No keys in SSH agent"},
        {{TunnelError::SshError{"protocol"}}, "SSH error: protocol"},
        {{TunnelError::ListenFailed{"Address in use"}}, "Local listen failed: Address in use"},
    };
    for (const auto& c : cases) EXPECT_EQ(tunnel_error_text(c.error), c.text);
}

TEST_F(TunnelErrorText, FollowsTheActiveLanguage) {
    const TunnelError error{TunnelError::ConnectFailed{"h", 65535, "r"}};
    const auto english = tunnel_error_text(error);
    lib::i18n::set_locale("zh-CN");
    const auto chinese = tunnel_error_text(error);
    EXPECT_NE(chinese, english);
    EXPECT_NE(chinese.find("h:65535"), std::string::npos) << chinese;
    EXPECT_EQ(chinese.find("transfer.tunnel"), std::string::npos) << chinese;
}

}  // namespace
}  // namespace velmo::tunnel
