#include "bridge_reply.hpp"

#include <glib.h>

#include <mutex>
#include <utility>

#include "shared/json.hpp"

namespace brenvo::main {
namespace {

// Runs `work` on the loop's thread: at once when called there, else queued. Not through
// g_main_context_invoke: from another thread it runs the work right there whenever it can
// acquire the loop's context, which it can between two of the loop's iterations, and the
// script engine's values must never be touched off the loop's thread.
template <class Work>
void on_loop(GMainContext* loop, Work work) {
  if (g_main_context_is_owner(loop)) {
    work();
    return;
  }
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<Work*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Work(std::move(work)), [](gpointer data) { delete static_cast<Work*>(data); });
  g_source_attach(source, loop);
  g_source_unref(source);
}

// Owns the reply until the answer takes it; a reply never taken is released on the loop.
class ReplyBox {
 public:
  ReplyBox(GMainContext* loop, std::unique_ptr<PageReply> reply)
      : loop_(g_main_context_ref(loop)), reply_(std::move(reply)) {}
  ReplyBox(const ReplyBox&) = delete;
  ReplyBox& operator=(const ReplyBox&) = delete;
  ~ReplyBox() {
    if (reply_) {
      on_loop(loop_, [r = std::shared_ptr<PageReply>(std::move(reply_))]() mutable { r.reset(); });
    }
    g_main_context_unref(loop_);
  }

  GMainContext* loop() const { return loop_; }
  std::unique_ptr<PageReply> take() {
    std::lock_guard lock(mutex_);
    return std::move(reply_);
  }

 private:
  GMainContext* loop_;
  std::mutex mutex_;
  std::unique_ptr<PageReply> reply_;
};

}  // namespace

bool PageWatch::current(const Ticket& ticket) {
  auto generation = ticket.generation.lock();
  return generation && *generation == ticket.taken;
}

commands::Responder make_page_responder(GMainContext* loop, const PageWatch::Ticket& ticket,
                                        std::unique_ptr<PageReply> reply) {
  auto box = std::make_shared<ReplyBox>(loop, std::move(reply));
  return commands::Responder([box, ticket](commands::Answer answer) {
    std::shared_ptr<PageReply> taken = box->take();
    if (!taken) return;
    // Moved, not copied: the last owner must be the loop's side.
    on_loop(box->loop(), [taken = std::move(taken), ticket, answer = std::move(answer)]() mutable {
      if (PageWatch::current(ticket)) {
        if (answer) {
          taken->resolve(shared::to_compact_json(answer.value()));
        } else {
          taken->reject(answer.error().text);
        }
      }
      // Answered or stale, the reply is released here, on the loop thread.
      taken.reset();
    });
  });
}

}  // namespace brenvo::main
