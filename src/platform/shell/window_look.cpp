#include "platform/shell/window_look.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace platform::shell {

namespace {

constexpr const char* kWindowClass = "platform-shell-window";

void add_css(GtkWindow* window, const std::string& css) {
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(gtk_window_get_screen(window),
                                            GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

}  // namespace

void apply_window_look(GtkWindow* window, WebKitWebView* view, const std::string& background) {
  gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(window)), kWindowClass);
  std::string css;
  GdkRGBA colour;
  if (!background.empty() && gdk_rgba_parse(&colour, background.c_str())) {
    webkit_web_view_set_background_color(view, &colour);
    css += std::string("window.") + kWindowClass + ", window." + kWindowClass +
           " decoration { background-color: " + background + "; }\n";
  }
  if (!gdk_screen_is_composited(gtk_window_get_screen(window)))
    css += std::string("window.") + kWindowClass +
           " decoration { margin: 0; padding: 0; border: none; border-radius: 0; box-shadow: none; }\n";
  if (!css.empty()) add_css(window, css);
}

}  // namespace platform::shell
