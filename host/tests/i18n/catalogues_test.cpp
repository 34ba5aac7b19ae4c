/*
 * Checks the locale table and the host message catalogues: the twelve locale codes in order, every
 * English text word for word, and, for each other locale, the same ids and placeholders as English
 * with text that is not empty and not left in English. Each locale's embedded JSON is parsed and
 * then reduced two ways. flatten_messages turns it into ids such as tray.open mapped to their
 * texts. shape_of replaces each text with its sorted placeholders, so comparing shapes compares
 * structure only. The checks also compare against host_message_tables(), the tables built at first
 * use, by size and by the dev ids.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "i18n/locales.hpp"
#include "i18n/message_table.hpp"
#include "shared/json.hpp"

namespace brenvo::i18n {
namespace {

using nlohmann::json;

// The placeholders of a text, "{name}" pieces, sorted.
std::vector<std::string> placeholders_of(const std::string& text) {
  // Scans from each '{' to the next brace. A '}' closes a placeholder; another '{' restarts the
  // scan from there. So in "{a{b}c}" only "{b}" is found, a '{' with no closing brace ends the
  // scan, and a stray '}' is skipped.
  std::vector<std::string> found;
  std::size_t open = text.find('{');
  while (open != std::string::npos) {
    const std::size_t close = text.find_first_of("{}", open + 1);
    if (close == std::string::npos) break;
    if (text[close] == '}') found.push_back(text.substr(open, close - open + 1));
    open = text[close] == '{' ? close : text.find('{', close + 1);
  }
  // Sorted with repeats kept, so a translation may move placeholders around but not drop or double
  // one: "{n} and {n}" gives two entries.
  std::sort(found.begin(), found.end());
  return found;
}

// The catalogue with each message text replaced by its placeholders: equal shapes mean the
// same groups, the same ids in them and the same placeholders.
json shape_of(const json& value) {
  // A text becomes a JSON array of its placeholders. A text without any and an empty text both
  // give [], which is why empty texts are checked on their own below.
  if (value.is_string()) return placeholders_of(value.get<std::string>());
  // Arrays, numbers, booleans and null get a text naming the value, so a stray entry shows up in
  // the printed diff.
  if (!value.is_object()) return "not a group or message: " + value.dump();
  json shape = json::object();
  for (const auto& [name, member] : value.items())
    shape[name] = shape_of(member);
  return shape;
}

// Every id, with its text.
std::map<std::string, std::string> messages_of(const json& value) {
  // Copied into a std::map, so two catalogues compare by content and a failure prints the ids in
  // sorted order.
  MessageMap map;
  flatten_messages("", value, map);
  return {map.begin(), map.end()};
}

json parse_catalogue(std::size_t i) {
  auto parsed = shared::parse_json(locale_table()[i].host_messages_json);
  // EXPECT rather than ASSERT: a catalogue that does not parse is reported with its locale and
  // comes back as null, which then fails the caller's comparisons instead of stopping the test.
  EXPECT_TRUE(parsed.ok()) << kLocaleCodes[i] << ": " << (parsed.ok() ? "" : parsed.error().text);
  return parsed.ok() ? std::move(parsed).value() : json();
}

// Index 0 must be English, since the other tests read it as the reference, and kLocaleCodes must
// list the codes at the same indices as the table.
TEST(i18n_catalogues, TableHoldsTheTwelveLocalesInOrder) {
  const std::vector<std::string> codes = {"en",    "tr", "es", "pt-BR", "fr", "de",
                                          "zh-CN", "ja", "ko", "hi",    "id", "ar"};
  ASSERT_EQ(locale_table().size(), codes.size());
  for (std::size_t i = 0; i < codes.size(); ++i) {
    EXPECT_EQ(locale_table()[i].locale_code, codes[i]);
    EXPECT_EQ(kLocaleCodes[i], codes[i]);
  }
}

TEST(i18n_catalogues, EnglishHoldsEveryHostTextAsWritten) {
  const std::map<std::string, std::string> expected = {
      {"tray.open", "Open Brenvo Compute"},
      {"tray.pause", "Pause for 1 hour"},
      {"tray.resume", "Resume"},
      {"tray.quit", "Close the Brenvo Compute window"},
      {"tray.tooltip", "Brenvo Compute"},
      {"tray.tooltipDev", "Brenvo Compute (DEV BUILD)"},
      {"window.titleDev", "Brenvo Compute (DEV BUILD)"},
      {"error.methodNotAllowed", "This request is not allowed: {method}"},
      {"error.agentNotRunning", "The Brenvo Compute agent is not running"},
      {"error.agentClosed", "The Brenvo Compute agent closed the connection"},
      {"error.agentError", "The Brenvo Compute agent reported an error"},
      {"error.agentOtherAnswer", "The Brenvo Compute agent answered another request"},
      {"error.agentStartFailed", "Could not start the Brenvo Compute agent ({path}): {detail}"},
      {"error.agentDidNotStart", "The Brenvo Compute agent did not start"},
      {"error.agentDidNotStartBecause", "The Brenvo Compute agent did not start: {detail}"},
      {"error.noAppFolder", "The app's folder could not be found"},
      {"error.noSignin", "No sign-in is in progress"},
      {"error.linkUnavailable", "This link is not available right now"},
      {"error.unknownLink", "Unknown link"},
      {"error.link.invalid", "Refusing an invalid link"},
      {"error.link.userInfo", "Refusing a link with user info"},
      {"error.link.noHost", "Refusing a link without a host"},
      {"error.link.notHttps", "Refusing a non-https link"},
      {"error.link.notWeb", "Refusing a link that is not a web page"},
      {"error.update.endpoint", "The update address is not valid: {detail}"},
      {"error.update.noKey", "This build has no update key"},
      {"error.update.checkFailed", "The update check failed: {detail}"},
      {"error.update.noneAvailable", "No update is available"},
      {"error.update.inProgress", "An update is already being downloaded and installed"},
      {"error.update.rejected", "The update was rejected: {detail}"},
      {"error.update.refused", "The update was refused: {detail}"},
      {"error.update.systemPackage",
       "This copy was installed from a Debian package: the system's package manager updates it"},
      {"error.update.notInstalled",
       "This copy was not installed from a release package and cannot update itself"},
      {"error.update.withDetail", "{sentence} (Details: {detail})"},
      {"error.update.why.tooLarge",
       "The update is larger than Brenvo Compute accepts, so it was not installed."},
      {"error.update.why.otherKey",
       "The update is not signed with a key that Brenvo Compute trusts, so it was not installed."},
      {"error.update.why.rollback",
       "The update would bring back an older version of Brenvo Compute, so it was refused."},
      {"error.update.why.noSpace",
       "There is not enough free disk space for the update. Free some space and try again."},
      {"error.update.why.unreachable",
       "The update server cannot be reached. Check the internet connection and try again."},
      {"error.update.why.stalled", "The update server stopped answering. Try again later."},
      {"error.update.why.server",
       "The update server gave an answer that cannot be used. Try again later."},
      {"error.update.why.badSignature",
       "The update's signature is incomplete or cannot be read, so the update was refused."},
      {"error.update.why.damaged",
       "The downloaded update is damaged or was changed after it was signed, so it was not "
       "installed."},
      {"error.update.installFailed.noSpace",
       "Brenvo Compute {version} could not be installed because the disk is full, so version "
       "{current} was started again. Free some disk space and try the update again."},
      {"error.update.installFailed.libraries",
       "Brenvo Compute {version} could not be installed because this system lacks libraries that "
       "it needs, so version {current} was started again."},
      {"error.update.installFailed.other",
       "Brenvo Compute {version} could not be installed, so version {current} was started again."},
  };
  // Exact equality: adding, dropping or rewording any English text needs the same change in this
  // list.
  EXPECT_EQ(messages_of(parse_catalogue(0)), expected);
  // The built table agrees with the catalogue.
  EXPECT_EQ(host_message_tables().at(0).size(), expected.size());
}

TEST(i18n_catalogues, EveryLocaleHasTheShapeOfEnglishAndNoEmptyText) {
  // English is reduced twice: once to its shape, and once to its ids and texts for the per-message
  // checks.
  const json english = shape_of(parse_catalogue(0));
  const auto english_ids = messages_of(parse_catalogue(0));
  // Starts at 1, since English is the reference.
  for (std::size_t i = 1; i < kLocaleCount; ++i) {
    SCOPED_TRACE(std::string(kLocaleCodes[i]));
    const json catalogue = parse_catalogue(i);
    // Any extra, missing or renamed id, or a placeholder missing from one message, fails here with
    // both shapes printed.
    EXPECT_EQ(shape_of(catalogue), english);
    const auto messages = messages_of(catalogue);
    EXPECT_EQ(messages.size(), english_ids.size());
    for (const auto& [id, text] : messages) {
      EXPECT_FALSE(text.empty()) << id;
      // A translation, except where the text is the product name alone.
      if (id != "tray.tooltip") {
        // english_ids.at throws for an id that English lacks; the shape check above has already
        // reported that case.
        EXPECT_NE(text, english_ids.at(id)) << id;
      }
    }
    // The product name stays as it is.
    EXPECT_EQ(messages.at("tray.tooltip"), "Brenvo Compute");
    // tray.open must keep the product name somewhere inside its translated text, wherever the
    // sentence puts it.
    EXPECT_NE(messages.at("tray.open").find("Brenvo Compute"), std::string::npos);
    // The table built at first use holds the same messages.
    EXPECT_EQ(host_message_tables().at(i).size(), english_ids.size());
  }
}

// Unlike the test above, this one includes English at index 0 and reads the built tables rather
// than the catalogue JSON.
TEST(i18n_catalogues, DevTextsArePresentEverywhere) {
  for (std::size_t i = 0; i < kLocaleCount; ++i) {
    const MessageMap& map = host_message_tables().at(i);
    EXPECT_TRUE(map.contains("tray.tooltipDev")) << kLocaleCodes[i];
    EXPECT_TRUE(map.contains("window.titleDev")) << kLocaleCodes[i];
  }
}

}  // namespace
}  // namespace brenvo::i18n
