#include "dockplugin/badge_tile_plugin.h"

#include <dlfcn.h>
#include <glib.h>

#include "common/badge_protocol.h"
#include "dockplugin/badge_label.h"
#include "platform/plugin_bundle.h"
#include "platform/notification_center.h"
#include "platform/pref_store.h"

namespace velmorant::dockplugin {
namespace {

// An address inside this module, for finding the module's file.
const char kModuleAnchor = 0;

std::string OwnAppBundleId() {
  Dl_info info{};
  if (::dladdr(&kModuleAnchor, &info) == 0 || !info.dli_fname) return {};
  return platform::AppBundleIdOfPluginBundle(platform::BundleDirOfModule(info.dli_fname));
}

}  // namespace

struct BadgeTilePlugin::WeakRef {
  BadgeTilePlugin* plugin;
};

BadgeTilePlugin::BadgeTilePlugin() : BadgeTilePlugin(Settings{OwnAppBundleId()}) {}

BadgeTilePlugin::BadgeTilePlugin(Settings settings)
    : settings_(std::move(settings)), self_(std::make_shared<WeakRef>(WeakRef{this})) {}

BadgeTilePlugin::~BadgeTilePlugin() {
  self_->plugin = nullptr;
  stopPollTimer();
  observer_.reset();
}

void BadgeTilePlugin::setDockTile(const VelmorantDockTile* tile) {
  dockTile_.reset();
  if (tile) dockTile_ = *tile;
  updateBadge();
  // One registration serves every later tile; a second would run each update
  // twice. It is retried only when the first found no bus.
  if (!observer_ || !observer_->active()) {
    observer_ = std::make_unique<platform::NotificationObserver>(
        badge::kNotificationPrefix + settings_.bundleId,
        [this](const platform::Notification& n) { onBadgeUpdate(n); });
  }
  // An earlier timer is stopped, not left ticking beside the newest one.
  stopPollTimer();
  startPollTimer();
}

void BadgeTilePlugin::onBadgeUpdate(const platform::Notification&) {
  // The notification is only a wake-up: the stored count is the truth.
  updateBadge();
}

void BadgeTilePlugin::updateBadge() {
  if (!dockTile_) return;  // nothing to show it on
  std::optional<std::string> label = BadgeLabel(
      platform::AppPreferences(settings_.bundleId).CopyValue(badge::kPreferenceKey));
  dockTile_->setBadgeLabel(dockTile_->context, label ? label->c_str() : nullptr);
}

void BadgeTilePlugin::startPollTimer() {
  pollTimer_ = g_timeout_source_new(static_cast<guint>(settings_.pollInterval.count()));
  g_source_set_callback(
      pollTimer_,
      [](gpointer data) -> gboolean {
        BadgeTilePlugin* plugin = static_cast<std::shared_ptr<WeakRef>*>(data)->get()->plugin;
        if (!plugin) return G_SOURCE_REMOVE;
        plugin->updateBadge();
        return G_SOURCE_CONTINUE;
      },
      new std::shared_ptr<WeakRef>(self_),
      [](gpointer data) { delete static_cast<std::shared_ptr<WeakRef>*>(data); });
  // The caller's loop, as a run-loop timer would be.
  g_source_attach(pollTimer_, g_main_context_get_thread_default());
}

void BadgeTilePlugin::stopPollTimer() {
  if (!pollTimer_) return;
  g_source_destroy(pollTimer_);
  g_source_unref(pollTimer_);
  pollTimer_ = nullptr;
}

}  // namespace velmorant::dockplugin
