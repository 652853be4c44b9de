/*
 * Turns measured numbers into short texts and lays the collected rows and notes out as one
 * Markdown table followed by a list.
 */
#include "bench/report.h"

#include <algorithm>
#include <cstdio>

namespace velmorant::bench {
namespace {

// `format` must hold exactly one conversion, for a double; text beyond 63 bytes is cut off.
std::string Format(const char* format, double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

}  // namespace

// Sorts its own copy, so the caller's order stays: {4, 1, 3, 2} gives mid 2 and (2 + 3) / 2 = 2.5.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

std::string Millis(double ms) {
  if (ms >= 100) return Format("%.0f ms", ms);
  if (ms >= 10) return Format("%.1f ms", ms);
  return Format("%.2f ms", ms);
}

// 1500 becomes 1.5 for Millis and prints as "1.50 ms".
std::string Micros(double us) {
  if (us >= 1000) return Millis(us / 1000);
  return Format("%.0f µs", us);
}

std::string MiB(long kib) { return Format("%.1f MiB", static_cast<double>(kib) / 1024); }

std::string Times(double ratio) { return Format("%.2f×", ratio); }

std::string Report::Markdown() const {
  std::string out =
      "| benchmark | Velmorant (median) | measured against | its median | ratio | target | met |\n"
      "|---|---:|---|---:|---:|---|---|\n";
  for (const Row& r : rows_)
    out += "| " + r.name + " | " + r.ours + " | " + r.reference + " | " + r.theirs + " | " +
           r.ratio + " | " + r.target + " | " + r.met + " |\n";
  if (!notes_.empty()) out += "\n";
  for (const std::string& n : notes_) out += "- " + n + "\n";
  return out;
}

}  // namespace velmorant::bench
