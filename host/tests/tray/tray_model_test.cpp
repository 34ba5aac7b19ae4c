// The tray's pure parts: the dbusmenu layout and its changes, the icon's pixel order and the
// events that host calls and pointer buttons become.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/tray/icon_pixmap.hpp"
#include "main/tray/menu_layout.hpp"
#include "main/tray/tray_events.hpp"

namespace brenvo::main {
namespace {

// Prints with type annotations on, so an actual value and its expected form compare equal only
// when their types agree as well as their contents; an empty array, for example, shows as "@av
// []".
std::string printed(GVariant* v) {
  gchar* text = g_variant_print(v, TRUE);
  std::string out = text;
  g_free(text);
  return out;
}

// The expected value written in GVariant text form, printed the same way as the actual one.
std::string expected(const char* type, const char* text) {
  GError* error = nullptr;
  // Parsing against the stated type lets untyped empty containers in the text take their type. A
  // text that fails to parse is reported through the error and gives an empty string, which never
  // equals a printed value.
  VariantPtr v = own_variant(g_variant_parse(G_VARIANT_TYPE(type), text, nullptr, nullptr, &error));
  EXPECT_EQ(error, nullptr) << (error != nullptr ? error->message : "");
  g_clear_error(&error);
  return v ? printed(v.get()) : std::string();
}

// Five entries, the fourth with an empty id and text, which the layout shows as the separator; the
// underscore in the second checks the doubling. As the tests below show, numeric ids follow the
// order, from open as 1 to quit as 5, with the root as 0.
std::vector<TrayMenuEntry> tray_menu() {
  return {{"open", "Open Brenvo Compute"},
          {"pause", "Pause_for 1 hour"},
          {"resume", "Resume"},
          {"", ""},
          {"quit", "Close"}};
}

TEST(TrayMenuLayout, WholeTreeHasTheEntriesInOrderWithDefaultsLeftOut) {
  MenuLayout menu(tray_menu());
  // Depth -1 with no property names asks for the whole tree with every property. The expected form
  // is dbusmenu's (revision, (id, properties, children)); items carry only 'label' and the
  // separator only 'type'.
  auto layout = menu.layout(MenuLayout::kRootId, -1, {});
  ASSERT_TRUE(layout.ok());
  EXPECT_EQ(printed(layout.value().get()),
            expected("(u(ia{sv}av))",
                     "(1, (0, {'children-display': <'submenu'>}, ["
                     "<(1, {'label': <'Open Brenvo Compute'>}, @av [])>,"
                     "<(2, {'label': <'Pause__for 1 hour'>}, @av [])>,"
                     "<(3, {'label': <'Resume'>}, @av [])>,"
                     "<(4, {'type': <'separator'>}, @av [])>,"
                     "<(5, {'label': <'Close'>}, @av [])>]))"));
}

TEST(TrayMenuLayout, DepthParentAndPropertyNamesNarrowTheTree) {
  MenuLayout menu(tray_menu());
  struct Case {
    std::int32_t parent;
    std::int32_t depth;
    std::set<std::string> names;
    const char* tree;
  };
  // Each case traced: parent 0 at depth 0 gives the root without its children; parent 2 gives that
  // item alone; the separator (4) asked for 'label' only has no properties; the root at depth 1
  // asked for 'type' only keeps just the separator's type.
  const Case cases[] = {
      {0, 0, {}, "(0, {'children-display': <'submenu'>}, @av [])"},
      {2, -1, {}, "(2, {'label': <'Pause__for 1 hour'>}, @av [])"},
      {4, 1, {"label"}, "(4, @a{sv} {}, @av [])"},
      {0,
       1,
       {"type"},
       "(0, @a{sv} {}, [<(1, @a{sv} {}, @av [])>, <(2, @a{sv} {}, @av [])>,"
       "<(3, @a{sv} {}, @av [])>, <(4, {'type': <'separator'>}, @av [])>,"
       "<(5, @a{sv} {}, @av [])>])"},
  };
  for (const Case& c : cases) {
    auto layout = menu.layout(c.parent, c.depth, c.names);
    ASSERT_TRUE(layout.ok());
    // Child 1 is the (id, properties, children) tree; the revision in child 0 is left out of these
    // comparisons.
    VariantPtr tree = own_variant(g_variant_get_child_value(layout.value().get(), 1));
    EXPECT_EQ(printed(tree.get()), expected("(ia{sv}av)", c.tree))
        << "parent " << c.parent << " depth " << c.depth;
  }
  // -1 lies below the root's 0 and 6 is one past the last entry; each unknown id is refused with
  // the id in the error text.
  for (std::int32_t unknown : {-1, 6, 1000}) {
    auto layout = menu.layout(unknown, -1, {});
    ASSERT_FALSE(layout.ok());
    EXPECT_EQ(layout.error().text, "no menu item with the id " + std::to_string(unknown));
  }
}

TEST(TrayMenuLayout, LabelChangesKeepTheRevisionAndSayWhatChanged) {
  MenuLayout menu(tray_menu());
  // set_text changes only a label, so the revision is expected to stay where it was through every
  // call below.
  const std::uint32_t revision = menu.revision();

  auto change = menu.set_text("pause", "Pause_now");
  ASSERT_TRUE(change.has_value());
  // The change comes as the two arrays of a properties update: changed properties by numeric id,
  // then removed property names. "Pause_now" goes out escaped as "Pause__now".
  EXPECT_EQ(printed(MenuLayout::label_update(*change).get()),
            expected("(a(ia{sv})a(ias))", "([(2, {'label': <'Pause__now'>})], @a(ias) [])"));
  EXPECT_EQ(menu.revision(), revision);
  // Reading the item back shows the new label is kept, not only reported.
  EXPECT_EQ(printed(menu.properties(2, {}).get()), expected("a{sv}", "{'label': <'Pause__now'>}"));

  // The empty label is the default: hosts are told to drop it.
  change = menu.set_text("pause", "");
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(printed(MenuLayout::label_update(*change).get()),
            expected("(a(ia{sv})a(ias))", "(@a(ia{sv}) [], [(2, ['label'])])"));
  EXPECT_EQ(printed(menu.properties(2, {}).get()), expected("a{sv}", "@a{sv} {}"));

  EXPECT_FALSE(menu.set_text("pause", "").has_value());  // unchanged
  // Ids are matched exactly, so "Pause" with a capital names no item.
  EXPECT_FALSE(menu.set_text("Pause", "x").has_value());
  EXPECT_FALSE(menu.set_text("", "x").has_value());  // separators have no text
  EXPECT_EQ(menu.revision(), revision);
}

TEST(TrayMenuLayout, ReplacingMovesTheRevisionOnlyWhenTheItemsDiffer) {
  MenuLayout menu(tray_menu());
  const std::uint32_t revision = menu.revision();
  std::vector<TrayMenuEntry> relabelled = tray_menu();
  relabelled[0].text = "Öffnen";
  // A change of text alone leaves the ids and their order as they were, so replace reports no
  // change and the revision stays.
  EXPECT_FALSE(menu.replace(relabelled));
  EXPECT_EQ(menu.revision(), revision);

  std::vector<TrayMenuEntry> shorter = tray_menu();
  shorter.pop_back();
  // Dropping "quit" removes id 5, so the revision moves by one and contains(5) turns false.
  EXPECT_TRUE(menu.replace(shorter));
  EXPECT_EQ(menu.revision(), revision + 1);
  EXPECT_FALSE(menu.contains(5));

  std::vector<TrayMenuEntry> reordered = shorter;
  std::swap(reordered[0], reordered[1]);
  // Swapping the first two entries also counts as a change; ids go by position, so id 1 now names
  // "pause".
  EXPECT_TRUE(menu.replace(reordered));
  EXPECT_EQ(menu.revision(), revision + 2);
  EXPECT_EQ(*menu.item_id(1), "pause");
}

TEST(TrayMenuLayout, IdsMapBothWaysAndOnlyClickableItemsHaveAnItemId) {
  MenuLayout menu(tray_menu());
  EXPECT_EQ(menu.numeric_id("open"), 1);
  EXPECT_EQ(menu.numeric_id("quit"), 5);
  // The separator's empty id has no numeric id. item_id gives null for the root, the separator and
  // ids outside 1 to 5.
  EXPECT_FALSE(menu.numeric_id("").has_value());
  EXPECT_FALSE(menu.numeric_id("close").has_value());
  EXPECT_EQ(*menu.item_id(3), "resume");
  EXPECT_EQ(menu.item_id(0), nullptr);  // the root
  EXPECT_EQ(menu.item_id(4), nullptr);  // the separator
  EXPECT_EQ(menu.item_id(6), nullptr);
  EXPECT_EQ(menu.item_id(-3), nullptr);
}

TEST(TrayMenuLayout, GroupPropertiesSkipUnknownIdsAndNoIdsMeanAll) {
  MenuLayout menu(tray_menu());
  // Unknown id 99 is skipped, and the others come back in the order asked, 5 before 4.
  EXPECT_EQ(
      printed(menu.group_properties({5, 99, 4}, {}).get()),
      expected("(a(ia{sv}))", "([(5, {'label': <'Close'>}), (4, {'type': <'separator'>})],)"));
  // An empty id list means every item: the root and the five entries make six, even though the
  // name filter leaves some of them without properties.
  VariantPtr all = menu.group_properties({}, {"label"});
  VariantPtr items = own_variant(g_variant_get_child_value(all.get(), 0));
  EXPECT_EQ(g_variant_n_children(items.get()), 6u);
}

TEST(TrayMenuLayout, UnderscoresAreDoubled) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"Resume", "Resume"}, {"a_b", "a__b"}, {"__", "____"}, {"_x_", "__x__"}};
  for (const auto& [in, out] : cases)
    EXPECT_EQ(mnemonic_escaped(in), out) << in;
}

TEST(TrayIconPixmap, RgbaBecomesArgbInNetworkOrder) {
  config::DefaultWindowIcon image{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
  // Each pixel's alpha byte moves to the front: RGBA 1,2,3,4 becomes 4,1,2,3 and 5,6,7,8 becomes
  // 8,5,6,7. icon_pixmaps wraps the bytes in one (width, height, bytes) entry.
  EXPECT_EQ(argb32_from_rgba(image), (std::vector<std::uint8_t>{4, 1, 2, 3, 8, 5, 6, 7}));
  EXPECT_EQ(printed(icon_pixmaps(image).get()),
            expected("a(iiay)", "[(2, 1, [byte 4, 1, 2, 3, 8, 5, 6, 7])]"));
}

TEST(TrayIconPixmap, IncompleteImagesGiveNoPixmap) {
  // Each case has a zero or negative side or a byte count other than width × height × 4: 1 × 1
  // needs 4 bytes, 2 × 1 needs 8, and 1 × 0 needs none yet has 4.
  const config::DefaultWindowIcon cases[] = {
      {0, 0, {}},           {1, 1, {1, 2, 3}}, {2, 1, {1, 2, 3, 4}}, {-1, -1, {1, 2, 3, 4}},
      {1, 0, {1, 2, 3, 4}},
  };
  for (const auto& image : cases) {
    EXPECT_FALSE(is_complete_image(image));
    EXPECT_TRUE(argb32_from_rgba(image).empty());
    // Such an image gives an empty pixmap array rather than an error.
    EXPECT_EQ(printed(icon_pixmaps(image).get()), expected("a(iiay)", "@a(iiay) []"));
  }
}

TEST(TrayEvents, HostCallsAreReleases) {
  using K = TrayEventKind;
  using B = TrayButton;
  using S = TrayButtonState;
  // The StatusNotifierItem methods become releases: Activate of the left button, SecondaryActivate
  // of the middle, ContextMenu of the right.
  EXPECT_EQ(event_for_item_call("Activate"), (TrayIconEvent{K::click, B::left, S::up}));
  EXPECT_EQ(event_for_item_call("SecondaryActivate"), (TrayIconEvent{K::click, B::middle, S::up}));
  EXPECT_EQ(event_for_item_call("ContextMenu"), (TrayIconEvent{K::click, B::right, S::up}));
  EXPECT_FALSE(event_for_item_call("Scroll").has_value());
  // Method names are matched with their case, so "activate" gives no event, as Scroll does not.
  EXPECT_FALSE(event_for_item_call("activate").has_value());
}

TEST(TrayEvents, ButtonsGivePressReleaseAndDoubleClick) {
  using K = TrayEventKind;
  using B = TrayButton;
  using S = TrayButtonState;
  struct Case {
    ButtonAction action;
    unsigned button;
    std::optional<TrayIconEvent> event;
  };
  // Button numbers follow X: 1 left, 2 middle, 3 right; 0 and 8 give no event. A double press is a
  // double_click with the button down.
  const Case cases[] = {
      {ButtonAction::press, 1, TrayIconEvent{K::click, B::left, S::down}},
      {ButtonAction::release, 1, TrayIconEvent{K::click, B::left, S::up}},
      {ButtonAction::press, 2, TrayIconEvent{K::click, B::middle, S::down}},
      {ButtonAction::release, 3, TrayIconEvent{K::click, B::right, S::up}},
      {ButtonAction::double_press, 1, TrayIconEvent{K::double_click, B::left, S::down}},
      {ButtonAction::press, 0, std::nullopt},
      {ButtonAction::release, 8, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(event_for_button(c.action, c.button), c.event) << "button " << c.button;
  }
}

TEST(TrayEvents, MenuOpensOnTheRightReleaseOrTheLeftWhenAsked) {
  using K = TrayEventKind;
  using B = TrayButton;
  using S = TrayButtonState;
  // Only a release opens the menu: the right one always, the left one only when the second
  // argument is true; the middle button and double clicks never do.
  EXPECT_TRUE(opens_menu({K::click, B::right, S::up}, false));
  EXPECT_FALSE(opens_menu({K::click, B::right, S::down}, false));
  EXPECT_FALSE(opens_menu({K::click, B::left, S::up}, false));
  EXPECT_TRUE(opens_menu({K::click, B::left, S::up}, true));
  EXPECT_FALSE(opens_menu({K::click, B::left, S::down}, true));
  EXPECT_FALSE(opens_menu({K::click, B::middle, S::up}, true));
  EXPECT_FALSE(opens_menu({K::double_click, B::right, S::down}, false));
}

}  // namespace
}  // namespace brenvo::main
