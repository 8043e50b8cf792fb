#pragma once

// What a MongoDB file job body (backup, restore, JSON or CSV export) hands back to its job run.

#include <cstdint>
#include <string>
#include <variant>

namespace velmo::transfer::mongo {

namespace body {
struct Done {
    std::uint64_t count = 0;  // documents, or CSV rows
};
struct Cancelled {};
struct Failed {
    std::string message;  // ready to show
};
}  // namespace body

using TransferBodyOutcome = std::variant<body::Done, body::Cancelled, body::Failed>;

}  // namespace velmo::transfer::mongo
