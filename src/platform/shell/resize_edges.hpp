// Resize handles of an undecorated window: thin bands along its edges and
// L-shaped corners, laid over its content, that show the matching resize cursor and
// start the window manager's (or GDK's own) resize drag when pressed. They
// draw nothing, so the window keeps no visible band, and they work with or
// without a compositor. Hidden while the window is maximized or full screen.
#pragma once

#include <functional>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace platform::shell {

// Width of the edge bands, and how far a corner reaches along each side, in
// pixels. The page keeps its controls out of the bands.
inline constexpr int kResizeEdge = 5;
inline constexpr int kResizeCorner = 12;

// Called on the GTK thread with whether the bands are there, each time the
// window's state decides it: the page keeps its controls out of the bands
// only while they exist.
using BandsChanged = std::function<void(bool shown)>;

// Puts `content` into an overlay carrying the handles and answers the
// overlay, to be added to `window` in place of `content`.
GtkWidget* wrap_with_resize_edges(GtkWindow* window, GtkWidget* content, BandsChanged changed = {});

}  // namespace platform::shell
