// The icon image in the form the application information item takes.
#pragma once

#include <optional>
#include <string>

namespace velmorant {

// The image at `path` re-encoded as TIFF; nothing when it cannot be loaded or
// encoded.
std::optional<std::string> TiffRepresentation(const std::string& path);

}  // namespace velmorant
