#include "updater/install_kind.hpp"

#include <array>
#include <cstddef>

namespace brenvo::updater {
namespace {

// The marker of this program file. The packaging step rewrites the whole section with
// objcopy, so its size is fixed here and in packaging/set-install-kind. Volatile, so that
// the compiler reads the bytes from the file instead of folding the initial value in.
constexpr std::size_t kMarkerSize = 64;
__attribute__((section(".brenvo_install_kind"), used))
const volatile char kInstallKindMarker[kMarkerSize] = "brenvo-install-kind:";

}  // namespace

std::optional<InstallKind> parse_install_kind(std::string_view marker) {
  const std::size_t end = marker.find('\0');
  if (end != std::string_view::npos) marker = marker.substr(0, end);
  if (!marker.starts_with(kInstallKindPrefix)) return std::nullopt;
  const std::string_view name = marker.substr(kInstallKindPrefix.size());
  if (name.empty()) return InstallKind::none;
  if (name == "archive") return InstallKind::archive;
  if (name == "deb") return InstallKind::deb;
  return std::nullopt;
}

InstallKind installed_kind() {
  std::array<char, kMarkerSize> bytes{};
  for (std::size_t i = 0; i < kMarkerSize; ++i)
    bytes[i] = kInstallKindMarker[i];
  // An unknown marker is a packaging fault; such a copy is treated as not marked.
  return parse_install_kind(std::string_view(bytes.data(), bytes.size()))
      .value_or(InstallKind::none);
}

}  // namespace brenvo::updater
