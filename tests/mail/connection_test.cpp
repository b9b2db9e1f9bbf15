/*
 * Tests TCPConnection's line reading and receive buffering through MemoryConnection, which hands a
 * fixed input out in pieces of a chosen size. It also checks the status texts TCPConnection
 * reports for failed connects and sends, and SMTP dot stuffing. The failure cases use real sockets
 * on loopback and name lookup.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/net/memory_connection.h"
#include "desktop/mail/smtp_connection.h"
#include "desktop/net/tcp_connection.h"
#include "tests/mail/python_server.h"

namespace quillet {
namespace {

std::vector<std::string> AllLines(TCPConnection& connection) {
  std::vector<std::string> lines;
  std::string line;
  while (connection.ReadLine(&line)) lines.push_back(line);
  return lines;
}

TEST(TCPConnection, ReadLineSplitsAtCrLfAndLoneLf) {
  // Only a CR directly before LF is dropped, so "three\r\r\n" gives "three\r". Text after the last
  // line end still comes out as a final line.
  const std::string input = "one\r\ntwo\nthree\r\r\n\r\nlast without end";
  const std::vector<std::string> expected = {"one", "two", "three\r", "", "last without end"};
  // Pieces of 1 and 2 bytes split lines and CR LF pairs across reads. A piece of 4095 delivers the
  // input at once.
  for (const size_t piece : {size_t{1}, size_t{2}, size_t{4095}}) {
    MemoryConnection<> connection(input, piece);
    EXPECT_EQ(AllLines(connection), expected) << "pieces of " << piece;
  }
}

TEST(TCPConnection, ReadLineRefusesEndlessLine) {
  // A line longer than kMaxLineLength is refused even though it ends later.
  MemoryConnection<> connection(std::string(TCPConnection::kMaxLineLength + 5000, 'x') + "\r\n");
  std::string line;
  EXPECT_FALSE(connection.ReadLine(&line));
  EXPECT_EQ(connection.StatusText(), kStatusLineTooLong);
}

TEST(TCPConnection, ReceiveTextHandsOutLeftoverFirst) {
  MemoryConnection<> connection("line\r\nrest of it");
  std::string text;
  ASSERT_TRUE(connection.ReadLine(&text));
  ASSERT_TRUE(connection.ReceiveText(&text));
  EXPECT_EQ(text, "rest of it");
  EXPECT_FALSE(connection.ReceiveText(&text));
  EXPECT_EQ(connection.StatusText(), kStatusNoData);
}

TEST(TCPConnection, StatusTextsOfFailures) {
  TCPConnection noServer("", 25);
  EXPECT_FALSE(noServer.Connect());
  EXPECT_EQ(noServer.StatusText(), kStatusNoServer);
  // Sending without a connection returns -1 and replaces the status text.
  EXPECT_EQ(noServer.SendBytes(reinterpret_cast<const uint8_t*>("x"), 1), -1);
  EXPECT_EQ(noServer.StatusText(), kStatusNoSocket);

  // Nothing listens on this port, so the connect is refused.
  TCPConnection refused("127.0.0.1", test::UnusedPort());
  EXPECT_FALSE(refused.Connect());
  EXPECT_EQ(refused.StatusText(), "Connection refused");

  TCPConnection unknown("no-such-host.invalid", 25);
  EXPECT_FALSE(unknown.Connect());
  EXPECT_FALSE(unknown.StatusText().empty());
  EXPECT_FALSE(unknown.IsConnected());
}

TEST(SMTPConnection, DotStuffing) {
  // A dot at the start of a line is doubled. A dot elsewhere, as in "b.", stays.
  EXPECT_EQ(DotStuff(".a\r\nb.\r\n.\r\n..\r\n"), "..a\r\nb.\r\n..\r\n...\r\n");
  EXPECT_EQ(DotStuff("no dots"), "no dots");
}

}  // namespace
}  // namespace quillet
