#include "dockhost/host_tile.h"

namespace velmorant::dockhost {

HostTile::HostTile(const std::string& desktopId, std::FILE* out)
    : out_(out),
      entry_(desktopId),
      tile_{this, [](void* self, const char* label) {
              static_cast<HostTile*>(self)->SetBadgeLabel(label);
            }} {}

void HostTile::SetBadgeLabel(const char* label) {
  std::optional<std::string> next;
  if (label) next = label;
  // The plug-in repeats the label on every poll; only changes are news.
  if (next == label_) return;
  label_ = std::move(next);
  if (out_) {
    std::fprintf(out_, "badge: %s\n", label_ ? label_->c_str() : "none");
    std::fflush(out_);
  }
  entry_.Publish(LauncherBadgeForLabel(label_));
}

}  // namespace velmorant::dockhost
