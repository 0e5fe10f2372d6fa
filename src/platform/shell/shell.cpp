/*
 * Opens a GTK window with a WebKit view, serves the application's pages to it from the asset
 * table, and carries calls and events between the two. open() runs build(), which connects the
 * signals before the first page loads; ShellCallbacks then turns signals into work on the Shell. A
 * call from the page passes message_with_reply() and handle_message() to a built-in facility or to
 * the application's handler, and its answer returns through the UI queue, which emit() and
 * pick_file() use too. Destroying the window nulls window_ and view_ together and ends run().
 */
#include "platform/shell/shell.hpp"

#include "platform/shell/resize_edges.hpp"
#include "platform/shell/window_look.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <utility>

namespace platform::shell {

namespace {

// The page keeps its window buttons and scrollbar out of the resize bands by
// the width in its `--resize-band` property (5 px by its own style sheet).
// While the bands are hidden (maximized, full screen, tiled) a user style
// sheet sets it to 0, so Close reaches the screen's corner and the
// scrollbar its edge. A user style sheet holds across page loads.
void set_band_inset(WebKitWebView* view, bool bands_shown) {
  static constexpr const char* kKey = "platform-shell-band-sheet";
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  auto* sheet = static_cast<WebKitUserStyleSheet*>(g_object_get_data(G_OBJECT(view), kKey));
  // A sheet is stored exactly while the bands are hidden, so equal sides mean nothing has changed:
  // bands shown and no sheet gives true == true. Window-state events repeat the same value, and
  // without this test a repeated "hidden" would take the sheet away again.
  if (bands_shown == (sheet == nullptr)) return;
  if (sheet) {
    // Remove first, then clear the key: clearing runs the destroy function, which drops the
    // reference that keeps `sheet` valid.
    webkit_user_content_manager_remove_style_sheet(content, sheet);
    g_object_set_data(G_OBJECT(view), kKey, nullptr);
    return;
  }
  sheet = webkit_user_style_sheet_new("html:root { --resize-band: 0px; }", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                      WEBKIT_USER_STYLE_LEVEL_AUTHOR, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(content, sheet);
  g_object_set_data_full(G_OBJECT(view), kKey, sheet,
                         [](gpointer p) { webkit_user_style_sheet_unref(static_cast<WebKitUserStyleSheet*>(p)); });
}

constexpr const char* kShellKey = "platform-shell";
// Calls whose name starts with this go to handle_facility() and do not reach the application's
// handler.
constexpr std::string_view kFacilityPrefix = "shell:";

// Replaces invalid bytes with U+FFFD. Texts from the application and file names may hold any
// bytes, while the strings handed on to GVariant must be valid UTF-8.
std::string valid_utf8(std::string_view text) {
  gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(fixed);
  g_free(fixed);
  return out;
}

// The work area of the monitor the window opens on (the primary one, else
// the first), in logical pixels; zero when the display names no monitor.
WorkArea work_area() {
  GdkRectangle area{0, 0, 0, 0};
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  // A display may name no primary monitor, as on Wayland, and the first one then stands in.
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  return {area.width, area.height};
}

}  // namespace

// Bytes from 0x80 up pass unchanged, so UTF-8 stays UTF-8. Only quotes, backslashes and control
// characters are escaped, which is all that JSON demands.
std::string json_quote(std::string_view text) {
  std::string out = "\"";
  // Unsigned, because a plain char may be signed: bytes from 0x80 up would then be negative and
  // count as control characters below.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          // Six characters and the closing null take 7 of the 8 bytes; the byte 0x1b, for example,
          // comes out with the digits 001b.
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

// C callbacks of GTK and WebKit signals, with access to the shell's insides.
struct ShellCallbacks {
  // Finds the shell through the pointer that build() hangs on its view. The scheme handler needs
  // this, as it is registered once for the process and so has no shell as its data. Null for a
  // missing view or one without the mark.
  static Shell* from_view(WebKitWebView* view) {
    return view ? static_cast<Shell*>(g_object_get_data(G_OBJECT(view), kShellKey)) : nullptr;
  }

  // app:// requests: answered from the asset table.
  static void scheme_request(WebKitURISchemeRequest* request, gpointer) {
    Shell* shell = from_view(webkit_uri_scheme_request_get_web_view(request));
    if (!shell || !shell->options_.assets) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page for this view");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    // Only app://localhost is the application's origin.
    const gchar* uri = webkit_uri_scheme_request_get_uri(request);
    // The slash closes the host name, so a longer host that begins with the same letters does not
    // match. The bare origin has no slash and is compared on its own.
    std::string prefix = Shell::origin() + "/";
    if (std::string_view(uri).substr(0, prefix.size()) != prefix && std::string_view(uri) != Shell::origin()) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    const gchar* path = webkit_uri_scheme_request_get_path(request);
    auto served = shell->options_.assets->serve(path ? path : "/");
    if (!served) {
      std::string message = platform::error_string(served.error());
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    // The body stays alive through the bytes' reference to the shared buffer.
    auto* keep = new std::shared_ptr<const std::vector<std::uint8_t>>(served->body);
    // The bytes point into the vector without copying it, and WebKit may read the stream after
    // this method has returned. The free function deletes `keep` when the last reference to the
    // bytes goes.
    GBytes* bytes = g_bytes_new_with_free_func(
        served->body->data(), served->body->size(),
        [](gpointer p) { delete static_cast<std::shared_ptr<const std::vector<std::uint8_t>>*>(p); }, keep);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream,
                                                                       static_cast<gint64>(served->body->size()));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    if (served->content_security_policy)
      soup_message_headers_append(headers, "Content-Security-Policy", served->content_security_policy->c_str());
    // The response takes over the headers, which is why they are not freed with the other objects
    // below.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // Unpacks a call: an object with a string `name` and either `bytes`, an array of numbers, or
  // `args`, JSON text. `bytes` wins when both are present, and a call with neither gets an empty
  // object. TRUE tells WebKit that the reply is dealt with here, at once or later.
  static gboolean message_with_reply(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                     gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    JSCContext* context = jsc_value_get_context(message);
    // Both are needed after this handler has returned, because the answer may come much later. The
    // queued lambda drops these references once it has sent the reply.
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
    // Weak, so that a call still waiting for its answer does not keep the queue alive after the
    // shell.
    std::weak_ptr<UiQueue> weak_ui = shell->ui_;
    // The reply goes back on the GTK thread whichever thread answers; once
    // the shell is gone there is no page left to answer.
    Responder responder([reply, context, weak_ui](char tag, std::string text) {
      auto ui = weak_ui.lock();
      if (!ui) return;
      ui->post([reply, context, tag, text = std::move(text)] {
        // The tag becomes the first character of the text, so the result 42 with the tag 'o'
        // travels as o42.
        std::string wire = tag + valid_utf8(text);
        JSCValue* value = jsc_value_new_string(context, wire.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
      });
    });

    if (!jsc_value_is_object(message)) {
      responder.reject("malformed call");
      return TRUE;
    }
    JSCValue* name_value = jsc_value_object_get_property(message, "name");
    // Stays empty when the property is missing or not a string; the call then goes on with an
    // empty name.
    std::string name;
    if (jsc_value_is_string(name_value)) {
      gchar* s = jsc_value_to_string(name_value);
      name = s;
      g_free(s);
    }
    g_object_unref(name_value);

    InvokeArgs args = std::string("{}");
    JSCValue* bytes_value = jsc_value_object_get_property(message, "bytes");
    if (jsc_value_is_array(bytes_value)) {
      std::vector<std::uint8_t> bytes;
      JSCValue* length = jsc_value_object_get_property(bytes_value, "length");
      auto n = static_cast<unsigned>(jsc_value_to_int32(length));
      g_object_unref(length);
      bytes.reserve(n);
      for (unsigned i = 0; i < n; ++i) {
        JSCValue* item = jsc_value_object_get_property_at_index(bytes_value, i);
        // Keeps the low eight bits of the number: 255 stays 255, 256 becomes 0.
        bytes.push_back(static_cast<std::uint8_t>(jsc_value_to_int32(item)));
        g_object_unref(item);
      }
      args = std::move(bytes);
    } else {
      JSCValue* args_value = jsc_value_object_get_property(message, "args");
      if (jsc_value_is_string(args_value)) {
        gchar* s = jsc_value_to_string(args_value);
        args = std::string(s);
        g_free(s);
      }
      g_object_unref(args_value);
    }
    g_object_unref(bytes_value);

    shell->handle_message(std::move(name), std::move(args), std::move(responder));
    return TRUE;
  }

  // Keeps a copy of the latest single press for start_dragging(), since GTK's event is gone by the
  // time the page's request arrives. FALSE lets the view handle the press as usual.
  static gboolean button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    if (event->type == GDK_BUTTON_PRESS) {
      if (shell->last_press_) gdk_event_free(shell->last_press_);
      shell->last_press_ = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
    }
    return FALSE;
  }

  static gboolean focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    if (shell->focus_handler_) shell->focus_handler_();
    return FALSE;
  }

  // Runs whether the user, close_window() or the destructor ends the window. The null pointers set
  // here are what has_window(), require_window() and queued events go by. The loop exists only
  // once run() has been called, hence the test.
  static void destroyed(GtkWidget*, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    shell->window_ = nullptr;
    shell->view_ = nullptr;
    if (shell->loop_) g_main_loop_quit(shell->loop_);
  }

  // The page went to another route (a history entry of its own) or another
  // page. A tooltip the toolkit shows is drawn outside the page, for what
  // lay under the pointer before, and the view asks again only when the
  // pointer moves: a route taken with no pointer or key event (an
  // assistive technology's action, the page's own redirect) would leave it
  // over the new screen. It goes now, and tooltips are held off until the
  // pointer next moves: the view sends a tooltip's text again only when it
  // changes, so it cannot be left to turn them back on itself, and a
  // pointer resting on a control with the same text as before would never
  // bring its tooltip back.
  static void uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    GtkWidget* widget = GTK_WIDGET(view);
    // Also ends a second change of route before the pointer has moved: tooltips are off by then
    // and tooltip_held_ is already set. A view that had none is not marked, so pointer_moved()
    // will not turn them on.
    if (!gtk_widget_get_has_tooltip(widget)) return;
    gtk_widget_set_has_tooltip(widget, FALSE);
    gtk_widget_trigger_tooltip_query(widget);
    static_cast<Shell*>(data)->tooltip_held_ = true;
  }

  // The pointer moved: tooltips held off since a change of route come back
  // (the view answers with no tooltip where its text is empty). The toolkit
  // looks at this same motion for its tooltip after this handler.
  static gboolean pointer_moved(GtkWidget* widget, GdkEventMotion*, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    if (shell->tooltip_held_) {
      shell->tooltip_held_ = false;
      gtk_widget_set_has_tooltip(widget, TRUE);
    }
    return FALSE;
  }

  // Keeps the view on the application's own pages; other top-level
  // navigations are refused.
  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string prefix = Shell::origin() + "/";
    if (uri && (std::string_view(uri).starts_with(prefix) || std::string_view(uri) == "about:blank")) return FALSE;
    // TRUE says that the decision has been made, so it needs this explicit refusal first. Each
    // FALSE above leaves the decision to WebKit's default.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
};

Shell::Shell(ShellOptions options) : options_(std::move(options)), ui_(std::make_shared<UiQueue>()) {}

Shell::~Shell() {
  // Destroying the window calls destroyed() at once, and that still uses loop_, so the loop's
  // reference is dropped only afterwards.
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
  if (last_press_) gdk_event_free(last_press_);
  if (loop_) g_main_loop_unref(loop_);
}

std::string Shell::origin() { return std::string(kScheme) + "://" + kHost; }

platform::Result<std::unique_ptr<Shell>> Shell::open(ShellOptions options) {
  // Reports a missing display as a failure, where gtk_init() would end the process.
  if (!gtk_init_check(nullptr, nullptr)) return platform::fail("cannot open the display");
  std::unique_ptr<Shell> shell(new Shell(std::move(options)));
  TRY(shell->build());
  return shell;
}

platform::Result<void> Shell::build() {
  WebKitWebContext* context = webkit_web_context_get_default();
  // The default web context is shared by the whole process, and the scheme with it, so a second
  // shell must not register it again.
  static bool scheme_registered = false;
  if (!scheme_registered) {
    scheme_registered = true;
    webkit_web_context_register_uri_scheme(context, kScheme, &ShellCallbacks::scheme_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Limits the bridge to the application's own pages; the top-frame flag below keeps it out of
  // embedded frames as well.
  const char* allow[] = {"app://localhost/*", nullptr};
  std::string script(bridge_script());
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  // Connected before the name is registered, so that no message can arrive without a listener. The
  // part after the two colons must equal kInvokeHandlerName, or the calls would not reach this
  // handler.
  g_signal_connect(content, "script-message-with-reply-received::shellInvoke",
                   G_CALLBACK(&ShellCallbacks::message_with_reply), this);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, kInvokeHandlerName, nullptr)) {
    g_object_unref(content);
    return platform::fail("cannot register the command channel");
  }

  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  // A borrowed pointer without a destroy function: the view does not own the shell, it only lets
  // from_view() find it.
  g_object_set_data(G_OBJECT(view_), kShellKey, this);

  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(&ShellCallbacks::decide_policy), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(&ShellCallbacks::button_press), this);
  g_signal_connect(view_, "notify::uri", G_CALLBACK(&ShellCallbacks::uri_changed), this);
  g_signal_connect(view_, "motion-notify-event", G_CALLBACK(&ShellCallbacks::pointer_moved), this);

  const auto& cfg = options_.window;
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, cfg.title.c_str());
  gtk_window_set_resizable(window_, cfg.resizable);
  if (!cfg.decorated) {
    // An empty title bar widget replaces the system one, so the window keeps
    // its resize edges and shadow while the page draws its own title bar.
    GtkWidget* titlebar = gtk_event_box_new();
    gtk_widget_set_size_request(titlebar, -1, 0);
    // Without this, gtk_widget_show_all() at the end of build() would show the empty bar.
    gtk_widget_set_no_show_all(titlebar, TRUE);
    gtk_window_set_titlebar(window_, titlebar);
    gtk_style_context_remove_class(gtk_widget_get_style_context(titlebar), "titlebar");
  }
  // The icon is used only when its data has exactly four bytes per pixel: 32 by 32 needs 4096
  // bytes, 128 to a row. The pixbuf reads by these sizes and would run past the end of a shorter
  // buffer. The cast makes the multiplication run in size_t instead of int.
  if (cfg.icon.width > 0 && cfg.icon.rgba.size() == static_cast<size_t>(cfg.icon.width) * cfg.icon.height * 4) {
    GBytes* pixels = g_bytes_new(cfg.icon.rgba.data(), cfg.icon.rgba.size());
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, cfg.icon.width, cfg.icon.height,
                                                cfg.icon.width * 4);
    gtk_window_set_icon(window_, icon);
    g_object_unref(icon);
    g_bytes_unref(pixels);
  }
  apply_window_look(window_, view_, cfg.background);
  // The page covers the whole undecorated window, so the window's own
  // handles lie over its edges; a decorated one has the system's frame.
  GtkWidget* page = GTK_WIDGET(view_);
  // From here on `page` is the overlay with the view inside it. The size request and
  // gtk_container_add() below must therefore use `page`, since the view already has a parent.
  if (!cfg.decorated && cfg.resizable)
    page = wrap_with_resize_edges(window_, page, [view = view_](bool shown) { set_band_inset(view, shown); });
  // The smallest size the page's layout is made for, and the first size,
  // both kept inside the monitor's work area: at a large GDK_SCALE the
  // logical screen may be smaller than either.
  WindowSizes sizes = fit_to_work_area(cfg, work_area());
  gtk_window_set_default_size(window_, sizes.width, sizes.height);
  // Zero sets no minimum in that direction: 800 and 0 become a request of 800 by -1. The window
  // cannot shrink below what its child requests, so the limit is set on the page.
  if (sizes.min_width > 0 || sizes.min_height > 0)
    gtk_widget_set_size_request(page, sizes.min_width > 0 ? sizes.min_width : -1,
                                sizes.min_height > 0 ? sizes.min_height : -1);
  gtk_container_add(GTK_CONTAINER(window_), page);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(&ShellCallbacks::focus_in), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&ShellCallbacks::destroyed), this);

  // The path is joined on as it is, so it must begin with a slash: decide_policy() lets through
  // only the origin followed by a slash, and about:blank.
  std::string start = origin() + cfg.start_path;
  webkit_web_view_load_uri(view_, start.c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
  return {};
}

// Until a handler is set, handle_message() rejects the application's commands as not found.
void Shell::set_invoke_handler(InvokeHandler handler) { invoke_handler_ = std::move(handler); }
void Shell::set_focus_handler(std::function<void()> handler) { focus_handler_ = std::move(handler); }

// Asks the view afresh for each call, as its address changes with navigation. about:blank gives
// false here although decide_policy() lets it load.
bool Shell::page_is_trusted() const {
  if (!view_) return false;
  const gchar* uri = webkit_web_view_get_uri(view_);
  std::string prefix = origin() + "/";
  return uri && std::string_view(uri).starts_with(prefix);
}

void Shell::handle_message(std::string name, InvokeArgs args, Responder responder) {
  // Calls are taken only from the application's own page.
  if (!page_is_trusted()) {
    responder.reject("calls are accepted only from the application's page");
    return;
  }
  // The facility's name is what follows the prefix: shell:window.title becomes window.title. The
  // arguments are dropped, as handle_facility() takes none.
  if (std::string_view(name).starts_with(kFacilityPrefix)) {
    handle_facility(name.substr(kFacilityPrefix.size()), std::move(responder));
    return;
  }
  if (!invoke_handler_) {
    responder.reject("Command " + name + " not found");
    return;
  }
  invoke_handler_(InvokeRequest{std::move(name), std::move(args)}, std::move(responder));
}

void Shell::handle_facility(const std::string& facility, Responder responder) {
  const auto& cap = options_.capability;
  // Two conditions must hold: the capability was issued for this window's label, and it grants
  // this facility. The test comes before the names are looked at, so an unknown name that is not
  // granted gets the same refusal as a known one.
  if (cap.window_label != options_.window.label || !cap.granted.contains(facility)) {
    responder.reject("shell facility `" + facility + "` is not allowed for this window");
    return;
  }
  // No listener is recorded on this side; emit() sends its events to the page whether or not it
  // has asked for them.
  if (facility == "event.listen" || facility == "event.unlisten") return responder.resolve("null");
  if (facility == "app.name") return responder.resolve(json_quote(options_.identity.name));
  if (facility == "app.version") return responder.resolve(json_quote(options_.identity.version));
  if (facility == "app.identifier") return responder.resolve(json_quote(options_.identity.identifier));
  if (facility == "app.services") {
    std::string out = "{";
    // `out` is longer than its opening brace once it holds an entry, and that decides the comma:
    // {"a":"x","b":"y"}. With no services the result is {}.
    for (const auto& [name, address] : options_.page_services)
      out += (out.size() > 1 ? "," : "") + json_quote(name) + ":" + json_quote(address);
    return responder.resolve(out + "}");
  }
  // The facilities above touch no widget; those below may use window_ and view_ freely after this
  // test, because the two become null together.
  if (!window_) return responder.reject("the window is gone");
  if (facility == "window.title") return responder.resolve(json_quote(gtk_window_get_title(window_)));
  if (facility == "window.label") return responder.resolve(json_quote(options_.window.label));
  if (facility == "window.is_maximized") return responder.resolve(gtk_window_is_maximized(window_) ? "true" : "false");
  if (facility == "window.is_focused") return responder.resolve(gtk_window_is_active(window_) ? "true" : "false");
  if (facility == "window.is_visible")
    return responder.resolve(gtk_widget_get_visible(GTK_WIDGET(window_)) ? "true" : "false");
  if (facility == "window.is_decorated") return responder.resolve(options_.window.decorated ? "true" : "false");
  if (facility == "window.is_resizable") return responder.resolve(gtk_window_get_resizable(window_) ? "true" : "false");
  if (facility == "window.scale_factor")
    return responder.resolve(std::to_string(gtk_widget_get_scale_factor(GTK_WIDGET(window_))));
  if (facility == "window.inner_size") {
    GtkAllocation a;
    // The size of the page's area in logical pixels; times window.scale_factor it gives device
    // pixels.
    gtk_widget_get_allocation(GTK_WIDGET(view_), &a);
    return responder.resolve("{\"width\":" + std::to_string(a.width) + ",\"height\":" + std::to_string(a.height) + "}");
  }
  if (facility == "window.toggle_maximize") {
    // Only a request to the window system, so the page gets its answer before the window has
    // changed.
    if (gtk_window_is_maximized(window_))
      gtk_window_unmaximize(window_);
    else
      gtk_window_maximize(window_);
    return responder.resolve("null");
  }
  // Reached by a name that is granted but matches no branch above.
  responder.reject("shell facility `" + facility + "` is not handled");
}

void Shell::emit(std::string event, std::string payload_json) {
  // Both texts are made valid before they are queued, since g_variant_new_string() accepts only
  // UTF-8. view_ is tested inside the lambda because the window may go while the event waits.
  ui_->post([this, event = valid_utf8(event), payload = valid_utf8(payload_json)] {
    if (!view_) return;
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&builder, "{sv}", "event", g_variant_new_string(event.c_str()));
    g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(payload.c_str()));
    // The texts go in as named arguments of the function, not as part of the script, so quotes in
    // them need no escaping. A page without the bridge, such as about:blank, ignores the event. No
    // callback is given, so the outcome is not reported.
    webkit_web_view_call_async_javascript_function(
        view_, "if (window.__SHELL__) window.__SHELL__.__deliver(event, payload);", -1, g_variant_builder_end(&builder),
        nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

void Shell::post(std::function<void()> fn) { ui_->post(std::move(fn)); }

bool Shell::has_window() const { return window_ != nullptr; }

// Gives the window methods below one common failure for a window that is gone. The pointer is
// borrowed and is good only until the window is destroyed.
platform::Result<GtkWindow*> Shell::require_window() const {
  if (!window_) return platform::fail("the window is gone");
  return window_;
}

platform::Result<void> Shell::close_window() {
  auto* w = TRY(require_window());
  // Acts like the system's close button: the window goes later, from the main loop, and window_ is
  // still set on return.
  gtk_window_close(w);
  return {};
}

platform::Result<void> Shell::minimize_window() {
  auto* w = TRY(require_window());
  gtk_window_iconify(w);
  return {};
}

platform::Result<bool> Shell::is_maximized() {
  auto* w = TRY(require_window());
  // The state GTK last heard from the window system, so it may still be false right after
  // maximize_window().
  return static_cast<bool>(gtk_window_is_maximized(w));
}

platform::Result<void> Shell::maximize_window() {
  auto* w = TRY(require_window());
  gtk_window_maximize(w);
  return {};
}

platform::Result<void> Shell::unmaximize_window() {
  auto* w = TRY(require_window());
  gtk_window_unmaximize(w);
  return {};
}

platform::Result<void> Shell::start_dragging() {
  auto* w = TRY(require_window());
  // Only presses on the view are kept, so a call before the first one has nothing to start from.
  if (!last_press_) return platform::fail("no pointer button press to start a move from");
  guint button = 0;
  gdouble x = 0, y = 0;
  // The window system continues the move from the press itself, so it needs that press's button,
  // its position on the screen and its time, not the present ones.
  gdk_event_get_button(last_press_, &button);
  gdk_event_get_root_coords(last_press_, &x, &y);
  gtk_window_begin_move_drag(w, static_cast<gint>(button), static_cast<gint>(x), static_cast<gint>(y),
                             gdk_event_get_time(last_press_));
  return {};
}

namespace {
// "zip" -> "*.[zZ][iI][pP]": offered whatever the letter case of the name.
std::string any_case_pattern(const std::string& ext) {
  std::string out = "*.";
  for (char c : ext) {
    // The ASCII functions do not depend on the locale. Digits and dots are copied as they are: 7z
    // gives *.7[zZ].
    if (g_ascii_isalpha(c)) {
      out += '[';
      out += g_ascii_tolower(c);
      out += g_ascii_toupper(c);
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // Inside brackets a wildcard stands for itself: * becomes [*] and matches only an asterisk.
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

// Carries the caller's callback to the dialog's response handler, which has room for a single
// pointer. pick_file() allocates it and the handler frees it.
struct PickState {
  std::function<void(std::optional<std::string>)> done;
};
}  // namespace

// Returns at once; the answer comes later through `done`, with a path after a choice, or nullopt
// after a cancel or when the choice has no local file name.
void Shell::pick_file(std::optional<PickFilter> filter, std::function<void(std::optional<std::string>)> done) {
  ui_->post([filter = std::move(filter), done = std::move(done)]() mutable {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
                                                               nullptr);
    // With no parent and no modality, the main window keeps taking input while the dialog is open.
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), FALSE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), FALSE);
    if (filter) {
      GtkFileFilter* f = gtk_file_filter_new();
      gtk_file_filter_set_name(f, filter->name.c_str());
      for (const auto& ext : filter->extensions) gtk_file_filter_add_pattern(f, any_case_pattern(ext).c_str());
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), f);  // takes the floating ref
    }
    // Moving `done` out of the capture is the reason why the lambda is mutable.
    auto* state = new PickState{std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                       // Takes ownership back from the raw pointer, so the state lives through the
                       // call of `done` and is freed when the handler ends.
                       std::unique_ptr<PickState> state(static_cast<PickState*>(data));
                       std::optional<std::string> path;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
                         if (name) {
                           path = valid_utf8(name);
                           g_free(name);
                         }
                       }
                       // No container owns the dialog, so the reference from its creation is
                       // dropped here. The path has been copied by now, and `done` does not need
                       // the dialog.
                       g_object_unref(d);
                       state->done(std::move(path));
                     }),
                     state);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
}

void Shell::present_window() {
  if (window_) gtk_window_present(window_);
}

// Blocks until destroyed() quits the loop. If the window is already gone, that signal has passed
// and nothing here would end the loop, so it is not started.
void Shell::run() {
  if (!window_) return;
  if (!loop_) loop_ = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop_);
}

}  // namespace platform::shell
