#pragma once
// The tray menu as com.canonical.dbusmenu describes it: numbered items under a root, their
// properties, the layout tree and the revision that hosts use to notice layout changes.
// Pure: it builds values and knows nothing of the bus.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "main/tray/tray_icon.hpp"
#include "main/tray/variant_ptr.hpp"
#include "shared/error.hpp"

namespace brenvo::main {

// A label as dbusmenu reads it: "_" marks a mnemonic there, so a literal one is doubled.
std::string mnemonic_escaped(std::string_view text);

class MenuLayout {
 public:
  // The root has id 0; entry i of the menu has id i + 1.
  static constexpr std::int32_t kRootId = 0;

  explicit MenuLayout(std::vector<TrayMenuEntry> entries);

  std::uint32_t revision() const { return revision_; }
  const std::vector<TrayMenuEntry>& entries() const { return entries_; }
  bool contains(std::int32_t id) const;
  // The entry's id for a clickable item; nullptr for the root, separators and unknown ids.
  const std::string* item_id(std::int32_t id) const;
  std::optional<std::int32_t> numeric_id(std::string_view item_id) const;

  // What a label change means for hosts: the item's new label, or none when the label went
  // back to its default (the empty text) and so is listed as removed.
  struct LabelChange {
    std::int32_t id;
    std::optional<std::string> label;
  };
  // nullopt when the item is unknown or the text is the one it has already.
  std::optional<LabelChange> set_text(std::string_view item_id, std::string text);

  // Takes a whole new menu; the revision moves only when the items themselves (their ids,
  // order or kinds) differ, since hosts then fetch the layout again. Gives whether it moved.
  bool replace(std::vector<TrayMenuEntry> entries);

  // a{sv} of one item, properties at their defaults left out; `names` empty means all.
  VariantPtr properties(std::int32_t id, const std::set<std::string>& names) const;
  // The reply of GetLayout: (u(ia{sv}av)). A depth of -1 is unlimited, 0 the item alone.
  shared::Result<VariantPtr> layout(std::int32_t parent, std::int32_t depth,
                                    const std::set<std::string>& names) const;
  // The reply of GetGroupProperties: (a(ia{sv})); unknown ids are skipped, none means all.
  VariantPtr group_properties(const std::vector<std::int32_t>& ids,
                              const std::set<std::string>& names) const;
  // The arguments of ItemsPropertiesUpdated for one label change: (a(ia{sv})a(ias)).
  static VariantPtr label_update(const LabelChange& change);

 private:
  GVariant* node(std::int32_t id, std::int32_t depth, const std::set<std::string>& names) const;

  std::vector<TrayMenuEntry> entries_;
  std::uint32_t revision_ = 1;
};

}  // namespace brenvo::main
