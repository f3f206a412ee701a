#pragma once
// The event loop of the desktop host: GLib's default main context, which GTK
// runs on too. Work posted from any thread runs on the thread that runs it.

#include <glib.h>

#include "core/event_loop.hpp"

namespace desktop {

class GlibEventLoop : public shell::EventLoop {
public:
    GlibEventLoop();
    ~GlibEventLoop() override;

    void post(std::function<void()> task) override;
    void quit() override;
    // Runs until quit().
    void run();

private:
    GMainLoop* loop_;
};

}  // namespace desktop
