/*
 * Tests the update client's HTTP layer: query encoding and request text from HttpRequest, body
 * decoding by encoding name, and ReadHttpResponse over a MemoryConnection that hands its input out
 * in fixed-size pieces. HttpServerTest then starts the Python server in
 * tests/update/http_server.py over a temporary folder and drives HttpConnection through real
 * sockets, writing raw responses into raw/ and requesting them through /raw. Those tests cover
 * responses that arrive in pieces, the request as the server receives it, refused and cut
 * connections, a cancelling progress callback and a timeout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/net/memory_connection.h"
#include "desktop/update/http_connection.h"
#include "desktop/update/http_decoding.h"
#include "desktop/update/http_message.h"
#include "desktop/update/http_response_reader.h"
#include "tests/mail/python_server.h"
#include "tests/support/temp_dir.h"

namespace quillet {
namespace {

TEST(HttpRequest, QueryEncoding) {
  // Spaces become '+', the marks -_.*'() and | stay, and other ASCII punctuation and control bytes
  // become lower-case %xx.
  const std::pair<std::string, std::string> cases[] = {
      {"a b/c", "a+b%2fc"},
      {"1.0.0", "1.0.0"},
      {"!\"#$%&+,/", "%21%22%23%24%25%26%2b%2c%2f"},
      {":;<=>?@[\\]^`{}~", "%3a%3b%3c%3d%3e%3f%40%5b%5c%5d%5e%60%7b%7d%7e"},
      {"-_.*'()|", "-_.*'()|"},
      {std::string("\x01\x1f\x7f", 3), "%01%1f%7f"},
      {"\xc3\xa9\xff", "\xc3\xa9\xff"},  // bytes of 128 and above go as they are
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(EncodeQueryComponent(text), encoded) << text;

  // Parameters follow the target in the order they were added, after a '?' and joined with '&'.
  HttpRequest request("GET");
  request.SetTarget("/softwareUpdate/softwareUpdate.aspx");
  EXPECT_EQ(request.Target(), "/softwareUpdate/softwareUpdate.aspx");
  request.AddParameter("version", "1.0.0");
  request.AddParameter("function", "getListOfFiles");
  request.AddParameter("q", "a b/c");
  EXPECT_EQ(request.Target(),
            "/softwareUpdate/softwareUpdate.aspx?version=1.0.0&function=getListOfFiles&q=a+b%2fc");
}

TEST(HttpRequest, Text) {
  HttpRequest get("GET");
  get.SetTarget("/x");
  get.AddParameter("a", "1");
  // The default headers are Host, a fixed User-Agent, Accept, identity encoding, Connection close,
  // and Content-Length 0 for the empty body.
  EXPECT_EQ(get.Text("update.example.test", 80),
            "GET /x?a=1 HTTP/1.1\r\nHost: update.example.test\r\n"
            "User-Agent: Mozilla/5.0 (compatible; Cofferdesk)\r\nAccept: */*\r\n"
            "Accept-Encoding: identity\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
  // On port 80 Host carries the bare name; on any other port ":port" is added.
  EXPECT_NE(get.Text("127.0.0.1", 8080).find("\r\nHost: 127.0.0.1:8080\r\n"), std::string::npos);

  // The method is written exactly as given, lower case included.
  HttpRequest post("post");
  // Without default headers only the headers set on the request are written; with no target set
  // the request line uses "/", and version 1.0 gives HTTP/1.0.
  post.SetDefaultHeaders(false);
  post.version = 1.0;
  post.headers.Set("X-Test", "yes");
  post.headers.Set("Content-Length", "999");  // the layer writes the true length
  post.body = "name=value";
  EXPECT_EQ(post.Text("h", 80),
            "post / HTTP/1.0\r\nX-Test: yes\r\nContent-Length: 10\r\n\r\nname=value");
}

// Names match without regard to case. A chunked body that fails to decode comes back unchanged; a
// chunk extension after ';' and a trailer are dropped. base64 skips characters outside its
// alphabet, quoted-printable keeps the '=' sequences it cannot read, and gzip leaves the body as
// it is.
TEST(HttpDecoding, ByEncodingName) {
  struct Case {
    const char* encoding;
    std::string body;
    std::string decoded;
  } cases[] = {
      {"chunked", "5\r\nhello\r\n0\r\n\r\n", "hello"},
      {"Chunked", "3;ext=1\r\nabc\r\n2\r\nde\r\n0\r\nTrailer: x\r\n\r\n", "abcde"},
      {"chunked", "zz\r\nhello\r\n0\r\n\r\n", "zz\r\nhello\r\n0\r\n\r\n"},  // unreadable size
      {"chunked", "5 hello", "5 hello"},                                        // no CR LF
      {"chunked", "ff\r\nshort\r\n0\r\n\r\n", "ff\r\nshort\r\n0\r\n\r\n"},    // runs past the end
      {"chunked", "ffffffffffffffffff\r\nx\r\n", "ffffffffffffffffff\r\nx\r\n"},  // 2^72
      {"BASE64", "aGVs\r\nbG8=", "hello"},
      {"base64", "a*G!V sbG8", "hello"},
      {"quoted-printable", "caf=C3=A9=\r\n end=3d=\r=zz", "caf\xc3\xa9 end==\r=zz"},
      {"gzip", "unchanged", "unchanged"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeBody(c.encoding, c.body), c.decoded) << c.body;
}

// One reader case: the raw input, whether reading must succeed, and on success the status and
// body.
struct ReaderCase {
  const char* name;
  std::string input;
  bool ok;
  unsigned status;
  std::string body;
};

TEST(HttpResponseReader, FramingsAndMalformedInput) {
  // Content-Length stops at its length, a 100 Continue is skipped, chunked wins over
  // Content-Length, and with no framing the body runs until close. Failures cover short bodies,
  // broken or oversized chunks, lengths out of range, headers that never end or run too long, and
  // a bad status line.
  const ReaderCase cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", true, 200, "hello"},
      {"continue then ok", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi",
       true, 200, "hi"},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       true, 200, "hello"},
      {"chunked with trailer",
       "HTTP/1.1 200 OK\r\ntransfer-encoding: CHUNKED\r\n\r\n1\r\na\r\n0\r\nX: y\r\n\r\nnext", true,
       200, "a"},
      {"chunked wins over length",
       "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n",
       true, 200, "ab"},
      {"until close", "HTTP/1.0 200 OK\r\nServer: x\r\n\r\nall of it", true, 200, "all of it"},
      {"no reason", "HTTP/1.1 404\r\nContent-Length: 0\r\n\r\n", true, 404, ""},
      {"base64 content", "HTTP/1.1 200 OK\r\nContent-Encoding: base64\r\nContent-Length: 8\r\n\r\naGVsbG8=",
       true, 200, "hello"},
      {"short length", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nhello", false, 0, ""},
      {"unfinished chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", false, 0, ""},
      {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nxyz\r\n", false, 0, ""},
      {"chunk without end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n0\r\n\r\n",
       false, 0, ""},
      {"huge chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffffffff\r\n", false, 0, ""},
      {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, 0, ""},
      {"length too big", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", false, 0, ""},
      {"header never ends", "HTTP/1.1 200 OK\r\nX: y\r\n", false, 0, ""},
      {"not http", "SMTP/1.1 200 OK\r\n\r\n", false, 0, ""},
      {"bad code", "HTTP/1.1 2000 OK\r\n\r\n", false, 0, ""},
      {"nothing", "", false, 0, ""},
      {"endless header", "HTTP/1.1 200 OK\r\n" + std::string(100000, 'x'), false, 0, ""},
  };
  for (const ReaderCase& c : cases) {
    // Every case is fed in pieces of 1, 7 and 4095 bytes, so parsing must not depend on where a
    // read boundary falls.
    for (const size_t piece : {size_t{1}, size_t{7}, size_t{4095}}) {
      MemoryConnection<> connection(c.input, piece);
      HttpResponse response;
      std::string error;
      const bool ok = ReadHttpResponse(connection, &response, HttpLimits(), {}, &error);
      EXPECT_EQ(ok, c.ok) << c.name << ", pieces of " << piece << ": " << error;
      // A failure must come with error text; ok || error.empty() trips both on an unexpected
      // success and on a failure that gave no error.
      if (!ok || !c.ok) {
        EXPECT_FALSE(ok || error.empty()) << c.name;
        continue;
      }
      EXPECT_EQ(response.statusCode, c.status) << c.name;
      EXPECT_EQ(response.body, c.body) << c.name << ", pieces of " << piece;
    }
  }
}

TEST(HttpResponseReader, HeaderFieldsAndLimits) {
  // The line without a colon does not stop reading; Header looks names up without regard to case,
  // returns the first of the two X-One fields, and trims its surrounding spaces.
  MemoryConnection<> connection(
      "HTTP/1.1 200 Fine by me\r\nX-One:  spaced value  \r\nno colon here\r\nx-one: second\r\n"
      "Content-Length: 0\r\n\r\n");
  HttpResponse response;
  std::string error;
  ASSERT_TRUE(ReadHttpResponse(connection, &response, HttpLimits(), {}, &error)) << error;
  EXPECT_EQ(response.reason, "Fine by me");
  EXPECT_DOUBLE_EQ(response.version, 1.1);
  ASSERT_NE(response.Header("x-ONE"), nullptr);
  EXPECT_EQ(*response.Header("x-ONE"), "spaced value");

  // Each input breaks one limit: 11 bytes by length, 20 until close, 12 across two chunks, and two
  // 100 Continue responses, which a maxInterimResponses of 2 does not allow.
  HttpLimits small;
  small.maxBodyBytes = 10;
  small.maxInterimResponses = 2;
  const std::string tooMuch[] = {
      "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n01234567890",
      "HTTP/1.1 200 OK\r\n\r\n01234567890123456789",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\n012345\r\n6\r\n012345\r\n0\r\n\r\n",
      "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\n",
  };
  for (const std::string& input : tooMuch) {
    MemoryConnection<> c(input);
    EXPECT_FALSE(ReadHttpResponse(c, &response, small, {}, &error)) << input;
  }
}

class HttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The raw folder must exist before the tests write files into it.
    test::RunCommand("mkdir -p " + root_ / "raw");
    server_ = std::make_unique<test::PythonServer>("tests/update/http_server.py",
                                                   std::vector<std::string>{root_.path()});
    ASSERT_TRUE(server_->Started());
  }

  test::TempDir root_;
  std::unique_ptr<test::PythonServer> server_;
};

TEST_F(HttpServerTest, RawResponsesArrivingInPieces) {
  std::string big;
  // 3000 bytes of the letters a to z over and over.
  for (int i = 0; i < 3000; ++i) big += static_cast<char>('a' + i % 26);
  std::string chunked;
  // 700-byte chunks with lower-case hex sizes: 2bc for the first four and 118 for the last 280
  // bytes.
  for (size_t i = 0; i < big.size(); i += 700) {
    const std::string part = big.substr(i, 700);
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    chunked += size + part + "\r\n";
  }
  chunked += "0\r\n\r\n";
  const std::pair<const char*, std::string> files[] = {
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked},
      {"continue", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 3000\r\n\r\n" + big},
      {"close", "HTTP/1.1 200 OK\r\n\r\n" + big},
  };
  for (const auto& [name, text] : files) {
    test::WriteFileText(root_ / ("raw/" + std::string(name)), text);
    std::vector<uint64_t> seen;
    HttpConnection connection("127.0.0.1", server_->Port(),
                              [&](uint64_t received, std::optional<uint64_t>) {
                                seen.push_back(received);
                                return true;
                              });
    HttpRequest request("GET");
    request.SetTarget("/raw");
    request.AddParameter("name", name);
    request.AddParameter("piece", "97");
    HttpResponse response;
    // Chunked, continue-then-length and until-close framings must each give the same 3000 bytes.
    ASSERT_TRUE(connection.Send(request, &response)) << name << ": " << connection.ErrorText();
    EXPECT_EQ(response.statusCode, 200u) << name;
    EXPECT_EQ(response.body, big) << name;
    // The progress callback must run more than twice with received counts that never go down.
    ASSERT_GT(seen.size(), 2u) << name;
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << name;
  }
}

TEST_F(HttpServerTest, ServerReceivesTheRequestAsBuilt) {
  HttpRequest request("GET");
  request.SetTarget("/echo");
  request.AddParameter("value", "a b/c");
  HttpConnection connection("127.0.0.1", server_->Port());
  HttpResponse response;
  ASSERT_TRUE(connection.Send(request, &response)) << connection.ErrorText();
  // /echo sends back the request bytes, which must equal Text built for this host and the server's
  // port.
  EXPECT_EQ(response.body, request.Text("127.0.0.1", server_->Port()));
  // The server's log shows the target encoded as it was built.
  EXPECT_EQ(test::ReadFileText(root_ / "requests.log"), "GET /echo?value=a+b%2fc HTTP/1.1\n");
}

TEST_F(HttpServerTest, FailuresToConnectOrToFinish) {
  HttpRequest request("GET");
  HttpResponse response;
  HttpConnection nobody("127.0.0.1", test::UnusedPort());
  // Nothing listens on the unused port, so the connect is refused.
  EXPECT_FALSE(nobody.Send(request, &response));
  EXPECT_EQ(nobody.ErrorText(), "Connection refused");

  test::WriteFileText(root_ / "raw/cut", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this");
  request.SetTarget("/raw");
  request.AddParameter("name", "cut");
  HttpConnection cut("127.0.0.1", server_->Port());
  // Content-Length promises 100 bytes but only "only this" follows, so Send fails with error text.
  EXPECT_FALSE(cut.Send(request, &response));
  EXPECT_FALSE(cut.ErrorText().empty());

  // A transfer the progress callback stops.
  test::WriteFileText(root_ / "raw/long", "HTTP/1.1 200 OK\r\n\r\n" + std::string(5000, 'x'));
  HttpRequest longRequest("GET");
  longRequest.SetTarget("/raw");
  longRequest.AddParameter("name", "long");
  longRequest.AddParameter("piece", "500");
  HttpConnection stopped("127.0.0.1", server_->Port(),
                         [](uint64_t received, std::optional<uint64_t>) { return received < 1000; });
  EXPECT_FALSE(stopped.Send(longRequest, &response));
  EXPECT_EQ(stopped.ErrorText(), "The transfer was cancelled");
}

TEST_F(HttpServerTest, SilentServerTimesOut) {
  HttpConnection connection("127.0.0.1", server_->Port());
  // /silent never answers; with a 300 ms timeout Send must fail well within 3 seconds.
  connection.SetTimeout(std::chrono::milliseconds(300));
  HttpRequest request("GET");
  request.SetTarget("/silent");
  HttpResponse response;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(connection.Send(request, &response));
  EXPECT_EQ(connection.ErrorText(), "Timeout expired");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

}  // namespace
}  // namespace quillet
