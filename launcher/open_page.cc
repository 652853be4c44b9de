#include "launcher/open_page.h"

#include <algorithm>

#include "common/percent_encode.h"

namespace velmorant {
namespace {

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The scheme, lower-cased, or nothing when `url` does not start with one.
std::optional<std::string> SchemeOf(std::string_view url) {
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !IsAsciiAlpha(url[0])) return std::nullopt;
  std::string scheme;
  for (char c : url.substr(0, colon)) {
    if (!IsAsciiAlpha(c) && !IsAsciiDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return scheme;
}

bool IsWebAddress(std::string_view url, std::string_view scheme) {
  if (scheme != "http" && scheme != "https") return false;
  const std::string_view rest = url.substr(scheme.size() + 1);
  // A host after "//": the browser would read anything else as a search.
  return rest.size() > 2 && rest.starts_with("//") && rest[2] != '/';
}

}  // namespace

std::optional<std::string> PageToOpen(const Config& config, std::string_view argument) {
  if (argument.empty() || argument.size() > kMaxOpenArgument) return std::nullopt;
  // Nothing that could split the address or end a line in the log.
  if (std::any_of(argument.begin(), argument.end(),
                  [](unsigned char c) { return c <= ' ' || c == 0x7f; }))
    return std::nullopt;
  const std::optional<std::string> scheme = SchemeOf(argument);
  if (!scheme) return std::nullopt;
  if (IsWebAddress(argument, *scheme)) return std::string(argument);
  const auto handler = config.URL_HANDLERS.find(*scheme);
  if (handler == config.URL_HANDLERS.end()) return std::nullopt;
  const std::string& page = handler->second;
  const size_t slot = page.find("%s");
  const std::optional<std::string> pageScheme = SchemeOf(page);
  if (slot == std::string::npos || !pageScheme || !IsWebAddress(page, *pageScheme))
    return std::nullopt;
  return page.substr(0, slot) + PercentEncode(argument) + page.substr(slot + 2);
}

std::string OriginForLog(std::string_view url) {
  const size_t start = url.find("//");
  if (start == std::string_view::npos) return std::string(url.substr(0, url.find(':')));
  const size_t end = url.find_first_of("/?#", start + 2);
  std::string_view origin = url.substr(0, end);
  // user:password@ is no part of what the log may show.
  const size_t at = origin.rfind('@');
  if (at != std::string_view::npos && at > start)
    return std::string(origin.substr(0, start + 2)) + std::string(origin.substr(at + 1));
  return std::string(origin);
}

}  // namespace velmorant
