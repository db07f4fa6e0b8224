// What every HTTP client backend puts on the wire and how it ends a transfer, against a raw
// server on 127.0.0.1: the download's and the upload's exact requests, the agent call, header
// lines that are never sent, the failure stages and the rate floor.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/text.h"
#include "common/context.h"
#include "common/shared_state.h"
#include "common/velto_log.h"
#include "platform/http_client.h"
#include "platform/registry_store.h"
#include "platform/ui.h"
#include "support/event_log.h"
#include "support/operation.h"
#include "support/temp_dir.h"
#include "transfer/agent.h"
#include "transfer/http_operation.h"
#include "transfer/raw_http_server.h"
#ifdef _WIN32
#include <windows.h>

#include "platform/services_win.h"
#else
#include "platform/services_posix.h"
#endif

namespace qnmuro {
namespace {

namespace fs = std::filesystem;
using test::RawHttpServer;
using test::RawReply;
using test::RawRequest;
using test_util::ReadBytes;
using test_util::WriteBytes;

constexpr char16_t kKey[] = u"SOFTWARE\\zuzozer\\web";

struct Backend {
  const char* name;
  std::function<std::unique_ptr<HttpClient>(const HttpClientOptions&)> transfers;
  // The agent call's own client; none: the agent call goes through the transfer client.
  std::function<std::unique_ptr<HttpClient>()> agent;
};

void PrintTo(const Backend& b, std::ostream* os) {
  *os << b.name;
}

#ifdef _WIN32
const Backend kBackends[] = {
    {"WinInet", [](const HttpClientOptions& o) { return NewWinInetHttpClient(o); },
     [] { return NewXmlHttpClient(); }},
};
std::unique_ptr<RegistryStore> NewTestRegistry(const fs::path&) {
  return NewWindowsRegistryStore();
}
// Wine's WinINet differs from Windows' in ways the add-in cannot help.
bool UnderWine() {
  return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}
#else
const Backend kBackends[] = {
    {"Curl", [](const HttpClientOptions& o) { return NewCurlHttpClient(o); }, nullptr},
};
std::unique_ptr<RegistryStore> NewTestRegistry(const fs::path& dir) {
  return NewFileRegistryStore(dir / "registry.reg");
}
bool UnderWine() {
  return false;
}
#endif

std::string Bytes(size_t size, unsigned seed) {
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
  return out;
}

std::string FirstLine(const RawRequest& r) {
  return r.head.substr(0, r.head.find("\r\n"));
}

// The names of the request's headers, sorted: nothing of the client's own beyond these.
std::string HeaderNames(const RawRequest& r) {
  std::set<std::string> names;
  for (size_t at = r.head.find("\r\n"); at + 4 < r.head.size(); at = r.head.find("\r\n", at + 2)) {
    names.insert(r.head.substr(at + 2, r.head.find(':', at) - at - 2));
  }
  std::string all;
  for (const std::string& name : names) all += name + " ";
  return all;
}

HttpClientOptions ShortTimeouts() {
  HttpClientOptions options;
  options.connect_timeout = std::chrono::milliseconds(2000);
  options.stall_timeout = std::chrono::seconds(2);
  return options;
}

// A work directory with the event log, the registry the session cookie is read from, and the
// backend's clients in a context.
class HttpClientConformanceTest : public testing::TestWithParam<Backend> {
 protected:
  HttpClientConformanceTest() { Open(GetParam()); }
  ~HttpClientConformanceTest() override {
    registry_->DeleteValue(kHkeyLocalMachine, kKey, u"sid");
    state_.eventLog.reset();
  }
  void Open(const Backend& backend) {
    fs::create_directories(work_);
    http_ = backend.transfers(ShortTimeouts());
    if (backend.agent) agent_http_ = backend.agent();
    state_.eventLog = std::make_unique<VeltoLog>(FromPath(work_), nullptr, nullptr);
    ctx_.state = &state_;
    ctx_.ui = &ui_;
    ctx_.registry = registry_.get();
    ctx_.http = http_.get();
    ctx_.agent_http = agent_http_.get();
    ctx_.work_dir = FromPath(work_);
    registry_->CreateKey(kHkeyLocalMachine, kKey);
    registry_->DeleteValue(kHkeyLocalMachine, kKey, u"sid");
  }
  void SetSessionCookie(const std::u16string& cookie) {
    registry_->SetValue(kHkeyLocalMachine, kKey, u"sid", RegistryValue::String(cookie));
  }
  std::unique_ptr<HttpOperation> Operation(const std::string& url, const fs::path& file) {
    return test::NewOperation(ctx_, url, FromPath(file));
  }
  // The log's numbered lines without their "#n： ".
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    for (const std::u16string& line : test_util::ReadEventLogLines(work_)) {
      const size_t start = line.find(u"： ");
      if (line.rfind(u"#", 0) == 0) lines.push_back(U8(line.substr(start + 2)));
    }
    return lines;
  }

  test_util::TempDir temp_;
  fs::path work_ = temp_.path() / "work";
  std::unique_ptr<RegistryStore> registry_ = NewTestRegistry(temp_.path());
  std::unique_ptr<HttpClient> http_;
  std::unique_ptr<HttpClient> agent_http_;
  SharedState state_;
  ScriptedUi ui_;
  Context ctx_;
};

TEST_P(HttpClientConformanceTest, DownloadSendsAnEmptyPostWithTheCookieAndAnsweredCredentials) {
  SetSessionCookie(u"SessionID=abc");
  const std::string body = Bytes(70001, 3);
  RawHttpServer server([&](const RawRequest& r, int) {
    if (!r.has_header("Authorization")) {
      return RawHttpServer::Reply(401, "", {"WWW-Authenticate: Basic realm=\"oa\""});
    }
    return RawHttpServer::Reply(200, body);
  });
  ASSERT_TRUE(
      Operation(server.url("/db/0/U/$file/a.doc"), work_ / "a.doc")->DownloadFileByStream());
  EXPECT_EQ(ReadBytes(work_ / "a.doc"), body);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const RawRequest& r : requests) {
    EXPECT_EQ(FirstLine(r), "POST /db/0/U/$file/a.doc HTTP/1.1");
    EXPECT_EQ(r.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(r.header("User-Agent"), "QNSoft");
    EXPECT_EQ(r.header("Cookie"), "SessionID=abc");
    EXPECT_EQ(r.header("Content-Length"), "0");
    EXPECT_FALSE(r.has_header("Content-Type"));
    EXPECT_FALSE(r.has_header("Expect"));
    EXPECT_FALSE(r.has_header("Accept"));
    EXPECT_TRUE(r.body.empty());
  }
  EXPECT_FALSE(requests[0].has_header("Authorization"));  // offered only when asked
  EXPECT_EQ(requests[1].header("Authorization"), "Basic emhhbmdzYW46c2VjcmV0");
  if (UnderWine()) {
    std::printf("Wine gap: WinINet adds \"Cache-Control: no-cache\" for the no-cache-write flag\n");
  } else {
    EXPECT_EQ(HeaderNames(requests[0]), "Content-Length Cookie Host User-Agent ");
  }
}

TEST_P(HttpClientConformanceTest, UploadSendsTheFileThenTheConfirmationInTheirExactWireForm) {
  SetSessionCookie(u"SessionID=abc");
  const std::string body = Bytes(10000, 7);
  WriteBytes(work_ / "a.doc", body);
  RawHttpServer server([&](const RawRequest& r, int) {
    if (r.target().rfind("/upload.muro", 0) != 0 && !r.has_header("Authorization")) {
      return RawHttpServer::Reply(401, "", {"WWW-Authenticate: Basic realm=\"oa\""});
    }
    return RawHttpServer::Reply(200, "<result>success</result>");
  });
  const auto op = Operation(server.url("/oa/doc.nsf/save?OpenAgent&unid=U1"), work_ / "a.doc");
  ASSERT_TRUE(op->UploadFileByStream());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  const RawRequest& file = requests[0];
  EXPECT_EQ(FirstLine(file), "POST /upload.muro?filename=a.doc HTTP/1.1");
  EXPECT_EQ(file.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(file.header("Content-Type"), "multipart/form-data");
  EXPECT_EQ(file.header("Content-Length"), "10000");
  EXPECT_EQ(file.header("User-Agent"), "QNSoft");
  EXPECT_FALSE(file.has_header("Authorization"));
  EXPECT_FALSE(file.has_header("Cookie"));
  EXPECT_EQ(file.body, body);
  const std::string confirm = "/oa/doc.nsf/save?OpenAgent&unid=U1&lastflag=last&filename=YS5kb2M=";
  for (const RawRequest* r : {&requests[1], &requests[2]}) {
    EXPECT_EQ(FirstLine(*r), "POST " + confirm + " HTTP/1.1");
    EXPECT_EQ(r->header("Content-Type"), "multipart/form-data");
    EXPECT_EQ(r->header("Content-Length"), "0");
    EXPECT_EQ(r->header("Cookie"), "SessionID=abc");
  }
  for (const RawRequest& r : requests) {
    EXPECT_FALSE(r.has_header("Expect"));
    EXPECT_FALSE(r.has_header("Accept"));
  }
  EXPECT_FALSE(requests[1].has_header("Authorization"));
  EXPECT_EQ(requests[2].header("Authorization"), "Basic emhhbmdzYW46c2VjcmV0");
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "以httpstream方式上传文件" + U8(FromPath(work_ / "a.doc")) + "共10000字节到" +
                          server.url("/upload.muro?filename=a.doc"));
  EXPECT_EQ(lines[1], "以httpstream方式上传文件共0字节到" + server.url(confirm));
  EXPECT_TRUE(op->DestFile().empty());
  EXPECT_FALSE(fs::exists(work_ / "uploadres.xml"));
}

// The agent call: the target joined plainly, the cookie, the text as UTF-8, no credentials,
// and the reply's text or its whole XML.
TEST_P(HttpClientConformanceTest, TheAgentCallPostsToThePlainlyJoinedAddressWithTheCookieOnly) {
  SetSessionCookie(u"SessionID=abc");
  RawHttpServer server([](const RawRequest&, int) {
    return RawHttpServer::Reply(200, "<reply><a>one</a><b>two</b></reply>");
  });
  const std::u16string root = U16(server.url("/oa/doc.nsf"));
  EXPECT_EQ(U8(ExecuteAgent(ctx_, root, u"GetInfo", u"&id=7", u"数据", false)), "onetwo");
  EXPECT_EQ(U8(ExecuteAgent(ctx_, root, u"GetInfo", u"", std::nullopt, true)),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<reply><a>one</a><b>two</b></reply>\n");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(FirstLine(requests[0]), "POST /oa/doc.nsf/GetInfo?OpenAgent&id=7&Login&Seq= HTTP/1.1");
  EXPECT_EQ(FirstLine(requests[1]), "POST /oa/doc.nsf/GetInfo?OpenAgent&Login&Seq= HTTP/1.1");
  EXPECT_EQ(requests[0].body, U8(u"数据"));
  EXPECT_EQ(requests[0].header("Content-Type"), "text/plain; charset=UTF-8");
  EXPECT_TRUE(requests[1].body.empty());
  for (const RawRequest& r : requests) {
    EXPECT_EQ(r.header("Cookie"), "SessionID=abc") << r.head;
    EXPECT_EQ(r.header("User-Agent"), "QNSoft") << r.head;
    EXPECT_FALSE(r.has_header("Authorization"));
  }
}

TEST_P(HttpClientConformanceTest, FailuresStopAtTheirStage) {
  HttpRequest request;
  request.host = "bad host";
  EXPECT_EQ(http_->Send(request, nullptr).failed, HttpStage::kConnect);
  RawHttpServer refusing([](const RawRequest&, int) { return RawReply{"", true}; });
  const int port = refusing.port();
  refusing.Stop();  // nothing listens there any more
  request.host = "127.0.0.1";
  request.port = port;
  EXPECT_EQ(http_->Send(request, nullptr).failed, HttpStage::kSend);
  RawHttpServer cut([](const RawRequest&, int) {
    return RawReply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", true};
  });
  request.port = cut.port();
  const HttpResponse response = http_->Send(request, nullptr);
  EXPECT_NE(response.failed, HttpStage::kNone);
  EXPECT_NE(response.failed, HttpStage::kConnect);
}

// A request's own deadline holds over the client's: a server that takes the request and never
// answers costs the request's stall time-out, not the client's minute.
TEST_P(HttpClientConformanceTest, ARequestsOwnDeadlineCutsAHungServerShort) {
  // Wine's WinINet waits for an answer whatever time-out it was given.
  if (UnderWine()) GTEST_SKIP() << "Wine's WinINet keeps no receive time-out";
  HttpClientOptions patient;
  patient.stall_timeout = std::chrono::seconds(60);
  const std::unique_ptr<HttpClient> client = GetParam().transfers(patient);
  std::atomic<bool> given_up{false};
  RawHttpServer hung([&](const RawRequest&, int) {
    // Silent until the client gives up, or long past the request's deadline.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (!given_up && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return RawReply{"", true};
  });
  HttpRequest request;
  request.host = "127.0.0.1";
  request.port = hung.port();
  request.target = "/";
  request.stall_timeout = std::chrono::seconds(1);
  const auto start = std::chrono::steady_clock::now();
  const HttpResponse response = client->Send(request, nullptr);
  given_up = true;
  EXPECT_NE(response.failed, HttpStage::kNone);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// CR LF in a header value would end the line and start one of the sender's choosing; any
// other control has no place there either. Such a request is refused before it is sent. GBK
// bytes are no controls, and the session cookie goes only where the request carries it (no
// cookie store adds one or keeps what a server sets).
TEST_P(HttpClientConformanceTest, HeaderLinesWithAControlCharacterAreNeverSent) {
  const std::function<void(HttpRequest*)> spoilers[] = {
      [](HttpRequest* r) { r->cookie = "a=b\r\nX-Evil: 1"; },
      [](HttpRequest* r) { r->cookie = "a=b\nX-Evil: 1"; },
      [](HttpRequest* r) { r->cookie = std::string("a=b\0c", 5); },
      [](HttpRequest* r) { r->headers.emplace_back("X-A", "1\rX: 2"); },
      [](HttpRequest* r) { r->headers.emplace_back("X-A: 1", "2"); },
      [](HttpRequest* r) { r->user_agent = "QNSoft\nX-Evil: 1"; },
      [](HttpRequest* r) {
        r->user = "zhang\r\nX-Evil: 1";
        r->password = "secret";
      },
      [](HttpRequest* r) { r->cookie = "a=b\x7F"; },
      [](HttpRequest* r) { r->cookie = "a=\tb"; },
  };
  RawHttpServer server([](const RawRequest& r, int) {
    if (!r.has_header("Authorization") && r.target() == "/auth") {
      return RawHttpServer::Reply(401, "", {"WWW-Authenticate: Digest realm=\"oa\", nonce=\"n\""});
    }
    return RawHttpServer::Reply(200, "ok", {"Set-Cookie: planted=1; path=/"});
  });
  HttpRequest request;
  request.host = "127.0.0.1";
  request.port = server.port();
  request.target = "/auth";
  request.user_agent = "QNSoft";
  for (const auto& spoil : spoilers) {
    SCOPED_TRACE(&spoil - spoilers);
    HttpRequest bad = request;
    spoil(&bad);
    const HttpResponse response = http_->Send(bad, nullptr);
    EXPECT_EQ(response.failed, HttpStage::kConnect);
    EXPECT_NE(response.error_text.find("control character"), std::string::npos);
  }
  EXPECT_TRUE(server.requests().empty());
  request.target = "/clean";
  request.cookie = "SessionID=\xD5\xC5\xC8\xFD";
  request.headers.emplace_back("Content-Type", "multipart/form-data");
  ASSERT_TRUE(http_->Send(request, nullptr).ok());
  request.cookie.clear();
  ASSERT_TRUE(http_->Send(request, nullptr).ok());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Cookie"), "SessionID=\xD5\xC5\xC8\xFD");
  EXPECT_FALSE(requests[1].has_header("Cookie")) << requests[1].head;
}

INSTANTIATE_TEST_SUITE_P(Backends, HttpClientConformanceTest, testing::ValuesIn(kBackends),
                         [](const auto& info) { return std::string(info.param.name); });

// A peer that trickles a few bytes at a time keeps the stall time-out away for ever; the rate
// check ends it once its average over the window stays under the floor, while a slow but
// real line (steady, or in bursts) still finishes. Window 2 s, floor 1 KiB/s here.
struct SlowCase {
  const char* name;
  RawReply reply;
  bool finishes;
};

// `head` at once, then `trickle` in pieces of `piece` bytes every `every_ms`.
SlowCase Paced(const char* name, std::string head, std::string trickle, size_t piece, int every_ms,
               bool finishes) {
  RawReply reply{std::move(head)};
  reply.trickle = std::move(trickle);
  reply.trickle_piece = piece;
  reply.trickle_every = std::chrono::milliseconds(every_ms);
  return SlowCase{name, reply, finishes};
}

std::string Head(size_t length) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

class HttpClientRateTest : public testing::TestWithParam<std::tuple<Backend, SlowCase>> {};

TEST_P(HttpClientRateTest, TooSlowOverTheWindowFailsAndASlowRealLineFinishes) {
  const auto& [backend, c] = GetParam();
  if (c.reply.bytes.find("Content-Length") == std::string::npos && UnderWine()) {
    GTEST_SKIP() << "Wine gap: a call blocked on the headers of a peer that trickles ends "
                    "neither when its handle is closed nor at the receive time-out";
  }
  HttpClientOptions options = ShortTimeouts();
  options.stall_timeout = std::chrono::seconds(5);
  options.slow_window = std::chrono::seconds(2);
  options.slow_rate = 1024;
  const auto client = backend.transfers(options);
  RawHttpServer server([&](const RawRequest&, int) { return c.reply; });
  HttpRequest request;
  request.method = "GET";
  request.host = "127.0.0.1";
  request.port = server.port();
  request.target = "/slow";
  size_t received = 0;
  const auto start = std::chrono::steady_clock::now();
  const HttpResponse response = client->Send(request, [&](int, const char*, size_t size) {
    received += size;
    return true;
  });
  const auto took = std::chrono::steady_clock::now() - start;
  server.Stop();
  EXPECT_EQ(response.ok(), c.finishes) << response.error_text;
  EXPECT_EQ(response.too_slow, !c.finishes) << response.error_text;
  if (c.finishes) {
    EXPECT_EQ(received, c.reply.trickle.size());
  } else {
    EXPECT_LT(took, std::chrono::seconds(6));  // the window, not the line, ended it
    EXPECT_NE(response.error_text.find("1024 bytes per second for 2 seconds"), std::string::npos)
        << response.error_text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Backends, HttpClientRateTest,
    testing::Combine(
        testing::ValuesIn(kBackends),
        testing::Values(
            // 10 bytes every 100 ms: 100 bytes a second, for 12 s (then the line goes quiet).
            Paced("TrickledBody", Head(100000), std::string(1200, 'x'), 10, 100, false),
            Paced("TrickledHeaders", "HTTP/1.1 200 OK\r\n", "X-Pad: " + std::string(1200, 'p'), 10,
                  100, false),
            // 1 KiB every 200 ms: 5 KiB a second, for 2.4 s.
            Paced("Steady5KibPerSecond", Head(12 * 1024), std::string(12 * 1024, 's'), 1024, 200,
                  true),
            // 4 KiB every 800 ms, nothing in between, for 3.2 s.
            Paced("Bursts", Head(4 * 4096), std::string(4 * 4096, 'b'), 4096, 800, true))),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace qnmuro
