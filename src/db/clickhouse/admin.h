#pragma once

// What the processes and users tabs need of a ClickHouse server beyond SQL text: process numbers
// that stay with their statement, and the salted password hashes of new passwords.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmo::db::clickhouse {

// The processes tab works with numbers, ClickHouse with query ids. A query id keeps the number it
// got first for as long as it is listed, and a number is never given to another query id, so a
// kill from an older list (another tab, a tool) can only stop the statement it showed.
class ProcessNumbers {
  public:
    // The numbers of one fresh listing, in its order; ids no longer listed are forgotten.
    std::vector<std::uint64_t> number(const std::vector<std::string>& query_ids);
    // The query id of a number of the latest listing.
    std::optional<std::string> query_id(std::uint64_t number) const;

  private:
    mutable std::mutex mutex_;
    std::uint64_t next_ = 1;
    std::map<std::string, std::uint64_t, std::less<>> by_query_;
    std::map<std::uint64_t, std::string> by_number_;
};

// (SHA-256 of the password followed by the salt, the salt): 64 and 32 lower-case hex digits, the
// salt from 16 random bytes.
std::pair<std::string, std::string> sha256_password(const std::string& password);

}  // namespace velmo::db::clickhouse
