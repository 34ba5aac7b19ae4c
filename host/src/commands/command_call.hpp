#pragma once
// One call of the page: a command name, its argument object and a responder.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "shared/json.hpp"

namespace brenvo::commands {

using shared::Json;
using Answer = shared::Result<Json>;

// Takes exactly one answer; any later answer is dropped. Copies share the same call,
// so a task may hold it while the dispatcher has long returned.
class Responder {
 public:
  using Deliver = std::function<void(Answer)>;
  explicit Responder(Deliver deliver) : state_(std::make_shared<State>(std::move(deliver))) {}

  void answer(Answer a) const {
    if (state_->done.exchange(true)) return;
    state_->deliver(std::move(a));
  }
  bool answered() const { return state_->done.load(); }

 private:
  struct State {
    explicit State(Deliver d) : deliver(std::move(d)) {}
    Deliver deliver;
    std::atomic<bool> done{false};
  };
  std::shared_ptr<State> state_;
};

struct CommandCall {
  std::string name;
  Json args;
  Responder responder;
};

}  // namespace brenvo::commands
