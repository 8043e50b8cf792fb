/*
 * Tests how an SSH host key is added to a known_hosts file and how the user is asked about it
 * first. The line builder is checked on text alone, the append on real files in a temporary
 * folder, and the dialog with a writer that records its arguments and returns a chosen outcome.
 * Trusting the host leads to the writer and, if that succeeds, to the reconnect callback; a failed
 * write shows a toast instead. Those steps may finish after the click returns, so the tests pump
 * events until a counter or the toast changes.
 */
#include "ui/connect_flow/ssh_trust.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QTest>
#include <fstream>
#include <sstream>

#include "storage/temp_folder.h"
#include "support/qt_application.h"
#include "ui/danger_dialog/dialog_fixture.h"
#include "ui/kit/button.h"
#include "ui/kit/toast.h"

namespace velmo::ui::connect_flow {
namespace {

// Builds an SSH wire string: a four-byte length, highest byte first, and then the bytes. Each cast
// keeps the low eight bits, so the 11 bytes of "ssh-ed25519" get the prefix 0, 0, 0, 11.
QByteArray length_prefixed(const QByteArray& bytes) {
    QByteArray out(4, '\0');
    const auto n = static_cast<std::uint32_t>(bytes.size());
    out[0] = static_cast<char>(n >> 24);
    out[1] = static_cast<char>(n >> 16);
    out[2] = static_cast<char>(n >> 8);
    out[3] = static_cast<char>(n);
    return out + bytes;
}

// An Ed25519 public key blob in its base64 form, as servers offer it.
std::string ed25519_blob(const QByteArray& type = "ssh-ed25519") {
    // The default type gives 4 + 11 bytes and the key 4 + 32, so 51 in all, which base64 turns
    // into 68 characters without padding.
    return (length_prefixed(type) + length_prefixed(QByteArray(32, '\x07')))
        .toBase64()
        .toStdString();
}

// Binary mode keeps the line feeds as stored. A file that cannot be opened reads as an empty
// string, so a comparison with expected content fails rather than crashes.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(KnownHostsLine, HostFieldAndLine) {
    // Port 22 leaves the host bare, the other ports put it in brackets. The brackets keep the
    // colons of an IPv6 address apart from the one before the port.
    EXPECT_EQ(known_hosts_host_field("bastion", 22), "bastion");
    EXPECT_EQ(known_hosts_host_field("bastion", 2222), "[bastion]:2222");
    EXPECT_EQ(known_hosts_host_field("::1", 2200), "[::1]:2200");
    const std::string blob = ed25519_blob();
    // The trailing comment "root@box" is dropped from the line. In the next case the leading
    // spaces, the tab and the line feed are reduced to single spaces and one final line feed.
    EXPECT_EQ(known_hosts_line("10.0.0.5", 22, "ssh-ed25519 " + blob + " root@box"),
              "10.0.0.5 ssh-ed25519 " + blob + "\n");
    EXPECT_EQ(known_hosts_line("bastion", 2222, "  ssh-ed25519\t" + blob + "\n"),
              "[bastion]:2222 ssh-ed25519 " + blob + "\n");
}

TEST(KnownHostsLine, RefusesWhatCouldChangeTheFile) {
    const std::string blob = ed25519_blob();
    // The first five rows have a bad host: a line feed would start a second entry, while a space,
    // a comma and an asterisk separate fields, separate hosts and match as a wildcard in this
    // format; an empty host names nothing. The other rows have a bad key: no blob, text that is
    // not base64, a type that differs from the one inside the blob, or a line feed in the type.
    // One inner type is a single character short, so a prefix match is not enough.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"bastion\nevil ssh-rsa AAAA", "ssh-ed25519 " + blob},
        {"two hosts", "ssh-ed25519 " + blob},
        {"a,b", "ssh-ed25519 " + blob},
        {"*", "ssh-ed25519 " + blob},
        {"", "ssh-ed25519 " + blob},
        {"bastion", "ssh-ed25519"},
        {"bastion", "ssh-ed25519 not*base64"},
        {"bastion", "ssh-rsa " + blob},  // the blob says ed25519
        {"bastion", "ssh-ed25519 " + ed25519_blob("ssh-ed2551")},
        {"bastion", "ssh\ned25519 " + blob},
    };
    for (const auto& [host, key] : cases) {
        SCOPED_TRACE(host + " / " + key);
        EXPECT_FALSE(known_hosts_line(host, 22, key));
    }
}

TEST(AppendKnownHost, MakesTheFileOwnerOnlyAndAppendsOnALineOfItsOwn) {
    storage::testing::TempFolder folder;
    const auto path = folder / ".ssh" / "known_hosts";
    const std::string key = "ssh-ed25519 " + ed25519_blob();
    // The .ssh folder does not exist yet, so the append has to create it along with the file.
    ASSERT_TRUE(append_known_host("bastion", 22, key, path));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits of st_mode. The file must be readable and writable by its
    // owner alone; the folder also needs the owner's search bit, hence 0700 below.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    {
        // The next append must end this open line first, or the two entries would run together and
        // the new host would be lost in the old line.
        std::ofstream out(path, std::ios::app | std::ios::binary);
        out << "other ssh-ed25519 " << ed25519_blob();  // no final line feed
    }
    ASSERT_TRUE(append_known_host("bastion", 2222, key, path));
    EXPECT_EQ(read_file(path),
              "bastion " + key + "\nother " + key + "\n[bastion]:2222 " + key + "\n");
}

TEST(AppendKnownHost, FailuresSayWhy) {
    storage::testing::TempFolder folder;
    const std::string key = "ssh-ed25519 " + ed25519_blob();
    // An empty path has to give an error, not fall back to some default file.
    const auto unset = append_known_host("bastion", 22, key, {});
    ASSERT_FALSE(unset);
    // The folder itself is passed as the file, so it cannot be opened for appending; the message
    // must name the path.
    const auto directory = append_known_host("bastion", 22, key, folder.path());
    ASSERT_FALSE(directory);
    EXPECT_NE(directory.error().find(folder.path().string()), std::string::npos);
    const auto bad_key = append_known_host("bastion", 22, "nonsense", folder / "known_hosts");
    ASSERT_FALSE(bad_key);
    // The key is checked before the file is touched: a refused key leaves no new file behind.
    EXPECT_FALSE(std::filesystem::exists(folder / "known_hosts"));
}

class HostTrust : public danger_dialog::testing::DialogWindow {
  protected:
    // The outcome is copied into the writer, which returns it on every call. The path is only
    // recorded, so nothing is written there. Both callbacks capture the fixture, so a test has to
    // wait for them before it ends.
    HostTrustRequest request(std::expected<void, std::string> outcome) {
        HostTrustRequest r;
        r.id = "c1";
        r.host = "bastion";
        r.port = 2222;
        r.key = "ssh-ed25519 " + ed25519_blob();
        r.fingerprint = "SHA256:abc";
        r.known_hosts = "/tmp/known";
        r.origin_window = &window;
        r.reconnect = [this] { ++reconnects; };
        r.writer = [this, outcome](const std::string& host, std::uint16_t port,
                                   const std::string& key, const std::filesystem::path& path) {
            ++writes;
            written = host + " " + std::to_string(port) + " " + key + " " + path.string();
            return outcome;
        };
        return r;
    }
    // Gives the newest toast's text, or an empty string both without an overlay and without
    // toasts, so isEmpty() can stand for "no message".
    QString last_toast() {
        auto* overlay = kit::ToastOverlay::find(&window);
        return overlay && !overlay->toasts().empty() ? overlay->toasts().back()->text() : QString();
    }
    // Atomic, so it can be polled while the writer runs on another thread. The plain string below
    // is read only after the reconnect, which follows the write.
    std::atomic<int> writes{0};
    std::string written;
    int reconnects = 0;
};

TEST_F(HostTrust, AsksWithHostPortAndFingerprint) {
    QPointer<kit::Dialog> dialog = confirm_ssh_host(request({}));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->title(), QStringLiteral("Trust SSH Host?"));
    EXPECT_EQ(
        dialog->description(),
        QStringLiteral("Connecting to bastion:2222 for the first time; cannot verify its "
                       "authenticity.\nHost key fingerprint: SHA256:abc\nCheck with the server "
                       "administrator. Once trusted, it will be added to ~/.ssh/known_hosts."));
    EXPECT_EQ(dialog->confirm_button()->text(), QStringLiteral("Trust and Connect"));
    EXPECT_EQ(dialog->cancel_button()->text(), QStringLiteral("Cancel"));
    QTest::mouseClick(dialog->cancel_button(), Qt::LeftButton);
    EXPECT_TRUE(gone(dialog));
    // Lets queued work run first, so a write wrongly started by Cancel would show up in the
    // counts.
    QApplication::processEvents();
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(reconnects, 0);
}

TEST_F(HostTrust, TrustClosesAtOnceThenWritesAndConnectsAgain) {
    QPointer<kit::Dialog> dialog = confirm_ssh_host(request({}));
    QTest::mouseClick(dialog->confirm_button(), Qt::LeftButton);
    // The dialog may be deleted already or still be closing; either means that it did not wait for
    // the write.
    EXPECT_TRUE(dialog.isNull() || dialog->is_closing());
    EXPECT_TRUE(test::process_events_until([&] { return reconnects == 1; }));
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(written, "bastion 2222 ssh-ed25519 " + ed25519_blob() + " /tmp/known");
    EXPECT_TRUE(last_toast().isEmpty());
}

TEST_F(HostTrust, AFailedWriteShowsTheErrorAndDoesNotConnect) {
    QPointer<kit::Dialog> dialog =
        confirm_ssh_host(request(std::unexpected(std::string("/tmp/known: Permission denied"))));
    dialog->confirm();
    // Waits for the toast because the reconnect must not happen here and could not serve as the
    // signal.
    EXPECT_TRUE(test::process_events_until([&] { return !last_toast().isEmpty(); }));
    EXPECT_EQ(last_toast(),
              QStringLiteral("Failed to write to known_hosts: /tmp/known: Permission denied"));
    EXPECT_EQ(reconnects, 0);
}

TEST_F(HostTrust, AGoneOriginWindowStillConnectsAfterASuccessfulWrite) {
    auto origin = std::make_unique<QWidget>();
    origin->show();
    auto r = request({});
    r.origin_window = origin.get();
    // Goes past the dialog straight to the write, then destroys the origin window at once, so the
    // outcome has to cope with a window that is gone.
    write_known_host(std::move(r));
    origin.reset();
    EXPECT_TRUE(test::process_events_until([&] { return reconnects == 1; }));

    auto failing = request(std::unexpected(std::string("nope")));
    auto other = std::make_unique<QWidget>();
    failing.origin_window = other.get();
    write_known_host(std::move(failing));
    other.reset();
    // The counter runs on from the first half: 1 from the successful write, 2 once the failing one
    // has run. The reconnect count must then stay at 1.
    EXPECT_TRUE(test::process_events_until([&] { return writes == 2; }));
    QApplication::processEvents();
    EXPECT_EQ(reconnects, 1);
}

}  // namespace
}  // namespace velmo::ui::connect_flow
