// The transfers over WinINet: the same requests on the wire as the libcurl client sends (the
// expectations of the Linux protocol tests), and downloads and uploads against the development
// OA server running natively beside Wine (QNMURO_OA_SERVER=host:port, QNMURO_OA_ROOT=its
// folder as this process sees it).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/text.h"
#include "common/cipher.h"
#include "common/context.h"
#include "common/shared_state.h"
#include "common/velto_log.h"
#include "platform/http_client.h"
#include "platform/registry_store.h"
#include "platform/ui.h"
#include "support/temp_dir.h"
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
    ctx_ = Context{&state_, &ui_, nullptr, registry_.get(), nullptr, http_.get(), FromPath(work_)};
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
