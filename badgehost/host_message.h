// What the app's host accepts from the app's extension. Everything here comes
// from web content (page titles, addresses of links), so the rules are strict.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmorant::badgehost {

// Longest message body taken from the browser; a longer one ends the host.
inline constexpr size_t kMaxMessageBytes = 16384;
// Longest address the host opens; the extension keeps longer ones in the app.
inline constexpr size_t kMaxUrlBytes = 8192;

struct HostMessage {
  enum class Kind { kTitle, kOpen };
  Kind kind;
  std::string text;  // the page title, or the address to open
};

// {"title": "..."} or {"open": "..."}: a JSON object with that one string
// member and nothing else. Nothing for any other shape.
std::optional<HostMessage> ParseMessage(std::string_view body);

// The unread count of a title in the "(N) ..." form: "(", one to nine ASCII
// digits, ")", then the end or a space. Nothing when the title has no count.
std::optional<int64_t> UnreadCount(std::string_view title);

// Whether the default browser may be handed `url`: http or https with a host,
// printable ASCII only (the form a browser serialises a link's address in;
// nothing the opener could take for a second argument or a switch), at most
// kMaxUrlBytes.
bool IsOpenableUrl(std::string_view url);

}  // namespace velmorant::badgehost
