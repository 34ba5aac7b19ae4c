// PilotNetwork: the benchmarks sent and their receipts.
#include "pilot_network.hpp"

#include <algorithm>

#include "pilot_network_parts.hpp"

namespace brenvo::agent {

using namespace pilot_parts;

void PilotNetwork::submit_benchmark(const DeviceContext& device, const Json& entry,
                                    const Moment& now) {
  (void)device;
  // Receipts are keyed by the entry's finished_ms as decimal text, so submitting the same
  // benchmark again replaces its receipt and restarts its wait of benchmark_receipt_s on the
  // elapsed-time clock.
  receipts_[std::to_string(int_of(entry, "finished_ms"))] =
      Receipt{.submitted_ms = now.wall_ms,
              .submitted_at = now.mono_ms,
              .due = saturating_add(now.mono_ms, to_ms(scenario_.benchmark_receipt_s))};
  keep_latest_receipts();
}

void PilotNetwork::keep_latest_receipts() {
  // At or under the limit nothing is dropped.
  if (receipts_.size() <= kReceiptsKept) return;
  // One pass, however many a file brought.
  std::vector<std::pair<std::int64_t, std::string>> by_finish;
  by_finish.reserve(receipts_.size());
  for (const auto& [key, r] : receipts_)
    by_finish.emplace_back(finished_of(key), key);
  const std::size_t drop = by_finish.size() - kReceiptsKept;
  // Pairs compare by finish time first, so nth_element moves the `drop` earliest finishes to the
  // front, in any order, and unparsable keys (-1) count among them. For example, 23 receipts give
  // drop 3, and erasing the first 3 leaves the latest 20.
  std::nth_element(by_finish.begin(), by_finish.begin() + static_cast<std::ptrdiff_t>(drop),
                   by_finish.end());
  for (std::size_t i = 0; i < drop; ++i)
    receipts_.erase(by_finish[i].second);
}

bool PilotNetwork::benchmark_received(const DeviceContext& device, std::int64_t finished_ms,
                                      const Moment& now) {
  (void)device;
  const auto receipt = receipts_.find(std::to_string(finished_ms));
  // False for an unknown finished_ms, and also until the elapsed-time clock reaches the receipt's
  // due moment.
  return receipt != receipts_.end() && now.mono_ms >= receipt->second.due;
}

}  // namespace brenvo::agent
