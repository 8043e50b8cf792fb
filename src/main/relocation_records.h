#pragma once

// The executable's relocation records (.rela.dyn) are read by the dynamic loader once, before
// `main`, and by nothing after it; left mapped they stay resident for the life of the process.

#include <cstddef>

namespace velmo::main {

// Drops the whole pages of the records from the process's resident memory; they are read again
// from the file should anything touch them. Only pages of a read-only segment of the program
// itself are dropped. Returns how many bytes were dropped (0 where there is nothing to drop).
std::size_t drop_relocation_records();

}  // namespace velmo::main
