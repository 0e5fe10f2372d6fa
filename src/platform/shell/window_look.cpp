#include "platform/shell/window_look.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace platform::shell {

namespace {

constexpr const char* kWindowClass = "platform-shell-window";

constexpr const char* kProviderKey = "platform-shell-window-look";

// The rules live in one provider per screen; a later window's rules replace
// an earlier one's rather than piling up.
void set_css(GtkWindow* window, const std::string& css) {
  GdkScreen* screen = gtk_window_get_screen(window);
  auto* provider = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(screen), kProviderKey));
  if (!provider) {
    provider = gtk_css_provider_new();
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_set_data_full(G_OBJECT(screen), kProviderKey, provider, g_object_unref);
  }
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
}

}  // namespace

void apply_window_look(GtkWindow* window, WebKitWebView* view, const std::string& background) {
  gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(window)), kWindowClass);
  std::string css;
  GdkRGBA colour;
  if (!background.empty() && gdk_rgba_parse(&colour, background.c_str())) {
    webkit_web_view_set_background_color(view, &colour);
    // The parsed colour, written back, is all that reaches the style sheet.
    gchar* text = gdk_rgba_to_string(&colour);
    css += std::string("window.") + kWindowClass + ", window." + kWindowClass +
           " decoration { background-color: " + text + "; }\n";
    g_free(text);
  }
  if (!gdk_screen_is_composited(gtk_window_get_screen(window)))
    css += std::string("window.") + kWindowClass +
           " decoration { margin: 0; padding: 0; border: none; border-radius: 0; box-shadow: none; }\n";
  set_css(window, css);
}

}  // namespace platform::shell
