#include "glib_event_loop.hpp"

namespace desktop {
namespace {

gboolean run_task(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

GlibEventLoop::GlibEventLoop() : loop_(g_main_loop_new(nullptr, FALSE)) {}

GlibEventLoop::~GlibEventLoop() { g_main_loop_unref(loop_); }

void GlibEventLoop::post(std::function<void()> task) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)), delete_task);
}

void GlibEventLoop::quit() { g_main_loop_quit(loop_); }

void GlibEventLoop::run() { g_main_loop_run(loop_); }

}  // namespace desktop
