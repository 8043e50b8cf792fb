/*
 * Turns a driver's TLS report into a security variant, and that variant into the label, icon and
 * colour key to show. security_badge_text picks the long label and the icon; security_item builds
 * on it, adding the short text and deriving the colour from the icon. An unknown security yields
 * neither badge nor item.
 */
#include "ui/connection_status/connection_security.h"

#include "lib/i18n.h"

namespace velmo::ui::connection_status {
namespace {

// These paths also act as keys: security_color_key compares against them, and an icon it does not
// list gets the success colour.
constexpr std::string_view kLock = "icons/lock.svg";
constexpr std::string_view kLockOpen = "icons/lock-open.svg";
constexpr std::string_view kHardDrive = "icons/hard-drive.svg";

std::string tls_long_label(const std::string& tls, bool via_ssh_tunnel) {
    // The separator belongs to the tunnel text, so no stray dot remains without a tunnel.
    const std::string tunnel =
        via_ssh_tunnel ? " · " + lib::i18n::translate("shell.sidebar.ssh_tunnel") : std::string();
    return lib::i18n::translate("shell.sidebar.tls_encrypted", {{"tls", tls}, {"tunnel", tunnel}});
}

}  // namespace

ConnectionSecurity reported_security(const std::optional<std::string>& tls) {
    if (!tls) return Plain{};
    if (tls->empty()) return Tls{};
    return Tls{tls};
}

std::optional<SecurityBadge> security_badge_text(const std::optional<ConnectionSecurity>& security,
                                                 bool via_ssh_tunnel) {
    if (!security) return std::nullopt;
    if (std::holds_alternative<Plain>(*security)) {
        // Tested first, so a plain session inside a tunnel shows the closed lock.
        if (via_ssh_tunnel)
            return SecurityBadge{lib::i18n::translate("shell.sidebar.ssh_tunnel"), kLock};
        return SecurityBadge{lib::i18n::translate("shell.sidebar.unencrypted"), kLockOpen};
    }
    if (std::holds_alternative<LocalFile>(*security))
        return SecurityBadge{lib::i18n::translate("shell.sidebar.local_file"), kHardDrive};
    // Only Tls is left here; a further alternative needs its own branch above, or std::get throws.
    const auto& version = std::get<Tls>(*security).version;
    return SecurityBadge{tls_long_label(version.value_or("TLS"), via_ssh_tunnel), kLock};
}

std::string tls_short_text(const std::optional<std::string>& version) {
    if (!version) return "TLS";
    std::string_view rest = *version;
    while (rest.starts_with("TLSv")) rest.remove_prefix(4);
    return "TLS " + std::string(rest);
}

std::string_view security_color_key(std::string_view icon) {
    if (icon == kHardDrive) return "muted.foreground";
    if (icon == kLockOpen) return "warning.background";
    return "success.background";
}

std::optional<SecurityItem> security_item(const std::optional<ConnectionSecurity>& security,
                                          bool via_ssh_tunnel) {
    auto badge = security_badge_text(security, via_ssh_tunnel);
    if (!badge || !security) return std::nullopt;
    // The short text is the long label except for TLS, whose short form drops the "TLSv" prefix.
    std::string short_text = badge->label;
    if (const auto* tls = std::get_if<Tls>(&*security)) short_text = tls_short_text(tls->version);
    // The icon views a constant of this file, so the item may outlive the badge.
    return SecurityItem{std::move(short_text), std::move(badge->label), badge->icon,
                        security_color_key(badge->icon)};
}

}  // namespace velmo::ui::connection_status
