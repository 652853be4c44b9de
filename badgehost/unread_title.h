// What the badge host accepts from the app's extension. Everything here comes
// from web content (the page title), so the rules are strict.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmorant::badgehost {

// Longest message body taken from the browser; a longer one ends the host.
inline constexpr size_t kMaxMessageBytes = 4096;

// The title of {"title": "..."}: a JSON object with that one string member
// and nothing else. Nothing for any other shape.
std::optional<std::string> TitleOfMessage(std::string_view body);

// The unread count of a title in the "(N) ..." form: "(", one to nine ASCII
// digits, ")", then the end or a space. Nothing when the title has no count.
std::optional<int64_t> UnreadCount(std::string_view title);

}  // namespace velmorant::badgehost
