/*
 * Reads the machine's memory size and opens web links: open_web_url checks the scheme, then leaves
 * the opening to whichever launcher the caller passes in.
 */
#include "platform/shell/system.hpp"

#include <gio/gio.h>
#include <glib.h>
#include <sys/sysinfo.h>

namespace platform::shell {

std::uint64_t total_memory_bytes() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  // totalram counts units of mem_unit bytes: 1048576 units of 4096 make 4 GiB, a product that
  // needs the 64-bit cast where long has 32 bits.
  return static_cast<std::uint64_t>(info.totalram) * (info.mem_unit ? info.mem_unit : 1);
}

platform::Result<void> launch_with_default_handler(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
  std::string gio_message = error ? error->message : "no handler for the link";
  // Also resets error to null, as GLib requires before the same variable is passed to
  // g_spawn_async.
  g_clear_error(&error);

  // No GIO handler (no desktop session): try xdg-open, argv only, no shell.
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(url.c_str()), nullptr};
  // Success means only that xdg-open started; its exit status is not seen here.
  if (g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error)) return {};
  std::string spawn_message = error ? error->message : "xdg-open could not be started";
  g_clear_error(&error);
  return platform::fail("failed to open link: " + gio_message + "; " + spawn_message);
}

platform::Result<void> open_web_url(const std::string& url, const UrlLauncher& launcher) {
  if (!url.starts_with("https://") && !url.starts_with("http://")) return platform::fail("unsupported url scheme");
  return launcher(url);
}

}  // namespace platform::shell
