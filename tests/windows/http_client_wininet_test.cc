// The transfers over WinINet: the same requests on the wire as the libcurl client sends (the
// expectations of the Linux protocol tests), and downloads and uploads against the development
// OA server running natively beside Wine (QNMURO_OA_SERVER=host:port, QNMURO_OA_ROOT=its
// folder as this process sees it).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "base/text.h"
#include "common/cipher.h"
#include "common/context.h"
#include "common/shared_state.h"
#include "common/velto_log.h"
#include "platform/http_client.h"
#include "platform/registry_store.h"
#include "platform/services_win.h"
#include "platform/ui.h"
#include "support/event_log.h"
#include "support/temp_dir.h"
#include "transfer/agent.h"
#include "transfer/http_operation.h"
#include "transfer/raw_http_server.h"

namespace qnmuro {
namespace {

namespace fs = std::filesystem;
using test::RawHttpServer;
using test::RawRequest;
using test_util::ReadBytes;
using test_util::WriteBytes;

constexpr char16_t kKey[] = u"SOFTWARE\\zuzozer\\web";

std::string Bytes(size_t size, unsigned seed) {
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
  return out;
}

std::string FirstLine(const RawRequest& r) {
  return r.head.substr(0, r.head.find("\r\n"));
}

bool UnderWine() {
  return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

// The names of the request's headers in the order sent: nothing of the client's own beyond
// what the libcurl client sends.
std::string HeaderNames(const RawRequest& r) {
  std::string names;
  for (size_t at = r.head.find("\r\n"); at + 4 < r.head.size(); at = r.head.find("\r\n", at + 2)) {
    names += r.head.substr(at + 2, r.head.find(':', at) - at - 2) + " ";
  }
  return names;
}

class WinInetTransferTest : public ::testing::Test {
 protected:
  WinInetTransferTest() {
    fs::create_directories(work_);
    HttpClientOptions options;
    options.connect_timeout = std::chrono::milliseconds(2000);
    options.stall_timeout = std::chrono::seconds(2);
    http_ = NewWinInetHttpClient(options);
    state_.eventLog = std::make_unique<VeltoLog>(FromPath(work_), nullptr, nullptr);
    ctx_ = Context{};
    ctx_.state = &state_;
    ctx_.ui = &ui_;
    ctx_.registry = registry_.get();
    ctx_.http = http_.get();
    ctx_.work_dir = FromPath(work_);
    registry_->CreateKey(kHkeyLocalMachine, kKey);
    registry_->DeleteValue(kHkeyLocalMachine, kKey, u"sid");
  }
  ~WinInetTransferTest() override {
    registry_->DeleteValue(kHkeyLocalMachine, kKey, u"sid");
    state_.eventLog.reset();
  }

  void SetSessionCookie(const std::u16string& cookie) {
    registry_->SetValue(kHkeyLocalMachine, kKey, u"sid", RegistryValue::String(cookie));
  }
  std::unique_ptr<HttpOperation> Operation(const std::string& url, const fs::path& file) {
    auto op = std::make_unique<HttpOperation>(ctx_);
    op->SetHttpUrl(U16(url));
    op->SetHttpUser(u"zhangsan");
    op->SetHttpPassword(EncryptString(ctx_, u"secret"));
    op->SetDestFile(FromPath(file));
    return op;
  }

  test_util::TempDir temp_;
  fs::path work_ = temp_.path() / "work";
  std::unique_ptr<RegistryStore> registry_ = NewWindowsRegistryStore();
  std::unique_ptr<HttpClient> http_;
  SharedState state_;
  ScriptedUi ui_;
  Context ctx_;
};

TEST_F(WinInetTransferTest, DownloadSendsAnEmptyPostWithTheCookieAndAnsweredCredentials) {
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
  }
  EXPECT_FALSE(requests[0].has_header("Authorization"));  // offered only when asked
  EXPECT_EQ(requests[1].header("Authorization"), "Basic emhhbmdzYW46c2VjcmV0");
  if (UnderWine()) {
    std::printf("Wine gap: WinINet adds \"Cache-Control: no-cache\" for the no-cache-write flag\n");
  } else {
    EXPECT_EQ(HeaderNames(requests[0]), "Host Content-Length User-Agent Cookie ");
  }
}

TEST_F(WinInetTransferTest, UploadSendsTheFileThenTheConfirmationInTheirExactWireForm) {
  SetSessionCookie(u"SessionID=abc");
  const std::string body = Bytes(10000, 7);
  WriteBytes(work_ / "a.doc", body);
  RawHttpServer server([&](const RawRequest& r, int) {
    if (r.target().rfind("/upload.muro", 0) != 0 && !r.has_header("Authorization")) {
      return RawHttpServer::Reply(401, "", {"WWW-Authenticate: Basic realm=\"oa\""});
    }
    return RawHttpServer::Reply(200, "<result>success</result>");
  });
  ASSERT_TRUE(Operation(server.url("/oa/doc.nsf/save?OpenAgent&unid=U1"), work_ / "a.doc")
                  ->UploadFileByStream());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(FirstLine(requests[0]), "POST /upload.muro?filename=a.doc HTTP/1.1");
  EXPECT_EQ(requests[0].header("Content-Type"), "multipart/form-data");
  EXPECT_EQ(requests[0].header("Content-Length"), "10000");
  EXPECT_EQ(requests[0].header("User-Agent"), "QNSoft");
  EXPECT_EQ(requests[0].body, body);
  for (const RawRequest* r : {&requests[1], &requests[2]}) {
    EXPECT_EQ(FirstLine(*r),
              "POST /oa/doc.nsf/save?OpenAgent&unid=U1&lastflag=last&filename=YS5kb2M= HTTP/1.1");
    EXPECT_EQ(r->header("Content-Length"), "0");
    EXPECT_EQ(r->header("Cookie"), "SessionID=abc");
  }
  for (const RawRequest& r : requests) {
    EXPECT_FALSE(r.has_header("Expect"));
    EXPECT_FALSE(r.has_header("Accept"));
  }
  EXPECT_FALSE(requests[1].has_header("Authorization"));
  EXPECT_EQ(requests[2].header("Authorization"), "Basic emhhbmdzYW46c2VjcmV0");
}

TEST_F(WinInetTransferTest, FailuresStopAtTheirStage) {
  HttpRequest request;
  request.host = "bad host";
  EXPECT_EQ(http_->Send(request, nullptr).failed, HttpStage::kConnect);
  RawHttpServer refusing([](const RawRequest&, int) { return test::RawReply{"", true}; });
  const int port = refusing.port();
  refusing.Stop();  // nothing listens there any more
  request.host = "127.0.0.1";
  request.port = port;
  EXPECT_EQ(http_->Send(request, nullptr).failed, HttpStage::kSend);
  RawHttpServer cut([](const RawRequest&, int) {
    return test::RawReply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", true};
  });
  request.port = cut.port();
  const HttpResponse response = http_->Send(request, nullptr);
  EXPECT_NE(response.failed, HttpStage::kNone);
  EXPECT_NE(response.failed, HttpStage::kConnect);
}

// The client's own rules, as the libcurl client keeps them: a header line with a control
// character is never sent, and the session cookie goes only where the request carries it
// (WinINet's cookie store neither adds one nor keeps what a server sets).
TEST_F(WinInetTransferTest, HeaderLinesAndTheCookieFollowTheClientsRules) {
  RawHttpServer server([](const RawRequest&, int) {
    return RawHttpServer::Reply(200, "ok", {"Set-Cookie: planted=1; path=/"});
  });
  HttpRequest request;
  request.host = "127.0.0.1";
  request.port = server.port();
  request.target = "/a";
  request.user_agent = "QNSoft";
  const std::function<void(HttpRequest*)> spoilers[] = {
      [](HttpRequest* r) { r->cookie = "a=b\r\nX-Evil: 1"; },
      [](HttpRequest* r) { r->headers.emplace_back("X-A", "1\rX: 2"); },
      [](HttpRequest* r) { r->user_agent = "QNSoft\nX-Evil: 1"; },
      [](HttpRequest* r) { r->user = "zhang\r\nX-Evil: 1"; },
  };
  for (const auto& spoil : spoilers) {
    HttpRequest bad = request;
    spoil(&bad);
    const HttpResponse response = http_->Send(bad, nullptr);
    EXPECT_EQ(response.failed, HttpStage::kConnect);
    EXPECT_NE(response.error_text.find("control character"), std::string::npos);
  }
  EXPECT_TRUE(server.requests().empty());
  request.cookie = "SessionID=abc";
  ASSERT_TRUE(http_->Send(request, nullptr).ok());
  request.cookie.clear();
  ASSERT_TRUE(http_->Send(request, nullptr).ok());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Cookie"), "SessionID=abc");
  EXPECT_FALSE(requests[1].has_header("Cookie")) << requests[1].head;
}

// A peer that trickles ends the transfer once the average rate over the window stays under
// the floor (window 2 s here), while a steady line finishes.
TEST_F(WinInetTransferTest, ATricklingPeerMeetsTheRateFloor) {
  struct Case {
    const char* name;
    std::string head;
    std::string trickle;
    size_t piece;
    int every_ms;
    bool finishes;
  };
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: ";
  const Case cases[] = {
      {"trickled body", head + "100000\r\n\r\n", std::string(1200, 'x'), 10, 100, false},
      {"trickled headers", "HTTP/1.1 200 OK\r\n", "X-Pad: " + std::string(1200, 'p'), 10, 100,
       false},
      {"steady 5 KiB/s", head + "12288\r\n\r\n", std::string(12288, 's'), 1024, 200, true},
  };
  HttpClientOptions options;
  options.connect_timeout = std::chrono::milliseconds(2000);
  options.stall_timeout = std::chrono::seconds(5);
  options.slow_window = std::chrono::seconds(2);
  const auto client = NewWinInetHttpClient(options);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.head.find("Content-Length") == std::string::npos && UnderWine()) {
      std::printf(
          "Wine gap: a call blocked on the headers of a peer that trickles ends neither "
          "when its handle is closed nor at the receive time-out\n");
      continue;
    }
    test::RawReply reply{c.head};
    reply.trickle = c.trickle;
    reply.trickle_piece = c.piece;
    reply.trickle_every = std::chrono::milliseconds(c.every_ms);
    RawHttpServer server([&](const RawRequest&, int) { return reply; });
    HttpRequest request;
    request.method = "GET";
    request.host = "127.0.0.1";
    request.port = server.port();
    request.target = "/slow";
    size_t received = 0;
    const HttpResponse response = client->Send(request, [&](int, const char*, size_t size) {
      received += size;
      return true;
    });
    server.Stop();
    EXPECT_EQ(response.ok(), c.finishes) << response.error_text;
    EXPECT_EQ(response.too_slow, !c.finishes) << response.error_text;
    if (c.finishes) {
      EXPECT_EQ(received, c.trickle.size());
    }
  }
}

// The fallback download goes through urlmon and keeps the streamed download's rules: the
// session stays with its origin on every hop, only http(s) redirects are followed, and a
// broken or trickled body (rate floor over 2 s here) leaves the earlier file as it was.
TEST_F(WinInetTransferTest, TheUrlmonFallbackKeepsTheSessionAndTheFileSafe) {
  struct Case {
    const char* name;
    std::string to;  // where /old points: "{B}" another server, else a location as it is
    std::string body;
    bool done;
  };
  const Case cases[] = {
      {"same origin", "/new", "data", true},
      {"other port", "{B}/new", "data", true},
      {"ftp", "ftp://127.0.0.1/new", "data", false},
      {"cut short", "/cut", "", false},
      {"trickled", "/slow", "", false},
  };
  HttpClientOptions options;
  options.connect_timeout = std::chrono::milliseconds(2000);
  options.stall_timeout = std::chrono::seconds(5);
  options.slow_window = std::chrono::seconds(2);
  const auto http = NewWinInetHttpClient(options);
  ctx_.http = http.get();
  SetSessionCookie(u"SessionID=abc");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.to[0] == '{' && UnderWine()) {
      std::printf(
          "Wine gap: urlmon follows a redirect itself, with the request's own header "
          "lines, instead of handing it back to its callback\n");
      continue;
    }
    std::string location = c.to;
    auto handler = [&](const RawRequest& r, int) {
      if (r.method() == "POST") return RawHttpServer::Reply(404, "");
      if (r.target() == "/cut") {
        return test::RawReply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", true};
      }
      if (r.target() == "/new") return RawHttpServer::Reply(200, c.body);
      if (r.target() == "/slow") {
        test::RawReply reply{"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", true};
        reply.trickle = std::string(1200, 'x');
        reply.trickle_piece = 10;
        return reply;
      }
      return RawHttpServer::Reply(302, "", {"Location: " + location});
    };
    RawHttpServer server(handler);
    RawHttpServer other(handler);
    if (location.rfind("{B}", 0) == 0) location = other.url(location.substr(3));
    WriteBytes(work_ / "a.doc", "earlier");
    EXPECT_EQ(Operation(server.url("/old"), work_ / "a.doc")->DownloadFileByStream(), c.done);
    server.Stop();
    other.Stop();
    EXPECT_EQ(ReadBytes(work_ / "a.doc"), c.done ? c.body : "earlier");
    size_t gets = 0;
    for (const RawRequest& r : server.requests()) {
      if (r.method() != "GET") continue;
      ++gets;
      EXPECT_EQ(r.header("Cookie"), "SessionID=abc") << r.head;
      EXPECT_EQ(r.header("User-Agent"), "QNSoft") << r.head;
    }
    EXPECT_GT(gets, 0u);
    for (const RawRequest& r : other.requests()) EXPECT_FALSE(r.has_header("Cookie")) << r.head;
    for (const auto& entry : fs::directory_iterator(work_)) {
      EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
    }
  }
  const auto lines = test_util::ReadEventLogLines(work_);
  const std::string last = U8(lines.empty() ? u"" : lines.back());
  EXPECT_NE(last.find("UrlDownloadToFile"), std::string::npos) << last;
  EXPECT_NE(last.find("传输速度过慢，已中止"), std::string::npos) << last;
}

// The agent call through the platform's XML HTTP request object: the request the libcurl
// client sends (target, cookie, text body as UTF-8, no credentials) and the reply's text.
TEST_F(WinInetTransferTest, TheAgentCallGoesThroughTheRequestObject) {
  SetSessionCookie(u"SessionID=abc");
  const auto agent_http = NewXmlHttpClient();
  ctx_.agent_http = agent_http.get();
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
  const char* address = std::getenv("QNMURO_OA_SERVER");
  if (address == nullptr) {
    GTEST_SKIP() << "QNMURO_OA_SERVER names no running development server";
  }
  const std::u16string dev = U16(std::string("http://") + address + "/oa/doc.nsf");
  EXPECT_EQ(U8(ExecuteAgent(ctx_, dev, u"ping", u"", std::nullopt, false)), "success");
}

// The development OA server, started natively by the test script.
TEST_F(WinInetTransferTest, DownloadsAndStoresVersionsOnTheDevelopmentServer) {
  const char* address = std::getenv("QNMURO_OA_SERVER");
  const char* root_text = std::getenv("QNMURO_OA_ROOT");
  if (address == nullptr || root_text == nullptr) {
    GTEST_SKIP() << "QNMURO_OA_SERVER and QNMURO_OA_ROOT name no running development server";
  }
  const fs::path root = ToPath(U16(root_text));
  const std::string base = std::string("http://") + address + "/oa/doc.nsf";
  const std::string served = Bytes(300001, 11);
  WriteBytes(root / "files" / "W1" / "t.doc", served);
  ASSERT_TRUE(Operation(base + "/0/W1/$file/t.doc", work_ / "t.doc")->DownloadFileByStream());
  EXPECT_EQ(ReadBytes(work_ / "t.doc"), served);
  // urlmon's download of the same file, as the fallback fetches it.
  HttpRequest get;
  get.method = "GET";
  get.host = "127.0.0.1";
  get.port = std::atoi(std::strchr(address, ':') + 1);
  get.target = "/oa/doc.nsf/0/W1/$file/t.doc";
  get.user_agent = "QNSoft";
  const HttpResponse fetched = http_->DownloadToFile(get, work_ / "u.doc");
  ASSERT_TRUE(fetched.ok()) << fetched.error_text;
  EXPECT_EQ(fetched.status, 200);
  EXPECT_EQ(ReadBytes(work_ / "u.doc"), served);

  const fs::path file = work_ / u"公文.doc";
  const fs::path stored = root / "documents" / "W1" / u"公文.doc";
  const std::string first = Bytes(1 << 20, 1);
  const std::string second = Bytes(70001, 2);
  const std::string save = base + "/save?OpenAgent&action=upload&unid=W1&method=replacecontent";
  for (const std::string* version : {&first, &second}) {
    WriteBytes(file, *version);
    ASSERT_TRUE(Operation(save, file)->UploadFileByStream());
    EXPECT_EQ(ReadBytes(stored), *version);
  }
  EXPECT_EQ(ReadBytes(stored.wstring() + L".v1"), first);
}

}  // namespace
}  // namespace qnmuro
