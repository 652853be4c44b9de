// The moment a browser lists its first page at its DevTools endpoint, found
// through the DevToolsActivePort file it writes into its profile.
#pragma once

#include <string>

#include "bench/process_runner.h"

namespace velmorant::bench {

// Whether the browser running on `profileDir` lists a page ("type": "page")
// in /json/list now.
bool ListsPage(const std::string& profileDir);

// Starts `command` and polls until the browser on `profileDir` lists a page.
// ms: from the start until then. status: 0 when a page was listed within
// `seconds` and the started process had not ended with another status; 1
// otherwise. The started process is left running (or unreaped).
RunResult UntilFirstPage(const Command& command, const std::string& profileDir, int seconds);

}  // namespace velmorant::bench
