// The one table the benchmark command prints, in Markdown.
#pragma once

#include <string>
#include <vector>

namespace velmorant::bench {

struct Row {
  std::string name;
  std::string ours;       // Velmorant's median
  std::string reference;  // what it is measured against
  std::string theirs;     // the reference's median
  std::string ratio;
  std::string target;
  std::string met;        // "yes", "no", or empty where no target is set
};

class Report {
 public:
  void Add(Row row) { rows_.push_back(std::move(row)); }
  void Note(std::string note) { notes_.push_back(std::move(note)); }
  std::string Markdown() const;

 private:
  std::vector<Row> rows_;
  std::vector<std::string> notes_;
};

double Median(std::vector<double> values);
std::string Millis(double ms);
std::string Micros(double us);
std::string MiB(long kib);
// "1.23×"
std::string Times(double ratio);

}  // namespace velmorant::bench
