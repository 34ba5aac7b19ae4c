/*
 * Pins the compiled-in configuration to its expected values: product identity, the single main
 * window, the security policy text and how additions merge into it, and the updater settings and
 * their validation. Package information, release version parsing and assembling the application
 * context are covered too. Most checks compare fixed values. The updater checks compare against
 * build macros instead, and decode the public key with libsodium.
 */
#include <gtest/gtest.h>

#include <sodium.h>

#include <algorithm>
#include <string>

#include "config/app_context.hpp"
#include "config/app_package_info.hpp"
#include "config/built_in_config.hpp"
#include "config/content_security_policy.hpp"
#include "shared/build_identity.hpp"

namespace brenvo::config {
namespace {

// Product name and app id are checked against both fixed text and the shared build identity
// constants, so a change on only one side fails here.
TEST(ConfigBuiltIn, IdentityMatchesTheBuild) {
  const BuiltInConfig& config = built_in_config();
  EXPECT_EQ(config.product_name, "Brenvo Compute");
  EXPECT_EQ(config.product_name, shared::kProductName);
  EXPECT_EQ(config.program_base_name, "BrenvoCompute");
  EXPECT_EQ(config.version, "0.2.1");
  EXPECT_EQ(config.app_id, "com.brenvo.compute");
  EXPECT_EQ(config.app_id, shared::kAppId);  // the single instance and the data folder agree
  EXPECT_EQ(config.frontend_folder, "../ui");
  EXPECT_TRUE(config.global_page_api);
  EXPECT_FALSE(config.tray_from_config);
  ASSERT_EQ(config.external_programs.size(), 2u);
  EXPECT_EQ(config.external_programs[0], "binaries/quor-core");
  EXPECT_EQ(config.external_programs[1], "binaries/quor-runner");
}

// find_window looks a window up by its label, and an unknown label gives nullptr. The checks first
// cover the seven settings that differ from defaults, then the defaults.
TEST(ConfigBuiltIn, OneMainWindowWithItsSevenSettings) {
  const BuiltInConfig& config = built_in_config();
  ASSERT_EQ(config.windows.size(), 1u);
  const MainWindowSettings* window = find_window(config, "main");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(find_window(config, "other"), nullptr);
  // The seven that differ from a window's defaults.
  EXPECT_EQ(window->title, "Brenvo Compute");
  EXPECT_EQ(window->width, 1040.0);
  EXPECT_EQ(window->height, 720.0);
  EXPECT_EQ(window->min_width, 380.0);
  EXPECT_EQ(window->min_height, 560.0);
  EXPECT_TRUE(window->centered);
  EXPECT_FALSE(window->visible);
  // The defaults the rest of the program relies on.
  EXPECT_TRUE(window->create_at_start);
  EXPECT_EQ(window->page, "index.html");
  EXPECT_FALSE(window->x.has_value());
  EXPECT_FALSE(window->y.has_value());
  EXPECT_FALSE(window->max_width.has_value());
  EXPECT_FALSE(window->max_height.has_value());
  EXPECT_TRUE(window->resizable && window->maximizable && window->minimizable && window->closable);
  EXPECT_TRUE(window->decorations && window->shadow && window->focused && window->focusable);
  EXPECT_FALSE(window->fullscreen || window->maximized || window->transparent);
  EXPECT_FALSE(window->always_on_top || window->always_on_bottom ||
               window->visible_on_all_workspaces || window->content_protected);
  EXPECT_FALSE(window->skip_taskbar);
  EXPECT_TRUE(window->drag_drop_enabled);
  EXPECT_FALSE(window->zoom_hotkeys_enabled);
  EXPECT_FALSE(window->theme.has_value());
  EXPECT_FALSE(window->devtools);
  EXPECT_FALSE(window->user_agent || window->additional_browser_args || window->proxy_url ||
               window->background_color || window->data_folder);
  EXPECT_FALSE(window->incognito || window->use_https_scheme || window->javascript_disabled ||
               window->browser_extensions_enabled);
}

// The policy text joins the ten directives with "; " in their stored order, with nothing after the
// last one.
TEST(ConfigBuiltIn, PolicyIsTheTenDirectivesInOrder) {
  const PageSecurityPolicy& policy = built_in_config().security;
  EXPECT_EQ(content_security_policy_text(policy),
            "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
            "font-src 'self'; connect-src 'none'; object-src 'none'; base-uri 'none'; "
            "form-action 'none'; frame-ancestors 'none'");
  EXPECT_EQ(policy.directives.size(), 10u);
  EXPECT_EQ(policy.freeze_script, "Object.freeze(Object.prototype)");
}

// Additions go after 'self' in script-src and style-src, in the order given. Every other directive
// keeps its text, and the whole text still starts with default-src and ends with frame-ancestors.
TEST(ConfigBuiltIn, PolicyAdditionsGoToScriptAndStyleSourcesOnly) {
  const std::string_view scripts[] = {"'sha256-a'", "'nonce-n'"};
  const std::string_view styles[] = {"'nonce-n'"};
  const std::string text =
      content_security_policy_text(built_in_config().security, PolicyAdditions{scripts, styles});
  EXPECT_NE(text.find("; script-src 'self' 'sha256-a' 'nonce-n'; style-src 'self' 'nonce-n'; "),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("default-src 'self';"), 0u);
  EXPECT_NE(text.find("; frame-ancestors 'none'"), std::string::npos);
  EXPECT_EQ(text.back(), '\'');  // no trailing separator
}

TEST(ConfigBuiltIn, UpdaterSettingsCarryTheUpdatersBuildSettings) {
  const UpdaterPluginSettings& updater = built_in_config().updater;
  EXPECT_FALSE(updater.dangerous_insecure_transport);
  ASSERT_EQ(updater.endpoints.size(), 1u);
  const std::string_view endpoint = updater.endpoints[0];
  EXPECT_EQ(endpoint.substr(0, 8), "https://");
  const std::string_view path = "/desktop/stable/latest.json";
  ASSERT_GT(endpoint.size(), path.size());
  EXPECT_EQ(endpoint.substr(endpoint.size() - path.size()), path);
  EXPECT_EQ(endpoint, BRENVO_TEST_UPDATE_ENDPOINT);  // the updater's own build settings
  EXPECT_EQ(updater.public_key, BRENVO_TEST_UPDATE_KEY);
  EXPECT_TRUE(updater.signed_version_required);
  EXPECT_EQ(updater.install_mode, "passive");
  EXPECT_TRUE(validate_updater_settings(updater).ok());
}

// The 152-character key is base64 text. Decoding it with the original alphabet gives a minisign
// public key file: exactly two newline-terminated lines, the first starting with "untrusted
// comment: ".
TEST(ConfigBuiltIn, UpdaterKeyIsOneMinisignPublicKeyText) {
  const std::string_view key = built_in_config().updater.public_key;
  EXPECT_EQ(key.size(), 152u);
  // The buffer is sized to the base64 length, which is always enough because decoding shrinks the
  // text; it is then cut to the decoded length.
  std::string decoded(key.size(), '\0');
  std::size_t length = 0;
  ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(),
                              key.data(), key.size(), nullptr, &length, nullptr,
                              sodium_base64_VARIANT_ORIGINAL),
            0);
  decoded.resize(length);
  EXPECT_EQ(decoded.rfind("untrusted comment: ", 0), 0u) << decoded;
  EXPECT_EQ(decoded.back(), '\n');
  EXPECT_EQ(std::count(decoded.begin(), decoded.end(), '\n'), 2);
}

// Validation reads the scheme in any case and accepts user info and a port. Plain http passes only
// when the insecure flag is set, and ftp fails even then. An empty host, a missing scheme, an
// empty endpoint and an empty endpoint list all fail. Every refusal's text contains the refused
// endpoint.
TEST(ConfigBuiltIn, UpdaterSettingsRefuseEndpointsThatAreNotHttps) {
  struct Case {
    std::string_view endpoint;
    bool insecure;
    bool ok;
  };
  const Case cases[] = {
      {"https://updates.example/desktop/stable/latest.json", false, true},
      {"HTTPS://updates.example/desktop/stable/latest.json", false, true},
      {"https://user@updates.example:8443/x", false, true},
      {"http://updates.example/desktop/stable/latest.json", false, false},
      {"http://updates.example/desktop/stable/latest.json", true, true},
      {"ftp://updates.example/latest.json", true, false},
      {"updates.example/latest.json", false, false},
      {"https:///desktop/stable/latest.json", false, false},
      {"https://:443/x", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    const std::string_view endpoints[] = {c.endpoint};
    // Fields in order: insecure flag, endpoints, public key, signed version required, install
    // mode.
    UpdaterPluginSettings settings{c.insecure, endpoints, "", true, "passive"};
    const shared::Result<void> result = validate_updater_settings(settings);
    EXPECT_EQ(result.ok(), c.ok) << c.endpoint;
    if (!result.ok()) {
      EXPECT_NE(result.error().text.find(std::string(c.endpoint)), std::string::npos);
    }
  }
  UpdaterPluginSettings none{false, {}, "", true, "passive"};
  EXPECT_FALSE(validate_updater_settings(none).ok());
}

// The description must be a single sentence of 146 characters ending in a full stop, with no ". "
// inside it.
TEST(ConfigBuiltIn, PackageInformation) {
  const AppPackageInfo& package = app_package_info();
  EXPECT_EQ(package.name, "Brenvo Compute");
  EXPECT_EQ(package.version_text, "0.2.1");
  EXPECT_EQ(package.version, (ReleaseVersion{0, 2, 1}));
  EXPECT_EQ(package.authors, "");
  EXPECT_EQ(package.description.size(), 146u);
  EXPECT_EQ(package.description.back(), '.');
  EXPECT_EQ(package.description.find(". "), std::string_view::npos);  // one sentence
  EXPECT_EQ(package.package_name, "quor-app");
}

// The static_assert shows parsing works at compile time. A version is exactly three dot-separated
// decimal parts, each of which must fit in 64 bits. UINT64_MAX itself is accepted, but one more is
// refused. A leading zero such as "01" is refused, while a lone "0" is fine. Suffixes, prefixes,
// spaces and empty parts are all refused.
TEST(ConfigBuiltIn, ReleaseVersionParsing) {
  static_assert(parse_release_version("0.2.1") == ReleaseVersion{0, 2, 1});
  struct Case {
    std::string_view text;
    std::optional<ReleaseVersion> expected;
  };
  const Case cases[] = {
      {"0.2.1", ReleaseVersion{0, 2, 1}},
      {"10.20.30", ReleaseVersion{10, 20, 30}},
      {"18446744073709551615.0.0", ReleaseVersion{UINT64_MAX, 0, 0}},
      {"18446744073709551616.0.0", std::nullopt},
      {"01.2.3", std::nullopt},
      {"1.2", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"1.2.3-beta", std::nullopt},
      {"1.2.3+build", std::nullopt},
      {"v1.2.3", std::nullopt},
      {" 1.2.3", std::nullopt},
      {"1..3", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_release_version(c.text), c.expected) << c.text;
}

// The context points at the same single objects that the accessors return and keeps its own copy
// of the icon. The icon's 8 bytes are 2 by 1 pixels of four RGBA bytes each.
TEST(ConfigBuiltIn, AppContextGathersEverything) {
  DefaultWindowIcon icon{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
  const AppContext context = build_app_context(page_asset_table(), icon);
  EXPECT_EQ(context.config, &built_in_config());
  EXPECT_EQ(context.package_info, &app_package_info());
  EXPECT_EQ(context.pages, &page_asset_table());
  EXPECT_EQ(context.command_authority, &command_authority());
  EXPECT_EQ(context.page_arrangement, PageArrangement::direct);
  ASSERT_TRUE(context.default_window_icon.has_value());
  EXPECT_EQ(context.default_window_icon->rgba, icon.rgba);

  // Passing nullopt leaves the context without an icon.
  const AppContext without_icon = build_app_context(page_asset_table(), std::nullopt);
  EXPECT_FALSE(without_icon.default_window_icon.has_value());
}

}  // namespace
}  // namespace brenvo::config
