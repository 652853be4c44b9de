// countwire against gdbus emitting one signal on the same bus.
#include "bench/subjects.h"

#include <string>

namespace velmorant::bench {

void Countwire(const Settings& s, const Service& bus, Report& report) {
  Progress("countwire");
  const auto env = With(BaseEnv(s), "DBUS_SESSION_BUS_ADDRESS=" + bus.address);
  // The count is run + 1, so it is never 0 and differs on every run; after 3 warm-up runs the
  // first one kept sends 4. Neither side sets measure, so Interleave times each process from start
  // to end.
  Side countwire{nullptr, [&](int run) {
                   return Command{{s.bin() + "/countwire", std::to_string(run + 1),
                                   "com.velmorant.bench.badge"},
                                  env};
                 }};
  Side gdbus{nullptr, [&](int) {
               return Command{{"/usr/bin/gdbus", "emit", "--session", "--object-path", "/x",
                               "--signal", "a.b.C"},
                              env};
             }};
  auto [ours, theirs] = Interleave(s, countwire, gdbus);
  // Below 1 means countwire was faster: 2 ms against 4 ms gives 0.5.
  const double ratio = ours.medianMs() / theirs.medianMs();
  report.Add({"countwire (store the count, post one notification)", Status(ours, Millis(ours.medianMs())),
              "gdbus emit of one signal", Status(theirs, Millis(theirs.medianMs())), Times(ratio),
              "≤ 1.0×", ratio <= 1.0 ? "yes" : "no"});
  // Memory is reported for information only, so the ratio, target and verdict cells stay blank.
  report.Add({"peak memory: countwire", MiB(ours.medianRss()), "gdbus emit", MiB(theirs.medianRss()),
              "", "", ""});
}

}  // namespace velmorant::bench
