// The benchmark subjects; each adds its rows to the report.
#pragma once

#include <string>

#include "bench/harness.h"
#include "bench/services.h"

namespace velmorant::bench {

// Launches against their floors; `profileRoot` empty: the profile lies in
// the scratch directory, else under it (tmpfs).
void FreshLaunch(const Settings& s, const Fixtures& f, Report& report,
                 const std::string& profileRoot = "");
void WarmLaunch(const Settings& s, const Fixtures& f, Report& report,
                const std::string& profileRoot = "");
void HandOff(const Settings& s, const Fixtures& f, Report& report,
             const std::string& profileRoot = "");
// Five accounts of about 1 MiB each: all six files to patch, against the
// python3 reference; nothing to patch, in CPU time; phase by phase.
void LargeProfile(const Settings& s, const Fixtures& f, Report& report);

void Countwire(const Settings& s, const Service& bus, Report& report);
void BrowserLaunch(const Settings& s, const Service& bus, Report& report);
void JsonInProcess(const Settings& s, const Fixtures& f, Report& report);
void IdleWakeUps(const Settings& s, const Fixtures& f, const Service& bus, Report& report);
// From the page's title change to the LauncherEntry update that carries its
// count; starts its own display, bus and Dock host.
void BadgeLatency(const Settings& s, Report& report);

}  // namespace velmorant::bench
