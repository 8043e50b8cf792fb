#include "db/clickhouse/admin.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <chrono>

namespace velmo::db::clickhouse {

namespace {

std::string hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

}  // namespace

std::vector<std::uint64_t> ProcessNumbers::number(const std::vector<std::string>& query_ids) {
    std::lock_guard lock(mutex_);
    std::map<std::string, std::uint64_t, std::less<>> kept;
    std::map<std::uint64_t, std::string> numbers;
    std::vector<std::uint64_t> out;
    for (const std::string& id : query_ids) {
        auto known = by_query_.find(id);
        auto listed = kept.find(id);
        std::uint64_t n = 0;
        if (listed != kept.end())
            n = listed->second;
        else if (known != by_query_.end())
            n = known->second;
        else
            n = next_++;
        kept.emplace(id, n);
        numbers.emplace(n, id);
        out.push_back(n);
    }
    by_query_ = std::move(kept);
    by_number_ = std::move(numbers);
    return out;
}

std::optional<std::string> ProcessNumbers::query_id(std::uint64_t number) const {
    std::lock_guard lock(mutex_);
    auto it = by_number_.find(number);
    if (it == by_number_.end()) return std::nullopt;
    return it->second;
}

std::pair<std::string, std::string> sha256_password(const std::string& password) {
    std::array<unsigned char, 16> salt{};
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
        // No secure source: the clock still makes the salt differ from call to call.
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
        unsigned __int128 value = ns > 0 ? static_cast<unsigned __int128>(ns) : 0;
        for (auto& byte : salt) {
            byte = static_cast<unsigned char>(value & 0xff);
            value >>= 8;
        }
    }
    const std::string salt_text = hex(salt.data(), salt.size());
    const std::string material = password + salt_text;
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(material.data()), material.size(), digest.data());
    return {hex(digest.data(), digest.size()), salt_text};
}

}  // namespace velmo::db::clickhouse
