// How the window looks before and around the page: its background colour
// and, for an undecorated window, the room kept around it for the shadow.
#pragma once

#include <string>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace platform::shell {

// Paints `background` (a CSS colour; empty leaves the system's) behind the
// window and the web view, so no frame in another colour shows while the web
// process starts and the page loads. On a screen without a compositor the
// client-side decoration keeps no margin, border or shadow: there is nothing
// to draw a shadow with, and the room would show as a solid band. (Such a
// window is resized by the handles of resize_edges.hpp instead.)
void apply_window_look(GtkWindow* window, WebKitWebView* view, const std::string& background);

}  // namespace platform::shell
