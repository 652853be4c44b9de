// Small HTML pages over HTTP on 127.0.0.1, the sites of test and benchmark apps.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace velmorant::testing {

// Answers every GET with a small HTML page titled TitleFor(path) (404 for the
// favicon), one thread per connection, Connection: close, until destroyed.
class PageServer {
 public:
  PageServer();
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  bool ok() const { return port_ > 0; }
  int port() const { return port_; }  // 0 when it could not listen
  std::string url(const std::string& path) const;
  static std::string TitleFor(const std::string& path) { return "Page " + path; }

  // Serves `html` at `path`, with any query, in place of the default page.
  void SetPage(const std::string& path, const std::string& html);

  // The paths (with their queries) asked for so far, in the order they came.
  std::vector<std::string> Requests();

 private:
  void AcceptLoop();
  void Answer(int c);

  int fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::set<int> clients_;
  std::map<std::string, std::string> pages_;
  std::vector<std::string> requests_;
  std::vector<std::thread> workers_;
};

}  // namespace velmorant::testing
