#include "badgehost/unread_title.h"

#include <nlohmann/json.hpp>

namespace velmorant::badgehost {

std::optional<std::string> TitleOfMessage(std::string_view body) {
  if (body.size() > kMaxMessageBytes) return std::nullopt;
  const nlohmann::json message = nlohmann::json::parse(body, nullptr, false);
  if (!message.is_object() || message.size() != 1) return std::nullopt;
  const auto title = message.find("title");
  if (title == message.end() || !title->is_string()) return std::nullopt;
  return title->get<std::string>();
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

}  // namespace velmorant::badgehost
