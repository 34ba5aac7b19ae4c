// The two update commands end to end: a real HTTPS server on 127.0.0.1 with a test CA,
// packages signed by the real minisign tool, and installers that record how they were run.
#include "updater/update_commands.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "config/built_in_config.hpp"
#include "https_server.hpp"
#include "i18n/locales.hpp"
#include "platform/file_lock.hpp"
#include "runtime/runtime.hpp"
#include "shared/json.hpp"
#include "test_support.hpp"
#include "updater/minisign_reader.hpp"
#include "updater/update_build_settings.hpp"

namespace brenvo::updater {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::MinisignKey;
using testing::TarMember;
using testing::TempFolder;
using testing::TestServer;

// The path the manifest is served at and the default endpoint points to.
constexpr const char* kManifestPath = "/desktop/stable/latest.json";
// The build time each context gets. publish signs at kBuild + 100, so published signatures pass
// the timestamp step unless a test signs earlier.
constexpr std::uint64_t kBuild = 1700000000;

// What the clean-up and exit hooks saw; they run on the command's own thread.
struct Hooks {
  // Guards events, since the hooks write from the command's thread while the test reads from its
  // own.
  std::mutex mutex;
  std::vector<std::string> events;
  void add(std::string e) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(e));
  }
  // Returns a copy taken under the lock, so callers compare a stable list.
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return events;
  }
};

// Runs the check to completion, with "ok " plus compact JSON on success and the bare error text on
// failure, so one string comparison covers both outcomes.
std::string check_text(const UpdateContext& context) {
  auto answer = runtime::run_blocking(check_update(context));
  return answer ? "ok " + shared::to_compact_json(answer.value()) : answer.error().text;
}

// A successful install gives "installed", and any other outcome gives its error text.
std::string install_text(const UpdateContext& context) {
  auto answer = runtime::run_blocking(install_update(context));
  return answer ? "installed" : answer.error().text;
}

// What the user reads for a failure whose cause the program explains: the cause's sentence,
// then the technical text.
std::string said(const std::string& cause, const std::string& technical) {
  // Keyed by cause name. map::at throws for an unknown name, so a misspelt cause fails the test
  // instead of matching nothing.
  static const std::map<std::string, std::string> kSentences = {
      {"tooLarge", "The update is larger than Brenvo Compute accepts, so it was not installed."},
      {"otherKey",
       "The update is not signed with a key that Brenvo Compute trusts, so it was not "
       "installed."},
      {"rollback",
       "The update would bring back an older version of Brenvo Compute, so it was refused."},
      {"noSpace",
       "There is not enough free disk space for the update. Free some space and try again."},
      {"unreachable",
       "The update server cannot be reached. Check the internet connection and try again."},
      {"stalled", "The update server stopped answering. Try again later."},
      {"server", "The update server gave an answer that cannot be used. Try again later."},
      {"badSignature",
       "The update's signature is incomplete or cannot be read, so the update was refused."},
      {"damaged",
       "The downloaded update is damaged or was changed after it was signed, so it was not "
       "installed."},
  };
  // For example, said("server", "x") gives "The update server gave an answer that cannot be used.
  // Try again later. (Details: x)".
  return kSentences.at(cause) + " (Details: " + technical + ")";
}
// Its beginning, up to the given start of the technical text.
std::string said_starting(const std::string& cause, const std::string& technical_start) {
  // Drops the closing ")" so the result is a prefix for starts_with when the technical text
  // continues past what the test knows.
  std::string text = said(cause, technical_start);
  text.pop_back();
  return text;
}

// The lines of a file that appears once a detached installer has run.
std::vector<std::string> wait_for_lines(const std::string& path) {
  // Polls every 10 ms for up to 20 s. If the file never appears, read_file gives an empty text and
  // the list is empty.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(path) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::vector<std::string> lines;
  const std::string text = testing::read_file(path);
  std::size_t start = 0;
  // Splits on '\n', so a text ending in a newline gives no empty last line.
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The threads of this process.
std::size_t thread_count() {
  // /proc/self/task has one entry per thread of this process.
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

// Waits until the process has `expected` threads again: a joined thread can stay listed for a
// moment after the join, while the system finishes its end.
bool thread_count_settles_at(std::size_t expected) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (thread_count() != expected) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class UpdaterCommands : public ::testing::Test {
 protected:
  // Key a is the one usually trusted, and b and c sign packages that it must reject. Each key runs
  // minisign, so they are made once per suite.
  static void SetUpTestSuite() {
    key_a_ = new MinisignKey();
    key_b_ = new MinisignKey();
    key_c_ = new MinisignKey();
  }
  static void TearDownTestSuite() {
    delete key_a_;
    delete key_b_;
    delete key_c_;
  }

  // A context with key_text as the trusted keys, running 0.2.1 and pointing at this test's server.
  // The hooks only record what happened, so cleanup and exit never end the test process.
  // program_arguments holds an argument with a space to show it reaches the installer as one word.
  UpdateContext context(const std::string& key_text) {
    UpdateContext c;
    c.running_version = "0.2.1";
    c.channel = "release";
    c.endpoint = server_.url(kManifestPath);
    c.key_text = key_text;
    c.build_time = kBuild;
    c.program_arguments = {"--background", "two words"};
    c.cleanup = [this] { hooks_.add("cleanup"); };
    c.exit_program = [this](int code) { hooks_.add("exit " + std::to_string(code)); };
    c.work_parent = work_.path();
    return c;
  }

  // A script that writes its arguments, one a line, to `record`.
  std::string recording_installer() const {
    // Writes to a .tmp file and then renames it, so "record" appears only once it is complete and
    // wait_for_lines never reads half a list.
    const std::string record = files_.file("record");
    return "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + ".tmp' && mv '" + record + ".tmp' '" +
           record + "'\n";
  }
  std::vector<std::string> recorded_arguments() const {
    return wait_for_lines(files_.file("record"));
  }

  // Signs the package bytes for `signed_version` and announces `announced` in the manifest.
  void publish(const std::string& announced, const std::string& package_name,
               const std::string& package, const MinisignKey& key,
               const std::string& signed_version, const char* notes = nullptr) {
    // The signed version can differ from the announced one, which lets tests provoke the rollback
    // refusal.
    const std::string signature = key.sign_bytes(
        package, testing::trusted_comment(kBuild + 100, package_name, signed_version));
    publish_manifest(announced, package_name, testing::base64(signature), notes);
    server_.serve("/files/" + package_name, Answer{200, package, ""});
  }
  std::string manifest(const std::string& announced, const std::string& package_name,
                       const std::string& signature, const char* notes = nullptr) const {
    // Minimal manifest: version, pub_date, and one "linux-x86_64" platform with the package URL
    // and signature. "notes" is present only when given, and the check then reports null for it.
    shared::Json m = {
        {"version", announced},
        {"pub_date", "2025-01-01T00:00:00Z"},
        {"platforms",
         {{"linux-x86_64",
           {{"url", server_.url("/files/" + package_name)}, {"signature", signature}}}}}};
    if (notes != nullptr) m["notes"] = notes;
    return m.dump();
  }
  void publish_manifest(const std::string& announced, const std::string& package_name,
                        const std::string& signature, const char* notes = nullptr) {
    server_.serve(kManifestPath,
                  Answer{200, manifest(announced, package_name, signature, notes), ""});
  }
  std::string tar_package() const {
    // The archive holds an install script that records its arguments and a program file, so
    // recorded_arguments shows whether the installer ran.
    return testing::make_tar_gz({{"./", TarMember::Kind::kFolder, "", 0755},
                                 {"./install", TarMember::Kind::kFile, recording_installer(), 0755},
                                 {"./BrenvoCompute", TarMember::Kind::kFile, "program", 0755}});
  }

  static MinisignKey* key_a_;
  static MinisignKey* key_b_;
  static MinisignKey* key_c_;
  TestServer server_;
  TempFolder work_;
  TempFolder files_;
  Hooks hooks_;
};
MinisignKey* UpdaterCommands::key_a_ = nullptr;
MinisignKey* UpdaterCommands::key_b_ = nullptr;
MinisignKey* UpdaterCommands::key_c_ = nullptr;

TEST_F(UpdaterCommands, NoUpdateWhenTheRunningVersionIsAnnounced) {
  // Announcing the running version means no update. Zero hits on the package path shows nothing
  // was downloaded, and empty hooks show nothing was cleaned up or exited.
  publish("0.2.1", "p.tar.gz", tar_package(), *key_a_, "0.2.1");
  auto c = context(key_a_->key_text());
  EXPECT_EQ(check_text(c), R"(ok {"available":false,"channel":"release"})");
  EXPECT_EQ(install_text(c), "No update is available");
  // Without a channel, the answer still has the member, as null.
  c.channel.reset();
  EXPECT_EQ(check_text(c), R"(ok {"available":false,"channel":null})");
  EXPECT_EQ(server_.hits("/files/p.tar.gz"), 0);
  EXPECT_TRUE(hooks_.seen().empty());
}

TEST_F(UpdaterCommands, ANewerSignedReleaseGivesTheFourMembers) {
  // "v0.3.0" is reported in canonical form "0.3.0". The later signature "v0.3.0-rc.1+7" matches
  // the announced "0.3.0-rc.1+7" after normalisation.
  publish("v0.3.0", "p.tar.gz", tar_package(), *key_a_, "0.3.0");
  EXPECT_EQ(check_text(context(key_a_->key_text())),
            R"(ok {"available":true,"channel":"release","notes":null,"version":"0.3.0"})");
  publish("0.3.0-rc.1+7", "p.tar.gz", tar_package(), *key_a_, "v0.3.0-rc.1+7", "Faster \"start\"");
  EXPECT_EQ(
      check_text(context(key_a_->key_text())),
      R"(ok {"available":true,"channel":"release","notes":"Faster \"start\"","version":"0.3.0-rc.1+7"})");
  EXPECT_EQ(server_.hits("/files/p.tar.gz"), 0);  // a check downloads no package
}

TEST_F(UpdaterCommands, ASignatureForAnotherVersionIsRefusedAndNothingIsDownloaded) {
  // Announced 0.3.0 but signed for 0.2.9: both commands refuse before downloading, and no work
  // folder is created.
  publish("0.3.0", "p.tar.gz", tar_package(), *key_a_, "0.2.9");
  const std::string refused = said("rollback",
                                   "The update was refused: the endpoint announces 0.3.0 but "
                                   "the signature is for 0.2.9: refused (rollback)");
  EXPECT_EQ(check_text(context(key_a_->key_text())), refused);
  EXPECT_EQ(install_text(context(key_a_->key_text())), refused);
  EXPECT_EQ(server_.hits("/files/p.tar.gz"), 0);
  EXPECT_TRUE(testing::folder_entries(work_.path()).empty());
}

TEST_F(UpdaterCommands, AnOldSignatureIsARollback) {
  const std::string package = tar_package();
  // Signed at exactly the build time, which the policy refuses because it must be strictly later.
  const std::string signature =
      key_a_->sign_bytes(package, testing::trusted_comment(kBuild, "p.tar.gz", "0.3.0"));
  publish_manifest("0.3.0", "p.tar.gz", testing::base64(signature));
  EXPECT_EQ(install_text(context(key_a_->key_text())),
            said("rollback",
                 "The update was refused: the update was signed at 1700000000, before this build "
                 "(1700000000): refused (rollback)"));
}

TEST_F(UpdaterCommands, AnUnreachableServer) {
  auto c = context(key_a_->key_text());
  c.endpoint = "https://127.0.0.1:" + std::to_string(testing::closed_port()) + kManifestPath;
  const std::string detail = "cannot fetch " + c.endpoint + ": Couldn't connect to server";
  EXPECT_TRUE(
      check_text(c).starts_with(said_starting("unreachable", "The update check failed: " + detail)))
      << check_text(c);
  EXPECT_TRUE(install_text(c).starts_with(said_starting("unreachable", detail))) << install_text(c);
}

TEST_F(UpdaterCommands, AnHttpEndpointIsRefusedBeforeAnyConnection) {
  // A plain-HTTP server: the endpoint is refused with a bare text, no user sentence, and the
  // server counts no request at all.
  TestServer plain(TestServer::Kind::kHttp);
  plain.serve(kManifestPath, Answer{200, manifest("0.3.0", "p", "S"), ""});
  auto c = context(key_a_->key_text());
  c.endpoint = plain.url(kManifestPath);
  const std::string refused =
      "the update endpoint " + c.endpoint + " is not https, and insecure transport is not allowed";
  EXPECT_EQ(check_text(c), refused);
  EXPECT_EQ(install_text(c), refused);
  EXPECT_EQ(plain.total_hits(), 0);
}

// A redirect from the HTTPS server to plain HTTP fails as a server error, and the HTTP server is
// never contacted.
TEST_F(UpdaterCommands, RedirectsStayOnHttpsAndAreLimited) {
  publish("0.3.0", "p.tar.gz", tar_package(), *key_a_, "0.3.0");
  TestServer plain(TestServer::Kind::kHttp);
  plain.serve(kManifestPath, Answer{200, manifest("0.3.0", "p", "S"), ""});
  auto c = context(key_a_->key_text());

  server_.serve("/to-http", Answer{302, "", plain.url(kManifestPath)});
  c.endpoint = server_.url("/to-http");
  EXPECT_TRUE(check_text(c).starts_with(
      said_starting("server", "The update check failed: cannot fetch " + c.endpoint)))
      << check_text(c);
  EXPECT_EQ(plain.total_hits(), 0);

  // Five hops are followed, a sixth is not.
  for (int i = 1; i <= 6; ++i) {
    const std::string next = i == 1 ? kManifestPath : "/hop" + std::to_string(i - 1);
    server_.serve("/hop" + std::to_string(i), Answer{302, "", server_.url(next)});
  }
  c.endpoint = server_.url("/hop5");
  EXPECT_EQ(check_text(c),
            R"(ok {"available":true,"channel":"release","notes":null,"version":"0.3.0"})");
  c.endpoint = server_.url("/hop6");
  EXPECT_TRUE(
      check_text(c).starts_with(said_starting("server", "The update check failed: cannot fetch")))
      << check_text(c);
}

TEST_F(UpdaterCommands, ServerAnswersThatAreNotAManifest) {
  auto c = context(key_a_->key_text());
  server_.serve(kManifestPath, Answer{503, "busy", ""});
  EXPECT_EQ(check_text(c), said("server", "The update check failed: the server answered " +
                                              c.endpoint + " with HTTP status 503"));
  server_.serve(kManifestPath, Answer{200, "<html>", ""});
  EXPECT_TRUE(check_text(c).starts_with(
      said_starting("server", "The update check failed: the update manifest is not JSON: ")));
  publish("0.3.0", "p.tar.gz", tar_package(), *key_a_, "0.3.0");
  // A manifest too large is the server's fault, not a package too large.
  c.limits.manifest.max_bytes = 64;
  EXPECT_EQ(check_text(c),
            said("server", "The update check failed: " + c.endpoint + " is larger than 64 bytes"));
}

// The installer gets "--passive" first, then the program's arguments one by one with "two words"
// still whole. Cleanup runs before exit code 0.
TEST_F(UpdaterCommands, InstallsASignedArchiveAndEndsTheProgram) {
  publish("0.3.0", "BrenvoCompute-0.3.0.tar.gz", tar_package(), *key_a_, "0.3.0");
  EXPECT_EQ(install_text(context(key_a_->key_text())), "installed");
  EXPECT_EQ(recorded_arguments(),
            (std::vector<std::string>{"--passive", "--background", "two words"}));
  EXPECT_EQ(hooks_.seen(), (std::vector<std::string>{"cleanup", "exit 0"}));
  EXPECT_EQ(server_.hits("/files/BrenvoCompute-0.3.0.tar.gz"), 1);
  // The installer runs from its private folder, which only this user may enter.
  const auto folders = testing::folder_entries(work_.path());
  ASSERT_EQ(folders.size(), 1u);
  // The work folder's mode must be exactly 0700.
  EXPECT_EQ(fs::status(work_.path() + "/" + folders[0]).permissions() & fs::perms::all,
            fs::perms::owner_all);
}

// A second click while the first installation is under way: answered at once, nothing fetched
// or started for it; once the first is over, installing works again.
TEST_F(UpdaterCommands, ASecondInstallationWhileOneIsUnderWayIsAnsweredAtOnce) {
  // The first install's cleanup hook, called once its installer has started, signals that it is
  // under way and blocks until the second call has been answered. This way the second call
  // certainly meets a running installation.
  publish("0.3.0", "BrenvoCompute-0.3.0.tar.gz", tar_package(), *key_a_, "0.3.0");
  std::promise<void> first_under_way;
  std::promise<void> second_answered;
  // The shared_future is copied into the hook, while the promise is captured by reference because
  // it outlives the first call.
  std::shared_future<void> release = second_answered.get_future().share();
  UpdateContext first_context = context(key_a_->key_text());
  // The first call holds still at its very end, its installer started.
  first_context.cleanup = [&first_under_way, release] {
    first_under_way.set_value();
    release.wait();
  };
  auto first = std::async(std::launch::async, [&] { return install_text(first_context); });
  first_under_way.get_future().wait();
  // Manifest hits taken before the second call. Equal counts afterwards show that the second call
  // fetched nothing.
  const int manifest_hits = server_.hits(kManifestPath);
  EXPECT_EQ(install_text(context(key_a_->key_text())),
            "An update is already being downloaded and installed");
  second_answered.set_value();
  EXPECT_EQ(first.get(), "installed");
  EXPECT_EQ(server_.hits(kManifestPath), manifest_hits);
  EXPECT_EQ(server_.hits("/files/BrenvoCompute-0.3.0.tar.gz"), 1);
  EXPECT_EQ(testing::folder_entries(work_.path()).size(), 1u);  // one installer's folder
  // Once the first has ended, a new install is accepted again.
  EXPECT_EQ(install_text(context(key_a_->key_text())), "installed");
}

// Names of the entries of a watched folder whose attributes changed after their creation.
std::vector<std::string> changed_after_creation(int watch_fd) {
  // Reads every pending event until the non-blocking descriptor reports nothing more. Each event
  // is a header followed by len bytes of name, so the offset advances by both.
  std::vector<std::string> names;
  // Aligned so that casting into the buffer gives a properly aligned inotify_event.
  alignas(inotify_event) char buffer[1 << 14];
  for (;;) {
    const ssize_t n = ::read(watch_fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if ((event->mask & IN_ATTRIB) != 0 && event->len > 0) names.emplace_back(event->name);
      at += sizeof(inotify_event) + event->len;
    }
  }
  return names;
}

TEST_F(UpdaterCommands, TheWorkFolderAndThePackageArePrivateFromTheirCreation) {
  publish("0.3.0", "BrenvoCompute-0.3.0.tar.gz", tar_package(), *key_a_, "0.3.0");
  // No umask to narrow what the updater asks for, and a watch that sees a later chmod.
  const mode_t saved_umask = ::umask(0);
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, work_.path().c_str(), IN_ATTRIB), 0);
  const std::string installed = install_text(context(key_a_->key_text()));
  ::umask(saved_umask);
  EXPECT_EQ(installed, "installed");
  EXPECT_EQ(recorded_arguments().at(0), "--passive");

  const auto folders = testing::folder_entries(work_.path());
  ASSERT_EQ(folders.size(), 1u);
  const std::string folder = work_.path() + "/" + folders[0];
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  // No attribute change on the folder means it was created 0700, not created wider and narrowed
  // afterwards.
  EXPECT_TRUE(changed_after_creation(watch).empty()) << "the folder was made open, then closed";
  ::close(watch);
  struct stat package {};
  ASSERT_EQ(::stat((folder + "/package.tar.gz").c_str(), &package), 0);
  // The downloaded package is readable and writable by the owner only (0600).
  EXPECT_EQ(package.st_mode & 07777, 0600U);
}

// A default-constructed context carries the built-in updater settings. Its endpoint is the single
// configured endpoint, and its key text is the same text the trust policy uses.
TEST_F(UpdaterCommands, TheSettingsAreTheBuiltInConfigurations) {
  const config::UpdaterPluginSettings& built_in = config::built_in_config().updater;
  const UpdateContext c;
  EXPECT_EQ(c.settings.dangerous_insecure_transport, built_in.dangerous_insecure_transport);
  EXPECT_EQ(c.settings.signed_version_required, built_in.signed_version_required);
  EXPECT_EQ(c.settings.install_mode, built_in.install_mode);
  EXPECT_EQ(c.settings.public_key, built_in.public_key);
  ASSERT_EQ(built_in.endpoints.size(), 1u);
  EXPECT_EQ(c.endpoint, built_in.endpoints[0]);
  EXPECT_EQ(c.key_text, built_in.public_key);
  EXPECT_EQ(c.key_text, kTrustedKeyText);  // the trust policy's keys are the same text
}

TEST_F(UpdaterCommands, AnUpdaterStartsFromItsSettings) {
  // Endpoint, key and install mode come from the settings alone.
  publish("0.3.0", "p.tar.gz", tar_package(), *key_a_, "0.3.0");
  const std::string endpoint = server_.url(kManifestPath);
  const std::string key = key_a_->key_text();
  const std::string_view endpoints[] = {endpoint};
  // Install mode "quiet" becomes the installer's argument "--quiet".
  const config::UpdaterPluginSettings settings{false, endpoints, key, true, "quiet"};
  UpdaterEnvironment environment;
  environment.running_version = "0.2.1";
  environment.platform = std::string(kUpdatePlatform);
  environment.work_parent = work_.path();
  environment.trust.extra_ca_file = std::string(kExtraCaFile);
  environment.exit_program = [this](int code) { hooks_.add("exit " + std::to_string(code)); };
  UpdaterBuilder builder(settings, environment);
  // The comparator is set before build().
  builder.set_version_comparator(compare_release_version);
  auto updater = builder.build();
  ASSERT_TRUE(updater.ok()) << updater.error().text;
  // check() gives an optional update, present here because 0.3.0 is newer than 0.2.1.
  auto found = updater.value().check();
  ASSERT_TRUE(found.ok()) << found.error().text;
  ASSERT_TRUE(found.value().has_value());
  ASSERT_TRUE(updater.value().download_and_install(*found.value()).ok());
  // The installer gets "--quiet" alone because this environment passes no program arguments.
  EXPECT_EQ(recorded_arguments(), (std::vector<std::string>{"--quiet"}));

  // Settings whose endpoint is not https give an updater that cannot be built.
  const std::string_view plain[] = {"http://127.0.0.1/desktop/stable/latest.json"};
  // An http endpoint makes build() fail with the same text the commands give, before any request.
  UpdaterBuilder refused({false, plain, key, true, "passive"}, environment);
  refused.set_version_comparator(compare_release_version);
  EXPECT_EQ(refused.build().error().text,
            "the update endpoint http://127.0.0.1/desktop/stable/latest.json is not https, and "
            "insecure transport is not allowed");
}

TEST_F(UpdaterCommands, AnyOtherPackageIsItselfTheInstaller) {
  // A package that is not .tar.gz is run directly, so the recording script itself is published as
  // the package.
  publish("0.3.0", "BrenvoCompute-0.3.0.run", recording_installer(), *key_a_, "0.3.0");
  EXPECT_EQ(install_text(context(key_a_->key_text())), "installed");
  EXPECT_EQ(recorded_arguments(),
            (std::vector<std::string>{"--passive", "--background", "two words"}));
  EXPECT_EQ(hooks_.seen(), (std::vector<std::string>{"cleanup", "exit 0"}));
}

TEST_F(UpdaterCommands, APackageChangedAfterSigningIsRejectedAndLeavesNothing) {
  publish("0.3.0", "p.tar.gz", tar_package(), *key_a_, "0.3.0");
  // One byte appended after signing. The install must stop with "damaged", leave no folder, run no
  // hook and never start the installer.
  server_.serve("/files/p.tar.gz", Answer{200, tar_package() + "x", ""});
  EXPECT_EQ(install_text(context(key_a_->key_text())),
            said("damaged", "The update was rejected: the package does not match its signature"));
  EXPECT_TRUE(testing::folder_entries(work_.path()).empty());
  EXPECT_TRUE(hooks_.seen().empty());
  EXPECT_FALSE(fs::exists(files_.file("record")));
}

TEST_F(UpdaterCommands, AnUnsafeArchiveIsRejectedAndLeavesNothing) {
  // An entry climbing two levels up must make the whole install fail with nothing written inside
  // or outside the work folder.
  const std::string evil =
      testing::make_tar_gz({{"install", TarMember::Kind::kFile, recording_installer(), 0755},
                            {"../../escaped", TarMember::Kind::kFile, "x", 0644}});
  publish("0.3.0", "p.tar.gz", evil, *key_a_, "0.3.0");
  EXPECT_EQ(install_text(context(key_a_->key_text())),
            said("damaged",
                 "The update was rejected: the update package holds an unsafe path "
                 "\"../../escaped\""));
  EXPECT_TRUE(testing::folder_entries(work_.path()).empty());
  EXPECT_FALSE(fs::exists(fs::path(work_.path()).parent_path() / "escaped"));
  EXPECT_TRUE(hooks_.seen().empty());
}

TEST_F(UpdaterCommands, AnInstallerThatCannotStartIsRejectedAndLeavesNothing) {
  // The installer's interpreter does not exist, so starting it fails. The error is the operating
  // system's text without a user sentence, and the folder is still removed.
  const std::string package = testing::make_tar_gz(
      {{"install", TarMember::Kind::kFile, "#!/nonexistent/interpreter\n", 0755}});
  publish("0.3.0", "p.tar.gz", package, *key_a_, "0.3.0");
  EXPECT_EQ(install_text(context(key_a_->key_text())),
            "The update was rejected: cannot start the installer: No such file or directory (os "
            "error 2)");
  EXPECT_TRUE(testing::folder_entries(work_.path()).empty());
  EXPECT_TRUE(hooks_.seen().empty());
}

// Refusals one after another, as under the sanitizers in the tests: each call's own thread has
// gone with it, and nothing it left behind trips the next call or the end of the process.
TEST_F(UpdaterCommands, RefusalAfterRefusalLeavesNoThreadBehind) {
  // Four kinds of refusal, repeated for eight rounds. Each install must leave the thread count
  // where it was after the first call.
  const std::string package = tar_package();
  const std::string good = testing::base64(
      key_a_->sign_bytes(package, testing::trusted_comment(kBuild + 100, "p", "0.3.0")));
  const std::string other_version = testing::base64(
      key_a_->sign_bytes(package, testing::trusted_comment(kBuild + 100, "p", "0.2.9")));
  // The package is served with an extra byte, so even the correctly signed manifest ends as
  // "damaged".
  server_.serve("/files/p.tar.gz", Answer{200, package + "x", ""});
  const struct {
    Answer manifest;
    std::string starts;
  } cases[] = {
      {Answer{200, manifest("0.3.0", "p.tar.gz", good), ""},
       said("damaged", "The update was rejected: the package does not match its signature")},
      {Answer{200, manifest("0.3.0", "p.tar.gz", other_version), ""},
       said_starting("rollback",
                     "The update was refused: the endpoint announces 0.3.0 but the "
                     "signature is for 0.2.9")},
      {Answer{503, "busy", ""}, said_starting("server", "the server answered ")},
      {Answer{200, "<html>", ""}, said_starting("server", "the update manifest is not JSON: ")},
  };
  // The server's own workers start with its first request.
  server_.serve(kManifestPath, cases[0].manifest);
  EXPECT_TRUE(install_text(context(key_a_->key_text())).starts_with(cases[0].starts));
  const std::size_t threads = thread_count();
  for (int round = 0; round < 8; ++round) {
    for (const auto& each : cases) {
      server_.serve(kManifestPath, each.manifest);
      const std::string answer = install_text(context(key_a_->key_text()));
      EXPECT_TRUE(answer.starts_with(each.starts)) << answer;
      // ASSERT stops at the first round that leaves a thread, so the message names that round.
      ASSERT_TRUE(thread_count_settles_at(threads))
          << "round " << round << ": " << thread_count() << " threads instead of " << threads;
    }
  }
  EXPECT_TRUE(testing::folder_entries(work_.path()).empty());
  EXPECT_TRUE(hooks_.seen().empty());
}

// What an update that was killed part-way leaves goes with the next check or installation;
// a folder that a running update or its installer holds, or that is not the updater's own,
// stays.
TEST_F(UpdaterCommands, TheNextCheckRemovesWorkFoldersThatNoUpdateHolds) {
  publish("0.3.0", "p.tar.gz", tar_package(), *key_a_, "0.3.0");
  const std::string base = work_.path() + "/";
  // Builds what an interrupted update leaves: a package, extracted files and, optionally, a lock
  // file.
  const auto folder_with_files = [&](const std::string& name, bool with_lock) {
    fs::create_directories(base + name + "/package/files");
    testing::write_file(base + name + "/package.tar.gz", std::string(1 << 16, 'p'));
    testing::write_file(base + name + "/package/files/BrenvoCompute", "program");
    if (with_lock) testing::write_file(base + name + "/lock", "");
  };
  folder_with_files("brenvo-update-00112233445566aa", true);   // killed during the download
  folder_with_files("brenvo-update-00112233445566bb", false);  // of an updater without locks
  folder_with_files("brenvo-update-00112233445566cc", true);   // a running update's
  // The test holds this folder's lock as a running update would. try_lock gives an empty optional
  // when the lock is already held.
  auto held = platform::FileLock::try_lock(base + "brenvo-update-00112233445566cc/lock");
  ASSERT_TRUE(held.ok() && held.value().has_value());
  folder_with_files("brenvo-update-0011223344556", true);     // not the updater's naming
  folder_with_files("brenvo-update-00112233445566DD", true);  // nor this
  testing::write_file(base + "brenvo-update-00112233445566ee", "a file, not a folder");
  fs::create_directories(base + "elsewhere/inside");
  fs::create_directory_symlink(base + "elsewhere", base + "brenvo-update-00112233445566ff");
  // As root, a folder owned by another user must survive even though its name matches.
  if (::geteuid() == 0) {  // another user's folder, where the tests run as root
    folder_with_files("brenvo-update-0011223344556600", true);
    ASSERT_EQ(::chown((base + "brenvo-update-0011223344556600").c_str(), 65534, 65534), 0);
  }

  EXPECT_EQ(check_text(context(key_a_->key_text())),
            R"(ok {"available":true,"channel":"release","notes":null,"version":"0.3.0"})");
  // Kept are names without exactly 16 lower-case hex digits after the prefix, the folder whose
  // lock is held, a regular file, and a symlink along with its target. The unlocked folder and the
  // one without a lock file are removed.
  std::vector<std::string> kept = {
      "brenvo-update-0011223344556",    "brenvo-update-00112233445566DD",
      "brenvo-update-00112233445566cc", "brenvo-update-00112233445566ee",
      "brenvo-update-00112233445566ff", "elsewhere"};
  if (::geteuid() == 0) kept.push_back("brenvo-update-0011223344556600");
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(testing::folder_entries(work_.path()), kept);
  EXPECT_TRUE(fs::exists(base + "elsewhere/inside"));
  EXPECT_TRUE(fs::exists(base + "brenvo-update-00112233445566cc/package/files/BrenvoCompute"));

  // Once the running update lets go, the next attempt (an installation this time) removes it.
  held = std::optional<platform::FileLock>();
  server_.serve("/files/p.tar.gz", Answer{200, tar_package() + "x", ""});
  EXPECT_EQ(install_text(context(key_a_->key_text())),
            said("damaged", "The update was rejected: the package does not match its signature"));
  // The failing install still removed the released folder, so clean-up happens before the download
  // is judged.
  kept.erase(std::find(kept.begin(), kept.end(), "brenvo-update-00112233445566cc"));
  EXPECT_EQ(testing::folder_entries(work_.path()), kept);
}

// The installer holds its folder's lock as long as it runs: a check meanwhile leaves its
// folder, and once it has ended without removing it, a check removes it.
TEST_F(UpdaterCommands, TheInstallerHoldsItsFolderUntilItEnds) {
  // A file whose creation tells the installer to end.
  const std::string go = files_.file("go");
  // It waits for the word to go, or for its folder to go when the test stops early.
  const std::string installer = "#!/bin/sh\n" + recording_installer().substr(10) +
                                "while [ ! -e '" + go +
                                "' ] && [ -d \"$(dirname \"$0\")\" ]; do sleep 0.05; done\n";
  publish("0.3.0", "p.tar.gz",
          testing::make_tar_gz({{"install", TarMember::Kind::kFile, installer, 0755}}), *key_a_,
          "0.3.0");
  EXPECT_EQ(install_text(context(key_a_->key_text())), "installed");
  ASSERT_FALSE(recorded_arguments().empty());  // the installer runs
  const auto folders = testing::folder_entries(work_.path());
  ASSERT_EQ(folders.size(), 1u);
  // A check while the installer runs leaves its folder, because the installer holds that folder's
  // lock.
  EXPECT_TRUE(check_text(context(key_a_->key_text())).starts_with("ok "));
  EXPECT_EQ(testing::folder_entries(work_.path()), folders);

  testing::write_file(go, "");
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Keeps checking, up to 20 s, until a check removes the folder of the installer that has ended.
  while (!testing::folder_entries(work_.path()).empty() &&
         std::chrono::steady_clock::now() < give_up) {
    EXPECT_TRUE(check_text(context(key_a_->key_text())).starts_with("ok "));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(testing::folder_entries(work_.path()).empty());
}

// Each refusal that a user can meet reads first as a sentence in the page's language, then
// the technical text (here in Turkish, the trust policy's English reason after it).
TEST_F(UpdaterCommands, RefusalsReadAsASentenceInThePagesLanguage) {
  // Restore sets locale 0 back when the scope ends, even when an ASSERT leaves the test early.
  i18n::set_current_locale(i18n::resolve_locale("tr"));
  struct Restore {
    ~Restore() { i18n::set_current_locale(0); }
  } restore;
  const std::string package = tar_package();

  // A listener that takes the connection and never answers: the check gives up at its bound.
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(silent, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);

  struct Case {
    const char* name;
    std::function<void(UpdateContext&)> arrange;
    bool install;  // install_update, else check_update
    std::string sentence;
    std::string detail;
  };
  // Each case changes the context or the server and then runs one command. Only the sentence is
  // localised, while the detail stays English.
  const std::vector<Case> cases = {
      {"too large",
       [&](UpdateContext& c) {
         publish("0.3.0", "p.tar.gz", package, *key_a_, "0.3.0");
         // The package limit is 100 bytes, below the archive's size, so the download is refused as
         // too large.
         c.limits.package.max_bytes = 100;
       },
       true, "Güncelleme, Brenvo Compute'un kabul ettiğinden daha büyük; bu yüzden yüklenmedi.",
       "is larger than 100 bytes"},
      {"another key",
       [&](UpdateContext&) { publish("0.3.0", "p.tar.gz", package, *key_b_, "0.3.0"); }, true,
       "Güncelleme, Brenvo Compute'un güvendiği bir anahtarla imzalanmamış; bu yüzden yüklenmedi.",
       "the package is signed with another key"},
      {"rollback",
       [&](UpdateContext&) {
         publish_manifest("0.3.0", "p.tar.gz",
                          testing::base64(key_a_->sign_bytes(
                              package, testing::trusted_comment(1600000000, "p", "0.3.0"))));
       },
       false,
       "Güncelleme, Brenvo Compute'un daha eski bir sürümünü geri getirecekti; bu yüzden "
       "reddedildi.",
       "the update was signed at 1600000000, before this build (1700000000): refused (rollback)"},
      {"unreachable",
       [&](UpdateContext& c) {
         c.endpoint = "https://127.0.0.1:" + std::to_string(testing::closed_port()) + kManifestPath;
       },
       false,
       "Güncelleme sunucusuna ulaşılamıyor. İnternet bağlantısını denetleyip yeniden deneyin.",
       "Couldn't connect to server"},
      {"stalled",
       [&](UpdateContext& c) {
         c.endpoint =
             "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + kManifestPath;
         // With a 1-second total bound, the silent listener makes the check end with a timeout
         // instead of waiting.
         c.limits.manifest.total_timeout_seconds = 1;
       },
       false, "Güncelleme sunucusu yanıt vermeyi bıraktı. Daha sonra yeniden deneyin.",
       "Timeout was reached"},
      {"damaged",
       [&](UpdateContext&) {
         publish("0.3.0", "p.tar.gz", package, *key_a_, "0.3.0");
         server_.serve("/files/p.tar.gz", Answer{200, package + "x", ""});
       },
       true,
       "İndirilen güncelleme bozuk ya da imzalandıktan sonra değiştirilmiş; bu yüzden yüklenmedi.",
       "the package does not match its signature"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    auto c = context(key_a_->key_text());
    each.arrange(c);
    const std::string text = each.install ? install_text(c) : check_text(c);
    // The details prefix is localised as well, so the Turkish form of "(Details: " is expected.
    EXPECT_TRUE(text.starts_with(each.sentence + " (Ayrıntılar: ")) << text;
    EXPECT_NE(text.find(each.detail), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(")")) << text;
    EXPECT_TRUE(testing::folder_entries(work_.path()).empty());
    EXPECT_TRUE(hooks_.seen().empty());
  }
  ::close(silent);
}

TEST_F(UpdaterCommands, TwoKeysWhereTheFirstKeysPackageIsRejected) {
  // Two keys separated by a comma. Each key makes its own check, which is why the manifest is hit
  // twice.
  const std::string keys = key_a_->key_text() + ", " + key_b_->key_text();
  const auto key_id = [](const MinisignKey& k) {
    // The key id comes from the public-key file, the same way the rejection text reports it.
    return key_id_text(read_minisign_public_key(k.public_key_file()).value().key_id);
  };
  const auto rejection = [&](const MinisignKey& signer, const MinisignKey& expected) {
    return said("otherKey",
                "The update was rejected: the package is signed with another key (key id " +
                    key_id(signer) + ", expected " + key_id(expected) + ")");
  };

  // Signed with the second key: the first rejects it, the second installs it.
  publish("0.3.0", "p.tar.gz", tar_package(), *key_b_, "0.3.0");
  EXPECT_EQ(install_text(context(keys)), "installed");
  EXPECT_EQ(hooks_.seen(), (std::vector<std::string>{"cleanup", "exit 0"}));
  EXPECT_EQ(server_.hits(kManifestPath), 2);  // each key makes its own check
  const auto installed = testing::folder_entries(work_.path());
  ASSERT_EQ(installed.size(), 1u);

  // The second key's check finds no update: the answer is the first key's rejection.
  const std::string package = tar_package();
  const std::string by_c = testing::base64(
      key_c_->sign_bytes(package, testing::trusted_comment(kBuild + 1, "p", "0.3.0")));
  // serve_in_turn answers the first request with the first answer and later ones with the next.
  // The first key sees 0.3.0 signed by c and rejects it, and the second sees 0.2.1 and finds no
  // update, so the first rejection is reported.
  server_.serve_in_turn(kManifestPath, {Answer{200, manifest("0.3.0", "p.tar.gz", by_c), ""},
                                        Answer{200, manifest("0.2.1", "p.tar.gz", by_c), ""}});
  EXPECT_EQ(install_text(context(keys)), rejection(*key_c_, *key_a_));

  // Both reject it: the answer is the second key's rejection.
  publish_manifest("0.3.0", "p.tar.gz", by_c);
  // When both keys reject, the last rejection, the second key's, is the answer.
  EXPECT_EQ(install_text(context(keys)), rejection(*key_c_, *key_b_));
  // No folder but the first install's, which a later check removes once its installer ended.
  const auto left = testing::folder_entries(work_.path());
  // The folder may already be gone, since a check removes it once its installer has ended.
  EXPECT_TRUE(left.empty() || left == installed);
}

TEST_F(UpdaterCommands, BuildSettingsThatCannotWork) {
  publish("0.3.0", "p.tar.gz", tar_package(), *key_a_, "0.3.0");
  // " , " splits into no keys at all: the check says so, and install says no update is available.
  auto c = context(" , ");
  EXPECT_EQ(check_text(c), "This build has no update key");
  EXPECT_EQ(install_text(c), "No update is available");

  c = context(key_a_->key_text());
  // A space in the host makes the URL invalid, and install gives the same text as check.
  c.endpoint = "https://exa mple.example/desktop/stable/latest.json";
  EXPECT_TRUE(check_text(c).starts_with("The update address is not valid: invalid URL: "))
      << check_text(c);
  EXPECT_EQ(install_text(c), check_text(c));

  c = context("AAAA");
  EXPECT_EQ(check_text(c),
            "the update key is not a minisign public key: the public key has 1 lines instead of "
            "two");
  // None of the three misconfigurations reached the server.
  EXPECT_EQ(server_.total_hits(), 0);  // nothing was fetched for any of them
}

// Only the per-user archive install updates itself; the others answer who updates them before
// any key or address is used, even with a newer signed release on the server.
TEST_F(UpdaterCommands, CopiesThatDoNotUpdateThemselvesSaySoAndFetchNothing) {
  // An empty key still gets the Debian answer, so the install kind is decided before any key or
  // endpoint is used.
  publish("0.3.0", "p.tar.gz", tar_package(), *key_a_, "0.3.0");
  const struct {
    InstallKind kind;
    std::string key_text;
    const char* answer;
  } cases[] = {
      {InstallKind::deb, key_a_->key_text(),
       "This copy was installed from a Debian package: the system's package manager updates it"},
      {InstallKind::deb, "",
       "This copy was installed from a Debian package: the system's package manager updates it"},
      {InstallKind::none, key_a_->key_text(),
       "This copy was not installed from a release package and cannot update itself"},
  };
  for (const auto& each : cases) {
    auto c = context(each.key_text);
    c.install_kind = each.kind;
    EXPECT_EQ(check_text(c), each.answer);
    EXPECT_EQ(install_text(c), each.answer);
  }
  EXPECT_EQ(server_.total_hits(), 0);
  EXPECT_TRUE(hooks_.seen().empty());
  EXPECT_TRUE(testing::folder_entries(work_.path()).empty());
}

TEST_F(UpdaterCommands, ChecksRunAtTheSameTime) {
  publish("0.3.0", "p.tar.gz", tar_package(), *key_a_, "0.3.0");
  constexpr int kChecks = 4;
  std::vector<std::future<shared::Result<shared::Json>>> answers;
  for (int i = 0; i < kChecks; ++i) {
    auto done = std::make_shared<std::promise<shared::Result<shared::Json>>>();
    answers.push_back(done->get_future());
    // Starts four checks at once on the runtime. The context is passed by value into the coroutine
    // frame, and the shared_ptr keeps each promise alive until it is fulfilled.
    runtime::spawn_detached([](UpdateContext c, auto promise) -> asio::awaitable<void> {
      promise->set_value(co_await check_update(std::move(c)));
    }(context(key_a_->key_text()), done));
  }
  for (auto& answer : answers) {
    auto result = answer.get();
    ASSERT_TRUE(result.ok()) << result.error().text;
    EXPECT_EQ(shared::to_compact_json(result.value()),
              R"({"available":true,"channel":"release","notes":null,"version":"0.3.0"})");
  }
  // One manifest request per check: concurrent checks share no fetch.
  EXPECT_EQ(server_.hits(kManifestPath), kChecks);
}

}  // namespace
}  // namespace brenvo::updater
