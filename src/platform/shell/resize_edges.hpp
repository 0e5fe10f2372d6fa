// Resize handles of an undecorated window: thin bands along its edges and
// corners, laid over its content, that show the matching resize cursor and
// start the window manager's (or GDK's own) resize drag when pressed. They
// draw nothing, so the window keeps no visible band, and they work with or
// without a compositor. Hidden while the window is maximized or full screen.
#pragma once

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace platform::shell {

// Width of the edge bands and side of the corner squares, in pixels.
inline constexpr int kResizeEdge = 5;
inline constexpr int kResizeCorner = 12;

// Puts `content` into an overlay carrying the handles and answers the
// overlay, to be added to `window` in place of `content`.
GtkWidget* wrap_with_resize_edges(GtkWindow* window, GtkWidget* content);

}  // namespace platform::shell
