#include "badgehost/host_message.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace velmorant::badgehost {

std::optional<HostMessage> ParseMessage(std::string_view body) {
  if (body.size() > kMaxMessageBytes) return std::nullopt;
  const nlohmann::json message = nlohmann::json::parse(body, nullptr, false);
  if (!message.is_object() || message.size() != 1) return std::nullopt;
  const auto member = message.begin();
  if (!member->is_string()) return std::nullopt;
  if (member.key() == "title") return HostMessage{HostMessage::Kind::kTitle, member->get<std::string>()};
  if (member.key() == "open") return HostMessage{HostMessage::Kind::kOpen, member->get<std::string>()};
  return std::nullopt;
}

std::optional<int64_t> UnreadCount(std::string_view title) {
  // Nine digits keep any count within range; a site's unread count is far below.
  constexpr size_t kMaxDigits = 9;
  if (title.size() < 3 || title[0] != '(') return std::nullopt;
  size_t i = 1;
  int64_t count = 0;
  while (i < title.size() && title[i] >= '0' && title[i] <= '9') {
    if (i > kMaxDigits) return std::nullopt;
    count = count * 10 + (title[i] - '0');
    ++i;
  }
  if (i == 1 || i >= title.size() || title[i] != ')') return std::nullopt;
  ++i;
  if (i < title.size() && title[i] != ' ') return std::nullopt;
  return count;
}

bool IsOpenableUrl(std::string_view url) {
  if (url.size() > kMaxUrlBytes) return false;
  if (!std::all_of(url.begin(), url.end(), [](char c) { return c > ' ' && c < 0x7f; })) return false;
  std::string lower(url.substr(0, 8));
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
  size_t rest;
  if (lower.starts_with("https://")) {
    rest = 8;
  } else if (lower.starts_with("http://")) {
    rest = 7;
  } else {
    return false;
  }
  // A host must follow: "http:///x" and "http://" name none.
  return rest < url.size() && url.find_first_of("/?#", rest) != rest;
}

}  // namespace velmorant::badgehost
