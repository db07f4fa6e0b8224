// DownloadFileByStream against the development OA server and against a server that
// misbehaves on purpose.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "oaserver/oa_server.h"
#include "platform/services_posix.h"
#include "support/operation.h"
#include "support/refusing_port.h"
#include "support/transfer_fixture.h"
#include "transfer/http_operation.h"
#include "transfer/raw_http_server.h"

namespace qnmuro {
namespace {

namespace fs = std::filesystem;
using test::RandomBytes;
using test::RawHttpServer;
using test::RawReply;
using test::RawRequest;
using test_util::ReadBytes;
using test_util::WriteBytes;

class DownloadTest : public test::TransferTest {
 protected:
  bool Download(const std::string& url, const std::u16string& dest) {
    const auto op = test::NewOperation(ctx_, url, dest);
    const bool ok = op->DownloadFileByStream();
    final_url_ = U8(op->HttpUrl());
    return ok;
  }
  std::u16string Dest(const char* name) const { return FromPath(work_ / name); }
  // No temporary file may be left beside the target.
  void ExpectNoLeftovers() const {
    for (const auto& entry : fs::directory_iterator(work_)) {
      EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
    }
  }

  // The development OA server, serving the files under oa_root_.
  void StartOaServer() {
    fs::create_directories(oa_root_);
    OaServerOptions options;
    options.root = oa_root_;
    oa_ = std::make_unique<OaServer>(options);
    ASSERT_GT(oa_->Start("127.0.0.1", 0, nullptr), 0);
  }

  std::string final_url_;
  const fs::path oa_root_ = root_ / "oa";
  std::unique_ptr<OaServer> oa_;
};

TEST_F(DownloadTest, WritesExactlyTheBytesServedForEverySize) {
  ASSERT_NO_FATAL_FAILURE(StartOaServer());
  // The last size is flushed behind the transfer in stretches, twice over.
  for (size_t size : {0u, 1u, 2047u, 2048u, 2048u * 3, 2048u * 5 + 7, 300001u, (20u << 20) + 5}) {
    const std::string body = RandomBytes(size, static_cast<unsigned>(size));
    WriteBytes(oa_root_ / "files" / "U1" / "a.doc", body);
    const std::string url = oa_->BaseUrl() + "/oa/doc.nsf/0/U1/$file/a.doc";
    ASSERT_TRUE(Download(url, Dest("a.doc"))) << size << "\n" << LogText();
    EXPECT_EQ(ReadBytes(work_ / "a.doc"), body) << size;
    EXPECT_EQ(U8(LogLines().back()),
              "以httpstream方式从" + url + "中读取：" + std::to_string(size) + "字节");
  }
  ExpectNoLeftovers();
}

TEST_F(DownloadTest, ChunksShorterThanTheBufferArriveWhole) {
  std::string body;
  RawHttpServer server([&](const RawRequest&, int) {
    std::string bytes = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (size_t size : {1000u, 3000u, 1u, 2048u, 17u}) {
      const std::string piece = RandomBytes(size, static_cast<unsigned>(size));
      body += piece;
      char hex[16];
      std::snprintf(hex, sizeof hex, "%zx\r\n", size);
      bytes += hex + piece + "\r\n";
    }
    return RawReply{bytes + "0\r\n\r\n"};
  });
  ASSERT_TRUE(Download(server.url("/x"), Dest("x.bin")));
  EXPECT_EQ(ReadBytes(work_ / "x.bin"), body);
  EXPECT_EQ(U8(LogLines().back()), "以httpstream方式从" + server.url("/x") + "中读取：6066字节");
}

TEST_F(DownloadTest, StopsFollowingAfterTenRedirectsInARow) {
  RawHttpServer server([&](const RawRequest& r, int) {
    if (r.method() == "GET") return RawHttpServer::Reply(302, "", {"Location: /loop"});
    return RawHttpServer::Reply(302, "", {"Location: " + server.url("/loop")});
  });
  WriteBytes(work_ / "a.doc", "old");
  EXPECT_FALSE(Download(server.url("/loop"), Dest("a.doc")));
  int posts = 0;
  for (const RawRequest& r : server.requests()) posts += r.method() == "POST";
  EXPECT_EQ(posts, 11);
  EXPECT_NE(LogText().find("通过wininet下载文件时发生错误：http返回错误代码：302"),
            std::string::npos)
      << LogText();
  EXPECT_EQ(ReadBytes(work_ / "a.doc"), "old");
}

// A 302 is followed and logged; a relative Location names an address on the same server, taken
// against the one asked for: the streaming POST follows it like any other (the fallback is never
// needed).
TEST_F(DownloadTest, A302IsFollowedAndLogged) {
  struct Case {
    const char* location;  // "{A}": this server
    const char* reached;
    const char* body;  // of the 302, never written
  };
  const Case cases[] = {{"{A}/new", "/new", "moved"},
                        {"/real/notice.doc", "/real/notice.doc", ""},
                        {"moved.doc?v=2", "/oa/moved.doc?v=2", ""},
                        {"?v=3", "/oa/old.doc?v=3", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    RestartLog();
    std::string location = c.location;
    RawHttpServer server([&](const RawRequest& r, int) {
      if (r.target() == "/oa/old.doc?x=1")
        return RawHttpServer::Reply(302, c.body, {"Location: " + location});
      return RawHttpServer::Reply(200, "moved here");
    });
    if (location.rfind("{A}", 0) == 0) location = server.url(location.substr(3));
    ASSERT_TRUE(Download(server.url("/oa/old.doc?x=1"), Dest("a.doc"))) << LogText();
    EXPECT_EQ(ReadBytes(work_ / "a.doc"), "moved here");
    EXPECT_EQ(final_url_, server.url(c.reached));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method(), "POST");
    EXPECT_EQ(requests[1].target(), c.reached);
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(U8(lines[0]),
              "重定向" + server.url("/oa/old.doc?x=1") + "到" + server.url(c.reached));
  }
}

TEST_F(DownloadTest, A404IsLoggedAndTheFallbackGetDecides) {
  RawHttpServer server([&](const RawRequest& r, int) {
    if (r.method() == "POST") return RawHttpServer::Reply(404, "no such thing");
    return RawHttpServer::Reply(200, "from the fallback");
  });
  ASSERT_TRUE(Download(server.url("/a.doc"), Dest("a.doc")));
  EXPECT_EQ(ReadBytes(work_ / "a.doc"), "from the fallback");
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(U8(lines[0]), "通过wininet下载文件时发生错误：http返回错误代码：404" +
                              server.url("/a.doc") + "(0:0) Err.Source= Err.Number=0");
  EXPECT_EQ(U8(lines[1]), "以urldownload方式从" + server.url("/a.doc") + "中读取：17字节");
  EXPECT_EQ(server.requests().back().method(), "GET");
}

TEST_F(DownloadTest, WithoutDestFileTheBodyIsDiscarded) {
  RawHttpServer server([&](const RawRequest&, int) { return RawHttpServer::Reply(200, "abc"); });
  EXPECT_TRUE(Download(server.url("/a"), u""));
  EXPECT_EQ(U8(LogLines().back()), "以httpstream方式从" + server.url("/a") + "中读取：3字节");
}

// Each broken server: the streaming error line names what failed, the fallback fails too,
// and the file that was there before is untouched.
TEST_F(DownloadTest, BrokenServersFailCleanlyAndKeepTheOldFile) {
  struct Case {
    const char* name;
    std::function<RawReply(const RawRequest&, int)> reply;
    const char* message;
  };
  const Case cases[] = {
      {"closes mid-body",
       [](const RawRequest&, int) {
         return RawReply{
             "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(5000, 'x'), true};
       },
       "无法读取Internet数据"},
      {"garbage",
       [](const RawRequest&, int) {
         return RawReply{"\x01\x02garbage\r\n\r\n", true};
       },
       "无法发送Internet请求"},
      {"never answers",
       [](const RawRequest&, int) {
         return RawReply{"", false, true};
       },
       "无法发送Internet请求"},
      {"stalls mid-body",
       [](const RawRequest&, int) {
         return RawReply{"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1, 'x')};
       },
       "无法读取Internet数据"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestartLog();
    WriteBytes(work_ / "a.doc", "old");
    RawHttpServer server(c.reply);
    EXPECT_FALSE(Download(server.url("/a.doc"), Dest("a.doc")));
    server.Stop();
    EXPECT_EQ(ReadBytes(work_ / "a.doc"), "old");
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 2u) << LogText();
    EXPECT_EQ(U8(lines[0]).rfind(std::string("通过wininet下载文件时发生错误：") + c.message +
                                     server.url("/a.doc") + "(0:",
                                 0),
              0u)
        << LogText();
    EXPECT_EQ(U8(lines[1]).rfind("通过二进制下载文件时发生错误：无法通过UrlDownloadToFile", 0), 0u);
    ExpectNoLeftovers();
  }
}

TEST_F(DownloadTest, ARefusedConnectionFails) {
  const test_util::RefusingPort nowhere;
  const std::string url = nowhere.url("/a");
  EXPECT_FALSE(Download(url, Dest("a.doc")));
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 2u);
  // 7: the library could not connect.
  EXPECT_EQ(U8(lines[0]), "通过wininet下载文件时发生错误：无法发送Internet请求" + url +
                              "(0:7) Err.Source= Err.Number=0");
  EXPECT_FALSE(fs::exists(work_ / "a.doc"));
}

TEST_F(DownloadTest, ANameOutsideTheWorkDirectoryIsRefusedBeforeAnyRequest) {
  RawHttpServer server([&](const RawRequest&, int) { return RawHttpServer::Reply(200, "x"); });
  fs::create_symlink("/dev/full", work_ / "full.doc");
  fs::create_directory_symlink(root_, work_ / "link");
  for (const std::u16string& dest :
       {std::u16string(u"../escaped.doc"), FromPath(root_ / "escaped.doc"),
        std::u16string(u"/dev/full"), FromPath(work_ / "full.doc"),
        std::u16string(u"missing/../link/escaped.doc"), FromPath(work_ / "link" / "escaped.doc")}) {
    EXPECT_FALSE(Download(server.url("/a"), dest));
    EXPECT_EQ(U8(LogLines().back()), "通过wininet下载文件时发生错误：本地文件不在工作目录中：" +
                                         U8(dest) + server.url("/a") +
                                         "(0:0) Err.Source= Err.Number=0");
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(fs::exists(root_ / "escaped.doc"));
}

TEST_F(DownloadTest, AFullDiskFailsTheDownloadAndKeepsTheOldFile) {
  // Files of this process may grow to the limit only: the target "disk" fills up mid-body,
  // before any flush behind the transfer, or while one runs.
  for (const auto& [body_size, limit] : {std::pair<size_t, rlim_t>{1 << 20, 256 * 1024},
                                         std::pair<size_t, rlim_t>{20 << 20, 12 << 20}}) {
    const std::string body = RandomBytes(body_size);
    RawHttpServer server([&](const RawRequest&, int) { return RawHttpServer::Reply(200, body); });
    WriteBytes(work_ / "a.doc", "old");
    rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    small.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &small);
    const size_t before = LogLines().size();
    const bool ok = Download(server.url("/a"), Dest("a.doc"));
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(ReadBytes(work_ / "a.doc"), "old");
    const std::vector<std::u16string> lines = LogLines();
    ASSERT_GE(lines.size(), before + 2);
    EXPECT_EQ(
        U8(lines[before])
            .rfind("写入文件时发生错误：Disk full(61:27) Err.Source=QNMuroWPS Err.Number=61", 0),
        0u)
        << LogText();
    EXPECT_EQ(U8(lines[before + 1])
                  .rfind("通过wininet下载文件时发生错误：" + server.url("/a") + "Disk full(61:", 0),
              0u)
        << LogText();
    ExpectNoLeftovers();
  }
}

// A download killed earlier left "<target>.part" files behind; the next download of that
// target clears them, but never a file a live download still holds, a link's target, or
// another target's temporary file.
TEST_F(DownloadTest, TheNextDownloadClearsLeftoversOfKilledOnes) {
  RawHttpServer server([&](const RawRequest&, int) { return RawHttpServer::Reply(200, "new"); });
  WriteBytes(root_ / "victim.txt", "kept");
  WriteBytes(work_ / "a.doc.part", "half");
  WriteBytes(work_ / "a.doc.part7", "half");
  WriteBytes(work_ / "a.doc.part2", "being written");
  WriteBytes(work_ / "b.doc.part", "another target's");
  fs::create_symlink(root_ / "victim.txt", work_ / "a.doc.part3");
  const int live = ::open((work_ / "a.doc.part2").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);
  ASSERT_TRUE(Download(server.url("/a"), Dest("a.doc"))) << LogText();
  ::close(live);
  EXPECT_EQ(ReadBytes(work_ / "a.doc"), "new");
  EXPECT_EQ(ReadBytes(root_ / "victim.txt"), "kept");
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(work_)) {
    left.insert(entry.path().filename().string());
  }
  // Another target's leftover goes too: any transfer into the folder clears them.
  EXPECT_EQ(left, (std::set<std::string>{"a.doc", "a.doc.part2", "comlog.txt"}));
}

// The session (cookie and credentials) belongs to the origin of the address the download was
// asked for: a redirect (of the streaming POST or of the fallback GET) to another host, port or
// scheme carries neither, one to the same origin carries both.
TEST_F(DownloadTest, TheSessionStaysWithItsOrigin) {
  struct Case {
    const char* name;
    const char* to;      // where /old points: "{A}" this server as 127.0.0.1, "{L}" it as
                         // localhost, "{B}" another server
    bool from_fallback;  // the POST is refused; the fallback's GET meets the redirect
    bool same_origin;
  };
  const Case cases[] = {
      {"same origin", "{A}/new", false, true},
      {"other host, same port", "{L}/new", false, false},
      {"other port", "{B}/new", false, false},
      {"fallback, same origin", "/new", true, true},
      {"fallback, other host", "{L}/new", true, false},
      {"fallback, other port", "{B}/new", true, false},
  };
  SetSessionCookie(u"SessionID=abc");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // /new asks for credentials; anything else points to `location`.
    std::string location = c.to;
    auto handler = [&](const RawRequest& r, int) {
      if (r.target() == "/new") {
        if (!r.has_header("Authorization")) {
          return RawHttpServer::Reply(401, "", {"WWW-Authenticate: Basic realm=\"oa\""});
        }
        return RawHttpServer::Reply(200, "data");
      }
      if (c.from_fallback && r.method() == "POST") return RawHttpServer::Reply(404, "");
      return RawHttpServer::Reply(302, "", {"Location: " + location});
    };
    RawHttpServer server(handler);
    RawHttpServer other(handler);
    const std::string a = "http://127.0.0.1:" + std::to_string(server.port());
    const std::string l = "http://localhost:" + std::to_string(server.port());
    const std::string b = "http://127.0.0.1:" + std::to_string(other.port());
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"{A}", a}, {"{L}", l}, {"{B}", b}}) {
      if (location.rfind(key, 0) == 0) location = value + location.substr(key.size());
    }
    EXPECT_EQ(Download(a + "/old", Dest("a.doc")), c.same_origin) << LogText();
    server.Stop();
    other.Stop();
    size_t at_origin = 0;
    size_t elsewhere = 0;
    for (RawHttpServer* s : {&server, &other}) {
      for (const RawRequest& r : s->requests()) {
        SCOPED_TRACE(r.head);
        if (r.header("Host") == "127.0.0.1:" + std::to_string(server.port())) {
          ++at_origin;
          EXPECT_EQ(r.header("Cookie"), "SessionID=abc");
        } else {
          ++elsewhere;
          EXPECT_FALSE(r.has_header("Cookie"));
          EXPECT_FALSE(r.has_header("Authorization"));
        }
      }
    }
    EXPECT_EQ(elsewhere > 0, !c.same_origin);
    EXPECT_GT(at_origin, 0u);
    if (c.same_origin) {
      EXPECT_EQ(server.requests().back().header("Authorization"), "Basic emhhbmdzYW46c2VjcmV0");
      EXPECT_EQ(ReadBytes(work_ / "a.doc"), "data");
    }
  }
}

// A session value holding CR LF is never put on the wire: the download goes without it and
// the log says so.
TEST_F(DownloadTest, ASessionValueWithLineBreaksIsRefusedWithALogLine) {
  SetSessionCookie(u"a=b\r\nX-Evil: 1");
  RawHttpServer server([&](const RawRequest&, int) { return RawHttpServer::Reply(200, "data"); });
  ASSERT_TRUE(Download(server.url("/a.doc"), Dest("a.doc")));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].has_header("X-Evil"));
  EXPECT_FALSE(requests[0].has_header("Cookie"));
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 2u) << LogText();
  EXPECT_EQ(U8(lines[0]), "注册表值sid含有控制字符，不作为会话Cookie发送到" + server.url("/a.doc") +
                              " Err.Source= Err.Number=0");
  EXPECT_EQ(U8(lines[1]), "以httpstream方式从" + server.url("/a.doc") + "中读取：4字节");
}

// "https" in the path is no reason for TLS: only the scheme decides.
TEST_F(DownloadTest, OnlyTheSchemeDecidesTls) {
  RawHttpServer server([&](const RawRequest&, int) { return RawHttpServer::Reply(200, "guide"); });
  const std::string url = server.url("/docs/https_guide.doc?from=https");
  ASSERT_TRUE(Download(url, Dest("https_guide.doc"))) << LogText();
  EXPECT_EQ(ReadBytes(work_ / "https_guide.doc"), "guide");
  ASSERT_EQ(server.requests().size(), 1u);  // the streaming POST, no fallback
  EXPECT_EQ(server.requests()[0].target(), "/docs/https_guide.doc?from=https");
}

// A Location naming a scheme other than http or https is not followed, neither by the streaming
// POST nor by the fallback's GET; http and https in any letter case are.
TEST_F(DownloadTest, FollowsOnlyHttpAndHttpsRedirects) {
  struct Case {
    const char* name;
    const char* scheme;
    bool followed;
  };
  const Case cases[] = {
      {"ftp", "ftp", false},  {"file", "file", false}, {"gopher", "gopher", false},
      {"FTP", "FTP", false},  {"http", "http", true},  {"HTTP", "HTTP", true},
      {"Http", "Http", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(work_ / "a.doc");
    RestartLog();
    std::string location;
    RawHttpServer server([&](const RawRequest& r, int) {
      if (r.target() == "/old") return RawHttpServer::Reply(302, "", {"Location: " + location});
      return RawHttpServer::Reply(200, "moved here");
    });
    location = std::string(c.scheme) + "://127.0.0.1:" + std::to_string(server.port()) + "/x";
    EXPECT_EQ(Download(server.url("/old"), Dest("a.doc")), c.followed) << LogText();
    const auto requests = server.requests();
    size_t to_x = 0;
    for (const RawRequest& r : requests) to_x += r.target() == "/x";
    EXPECT_EQ(to_x, c.followed ? 1u : 0u);
    if (c.followed) {
      EXPECT_EQ(ReadBytes(work_ / "a.doc"), "moved here");
      EXPECT_EQ(final_url_, location);
      continue;
    }
    ASSERT_EQ(requests.size(), 2u);  // the POST and the fallback's GET, each stopped there
    EXPECT_EQ(requests[0].method(), "POST");
    EXPECT_EQ(requests[1].method(), "GET");
    EXPECT_EQ(final_url_, server.url("/old"));
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 2u) << LogText();
    EXPECT_EQ(U8(lines[0]), "通过wininet下载文件时发生错误：不跟随到非http(s)地址的重定向：" +
                                location + "，来自" + server.url("/old") +
                                "(0:0) Err.Source= Err.Number=0");
    EXPECT_EQ(
        U8(lines[1]).rfind("通过二进制下载文件时发生错误：无法通过UrlDownloadToFile下载文件从：" +
                               server.url("/old") + "到：",
                           0),
        0u);
    EXPECT_FALSE(fs::exists(work_ / "a.doc"));
  }
}

// A server that trickles (10 bytes every 100 ms) fails the streaming download and then the
// fallback once their rate has stayed under the floor for the window (here 1 KiB/s over
// 2 s), each saying so; a slow but real line (5 KiB/s) still delivers the whole file.
TEST_F(DownloadTest, ATrickleFailsOnceTheWindowHasPassedAndASlowLineFinishes) {
  const auto client = QuickToGiveUpClient();
  ctx_.http = client.get();
  auto paced = [](const std::string& body, size_t piece) {
    RawReply reply{"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"};
    reply.trickle = body;
    reply.trickle_piece = piece;
    reply.trickle_every = std::chrono::milliseconds(100);
    return reply;
  };
  {
    RawHttpServer server([&](const RawRequest&, int) { return paced(std::string(1200, 'x'), 10); });
    WriteBytes(work_ / "a.doc", "old");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Download(server.url("/a.doc"), Dest("a.doc")));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    server.Stop();
    EXPECT_EQ(ReadBytes(work_ / "a.doc"), "old");
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 2u) << LogText();
    EXPECT_EQ(U8(lines[0]), "通过wininet下载文件时发生错误：传输速度过慢，已中止" +
                                server.url("/a.doc") + "(0:42) Err.Source= Err.Number=0");
    EXPECT_EQ(U8(lines[1]), "通过二进制下载文件时发生错误：无法通过UrlDownloadToFile下载文件从：" +
                                server.url("/a.doc") + "到：" + U8(Dest("a.doc")) +
                                "，传输速度过慢，已中止(0:42) Err.Source= Err.Number=0");
    ExpectNoLeftovers();
  }
  const std::string body = RandomBytes(10 * 1024);
  RawHttpServer line([&](const RawRequest&, int) {
    RawReply reply{"HTTP/1.1 200 OK\r\nContent-Length: 10240\r\n\r\n"};
    reply.trickle = body;
    reply.trickle_piece = 512;
    reply.trickle_every = std::chrono::milliseconds(100);
    return reply;
  });
  ASSERT_TRUE(Download(line.url("/b.doc"), Dest("b.doc"))) << LogText();
  EXPECT_EQ(ReadBytes(work_ / "b.doc"), body);
  ctx_.http = http_.get();
}

// The fallback resolves a bare path against where it is: a "://" in its query names no scheme.
TEST_F(DownloadTest, TheFallbackFollowsABarePathWhateverItsQueryHolds) {
  RawHttpServer server([&](const RawRequest& r, int) {
    if (r.method() == "POST") return RawHttpServer::Reply(404, "");
    if (r.target() == "/old") return RawHttpServer::Reply(302, "", {"Location: /new?back=ftp://x"});
    return RawHttpServer::Reply(200, "here");
  });
  ASSERT_TRUE(Download(server.url("/old"), Dest("a.doc"))) << LogText();
  EXPECT_EQ(ReadBytes(work_ / "a.doc"), "here");
  EXPECT_EQ(server.requests().back().target(), "/new?back=ftp://x");
}

// Only http and https are transfers: any other scheme, or none, fails before any request.
TEST_F(DownloadTest, OtherSchemesFailBeforeAnyRequest) {
  RawHttpServer server([&](const RawRequest&, int) { return RawHttpServer::Reply(200, "x"); });
  const std::string hostport = "127.0.0.1:" + std::to_string(server.port());
  for (const std::string scheme : {"htp://", "htps://", "ftp://", "file://", ""}) {
    const std::string url = scheme + hostport + "/a.doc";
    EXPECT_FALSE(Download(url, Dest("a.doc"))) << url;
    const auto lines = LogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(U8(lines[lines.size() - 2]),
              "通过wininet下载文件时发生错误：只支持http和https地址：" + url +
                  "(0:0) Err.Source= Err.Number=0");
    EXPECT_EQ(U8(lines.back()).rfind("通过二进制下载文件时发生错误：", 0), 0u);
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(fs::exists(work_ / "a.doc"));
}

// A character the code page cannot carry goes percent-encoded, never as the "?" that would
// start a query: the server finds the file by its name.
TEST_F(DownloadTest, ANameTheCodePageCannotCarryArrivesWhole) {
  ASSERT_NO_FATAL_FAILURE(StartOaServer());
  const std::string name = U8(u"草稿😀€.doc");
  WriteBytes(oa_root_ / "files" / "U1" / name, "draft");
  const std::string url = oa_->BaseUrl() + "/oa/doc.nsf/0/U1/$file/" + name;
  ASSERT_TRUE(Download(url, Dest("a.doc"))) << LogText();
  EXPECT_EQ(ReadBytes(work_ / "a.doc"), "draft");
  EXPECT_EQ(LogLines().size(), 1u) << LogText();  // the streamed POST found it
}

// A body longer than the bound ends the download on both paths: the error names the bound,
// and neither the file nor a piece of it is left.
TEST_F(DownloadTest, ABodyOverTheBoundFailsAndLeavesNoFile) {
  ASSERT_NO_FATAL_FAILURE(StartOaServer());
  const std::string body = RandomBytes(10000);
  WriteBytes(oa_root_ / "files" / "U1" / "seal.png", body);
  const std::string url = oa_->BaseUrl() + "/oa/doc.nsf/0/U1/$file/seal.png";
  struct Case {
    uint64_t bound;
    bool ok;
  };
  for (const Case& c : {Case{9999, false}, Case{2048, false}, Case{10000, true}}) {
    SCOPED_TRACE(c.bound);
    fs::remove(work_ / "seal.png");
    HttpOperation op(ctx_);
    op.SetHttpUrl(U16(url));
    op.SetDestFile(Dest("seal.png"));
    op.SetMaxDownloadSize(c.bound);
    EXPECT_EQ(op.DownloadFileByStream(), c.ok);
    EXPECT_EQ(fs::exists(work_ / "seal.png"), c.ok);
    ExpectNoLeftovers();
    if (c.ok) continue;
    const std::string bound = "下载的内容超过" + std::to_string(c.bound) + "字节，已中止";
    const auto lines = LogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(U8(lines[lines.size() - 2]),
              "通过wininet下载文件时发生错误：" + bound + url + "(0:0) Err.Source= Err.Number=0");
    EXPECT_NE(U8(lines.back()).find("，" + bound), std::string::npos) << U8(lines.back());
  }
  // Unless changed, the bound is the host's file limit.
  EXPECT_EQ(HttpOperation(ctx_).MaxDownloadSize(), ctx_.download_limits.file);
}

}  // namespace
}  // namespace qnmuro
