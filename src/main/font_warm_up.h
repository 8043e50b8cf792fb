#pragma once

// The system's fonts made ready while the start runs. Fontconfig's own configuration load (the
// XML under /etc/fonts, the cache files) needs no application, so it begins before the
// application is built; once it exists, the same thread lists the families through Qt, which
// fills Qt's font database. The first window waits for fontconfig's load before its first text
// (Qt would start a second load of its own, as two threads that both find fontconfig unloaded
// each load it), then finds the listing done or waits for it under Qt's font lock. The thread
// loads no font of its own: a font engine is kept per thread, and one loaded here holds Qt's font
// lock while the first window waits for it. Meanwhile a second thread loads Qt's SVG image plugin
// and icon engine, which the style sheet's drop-down chevron needs at the first window's polish.

#include <latch>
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

        // Returns once fontconfig's configuration is loaded; called before the first text.
        void wait_until_configured() const { owner_.configured_.wait(); }

      private:
        FontWarmUp& owner_;
    };
    // Lets the thread list the families now that the application exists, and starts the
    // plugins' thread.
    [[nodiscard]] Listing list_families();

  private:
    void release(bool list);

    std::latch configured_{1};
    std::binary_semaphore go_{0};
    bool released_ = false;
    bool list_ = false;  // written before `go_` is released, read after it is taken
    std::thread thread_;
    std::thread plugins_;
};

}  // namespace velmo::main
