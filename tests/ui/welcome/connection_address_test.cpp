#include "ui/welcome/connection_address.h"

#include <gtest/gtest.h>

#include "welcome_fixture.h"

namespace velmo::testing {
namespace {

using ui::welcome::strip_address_prefix;

TEST(ConnectionAddress, OnePrefixIsTakenOffInAnyLetterCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"  VELMO://mysql://u@h/db \n", "mysql://u@h/db"},
        {"velmo://velmo://x", "velmo://x"},
        {"velmo://", ""},
        {"   ", ""},
        {"velmo:/", "velmo:/"},
        {"postgres://h", "postgres://h"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(strip_address_prefix(in), out) << in;
}

TEST_F(WelcomeTest, AnAddressFillsTheNewConnectionFormWithoutItsPassword) {
    std::vector<connection_url::ParsedConnectionAddress> filled;
    int welcome_opened = 0;
    ui::welcome::AddressHandoff handoff;
    handoff.open_welcome_window = [&]() -> QWidget* {
        ++welcome_opened;
        return window_.get();
    };
    handoff.fill_new_connection = [&](const connection_url::ParsedConnectionAddress& address) {
        filled.push_back(address);
        return true;
    };
    ui::welcome::open_connection_address("  Velmo://mysql://ann:secret@db.example.com:3307/shop ",
                                         handoff);
    ASSERT_EQ(filled.size(), 1u);
    EXPECT_EQ(filled[0].kind, storage::DbKind::MySql);
    EXPECT_EQ(filled[0].host, "db.example.com");
    EXPECT_EQ(filled[0].port, std::optional<std::uint16_t>(3307));
    EXPECT_EQ(filled[0].user, std::optional<std::string>("ann"));
    EXPECT_EQ(filled[0].database, std::optional<std::string>("shop"));
    EXPECT_FALSE(filled[0].password) << "a handed-over password never reaches the form";
    EXPECT_EQ(welcome_opened, 0);

    ui::welcome::open_connection_address("velmo://", handoff);
    EXPECT_EQ(welcome_opened, 1);
    ASSERT_EQ(toasts().size(), 1u);
    EXPECT_TRUE(toasts()[0].startsWith("Failed to open connection address: "))
        << toasts()[0].toStdString();
    EXPECT_EQ(filled.size(), 1u) << "nothing opens for a bad address";
}

}  // namespace
}  // namespace velmo::testing
