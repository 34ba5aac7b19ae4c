// Stands in for the tray module while it is not part of the build: the program runs without a
// tray icon, and relabelling succeeds without effect.
#include "tray/tray_icon.hpp"

namespace brenvo::main {
namespace {

class NoTrayIcon final : public TrayIcon {
 public:
  bool set_item_text(const std::string&, const std::string&) override { return true; }
  bool set_tooltip(const std::string&) override { return true; }
  bool set_right_to_left(bool) override { return true; }
};

}  // namespace

shared::Result<std::unique_ptr<TrayIcon>> TrayIcon::build(TrayIconSettings) {
  return std::unique_ptr<TrayIcon>(std::make_unique<NoTrayIcon>());
}

}  // namespace brenvo::main
