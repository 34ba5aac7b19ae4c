// The answer hand-over with a real GLib main context standing for the event loop: answers
// from other threads wait for the loop, each reaches the page once, and a page that was
// reloaded in between gets none.
#include "bridge_reply.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// GLib's main context guards its queue with its own futex-based locks, which ThreadSanitizer
// cannot see (GLib is not instrumented): its reports from inside GLib are not about this code.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libglib-2.0.so.0\n";
}

namespace brenvo::main {
namespace {

struct Seen {
  std::vector<std::string> resolved;
  std::vector<std::string> rejected;
  bool destroyed = false;
  std::thread::id destroyed_on;
  std::thread::id answered_on;
};

class RecordingReply final : public PageReply {
 public:
  explicit RecordingReply(Seen& seen) : seen_(seen) {}
  ~RecordingReply() override {
    seen_.destroyed = true;
    seen_.destroyed_on = std::this_thread::get_id();
  }
  void resolve(const std::string& json) override {
    seen_.resolved.push_back(json);
    seen_.answered_on = std::this_thread::get_id();
  }
  void reject(const std::string& text) override {
    seen_.rejected.push_back(text);
    seen_.answered_on = std::this_thread::get_id();
  }

 private:
  Seen& seen_;
};

class BridgeReply : public ::testing::Test {
 protected:
  void SetUp() override {
    loop_ = g_main_context_new();
    ASSERT_TRUE(g_main_context_acquire(loop_));  // this thread is the event loop
  }
  void TearDown() override {
    drain();
    g_main_context_release(loop_);
    g_main_context_unref(loop_);
  }
  void drain() {
    while (g_main_context_iteration(loop_, FALSE)) {
    }
  }
  commands::Responder responder(PageWatch& page, Seen& seen) {
    return make_page_responder(loop_, page.ticket(), std::make_unique<RecordingReply>(seen));
  }
  static void from_worker(const std::function<void()>& work) {
    std::thread worker(work);
    worker.join();
  }

  GMainContext* loop_ = nullptr;
  const std::thread::id loop_thread_ = std::this_thread::get_id();
};

TEST_F(BridgeReply, AnAnswerOnTheLoopThreadReachesThePageAtOnce) {
  PageWatch page;
  Seen seen;
  responder(page, seen).answer(shared::Json{{"channel", "release"}});
  EXPECT_EQ(seen.resolved, std::vector<std::string>{R"({"channel":"release"})"});
  EXPECT_TRUE(seen.destroyed);
}

TEST_F(BridgeReply, ATaskAnswerWaitsForTheLoopAndArrivesOnce) {
  PageWatch page;
  Seen seen;
  auto r = responder(page, seen);
  from_worker([r] {
    r.answer(shared::Json("de"));
    r.answer(shared::Json("fr"));  // a second answer is dropped
  });
  EXPECT_TRUE(seen.resolved.empty()) << "answered off the loop thread";
  drain();
  EXPECT_EQ(seen.resolved, std::vector<std::string>{"\"de\""});
  EXPECT_TRUE(seen.rejected.empty());
  EXPECT_EQ(seen.answered_on, loop_thread_);
  EXPECT_EQ(seen.destroyed_on, loop_thread_);
}

TEST_F(BridgeReply, AnErrorRejectsWithTheTextItself) {
  PageWatch page;
  Seen seen;
  auto r = responder(page, seen);
  from_worker([r] { r.answer(shared::fail("The agent is not running.")); });
  drain();
  EXPECT_TRUE(seen.resolved.empty());
  EXPECT_EQ(seen.rejected, std::vector<std::string>{"The agent is not running."});
}

TEST_F(BridgeReply, AnswersToAReloadedPageAreDropped) {
  PageWatch page;
  Seen before, queued, after;
  auto old_call = responder(page, before);
  auto in_flight = responder(page, queued);
  // Answered while the old page was current, but the loop only runs after the reload.
  from_worker([in_flight] { in_flight.answer(shared::Json(1)); });
  page.advance();  // the reload commits
  auto new_call = responder(page, after);
  from_worker([old_call, new_call] {
    old_call.answer(shared::Json("old"));
    new_call.answer(shared::Json("new"));
  });
  drain();
  EXPECT_TRUE(before.resolved.empty());
  EXPECT_TRUE(queued.resolved.empty());
  EXPECT_TRUE(before.destroyed);  // released, on the loop thread
  EXPECT_TRUE(queued.destroyed);
  EXPECT_EQ(before.destroyed_on, loop_thread_);
  EXPECT_EQ(after.resolved, std::vector<std::string>{"\"new\""});
}

TEST_F(BridgeReply, AnswersAfterTheWebViewIsGoneAreDropped) {
  Seen seen;
  std::optional<commands::Responder> r;
  {
    PageWatch page;
    r.emplace(responder(page, seen));
  }
  from_worker([r] { r->answer(shared::Json(true)); });
  drain();
  EXPECT_TRUE(seen.resolved.empty());
  EXPECT_TRUE(seen.destroyed);
}

TEST_F(BridgeReply, ACallNeverAnsweredIsReleasedOnTheLoopThread) {
  PageWatch page;
  Seen seen;
  {
    auto r = responder(page, seen);
    // The last copy dies in a task that ends without answering.
    from_worker([moved = std::move(r)]() mutable { static_cast<void>(moved.answered()); });
  }
  drain();
  EXPECT_TRUE(seen.destroyed);
  EXPECT_EQ(seen.destroyed_on, loop_thread_);
  EXPECT_TRUE(seen.resolved.empty());
  EXPECT_TRUE(seen.rejected.empty());
}

TEST_F(BridgeReply, ManyTasksAnsweringAtOnceEachReachTheirOwnCall) {
  PageWatch page;
  constexpr int kCalls = 64;
  std::vector<Seen> seen(kCalls);
  std::vector<commands::Responder> calls;
  for (auto& s : seen)
    calls.push_back(responder(page, s));
  std::vector<std::thread> workers;
  for (int i = 0; i < kCalls; ++i) {
    workers.emplace_back(
        [&calls, i] { calls[static_cast<std::size_t>(i)].answer(shared::Json(i)); });
  }
  for (auto& w : workers)
    w.join();
  calls.clear();
  drain();
  for (int i = 0; i < kCalls; ++i) {
    EXPECT_EQ(seen[static_cast<std::size_t>(i)].resolved,
              std::vector<std::string>{std::to_string(i)});
  }
}

}  // namespace
}  // namespace brenvo::main
