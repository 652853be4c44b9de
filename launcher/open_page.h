// An address the app is asked to open: the desktop entry's %U, `velmorant
// open URL`, a scheme the app handles (xdg-open mailto:...).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bundle_config/config.h"

namespace velmorant {

// The page that `argument` asks for: an http(s) address as it is; for a
// scheme of URL_HANDLERS, its template with the first "%s" replaced by the
// whole argument percent-encoded (as navigator.registerProtocolHandler does).
// Nothing for anything else, or for an argument with spaces or control
// characters, or longer than kMaxOpenArgument.
std::optional<std::string> PageToOpen(const Config& config, std::string_view argument);

inline constexpr size_t kMaxOpenArgument = 8192;

// "https://host:port" of an address, for the launch log: the rest of an
// address may hold a sign-in token.
std::string OriginForLog(std::string_view url);

}  // namespace velmorant
