// One page over HTTP on 127.0.0.1, for the sites of benchmark apps.
#pragma once

#include <string>
#include <thread>

namespace velmorant::bench {

// Answers GET of "/" (any query) with `page`, everything else with 404, one
// request per connection, until destroyed.
class PageServer {
 public:
  explicit PageServer(std::string page);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // 0 when it could not listen.
  int port() const { return port_; }

 private:
  void Answer(int connection) const;

  std::string page_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace velmorant::bench
