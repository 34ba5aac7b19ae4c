#include "core_client/agent_request.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "client_fixture.hpp"
#include "core_client/agent_protocol.hpp"
#include "shared/agent_socket.hpp"
#include "shared/json.hpp"

namespace brenvo::core_client::testing {
namespace {

using shared::parse_json;

constexpr const char* kByteOrderMarkError =
    "syntax error while parsing value - unexpected byte-order mark at line 1 column 1";

// What one answer should give: a result, or an error text.
struct AnswerCase {
  const char* name;
  std::string answer;  // everything the agent writes before it closes
  std::optional<Json> result;
  std::string error;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<AnswerCase> answer_cases() {
  const auto ok = [](const char* name, std::string answer, Json result) {
    return AnswerCase{name, std::move(answer), std::move(result), {}};
  };
  const auto bad = [](const char* name, std::string answer, std::string error) {
    return AnswerCase{name, std::move(answer), std::nullopt, std::move(error)};
  };
  return {
      ok("OkAloneIsNull", "{\"ok\":true}\n", nullptr),
      ok("OkWinsOverError", "{\"ok\":true,\"result\":5,\"error\":\"x\"}\n", 5),
      bad("OkAsString", "{\"ok\":\"true\"}\n", kAgentError),
      bad("OkAsNumber", "{\"ok\":1}\n", kAgentError),
      bad("EmptyErrorText", "{\"ok\":false,\"error\":\"\"}\n", ""),
      bad("AgentErrorTextUnchanged", "{\"ok\":false,\"error\":\"Zugriff verweigert \xc3\xa9\"}\n",
          "Zugriff verweigert \xc3\xa9"),
      bad("ErrorNotAString", "{\"error\":7}\n", kAgentError),
      bad("EmptyObject", "{}\n", kAgentError),
      bad("NotAnObject", "[]\n", kAgentError),
      // The agent answers with the request's id; an answer to another one is not this one's.
      bad("AnswerToAnotherRequest", "{\"id\":999,\"ok\":true,\"result\":\"x\"}\n", kOtherAnswer),
      bad("ErrorOfAnotherRequest", "{\"error\":\"x\",\"id\":999,\"ok\":false}\n", kOtherAnswer),
      bad("IdThatIsNoNumber", "{\"id\":\"1\",\"ok\":true}\n", kOtherAnswer),
      bad("IdOfNull", "{\"id\":null,\"ok\":true}\n", kOtherAnswer),
      // Without an id: the agent's answer to a line it could not read, or a busy one.
      bad("NoIdBusy", "{\"ok\":false,\"error\":\"busy\"}\n", "busy"),
      ok("CarriageReturnLineFeed", "{\"ok\":true,\"result\":{\"b\":[1,2],\"a\":null}}\r\n",
         Json::parse(R"({"a":null,"b":[1,2]})")),
      ok("CutShortByEndOfStream", "{\"ok\":true,\"result\":\"cut\"}", "cut"),
      ok("OnlyTheFirstLineCounts", "{\"ok\":true,\"result\":1}\n{\"ok\":true,\"result\":2}\n", 1),
      ok("BytesAfterTheLineAreNeverRead", "{\"ok\":true,\"result\":1}\n\xff\xfe not json", 1),
      bad("CloseBeforeAnyByte", "", kClosed),
      bad("LoneLineFeed", "\n", parse_json("").error().text),
      bad("OneCarriageReturnRemoved", "\r\n", parse_json("").error().text),
      bad("OnlyOneCarriageReturnRemoved", "\r\r\n", parse_json("\r").error().text),
      bad("CutShortLineKeepsItsCarriageReturn", "\r", parse_json("\r").error().text),
      bad("InvalidUtf8", "{\"ok\":true,\"result\":\"\xff\"}\n",
          "invalid utf-8 sequence of 1 bytes from index 21"),
      bad("InvalidUtf8TwoBytes", "{\"ok\":true,\"result\":\"\xe2\x82\x41\"}\n",
          "invalid utf-8 sequence of 2 bytes from index 21"),
      bad("IncompleteUtf8", "{\"ok\":true,\"result\":\"\xe2\x82",
          "incomplete utf-8 byte sequence from index 21"),
      bad("IncompleteUtf8BeforeLineFeed", "{\"ok\":true,\"result\":\"\xf0\x9f\x98\n",
          "incomplete utf-8 byte sequence from index 21"),
      bad("TwoJsonValues", "{\"ok\":true} {\"ok\":true}\n",
          parse_json("{\"ok\":true} {\"ok\":true}").error().text),
      bad("NotJson", "ok\n", parse_json("ok").error().text),
      // Only JSON white space may surround the value; a byte-order mark is none.
      bad("ByteOrderMarkBeforeTheValue", "\xef\xbb\xbf{\"ok\":true}\n", kByteOrderMarkError),
      bad("ByteOrderMarkAfterWhiteSpace", " \xef\xbb\xbf{\"ok\":true}\n",
          parse_json(" \xef\xbb\xbf{\"ok\":true}").error().text),
      bad("ByteOrderMarkAfterTheValue", "{\"ok\":true}\xef\xbb\xbf\n",
          parse_json("{\"ok\":true}\xef\xbb\xbf").error().text),
  };
}

class AnswerLineTest : public CoreClientTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerLineTest, GivesWhatTheAnswerMeans) {
  const AnswerCase& c = GetParam();
  write_token("t");
  FakeAgent agent(socket_path(), FakeAgent::always(c.answer));
  const auto got = request("status");
  if (c.result) {
    ASSERT_TRUE(got.ok()) << error_of(got);
    EXPECT_EQ(got.value(), *c.result);
  } else {
    ASSERT_FALSE(got.ok()) << got.value().dump();
    EXPECT_EQ(got.error().text, c.error);
  }
}

std::string case_name(const ::testing::TestParamInfo<AnswerCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(CoreClient, AnswerLineTest, ::testing::ValuesIn(answer_cases()),
                         case_name);

TEST_F(CoreClientTest, AnAnswerWithTheRequestsIdIsTaken) {
  write_token("t");
  // Answers with the id it was sent, or with the one after it when asked to.
  FakeAgent agent(socket_path(), [](const std::string& line) {
    const Json request = shared::parse_json(line).value();
    const bool other = request["method"] == "other";
    const Json id = other ? Json(request["id"].get<std::uint64_t>() + 1) : request["id"];
    return Reply{Json{{"id", id}, {"ok", true}, {"result", "mine"}}.dump() + "\n"};
  });
  for (int i = 0; i < 3; ++i) {
    const auto got = request("status");
    ASSERT_TRUE(got.ok()) << error_of(got);
    EXPECT_EQ(got.value(), "mine");
  }
  EXPECT_EQ(error_of(request("other")), kOtherAnswer);
}

TEST(CoreClientJsonErrors, EndWithLineAndColumn) {
  // The texts the table above compares with really carry the position.
  for (const std::string& error :
       {parse_json("").error().text, parse_json("\r").error().text,
        parse_json("{\"ok\":true} {\"ok\":true}").error().text, parse_json("ok").error().text,
        std::string(kByteOrderMarkError)}) {
    EXPECT_NE(error.find(" at line "), std::string::npos) << error;
    EXPECT_NE(error.find(" column "), std::string::npos) << error;
  }
}

TEST_F(CoreClientTest, WritesExactlyOneCompactLineWithKeysInByteOrder) {
  write_token("");
  FakeAgent agent(socket_path(), FakeAgent::always("{\"ok\":true}\n"));
  const std::uint64_t first = next_request_id_value();
  ASSERT_TRUE(request("status").ok());
  const auto params = Json::parse(R"({"z":{"y":1,"x":[true,null]},"a":"\u00e9\u0001\"\\/"})");
  ASSERT_TRUE(request("settings.set", params).ok());

  const auto lines = agent.requests();
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0], "{\"id\":" + std::to_string(first) +
                          ",\"method\":\"status\",\"params\":null,\"token\":\"\"}\n");
  EXPECT_EQ(lines[1],
            "{\"id\":" + std::to_string(first + 1) +
                ",\"method\":\"settings.set\",\"params\":{\"a\":\"\xc3\xa9\\u0001\\\"\\\\/\","
                "\"z\":{\"x\":[true,null],\"y\":1}},\"token\":\"\"}\n");
  EXPECT_EQ(next_request_id_value(), first + 2);
}

TEST_F(CoreClientTest, TokenIsTrimmedOfUnicodeWhiteSpaceOnly) {
  struct {
    std::string file;
    std::string token;
  } cases[] = {
      {" \t\r\n", ""},
      {"\xe3\x80\x80 secret \xc2\xa0\n", "secret"},    // U+3000 and U+00A0 are white space
      {"\xef\xbb\xbfsecret\n", "\xef\xbb\xbfsecret"},  // a byte-order mark is not
      {"a b\r\n", "a b"},
  };
  FakeAgent agent(socket_path(), FakeAgent::always("{\"ok\":true}\n"));
  for (const auto& c : cases) {
    write_token(c.file);
    ASSERT_TRUE(request("status").ok());
    const auto sent = parse_json(agent.requests().back());
    ASSERT_TRUE(sent.ok());
    EXPECT_EQ(sent.value()["token"], c.token);
  }
}

TEST_F(CoreClientTest, NoUsableTokenMeansNotRunningAndTakesNoId) {
  FakeAgent agent(socket_path(), FakeAgent::always("{\"ok\":true}\n"));
  const std::uint64_t before = next_request_id_value();
  // Missing, a folder in its place, and not UTF-8.
  auto missing = request("status");
  EXPECT_EQ(error_of(missing), kNotRunning);
  std::filesystem::create_directory(dir_.file("control.token"));
  EXPECT_EQ(error_of(request("status")), kNotRunning);
  std::filesystem::remove(dir_.file("control.token"));
  write_token("tok\xff");
  EXPECT_EQ(error_of(request("status")), kNotRunning);
  // Nothing that cannot be read at once and whole within a small bound: a FIFO no one
  // writes, a link (to an endless device), a sparse file of 3 GB.
  const std::string token = dir_.file("control.token");
  std::filesystem::remove(token);
  ASSERT_EQ(::mkfifo(token.c_str(), 0600), 0);
  EXPECT_EQ(error_of(request("status")), kNotRunning);
  std::filesystem::remove(token);
  ASSERT_EQ(::symlink("/dev/zero", token.c_str()), 0);
  EXPECT_EQ(error_of(request("status")), kNotRunning);
  std::filesystem::remove(token);
  write_token("");
  std::filesystem::resize_file(token, std::uintmax_t{3} << 30);
  EXPECT_EQ(error_of(request("status")), kNotRunning);

  EXPECT_EQ(next_request_id_value(), before);
  EXPECT_TRUE(agent.requests().empty());
}

TEST_F(CoreClientTest, NoAgentMeansNotRunningAndUsesAnId) {
  write_token("t");
  const std::uint64_t before = next_request_id_value();
  EXPECT_EQ(error_of(request("status")), kNotRunning);  // no socket file
  EXPECT_EQ(next_request_id_value(), before + 1);
  dir_.write(std::filesystem::path(socket_path()).filename().string(), "");  // not a socket
  EXPECT_EQ(error_of(request("status")), kNotRunning);
  EXPECT_EQ(next_request_id_value(), before + 2);
}

TEST_F(CoreClientTest, EmptyDataFolderMeansTheCurrentFolder) {
  TempFolder cwd;
  cwd.write("control.token", "from-cwd\n");
  write_token("from-data-dir");
  env_.set("QUOR_DATA_DIR", "");
  const auto saved = std::filesystem::current_path();
  std::filesystem::current_path(cwd.path());
  FakeAgent agent(socket_path(), FakeAgent::always("{\"ok\":true}\n"));
  const auto got = request("status");
  std::filesystem::current_path(saved);

  ASSERT_TRUE(got.ok()) << error_of(got);
  const auto sent = parse_json(agent.requests().at(0));
  EXPECT_EQ(sent.value()["token"], "from-cwd");
}

TEST_F(CoreClientTest, DataFolderIsTakenAsItIs) {
  // Nothing is appended to QUOR_DATA_DIR, so a token under the application identifier
  // is never read.
  std::filesystem::create_directory(dir_.file("com.brenvo.compute"));
  dir_.write("com.brenvo.compute/control.token", "wrong");
  write_token("right");
  FakeAgent agent(socket_path(), FakeAgent::always("{\"ok\":true}\n"));
  ASSERT_TRUE(request("status").ok());
  EXPECT_EQ(parse_json(agent.requests().at(0)).value()["token"], "right");
}

TEST_F(CoreClientTest, SocketNameFollowsTheUserName) {
  write_token("t");
  struct {
    std::optional<std::string> username, user;
    std::string digits;
  } cases[] = {
      {std::nullopt, std::nullopt, "04f8996da763"},             // the word "user"
      {std::string(), std::string("someone"), "e3b0c44298fc"},  // empty USERNAME wins
  };
  for (const auto& c : cases) {
    if (c.username) {
      env_.set("USERNAME", *c.username);
    } else {
      env_.unset("USERNAME");
    }
    if (c.user) {
      env_.set("USER", *c.user);
    } else {
      env_.unset("USER");
    }
    FakeAgent agent(dir_.file("brenvo-core-" + c.digits), FakeAgent::always("{\"ok\":true}\n"));
    const auto got = request("status");
    EXPECT_TRUE(got.ok()) << c.digits << ": " << error_of(got);
  }
}

TEST_F(CoreClientTest, AnAgentThatNeverAnswersTimesOut) {
  write_token("t");
  FakeAgent agent(socket_path(), [](const std::string&) { return Reply{"{\"ok\":", true}; });
  RequestLimits limits;
  limits.timeout = std::chrono::milliseconds(200);
  EXPECT_EQ(error_of(request("status", nullptr, limits)), "Connection timed out (os error 110)");
  EXPECT_EQ(agent.requests().size(), 1U);
}

TEST_F(CoreClientTest, AnAgentThatNeverReadsTimesOutWhileTheRequestIsWritten) {
  write_token("t");
  // A listener that never accepts: the connection is made, and the request fills the
  // socket's buffer and waits for room that never comes.
  const std::string path = socket_path();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  RequestLimits limits;
  limits.timeout = std::chrono::milliseconds(200);
  // Within the agent's line limit, and still far more than a socket buffer holds.
  const Json params = {{"blob", std::string(std::size_t{900} << 10, 'x')}};
  EXPECT_EQ(error_of(request("status", params, limits)), "Connection timed out (os error 110)");
  ::close(listener);
  ::unlink(path.c_str());
}

TEST_F(CoreClientTest, AnAnswerInTimeIsNotCutByTheBound) {
  // The bound of one request does not outlive it: many short-bounded requests in a row,
  // each answered at once, all succeed.
  write_token("t");
  FakeAgent agent(socket_path(), FakeAgent::always("{\"ok\":true,\"result\":1}\n"));
  RequestLimits limits;
  limits.timeout = std::chrono::seconds(5);
  for (int i = 0; i < 50; ++i) {
    const auto got = request("status", nullptr, limits);
    ASSERT_TRUE(got.ok()) << i << ": " << error_of(got);
  }
}

TEST_F(CoreClientTest, AnswerLineIsBounded) {
  write_token("t");
  const std::string line = "{\"ok\":true,\"result\":\"" + std::string(20000, 'a') + "\"}";
  FakeAgent agent(socket_path(), [&](const std::string&) { return Reply{line + "\n", true}; });
  RequestLimits limits;
  limits.max_answer_bytes = line.size();  // the line feed is not counted
  auto at_bound = request("status", nullptr, limits);
  ASSERT_TRUE(at_bound.ok()) << error_of(at_bound);
  EXPECT_EQ(at_bound.value().get<std::string>().size(), 20000U);

  // One byte over fails without waiting for the agent to close (it never does here).
  limits.max_answer_bytes = line.size() - 1;
  EXPECT_EQ(error_of(request("status", nullptr, limits)), "Message too long (os error 90)");
  limits.max_answer_bytes = 100;
  EXPECT_EQ(error_of(request("status", nullptr, limits)), "Message too long (os error 90)");
}

TEST_F(CoreClientTest, LongAnswerArrivesWhole) {
  // Much longer than the 8 KiB read buffer, in many reads.
  write_token("t");
  std::string big(1 << 20, 'x');
  FakeAgent agent(socket_path(), FakeAgent::always("{\"ok\":true,\"result\":\"" + big + "\"}\n"));
  const auto got = request("status");
  ASSERT_TRUE(got.ok()) << error_of(got);
  EXPECT_EQ(got.value().get<std::string>(), big);
}

// Accepts connections and closes each without reading a byte of the request.
class ClosingAgent {
 public:
  // kAtOnce closes as soon as the connection is accepted; kOnceTheRequestArrived waits until
  // the request lies unread in the socket, so that the client's read meets a reset rather
  // than an end of stream.
  enum class When { kAtOnce, kOnceTheRequestArrived };

  ClosingAgent(const std::string& path, When when) : path_(path), when_(when) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0) {
      throw std::runtime_error("cannot listen on " + path);
    }
    thread_ = std::thread([this] { serve(); });
  }
  ~ClosingAgent() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
    ::unlink(path_.c_str());
  }
  ClosingAgent(const ClosingAgent&) = delete;
  ClosingAgent& operator=(const ClosingAgent&) = delete;

  int closed() const { return closed_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd listening{listener_, POLLIN, 0};
      if (::poll(&listening, 1, 20) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      if (when_ == When::kOnceTheRequestArrived) {
        pollfd request{fd, POLLIN, 0};
        while (!stop_ && ::poll(&request, 1, 20) == 0) {
        }
      }
      ++closed_;
      ::close(fd);
    }
  }

  std::string path_;
  When when_;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> closed_{0};
  std::thread thread_;
};

TEST_F(CoreClientTest, ARequestLineOverTheAgentsLimitIsNotSent) {
  write_token("");
  FakeAgent agent(socket_path(), FakeAgent::always("{\"ok\":true}\n"));
  // The line around a params text of n bytes: {"id":N,"method":"m","params":"...","token":""}
  const auto line_with = [](std::size_t n) {
    return agent_request_line(next_request_id_value(), "m", Json(std::string(n, 'x')), "");
  };
  const std::size_t room = shared::kMaxAgentRequestLine - (line_with(0).size() - 1);
  ASSERT_EQ(line_with(room).size() - 1, shared::kMaxAgentRequestLine);
  EXPECT_TRUE(request("m", Json(std::string(room, 'x'))).ok());
  EXPECT_EQ(error_of(request("m", Json(std::string(room + 1, 'x')))),
            "Message too long (os error 90)");
  EXPECT_EQ(error_of(request("m", Json(std::string(8 << 20, 'x')))),
            "Message too long (os error 90)");
  EXPECT_EQ(agent.requests().size(), 1U) << "only the line within the limit reached the agent";
}

TEST_F(CoreClientTest, AnAgentThatClosesWithoutReadingClosedTheConnection) {
  write_token("t");
  for (const auto when :
       {ClosingAgent::When::kOnceTheRequestArrived, ClosingAgent::When::kAtOnce}) {
    ClosingAgent agent(socket_path(), when);
    // Whether the write or the read meets the closed end, it is the agent that closed.
    for (int i = 0; i < 20; ++i) {
      EXPECT_EQ(error_of(request("status")), kClosed) << static_cast<int>(when) << " #" << i;
    }
    EXPECT_EQ(agent.closed(), 20);
  }
}

}  // namespace
}  // namespace brenvo::core_client::testing
