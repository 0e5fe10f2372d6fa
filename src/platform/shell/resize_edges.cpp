/*
 * Lays unseen strips over the borders of a window's content, so that a press on one starts a
 * resize toward that side. wrap_with_resize_edges() makes one event box per row of the table and
 * hangs the row's edge and cursor on it as object data, which the signal handlers read back. The
 * list of boxes and the caller's callback hang on the overlay in the same way and are freed with
 * it; state_changed() uses both when the window's state changes.
 */
#include "platform/shell/resize_edges.hpp"

#include <gtk/gtk.h>

#include <vector>

namespace platform::shell {

namespace {

// One strip. The alignments pin it to a side and the sizes go to its size request, where -1
// requests nothing and FILL stretches it: the north band is as wide as the window and 5 px high. A
// corner takes two rows with the same edge, 12 by 5 and 5 by 12.
struct Handle {
  GdkWindowEdge edge;
  GtkAlign halign;
  GtkAlign valign;
  int width;  // -1: the whole side
  int height;
  const char* cursor;
};

// Edges first, corners after, so the corners lie on top where they meet. A
// corner is L-shaped: it reaches kResizeCorner along each of its two sides
// within the band's width, and takes nothing of the page inside the bands
// (the page's own window buttons sit in its top right corner).
const Handle kHandles[] = {
    {GDK_WINDOW_EDGE_NORTH, GTK_ALIGN_FILL, GTK_ALIGN_START, -1, kResizeEdge, "n-resize"},
    {GDK_WINDOW_EDGE_SOUTH, GTK_ALIGN_FILL, GTK_ALIGN_END, -1, kResizeEdge, "s-resize"},
    {GDK_WINDOW_EDGE_WEST, GTK_ALIGN_START, GTK_ALIGN_FILL, kResizeEdge, -1, "w-resize"},
    {GDK_WINDOW_EDGE_EAST, GTK_ALIGN_END, GTK_ALIGN_FILL, kResizeEdge, -1, "e-resize"},
    {GDK_WINDOW_EDGE_NORTH_WEST, GTK_ALIGN_START, GTK_ALIGN_START, kResizeCorner, kResizeEdge, "nw-resize"},
    {GDK_WINDOW_EDGE_NORTH_WEST, GTK_ALIGN_START, GTK_ALIGN_START, kResizeEdge, kResizeCorner, "nw-resize"},
    {GDK_WINDOW_EDGE_NORTH_EAST, GTK_ALIGN_END, GTK_ALIGN_START, kResizeCorner, kResizeEdge, "ne-resize"},
    {GDK_WINDOW_EDGE_NORTH_EAST, GTK_ALIGN_END, GTK_ALIGN_START, kResizeEdge, kResizeCorner, "ne-resize"},
    {GDK_WINDOW_EDGE_SOUTH_WEST, GTK_ALIGN_START, GTK_ALIGN_END, kResizeCorner, kResizeEdge, "sw-resize"},
    {GDK_WINDOW_EDGE_SOUTH_WEST, GTK_ALIGN_START, GTK_ALIGN_END, kResizeEdge, kResizeCorner, "sw-resize"},
    {GDK_WINDOW_EDGE_SOUTH_EAST, GTK_ALIGN_END, GTK_ALIGN_END, kResizeCorner, kResizeEdge, "se-resize"},
    {GDK_WINDOW_EDGE_SOUTH_EAST, GTK_ALIGN_END, GTK_ALIGN_END, kResizeEdge, kResizeCorner, "se-resize"},
};

constexpr const char* kEdgeKey = "platform-shell-resize-edge";
constexpr const char* kCursorKey = "platform-shell-resize-cursor";
constexpr const char* kHandlesKey = "platform-shell-resize-handles";
constexpr const char* kChangedKey = "platform-shell-resize-changed";

// Double and triple clicks send extra events of other types, which the type test leaves out. FALSE
// passes an event on, TRUE ends its handling here.
gboolean pressed(GtkWidget* handle, GdkEventButton* event, gpointer window) {
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  // GDK_WINDOW_EDGE_NORTH_WEST is 0 and is therefore stored as a null pointer; a key without data
  // also reads as null, so that edge still comes back right.
  auto edge = static_cast<GdkWindowEdge>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(handle), kEdgeKey)));
  gtk_window_begin_resize_drag(GTK_WINDOW(window), edge, static_cast<gint>(event->button),
                               static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
  return TRUE;
}

// Each handle has a window of its own in the overlay: the cursor set on it
// shows only over the handle.
void realized(GtkWidget* handle, gpointer) {
  GdkWindow* own = gtk_widget_get_window(handle);
  auto* name = static_cast<const char*>(g_object_get_data(G_OBJECT(handle), kCursorKey));
  // Null when the cursor theme lacks the name: the window then shows its parent's cursor, and
  // there is no reference to drop.
  GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(own), name);
  gdk_window_set_cursor(own, cursor);
  if (cursor) g_object_unref(cursor);
}

// Runs on other changes of state too, such as focus, so the callback may get the same value
// several times in a row.
gboolean state_changed(GtkWidget*, GdkEventWindowState* event, gpointer overlay) {
  bool fixed = event->new_window_state &
               (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED);
  auto* handles = static_cast<std::vector<GtkWidget*>*>(g_object_get_data(G_OBJECT(overlay), kHandlesKey));
  for (GtkWidget* h : *handles) gtk_widget_set_visible(h, !fixed);
  auto* changed = static_cast<BandsChanged*>(g_object_get_data(G_OBJECT(overlay), kChangedKey));
  // The callback is optional, and calling an empty std::function would throw.
  if (changed && *changed) (*changed)(!fixed);
  return FALSE;
}

}  // namespace

GtkWidget* wrap_with_resize_edges(GtkWindow* window, GtkWidget* content, BandsChanged changed) {
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), content);
  auto* handles = new std::vector<GtkWidget*>;
  for (const Handle& h : kHandles) {
    GtkWidget* box = gtk_event_box_new();
    // Paints nothing: the page shows through, only the pointer sees it.
    gtk_widget_set_app_paintable(box, TRUE);
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
    gtk_widget_set_halign(box, h.halign);
    gtk_widget_set_valign(box, h.valign);
    gtk_widget_set_size_request(box, h.width, h.height);
    gtk_widget_add_events(box, GDK_BUTTON_PRESS_MASK);
    g_object_set_data(G_OBJECT(box), kEdgeKey, GINT_TO_POINTER(static_cast<int>(h.edge)));
    g_object_set_data(G_OBJECT(box), kCursorKey, const_cast<char*>(h.cursor));
    g_signal_connect(box, "button-press-event", G_CALLBACK(pressed), window);
    // The cursor can be set only once the box has a GdkWindow, which realizing gives it.
    g_signal_connect(box, "realize", G_CALLBACK(realized), nullptr);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), box);
    handles->push_back(box);
  }
  // The vector only points to the boxes; the overlay owns them. The list must be stored before the
  // signal is connected, because state_changed() uses it without a null test.
  g_object_set_data_full(G_OBJECT(overlay), kHandlesKey, handles,
                         [](gpointer p) { delete static_cast<std::vector<GtkWidget*>*>(p); });
  g_object_set_data_full(G_OBJECT(overlay), kChangedKey, new BandsChanged(std::move(changed)),
                         [](gpointer p) { delete static_cast<BandsChanged*>(p); });
  // Ties the connection to the overlay as well as the window: it ends when the overlay is
  // finalized, so the handler gets no dead pointer.
  g_signal_connect_object(window, "window-state-event", G_CALLBACK(state_changed), overlay,
                          static_cast<GConnectFlags>(0));
  return overlay;
}

}  // namespace platform::shell
