#pragma once

// A process out of memory for new threads: while this lives the address space may grow by at
// most `headroom` bytes (RLIMIT_AS, well below 256 MiB) and new threads ask for a 256 MiB stack,
// larger than any the C library keeps from ended threads, so starting a thread fails while
// ordinary allocations still succeed.

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>

namespace velmo::test {

class AddressSpaceLimit {
  public:
    explicit AddressSpaceLimit(std::size_t headroom) {
        ::pthread_getattr_default_np(&default_attr_);
        pthread_attr_t large;
        ::pthread_attr_init(&large);
        ::pthread_attr_setstacksize(&large, std::size_t{256} << 20);
        ::pthread_setattr_default_np(&large);
        ::pthread_attr_destroy(&large);
        ::getrlimit(RLIMIT_AS, &before_);
        std::size_t pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        rlimit limited = before_;
        limited.rlim_cur = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + headroom;
        ::setrlimit(RLIMIT_AS, &limited);
    }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
    ~AddressSpaceLimit() {
        ::setrlimit(RLIMIT_AS, &before_);
        ::pthread_setattr_default_np(&default_attr_);
        ::pthread_attr_destroy(&default_attr_);
    }

  private:
    rlimit before_{};
    pthread_attr_t default_attr_{};
};

}  // namespace velmo::test
