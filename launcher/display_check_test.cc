/*
 * Checks which DISPLAY values are reported as missing before a browser is started. A temporary
 * directory stands in for the X socket directory, so displays of the machine running the tests do
 * not matter. One test covers the forms of the value against socket files, the other a server
 * reachable only by its abstract name.
 */
#include "launcher/display_check.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace velmorant {
namespace {

using ::testing::HasSubstr;
using testing::TempDir;
using testing::WriteFile;

// A local display is missing only when its socket is neither a file nor an
// abstract name; every other form is left to the browser.
TEST(DisplayCheckTest, OnlyALocalDisplayWithoutItsSocketIsMissing) {
  TempDir sockets;
  // An empty regular file is enough, since the check only asks whether the path exists.
  WriteFile(sockets / "X0", "");
  const struct {
    const char* display;
    bool missing;
  } cases[] = {
      {nullptr, false},       {"", false},           {":0", false},
      {":0.1", false},        {"unix:0", false},     {":7", true},
      {":7.0", true},         {"unix:7", true},      {"unix:7.2", true},
      {"localhost:7", false}, {"host:7.0", false},   {":", false},
      {":x", false},          {":7x", false},        {"/tmp/launch/x:7", false},
      {":1234567890", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display ? c.display : "(unset)");
    const std::optional<std::string> why = MissingLocalDisplay(c.display, sockets.path());
    EXPECT_EQ(why.has_value(), c.missing);
    if (why) {
      EXPECT_THAT(*why, HasSubstr(std::string("ディスプレイ ") + c.display + " "));
      EXPECT_THAT(*why, HasSubstr(sockets / "X7"));
    }
  }
}

// A private /tmp hides the socket file, not the server's abstract name.
TEST(DisplayCheckTest, AServerInTheAbstractNamespaceIsThere) {
  TempDir sockets;
  const std::string name = sockets / "X5";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The zero byte left at sun_path[0] makes the name abstract. Such names are compared by length,
  // so the size given to bind must count that byte and the name but no terminator.
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address),
                   static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())),
            0);
  // Connecting to a socket that is bound but not listening is refused. With a backlog the
  // connection succeeds without an accept, so one thread suffices.
  ASSERT_EQ(::listen(fd, 1), 0);
  EXPECT_EQ(MissingLocalDisplay(":5", sockets.path()), std::nullopt);
  ::close(fd);
  // Closing the socket frees the abstract name, so the same call now finds no server.
  EXPECT_NE(MissingLocalDisplay(":5", sockets.path()), std::nullopt);
}

}  // namespace
}  // namespace velmorant
