#pragma once

// The system's fonts made ready while the start runs. Fontconfig's own configuration load (the
// XML under /etc/fonts, the cache files) needs no application, so it begins before the
// application is built; once it exists, the same thread lists the families through Qt, which
// fills Qt's font database. The first window's first text then finds both done, or waits for
// them under Qt's font lock. One thread does both in order: two threads that both find
// fontconfig unloaded each load it. The thread then measures a text in the application's font:
// the fallback families Qt asks fontconfig for are kept for the whole process (a font engine is
// kept per thread), so the first window's text finds them. Last it loads Qt's SVG image and icon
// plugins, which the style sheet's drop-down chevron needs at the first window's polish.

#include <semaphore>
#include <thread>

namespace velmo::main {

class FontWarmUp {
  public:
    // Starts the thread and fontconfig's load.
    FontWarmUp();
    // A thread never told to list ends after the load.
    ~FontWarmUp();
    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

    // Ends the thread when it goes; made once the application exists and dropped before it goes.
    class Listing {
      public:
        explicit Listing(FontWarmUp& owner) : owner_(owner) {}
        ~Listing();
        Listing(const Listing&) = delete;
        Listing& operator=(const Listing&) = delete;

      private:
        FontWarmUp& owner_;
    };
    // Lets the thread list the families now that the application exists.
    [[nodiscard]] Listing list_families();

  private:
    void release(bool list);

    std::binary_semaphore go_{0};
    bool released_ = false;
    bool list_ = false;  // written before `go_` is released, read after it is taken
    std::thread thread_;
};

}  // namespace velmo::main
