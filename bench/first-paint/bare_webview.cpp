// The reference of the first-paint benchmark: the least a WebKitGTK window
// can do on this machine. One undecorated 1100 x 700 window with a web view
// showing a page: the page at the address given (first_paint.py writes one
// with the launcher's first faces), else a built-in page with a dark
// background and an orange block. first_paint.py times it beside the
// launcher from screen grabs.
//   bench_bare_webview [URI]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title></head>"
    "<body style=\"margin:0;background:#0d0f13\">"
    "<div style=\"margin:100px;width:300px;height:200px;background:#ff7a1a\"></div>"
    "</body></html>";

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 700);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  GtkWidget* view = webkit_web_view_new();
  if (argc > 1)
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  else
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
