#pragma once

// A disk that fills up while a file is written: the process may write no file past `bytes`
// (RLIMIT_FSIZE) while this lives, and a write past it fails with EFBIG instead of the signal.

#include <signal.h>
#include <sys/resource.h>

#include <cstddef>

namespace velmo::test {

class FileSizeLimit {
  public:
    explicit FileSizeLimit(std::size_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = before_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        ::signal(SIGXFSZ, old_handler_);
    }

  private:
    rlimit before_{};
    sighandler_t old_handler_ = SIG_DFL;
};

}  // namespace velmo::test
