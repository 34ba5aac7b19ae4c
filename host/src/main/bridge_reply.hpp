#pragma once
// Handing a command's answer back to the page that asked. Answers come from the event-loop
// thread (immediate commands) or from runtime tasks; every one reaches the page on the
// event-loop thread, once, and only if the document that asked is still the one shown.
#include <cstdint>
#include <memory>
#include <string>

#include "commands/command_call.hpp"

typedef struct _GMainContext GMainContext;  // NOLINT: GLib's own declaration

namespace brenvo::main {

// The page's side of one call; WebKit's reply object in the program. Created, answered and
// destroyed on the event-loop thread only. Destroying it unanswered releases the call.
class PageReply {
 public:
  virtual ~PageReply() = default;
  virtual void resolve(const std::string& json) = 0;
  virtual void reject(const std::string& text) = 0;
};

// Which document of the web view is current. Each new document (a load committed, a reload,
// a crashed web process) makes the calls of the one before it stale. Event-loop thread only.
class PageWatch {
 public:
  struct Ticket {
    std::weak_ptr<const std::uint64_t> generation;
    std::uint64_t taken = 0;
  };

  PageWatch() : generation_(std::make_shared<std::uint64_t>(0)) {}

  Ticket ticket() const { return Ticket{generation_, *generation_}; }
  void advance() { ++*generation_; }
  // A ticket is current while its watch lives and no new document came since it was taken.
  static bool current(const Ticket& ticket);

 private:
  std::shared_ptr<std::uint64_t> generation_;
};

// A responder whose one answer goes to `reply` on `loop`'s thread: the command's JSON answer
// written out compactly, or the error text itself. A stale ticket drops the answer; a call
// that is never answered releases its reply on the loop thread as well.
commands::Responder make_page_responder(GMainContext* loop, const PageWatch::Ticket& ticket,
                                        std::unique_ptr<PageReply> reply);

}  // namespace brenvo::main
