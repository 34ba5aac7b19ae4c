/*
 * Keeps the tray entries as a flat list under a root and turns them into dbusmenu's GVariant
 * replies. Numeric ids are positions: the root is 0 and entry i is i + 1, so contains, item_id and
 * the lookups map ids by index, and an entry with an empty id counts as a separator. set_text and
 * replace change the entries. replace bumps the revision that layout reports, while label changes
 * are announced through label_update instead.
 */
#include "main/tray/menu_layout.hpp"

#include <utility>

namespace brenvo::main {
namespace {

bool is_separator(const TrayMenuEntry& entry) {
  // Separators are told apart only by their empty id, which also lets replace notice a change of
  // kind just by comparing ids.
  return entry.id.empty();
}

bool wanted(const std::set<std::string>& names, const char* name) {
  // An empty name set asks for every property.
  return names.empty() || names.count(name) != 0;
}

}  // namespace

std::string mnemonic_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    // "Save_As" becomes "Save__As".
    if (c == '_') out += '_';
  }
  return out;
}

MenuLayout::MenuLayout(std::vector<TrayMenuEntry> entries) : entries_(std::move(entries)) {}

bool MenuLayout::contains(std::int32_t id) const {
  // Valid ids run from 0 (the root) to entries_.size(), so with three entries ids 0 to 3 pass and
  // 4 fails.
  return id >= 0 && static_cast<std::size_t>(id) <= entries_.size();
}

const std::string* MenuLayout::item_id(std::int32_t id) const {
  if (id <= kRootId || !contains(id)) return nullptr;
  const TrayMenuEntry& entry = entries_[static_cast<std::size_t>(id - 1)];
  return is_separator(entry) ? nullptr : &entry.id;
}

std::optional<std::int32_t> MenuLayout::numeric_id(std::string_view item_id) const {
  // An empty item id would match a separator, so it is refused before the search.
  if (item_id.empty()) return std::nullopt;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    // Linear search, so when ids repeat the first entry with that id wins.
    if (entries_[i].id == item_id) return static_cast<std::int32_t>(i + 1);
  }
  return std::nullopt;
}

std::optional<MenuLayout::LabelChange> MenuLayout::set_text(std::string_view item_id,
                                                            std::string text) {
  std::optional<std::int32_t> id = numeric_id(item_id);
  if (!id) return std::nullopt;
  TrayMenuEntry& entry = entries_[static_cast<std::size_t>(*id - 1)];
  if (entry.text == text) return std::nullopt;
  entry.text = std::move(text);
  LabelChange change{*id, std::nullopt};
  // Empty text leaves label unset, so label_update lists the label as removed instead of sending
  // an empty string.
  if (!entry.text.empty()) change.label = mnemonic_escaped(entry.text);
  return change;
}

bool MenuLayout::replace(std::vector<TrayMenuEntry> entries) {
  bool same_items = entries.size() == entries_.size();
  for (std::size_t i = 0; same_items && i < entries.size(); ++i) {
    same_items = entries[i].id == entries_[i].id;
  }
  // The entries are taken even when the ids match, so new texts are kept without a revision bump.
  entries_ = std::move(entries);
  if (same_items) return false;
  ++revision_;
  return true;
}

VariantPtr MenuLayout::properties(std::int32_t id, const std::set<std::string>& names) const {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
  if (id == kRootId) {
    if (wanted(names, "children-display")) {
      g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
    }
  } else if (contains(id)) {
    const TrayMenuEntry& entry = entries_[static_cast<std::size_t>(id - 1)];
    if (is_separator(entry)) {
      if (wanted(names, "type")) {
        g_variant_builder_add(&props, "{sv}", "type", g_variant_new_string("separator"));
      }
    } else if (!entry.text.empty() && wanted(names, "label")) {
      g_variant_builder_add(&props, "{sv}", "label",
                            g_variant_new_string(mnemonic_escaped(entry.text).c_str()));
    }
  }
  return own_variant(g_variant_builder_end(&props));
}

GVariant* MenuLayout::node(std::int32_t id, std::int32_t depth,
                           const std::set<std::string>& names) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // Only the root has children, so the tree is at most two levels deep: depth 0 gives the root
  // alone, and any other depth lists every entry.
  if (id == kRootId && depth != 0) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      g_variant_builder_add(&children, "v",
                            node(static_cast<std::int32_t>(i + 1), depth - 1, names));
    }
  }
  VariantPtr props = properties(id, names);
  return g_variant_new("(i@a{sv}av)", id, props.get(), &children);
}

shared::Result<VariantPtr> MenuLayout::layout(std::int32_t parent, std::int32_t depth,
                                              const std::set<std::string>& names) const {
  if (!contains(parent)) return shared::fail("no menu item with the id " + std::to_string(parent));
  // Depths below -1 are treated as unlimited, the same as -1.
  if (depth < -1) depth = -1;
  return own_variant(g_variant_new("(u@(ia{sv}av))", revision_, node(parent, depth, names)));
}

VariantPtr MenuLayout::group_properties(const std::vector<std::int32_t>& ids,
                                        const std::set<std::string>& names) const {
  std::vector<std::int32_t> all;
  const std::vector<std::int32_t>* chosen = &ids;
  if (ids.empty()) {
    // No ids means every id from the root through the last entry, the root included.
    for (std::int32_t id = kRootId; contains(id); ++id)
      all.push_back(id);
    chosen = &all;
  }
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("a(ia{sv})"));
  for (std::int32_t id : *chosen) {
    // Unknown ids are dropped without an error.
    if (!contains(id)) continue;
    VariantPtr props = properties(id, names);
    g_variant_builder_add(&items, "(i@a{sv})", id, props.get());
  }
  return own_variant(g_variant_new("(a(ia{sv}))", &items));
}

VariantPtr MenuLayout::label_update(const LabelChange& change) {
  GVariantBuilder updated;
  g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
  GVariantBuilder removed;
  g_variant_builder_init(&removed, G_VARIANT_TYPE("a(ias)"));
  if (change.label) {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(change.label->c_str()));
    g_variant_builder_add(&updated, "(ia{sv})", change.id, &props);
  } else {
    // ^as takes a null-terminated C string array, so the nullptr ends the list.
    const char* names[] = {"label", nullptr};
    g_variant_builder_add(&removed, "(i^as)", change.id, names);
  }
  return own_variant(g_variant_new("(a(ia{sv})a(ias))", &updated, &removed));
}

}  // namespace brenvo::main
