#pragma once

// How an open session's transport is secured, and the texts and icon that show it.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velmo::ui::connection_status {

struct Plain {
    bool operator==(const Plain&) const = default;
};
struct Tls {
    std::optional<std::string> version;  // as the session reported it ("TLSv1.3")
    bool operator==(const Tls&) const = default;
};
struct LocalFile {
    bool operator==(const LocalFile&) const = default;
};

using ConnectionSecurity = std::variant<Plain, Tls, LocalFile>;

// A driver's report: no value when plain, else the TLS version, or the empty text when unknown.
ConnectionSecurity reported_security(const std::optional<std::string>& tls);

// The long label and icon of a session's security; nothing while it is not known.
struct SecurityBadge {
    std::string label;
    std::string_view icon;
    bool operator==(const SecurityBadge&) const = default;
};
std::optional<SecurityBadge> security_badge_text(const std::optional<ConnectionSecurity>& security,
                                                 bool via_ssh_tunnel);

// The status bar's security item: the short text shown, the long label as tooltip, the icon and
// the theme colour key of both.
struct SecurityItem {
    std::string short_text;
    std::string long_label;
    std::string_view icon;
    std::string_view color_key;
    bool operator==(const SecurityItem&) const = default;
};
std::optional<SecurityItem> security_item(const std::optional<ConnectionSecurity>& security,
                                          bool via_ssh_tunnel);

// The item colour follows the icon.
std::string_view security_color_key(std::string_view icon);

// "TLS" and the version with every leading "TLSv" removed, or "TLS" without a version.
std::string tls_short_text(const std::optional<std::string>& version);

}  // namespace velmo::ui::connection_status
