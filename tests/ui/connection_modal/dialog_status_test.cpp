#include "ui/connection_modal/dialog_status.h"

#include <gtest/gtest.h>

#include "lib/i18n.h"
#include "ui/connection_modal/database_file.h"
#include "ui/connection_modal/kind_defaults.h"
#include "ui/connection_modal/save_connection.h"

namespace velmo::ui::connection_modal {
namespace {

using namespace std::chrono_literals;
using Kind = Operation::Delivery::Kind;
using storage::DbKind;
using storage::SslMode;

const Operation::Clock::time_point kStart{};

TEST(Operation, OutcomesOfEndedOrReplacedOperationsAreDropped) {
    Operation op;
    EXPECT_FALSE(op.busy());
    const auto first = op.begin(BusyAction::Save);
    EXPECT_TRUE(op.running(first));
    EXPECT_EQ(op.delivery(first, kStart).kind, Kind::Apply);
    op.end();
    EXPECT_EQ(op.delivery(first, kStart).kind, Kind::Drop);
    const auto second = op.begin(BusyAction::Test);
    EXPECT_NE(first, second);
    EXPECT_EQ(op.delivery(first, kStart).kind, Kind::Drop);
    EXPECT_EQ(op.delivery(second, kStart).kind, Kind::Apply);
}

TEST(Operation, AShownIndicatorStaysItsMinimum) {
    struct Case {
        std::chrono::milliseconds arrives;  // after the indicator showed
        Operation::Delivery delivery;
    };
    const Case cases[] = {
        {0ms, {Kind::Wait, kBusyIndicatorMinimum}},
        {150ms, {Kind::Wait, kBusyIndicatorMinimum - 150ms}},
        {kBusyIndicatorMinimum, {Kind::Apply, 0ms}},
        {2s, {Kind::Apply, 0ms}},
    };
    for (const auto& c : cases) {
        Operation op;
        const auto seq = op.begin(BusyAction::SaveAndConnect);
        EXPECT_TRUE(op.show_indicator(seq, kStart));
        EXPECT_FALSE(op.show_indicator(seq, kStart + 1ms)) << "already shown";
        EXPECT_EQ(op.delivery(seq, kStart + c.arrives), c.delivery) << c.arrives.count();
    }
}

TEST(Operation, TheIndicatorShowsOnlyForTheRunningOperation) {
    Operation op;
    const auto old = op.begin(BusyAction::Save);
    op.end();
    const auto now = op.begin(BusyAction::Test);
    EXPECT_FALSE(op.show_indicator(old, kStart));
    EXPECT_FALSE(op.indicator_shown());
    EXPECT_TRUE(op.show_indicator(now, kStart));
    op.end();
    EXPECT_FALSE(op.indicator_shown());
    EXPECT_FALSE(op.show_indicator(now, kStart));
}

TEST(Operation, OnlyARunningTestIsDropped) {
    struct Case {
        BusyAction action;
        std::optional<std::uint64_t> seq_offset;  // added to the started seq; none drops any test
        bool dropped;
    };
    const Case cases[] = {
        {BusyAction::Test, std::nullopt, true}, {BusyAction::Test, 0, true},
        {BusyAction::Test, 1, false},           {BusyAction::Save, std::nullopt, false},
        {BusyAction::SaveAndConnect, 0, false},
    };
    for (const auto& c : cases) {
        Operation op;
        const auto seq = op.begin(c.action);
        const auto asked =
            c.seq_offset ? std::optional<std::uint64_t>(seq + *c.seq_offset) : std::nullopt;
        EXPECT_EQ(op.drop_test(asked), c.dropped) << static_cast<int>(c.action);
        EXPECT_EQ(op.busy(), !c.dropped);
        EXPECT_EQ(op.delivery(seq, kStart).kind, c.dropped ? Kind::Drop : Kind::Apply);
    }
    Operation idle;
    EXPECT_FALSE(idle.drop_test());
}

storage::StorageError tunnel_error(bool unknown_host) {
    storage::StorageError::Tunnel tunnel{"tunnel refused", std::nullopt};
    if (unknown_host)
        tunnel.unknown_host = storage::UnknownSshHost{"bastion", 22, "SHA256:x", "k", false};
    return storage::StorageError{tunnel};
}

TEST(Feedback, OneStatusBoxAndTheSummaryLine) {
    struct Case {
        const char* name;
        std::optional<std::string> message;
        std::optional<std::expected<void, storage::StorageError>> test;
        FeedbackShown shown;
    };
    const std::string failed_text = tunnel_error(false).display();
    const Case cases[] = {
        {"nothing", std::nullopt, std::nullopt, {false, std::nullopt, false}},
        {"connected",
         std::nullopt,
         std::expected<void, storage::StorageError>{},
         {false, std::nullopt, true}},
        {"failed test",
         std::nullopt,
         std::unexpected(tunnel_error(false)),
         {false, failed_text, true}},
        {"message over a failed test",
         "Name is required",
         std::unexpected(tunnel_error(false)),
         {false, "Name is required", false}},
        {"message over a passed test",
         "Name is required",
         std::expected<void, storage::StorageError>{},
         {false, "Name is required", false}},
        {"unknown host key",
         std::nullopt,
         std::unexpected(tunnel_error(true)),
         {true, std::nullopt, false}},
    };
    for (const auto& c : cases) {
        Feedback feedback;
        if (c.test) feedback.test_finished(*c.test, 12ms);
        feedback.message = c.message;
        EXPECT_EQ(feedback_shown(feedback), c.shown) << c.name;
    }
}

TEST(Feedback, TestOutcomesSetTheSummary) {
    Feedback feedback;
    feedback.test_finished(std::unexpected(tunnel_error(false)), 0ms);
    EXPECT_TRUE(feedback.failed);
    EXPECT_EQ(feedback.summary, lib::i18n::t("connection.connection_modal.connection_failed"));
    feedback.test_finished(std::unexpected(tunnel_error(true)), 0ms);
    ASSERT_TRUE(feedback.pending_host_key);
    EXPECT_EQ(feedback.pending_host_key->host, "bastion");
    EXPECT_TRUE(feedback.summary.empty()) << "a host key waits: no outcome yet";
    feedback.test_finished({}, 0ms);
    EXPECT_FALSE(feedback.pending_host_key);
    EXPECT_FALSE(feedback.failed);
    EXPECT_NE(feedback.summary.find('0'), std::string::npos) << feedback.summary;
    feedback.test_failed("refused");
    feedback.clear_test();
    EXPECT_EQ(feedback_shown(feedback), (FeedbackShown{false, std::nullopt, false}));
}

TEST(SaveOutcomeMessage, TheRecordFirstThenEachSecret) {
    struct Case {
        bool record_saved;
        std::optional<std::string> record_error;
        std::vector<std::pair<std::string, std::string>> secret_failures;
        std::optional<std::string> message;
    };
    const auto failed = [](const char* err) {
        return lib::i18n::t("connection.connection_modal.failed_save_connection", {{"err", err}});
    };
    const auto without = [](const char* err) {
        return lib::i18n::t("connection.connection_modal.saved_without_secrets", {{"err", err}});
    };
    const Case cases[] = {
        {true, std::nullopt, {}, std::nullopt},
        {false, "disk full", {}, failed("disk full")},
        {false, std::nullopt, {{"Password", "locked"}}, failed("")},
        {true, std::nullopt, {{"Password", "locked"}}, without("Password: locked")},
        {true,
         std::nullopt,
         {{"Password", "locked"}, {"SSH key passphrase", "denied"}},
         without("Password: locked; SSH key passphrase: denied")},
    };
    for (const auto& c : cases) {
        SaveOutcome outcome;
        outcome.record_saved = c.record_saved;
        outcome.record_error = c.record_error;
        outcome.secret_failures = c.secret_failures;
        EXPECT_EQ(save_outcome_message(outcome), c.message) << c.message.value_or("(none)");
    }
}

TEST(SslModeChoice, PreferredAndTheClickHousePort) {
    struct Case {
        DbKind kind;
        std::string port;
        SslMode from;
        SslMode to;
        SslMode offered;
        std::string port_after;
    };
    const Case cases[] = {
        {DbKind::ClickHouse, "8123", SslMode::Disabled, SslMode::Required, SslMode::Required,
         "8443"},
        {DbKind::ClickHouse, " 8443 ", SslMode::Required, SslMode::Preferred, SslMode::Preferred,
         "8123"},
        {DbKind::ClickHouse, "9000", SslMode::Disabled, SslMode::Required, SslMode::Required,
         "9000"},
        {DbKind::ClickHouse, "8123", SslMode::Disabled, SslMode::Preferred, SslMode::Preferred,
         "8123"},
        {DbKind::Postgres, "5432", SslMode::Disabled, SslMode::Required, SslMode::Required, "5432"},
        {DbKind::Redis, "6379", SslMode::Disabled, SslMode::Preferred, SslMode::Disabled, "6379"},
        {DbKind::Valkey, "6379", SslMode::Required, SslMode::Preferred, SslMode::Disabled, "6379"},
        {DbKind::MySql, "3306", SslMode::Disabled, SslMode::Preferred, SslMode::Preferred, "3306"},
    };
    for (const auto& c : cases) {
        const auto offered = offered_ssl_mode(c.kind, c.to);
        EXPECT_EQ(offered, c.offered) << c.port;
        EXPECT_EQ(
            port_for_ssl_mode(c.port, c.kind, c.from, offered, storage::RedisMode::Standalone),
            c.port_after)
            << c.port;
    }
    EXPECT_FALSE(offers_preferred_ssl(DbKind::Redis));
    EXPECT_TRUE(offers_preferred_ssl(DbKind::ClickHouse));
}

TEST(OfferedAddress, OnlyUrlsAreOfferedAndWithoutTheirPassword) {
    struct Case {
        std::string text;
        std::optional<DbKind> kind;
    };
    const Case cases[] = {
        {"postgres://ann:secret@db.example:5433/app", DbKind::Postgres},
        {"mysql://root@localhost/shop", DbKind::MySql},
        {"/home/ann/data.sqlite", std::nullopt},
        {"not an address", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto offered = offered_address(c.text);
        ASSERT_EQ(offered.has_value(), c.kind.has_value()) << c.text;
        if (!offered) continue;
        EXPECT_EQ(offered->kind, *c.kind) << c.text;
        EXPECT_FALSE(offered->password.has_value()) << c.text;
    }
}

TEST(NewDatabaseFileName, FollowsTheKind) {
    EXPECT_EQ(new_database_file_name(DbKind::DuckDb), "database.duckdb");
    EXPECT_EQ(new_database_file_name(DbKind::Sqlite), "database.sqlite");
}

}  // namespace
}  // namespace velmo::ui::connection_modal
