// The agent's saved state as it comes back from disk: any text either reads as a state or is
// refused, a state that loads never crashes the agent (its numbers at any size: the seeds hold
// a signed-in, registered device at work), and what it then saves is taken as it stands and
// loads into the same state again.
#include "agent_core_fixture.hpp"
#include "fuzz_input.hpp"
#include "shared/json.hpp"
#include "state_file.hpp"

using namespace brenvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto doc = agent::parse_state(fuzz::as_text(data, size));
  if (!doc) return 0;
  fuzz::check(doc.value().is_object(), "a state is an object");
  auto core = fuzz::make_agent_core();
  core->load(doc.value(), fuzz::kNow);
  core->tick(fuzz::kSecondLater);
  const auto saved = core->save();
  (void)shared::to_compact_json(saved);

  auto again = fuzz::make_agent_core();
  fuzz::check(again->load(saved, fuzz::kSecondLater).empty(),
              "a saved state is taken as it stands");
  fuzz::check(again->save() == saved, "a saved state loads back whole");
  return 0;
}
