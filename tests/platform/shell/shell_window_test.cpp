// The shell's window under Xvfb: a real WebKit view on the app:// origin, the
// command channel, events, capability checks and window requests.
#include "platform/shell/shell.hpp"

#include "platform/shell/gui_helpers.hpp"
#include "platform/shell/resize_edges.hpp"

#include <cmath>
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <gdk/gdkx.h>
#include <X11/extensions/XTest.h>
#include <glib/gstdio.h>
#include <sys/wait.h>

#include <csignal>

#include <atomic>
#include <thread>
#include <vector>

using namespace platform::shell;
using shell_test::eval_async;
using shell_test::run_until;

namespace {

// size is the capacity on the way in and the compressed length on the way out, which the second
// resize applies.
std::vector<std::uint8_t> compress(const std::string& text) {
  size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<std::uint8_t> out(size);
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

// The script is a separate file because the policy given in SetUp takes scripts only from the
// page's own origin. As a module it runs after the document is parsed, so the #app element exists
// when it writes the text SetUp waits for.
const std::string kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>t</title>"
    "<script type=\"module\" crossorigin src=\"/assets/page.js\"></script></head>"
    "<body style=\"margin:0;background:#e8542a\"><div id=\"app\"></div></body></html>";
const std::string kScript = "window.received = []; document.getElementById('app').textContent = 'ready';";

// Opens a fresh shell with a small page for each test and answers the commands the page invokes.
// The tests drive the GTK loop themselves through run_until() and eval_async(), so nothing in the
// window advances while a test body blocks.
class ShellWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    page_ = compress(kPage);
    script_ = compress(kScript);
    entries_ = {{"/index.html", page_}, {"/assets/page.js", script_}};
    ShellOptions o;
    o.window.label = "main";
    o.window.title = "Shell test";
    o.window.width = 1100;
    o.window.height = 700;
    o.window.min_width = 800;
    o.window.min_height = 560;
    o.window.decorated = false;
    o.window.background = "#0d0f13";
    o.identity = {"Tester", "1.2.3", "org.example.tester"};
    // Only these facilities are granted. ShellFacilitiesFollowTheCapability relies on what is left
    // out, such as window.minimize and app.version, so adding a name here can break it.
    o.capability = {
        "default", "main", {"event.listen", "event.unlisten", "window.title", "window.is_maximized", "app.name"}};
    o.assets = std::make_shared<AssetServer>(entries_, "default-src 'self'; script-src 'self'; connect-src 'self'");
    auto shell = Shell::open(std::move(o));
    ASSERT_TRUE(shell) << platform::error_string(shell.error());
    shell_ = std::move(*shell);
    // The handler captures this, which holds because TearDown destroys the shell while the fixture
    // still exists.
    shell_->set_invoke_handler([this](InvokeRequest req, Responder r) { handle(std::move(req), std::move(r)); });
    shell_test::wait_loaded(shell_->web_view());
    // A finished load is not proof that the script has run, so the page is asked until its text is
    // there. Results come back as JSON, which is why the expected string carries its own quotes.
    ASSERT_TRUE(run_until([&] {
      auto r = eval_async(shell_->web_view(), "return document.getElementById('app').textContent;");
      return r.value == "\"ready\"";
    }));
  }

  // After the shell is destroyed the loop is run until nothing is pending, for at most 2 seconds,
  // so that leftover events are handled before the next test opens its window. It also works when
  // SetUp stopped early and shell_ is still null.
  void TearDown() override {
    shell_.reset();
    run_until([] { return !g_main_context_pending(nullptr); }, std::chrono::seconds(2));
  }

  // Each branch is one way a command can end: answered at once, rejected, answered from another
  // thread, given raw bytes, left unanswered, or unknown.
  void handle(InvokeRequest req, Responder r) {
    if (req.name == "echo") {
      // Ordinary arguments arrive as JSON text, so handing the text back unchanged is already a
      // valid answer. A Uint8Array arrives as the byte vector read in the bytes branch instead.
      r.resolve(std::get<std::string>(req.args));
    } else if (req.name == "fail") {
      r.reject("it failed: \"quoted\" text");
    } else if (req.name == "later") {
      // The responder is moved into the thread, so the answer comes from outside the GTK thread
      // and after this handler has returned.
      std::thread([r = std::move(r)]() mutable { r.resolve("{\"from\":\"worker\"}"); }).detach();
    } else if (req.name == "bytes") {
      auto& b = std::get<std::vector<std::uint8_t>>(req.args);
      r.resolve(std::to_string(b.size()) + "");
    } else if (req.name == "dropped") {
      // The responder goes out of scope unanswered.
    } else {
      r.reject("Command " + req.name + " not found");
    }
  }

  std::vector<std::uint8_t> page_, script_;
  std::vector<EmbeddedAsset> entries_;
  // Declared last, so it is destroyed before the entries and bytes its assets were built from.
  std::unique_ptr<Shell> shell_;
};

TEST_F(ShellWindow, OpensAtItsSizeWithoutASystemTitleBar) {
  GtkWidget* view = GTK_WIDGET(shell_->web_view());
  // The size is allocated only once the loop has laid the window out, so it has to be waited for.
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_allocated_width(view) == 1100; }));
  EXPECT_EQ(gtk_widget_get_allocated_width(view), 1100);
  EXPECT_EQ(gtk_widget_get_allocated_height(view), 700);
  GtkWidget* titlebar = gtk_window_get_titlebar(shell_->gtk_window());
  ASSERT_NE(titlebar, nullptr);
  EXPECT_FALSE(gtk_widget_get_visible(titlebar));
  // Still client-side decorated: the empty title bar keeps the resize edges.
  EXPECT_TRUE(gtk_window_get_decorated(shell_->gtk_window()));
  EXPECT_STREQ(gtk_window_get_title(shell_->gtk_window()), "Shell test");
  EXPECT_TRUE(gtk_window_get_resizable(shell_->gtk_window()));
  EXPECT_EQ(eval_async(shell_->web_view(), "return location.href;").value, "\"app://localhost/index.html\"");
  int w = 0, h = 0;
  gtk_window_get_size(shell_->gtk_window(), &w, &h);
  EXPECT_EQ(w, 1100);
  EXPECT_EQ(h, 700);
  // The path is empty when the window's area could not be read from the screen.
  auto shot = shell_test::save_screenshot(GTK_WIDGET(shell_->gtk_window()), "shell_window.png");
  EXPECT_FALSE(shot.empty());
}

TEST_F(ShellWindow, PaintsItsBackgroundAndKeepsNoShadowRoomWithoutACompositor) {
  // The view shows the configured colour until the page paints its own.
  GdkRGBA colour;
  webkit_web_view_get_background_color(shell_->web_view(), &colour);
  // Colour parts are fractions from 0 to 1. Rounding recovers the byte: 0x0d is 13, stored as
  // about 0.05098, and a product just under 13 would be cut to 12 by a plain cast.
  const auto byte = [](double part) { return int(std::lround(part * 255)); };
  EXPECT_EQ(std::vector<int>({byte(colour.red), byte(colour.green), byte(colour.blue), byte(colour.alpha)}),
            (std::vector<int>{13, 15, 19, 255}));
  GtkWidget* window = GTK_WIDGET(shell_->gtk_window());
  // With a compositor the window may keep room for a shadow, so the size and corner checks below
  // would not apply.
  if (gdk_screen_is_composited(gtk_widget_get_screen(window))) GTEST_SKIP() << "the screen is composited";
  // Without a compositor the window is exactly its content: no band around it.
  GdkWindow* toplevel = gtk_widget_get_window(window);
  ASSERT_TRUE(run_until([&] { return gdk_window_get_width(toplevel) == 1100; }));
  EXPECT_EQ(gdk_window_get_height(toplevel), 700);
  // Gives the view 600 ms to paint, with the loop running, before the pixel is read.
  auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
  run_until([&] { return std::chrono::steady_clock::now() > settle; });
  int x = 0, y = 0;
  gdk_window_get_origin(toplevel, &x, &y);
  // Reads from the root window, that is, what is really on the screen at the window's origin, so a
  // band around the content would show up here.
  GdkPixbuf* corner = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
  ASSERT_NE(corner, nullptr);
  const guchar* px = gdk_pixbuf_read_pixels(corner);
  // The test page paints no background of its own (the policy refuses its
  // inline style), so the view's colour reaches the very corner.
  EXPECT_EQ(std::vector<int>(px, px + 3), (std::vector<int>{13, 15, 19}));
  g_object_unref(corner);
}

TEST_F(ShellWindow, InvokeResolvesWithJsonAndRejectsWithThePlainText) {
  auto* v = shell_->web_view();
  EXPECT_EQ(eval_async(v, "return await __SHELL__.invoke('echo', {a: [1, 'two'], b: null});").value,
            "{\"a\":[1,\"two\"],\"b\":null}");
  EXPECT_EQ(eval_async(v, "return await __SHELL__.invoke('later');").value, "{\"from\":\"worker\"}");
  EXPECT_EQ(eval_async(v, "return await __SHELL__.invoke('bytes', new Uint8Array([1,2,3,250]));").value, "4");
  // Answers the type together with the error, so a plain string is told apart from an Error
  // object; a call that unexpectedly succeeds yields "resolved" instead of a pair.
  auto rejected = [&](const std::string& call) {
    return eval_async(v, "try { await " + call + "; return 'resolved'; } catch (e) { return [typeof e, e]; }").value;
  };
  EXPECT_EQ(rejected("__SHELL__.invoke('fail')"), "[\"string\",\"it failed: \\\"quoted\\\" text\"]");
  // Command names are compared with their case, so this one misses the echo branch and reaches the
  // last one.
  EXPECT_EQ(rejected("__SHELL__.invoke('Echo')"), "[\"string\",\"Command Echo not found\"]");
  // The handler lets the responder die unanswered. Its end has to reject the promise, or the page
  // would await it until the evaluation timed out.
  EXPECT_EQ(rejected("__SHELL__.invoke('dropped')"), "[\"string\",\"the command was dropped without an answer\"]");
}

// An answer that comes after its wait has ended (the page was held up, or
// the loop was blocked by a call longer than the wait) lands in the result
// the call owns: the next call, made from the same frame, still gets its own
// answer, and nothing is written into a frame that has returned.
TEST_F(ShellWindow, AnAnswerAfterTheWaitIsHarmlessToTheNextCall) {
  WebKitWebView* v = shell_->web_view();
  // Each call's result lives in this lambda's frame, gone when it returns;
  // the next call's is where the last one was.
  auto ask = [&](int delay_ms, const char* value, std::chrono::milliseconds wait) -> std::string {
    auto r = eval_async(
        v, "await new Promise((r) => setTimeout(r, " + std::to_string(delay_ms) + ")); return '" + value + "';", wait);
    // The JSON text if the page answered, otherwise the error text, so one string shows which of
    // the two happened.
    return r.value.value_or(r.error);
  };
  // The page answers after 300 ms but the wait ends after 30, so the call gives up with its reply
  // still outstanding.
  EXPECT_EQ(ask(300, "late", std::chrono::milliseconds(30)), "the page did not answer within 30 ms");
  // This call keeps the loop running for about 1500 ms, long enough for whatever is left of the
  // first call to arrive in the middle of it.
  EXPECT_EQ(ask(1500, "next", std::chrono::seconds(20)), "\"next\"");
  EXPECT_EQ(eval_async(v, "return 1 + 1;").value, "2");
}

TEST_F(ShellWindow, ShellFacilitiesFollowTheCapability) {
  auto* v = shell_->web_view();
  EXPECT_EQ(eval_async(v, "return await __SHELL__.invoke('shell:window.title');").value, "\"Shell test\"");
  EXPECT_EQ(eval_async(v, "return await __SHELL__.invoke('shell:app.name');").value, "\"Tester\"");
  // None of these is in the fixture's capability, although its neighbours window.title and
  // app.name are: a grant covers the exact name and not the whole group.
  for (std::string refused : {"window.start_dragging", "window.minimize", "window.set_title", "app.version"}) {
    auto r = eval_async(
        v, "try { await __SHELL__.invoke('shell:" + refused + "'); return 'granted'; } catch (e) { return e; }");
    EXPECT_EQ(r.value, "\"shell facility `" + refused + "` is not allowed for this window\"");
  }
}

TEST_F(ShellWindow, EventsReachListenersUntilTheyUnlisten) {
  auto* v = shell_->web_view();
  // got and stop are put on window because each evaluation is a function of its own; later calls
  // could not reach its local variables.
  ASSERT_EQ(eval_async(v,
                       "window.got = [];"
                       "window.stop = await __SHELL__.listen('game-output', (e) => got.push(e.payload));"
                       "return true;")
                .value,
            "true");
  // Text from outside (quotes, a script end tag, invalid UTF-8) arrives as data.
  shell_->emit("game-output", "{\"line\":\"</script><b>'\\\"x\"}");
  // Nobody listens to this event, so it must not add to the count of 2 awaited below.
  shell_->emit("other-event", "1");
  // The byte 0xff cannot occur in UTF-8; the page is expected to see the replacement character
  // U+FFFD, bytes ef bf bd, in its place.
  shell_->emit("game-output", std::string("\"bad \xff byte\""));
  ASSERT_TRUE(run_until([&] { return eval_async(v, "return got.length;").value == "2"; }));
  EXPECT_EQ(eval_async(v, "return got;").value, "[{\"line\":\"</script><b>'\\\"x\"},\"bad \xef\xbf\xbd byte\"]");
  eval_async(v, "stop(); return true;");
  shell_->emit("game-output", "3");
  // Gives a wrongly delivered event 100 ms to show up before the count is read again.
  eval_async(v, "await new Promise((r) => setTimeout(r, 100)); return true;");
  EXPECT_EQ(eval_async(v, "return got.length;").value, "2");
}

TEST_F(ShellWindow, ABurstFromFourThreadsArrivesCompleteAndInOrderPerSender) {
  auto* v = shell_->web_view();
  // The page keeps the last number seen from each sender and expects the next to be one higher,
  // starting from 0. If 4 is followed by 6, then 4 + 1 differs from 6 and bad goes up, so loss,
  // repetition and reordering are all noticed.
  eval_async(v,
             "window.seen = {count: 0, bad: 0, last: {}};"
             "await __SHELL__.listen('burst', ({payload: [s, n]}) => {"
             "  seen.count++; if ((seen.last[s] ?? -1) + 1 !== n) seen.bad++; seen.last[s] = n; });"
             "return true;");
  constexpr int kThreads = 4, kEach = 2500;
  std::vector<std::thread> senders;
  for (int s = 0; s < kThreads; ++s)
    senders.emplace_back([&, s] {
      // Each payload is a JSON pair of sender and running number, which the listener takes apart
      // as s and n.
      for (int n = 0; n < kEach; ++n) shell_->emit("burst", "[" + std::to_string(s) + "," + std::to_string(n) + "]");
    });
  std::atomic<bool> joined = false;
  // The senders are joined on a helper thread so that this one can keep running the loop while
  // they emit; joining them here would stop the loop for the whole burst.
  std::thread joiner([&] {
    for (auto& t : senders) t.join();
    joined = true;
  });
  ASSERT_TRUE(run_until([&] { return joined.load(); }));
  joiner.join();
  // 4 threads times 2500 events make 10000; the literal has to follow the two constants. Delivery
  // may go on after the senders have finished, hence the separate and longer wait.
  ASSERT_TRUE(
      run_until([&] { return eval_async(v, "return seen.count;").value == "10000"; }, std::chrono::seconds(60)));
  EXPECT_EQ(eval_async(v, "return seen.bad;").value, "0");
}

// Maximizing and focus need a window manager: the fixture starts openbox on
// the test's private X server before the window opens, and stops it after.
class ShellWindowManaged : public ShellWindow {
 protected:
  void SetUp() override {
    gchar* wm = g_find_program_in_path("openbox");
    // A skip returns before the base SetUp, so shell_ stays null and wm_pid_ stays 0; TearDown
    // still runs and copes with both.
    if (!wm) GTEST_SKIP() << "openbox is not installed";
    gchar* argv[] = {wm, const_cast<gchar*>("--sm-disable"), nullptr};
    GError* error = nullptr;
    // The child is not reaped by GLib, so its process id stays valid for kill() and waitpid() in
    // TearDown.
    bool started = g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &wm_pid_, &error);
    g_free(wm);
    ASSERT_TRUE(started) << (error ? error->message : "");
    // Ready once it announces itself on the root window.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    // A missing property leaves items at 0. One unit is requested, as only the property's presence
    // matters and not its value.
    auto ready = [&] {
      Atom type;
      int format;
      unsigned long items = 0, after;
      unsigned char* data = nullptr;
      XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType, &type, &format,
                         &items, &after, &data);
      if (data) XFree(data);
      return items > 0;
    };
    bool up = run_until(ready, std::chrono::seconds(10));
    XCloseDisplay(display);
    ASSERT_TRUE(up) << "openbox did not start";
    ShellWindow::SetUp();
  }
  void TearDown() override {
    // The window goes first, while its manager is still running.
    ShellWindow::TearDown();
    if (wm_pid_ > 0) {
      kill(wm_pid_, SIGTERM);
      // Waits until the process has really ended, so the next test does not start a second manager
      // beside it and no zombie is left.
      waitpid(wm_pid_, nullptr, 0);
      g_spawn_close_pid(wm_pid_);
    }
  }
  GPid wm_pid_ = 0;
};

// How many of the window's resize handles are shown.
int visible_handles(GtkWindow* window) {
  GtkWidget* content = gtk_bin_get_child(GTK_BIN(window));
  // Handles are event boxes laid over the content, so a window whose child is not an overlay has
  // none.
  if (!GTK_IS_OVERLAY(content)) return 0;
  GList* children = gtk_container_get_children(GTK_CONTAINER(content));
  int shown = 0;
  for (GList* l = children; l; l = l->next)
    if (GTK_IS_EVENT_BOX(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) ++shown;
  // Frees only the list; the widgets in it still belong to the container.
  g_list_free(children);
  return shown;
}

TEST_F(ShellWindowManaged, ToggleMaximizeTwiceRestoresTheState) {
  // Reads the state, asks for the opposite and waits for the change, since the window manager
  // applies it later. A failed ASSERT leaves only this lambda, so the state is checked again after
  // each call.
  auto toggle = [&] {
    bool was = *shell_->is_maximized();
    ASSERT_TRUE(was ? shell_->unmaximize_window() : shell_->maximize_window());
    ASSERT_TRUE(run_until([&] { return *shell_->is_maximized() != was; }));
  };
  bool before = *shell_->is_maximized();
  EXPECT_FALSE(before);
  EXPECT_EQ(visible_handles(shell_->gtk_window()), 12);
  toggle();
  EXPECT_TRUE(*shell_->is_maximized());
  // A maximized window has no edges to drag.
  EXPECT_TRUE(run_until([&] { return visible_handles(shell_->gtk_window()) == 0; }));
  // The page asks through the command channel and must get the same state as the C++ side.
  EXPECT_EQ(eval_async(shell_->web_view(), "return await __SHELL__.invoke('shell:window.is_maximized');").value,
            "true");
  toggle();
  EXPECT_EQ(*shell_->is_maximized(), before);
  EXPECT_TRUE(run_until([&] { return visible_handles(shell_->gtk_window()) == 12; }));
}

TEST_F(ShellWindowManaged, GainingTheFocusCallsTheFocusHandler) {
  int gains = 0;
  shell_->set_focus_handler([&] { ++gains; });
  // A second window takes the focus away, so that the shell's window has something to gain back.
  GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(other);
  gtk_window_present(GTK_WINDOW(other));
  ASSERT_TRUE(run_until([&] { return gtk_window_is_active(GTK_WINDOW(other)); }));
  // The window may already have gained the focus while it was opening, so only an increase from
  // this point counts.
  int before = gains;
  gtk_window_present_with_time(shell_->gtk_window(), GDK_CURRENT_TIME);
  EXPECT_TRUE(run_until([&] { return gains > before; }));
  gtk_widget_destroy(other);
}

// The outer size of the window as the X server has it.
std::pair<int, int> outer_size(GtkWindow* window) {
  GdkWindow* toplevel = gtk_widget_get_window(GTK_WIDGET(window));
  return {gdk_window_get_width(toplevel), gdk_window_get_height(toplevel)};
}

// Waits with the loop running, unlike a plain sleep, so GTK handles the events sent meanwhile.
void pump(int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  run_until([&] { return std::chrono::steady_clock::now() > until; });
}

// Presses the primary button at (x, y) on the screen, moves by (dx, dy) in
// steps and releases, as a user's pointer would.
void drag(int x, int y, int dx, int dy) {
  // The fake input goes over a connection of its own, separate from GTK's. Each request is
  // therefore flushed explicitly; otherwise it could sit in this connection's buffer while pump()
  // runs the loop.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  // The pointer is moved into place and given time before the press, so the widget under it is
  // known when the button goes down.
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XFlush(display);
  pump(150);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XFlush(display);
  pump(150);
  constexpr int kSteps = 10;
  for (int i = 1; i <= kSteps; ++i) {
    // Multiplying before dividing makes the last step land exactly on the target: for dx = 160 the
    // offsets are 16, 32 and so on up to 160. Dividing first would lose the remainder of a
    // distance that is not a multiple of 10.
    XTestFakeMotionEvent(display, -1, x + dx * i / kSteps, y + dy * i / kSteps, CurrentTime);
    XFlush(display);
    pump(40);
  }
  pump(150);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
  XCloseDisplay(display);
  pump(200);
}

// Drags the right edge, then the bottom-right corner, and sees the window
// grow each time; the page still reaches the window's very edge.
void expect_edges_resize(Shell& shell) {
  GtkWindow* window = shell.gtk_window();
  GdkWindow* toplevel = gtk_widget_get_window(GTK_WIDGET(window));
  ASSERT_TRUE(run_until([&] { return outer_size(window).first == 1100; }));
  // A window manager may still place the window after it is shown: wait
  // until it has stayed put for a while.
  int x = -1, y = -1;
  // Restarted whenever the origin changes; the wait ends after 700 ms without a change. If the
  // window never settles, the test goes on after 10 seconds with the last position seen.
  auto still_since = std::chrono::steady_clock::now();
  run_until(
      [&] {
        int nx = 0, ny = 0;
        gdk_window_get_origin(toplevel, &nx, &ny);
        if (nx != x || ny != y) {
          x = nx;
          y = ny;
          still_since = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - still_since > std::chrono::milliseconds(700);
      },
      std::chrono::seconds(10));
  auto [w0, h0] = outer_size(window);
  // Presses 2 px inside the right edge at half height: for an 1100 by 700 window at the origin
  // that is (1098, 350). The pull is 160 px but only 100 px of growth is required, which leaves
  // slack for motion lost before the resize begins.
  drag(x + w0 - 2, y + h0 / 2, 160, 0);
  ASSERT_TRUE(run_until([&] { return outer_size(window).first >= w0 + 100; }, std::chrono::seconds(10)))
      << "width stayed " << outer_size(window).first << " after a press at " << x + w0 - 2 << "," << y + h0 / 2;
  // A side edge may change only the width.
  EXPECT_EQ(outer_size(window).second, h0);

  auto [w1, h1] = outer_size(window);
  // The origin is read again, since the window may have moved during the first resize and the
  // press must hit within 2 px of the corner.
  gdk_window_get_origin(toplevel, &x, &y);
  drag(x + w1 - 2, y + h1 - 2, 60, 90);
  ASSERT_TRUE(run_until([&] { return outer_size(window).second >= h1 + 50; }, std::chrono::seconds(10)))
      << "height stayed " << outer_size(window).second;
  // The corner has to act in both directions, so the width must grow from the same drag that made
  // the window taller.
  EXPECT_GE(outer_size(window).first, w1 + 30) << "pressed at " << x + w1 - 2 << "," << y + h1 - 2 << " of a window at "
                                               << x << "," << y << " sized " << w1 << "x" << h1;
  // The handles paint nothing: the view fills the grown window.
  ASSERT_TRUE(run_until(
      [&] { return gtk_widget_get_allocated_width(GTK_WIDGET(shell.web_view())) == outer_size(window).first; }));
  shell_test::save_screenshot(GTK_WIDGET(window), "shell_window_resized.png");
}

// The same check runs here without a window manager and below under openbox, since both situations
// have to allow resizing.
TEST_F(ShellWindow, DraggingAnEdgeOrACornerResizesTheWindow) { expect_edges_resize(*shell_); }

TEST_F(ShellWindowManaged, DraggingAnEdgeOrACornerResizesTheWindow) { expect_edges_resize(*shell_); }

TEST_F(ShellWindow, EdgeHandlesShowResizeCursorsAndShrinkingStopsAtTheMinimum) {
  GtkWidget* content = gtk_bin_get_child(GTK_BIN(shell_->gtk_window()));
  ASSERT_TRUE(GTK_IS_OVERLAY(content));
  GList* children = gtk_container_get_children(GTK_CONTAINER(content));
  int handles = 0;
  for (GList* l = children; l; l = l->next) {
    if (!GTK_IS_EVENT_BOX(l->data)) continue;
    ++handles;
    GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(l->data));
    ASSERT_NE(own, nullptr);
    // A cursor is set on a GdkWindow. If a handle had none of its own, its resize cursor would
    // appear over the page as well.
    EXPECT_NE(own, gtk_widget_get_window(content)) << "a handle shares its cursor with the page";
    EXPECT_NE(gdk_window_get_cursor(own), nullptr);
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(l->data), &a);
    // An edge band is long in one direction, so the smaller side is the one that must stay thin.
    EXPECT_LE(std::min(a.width, a.height), kResizeCorner);
  }
  g_list_free(children);
  EXPECT_EQ(handles, 12);
  EXPECT_LE(kResizeEdge, 5) << "the page keeps 5 px clear of the bands";

  // Asks for far less than the configured minimum of 800 by 560; the size read back must not have
  // gone below it.
  gtk_window_resize(shell_->gtk_window(), 300, 200);
  pump(500);
  int w = 0, h = 0;
  gtk_window_get_size(shell_->gtk_window(), &w, &h);
  EXPECT_GE(w, 800);
  EXPECT_GE(h, 560);
}

TEST_F(ShellWindow, ClosingTheWindowEndsTheLoopAndLaterRequestsFail) {
  ASSERT_TRUE(shell_->close_window());
  shell_->run();  // returns once the window is gone
  EXPECT_FALSE(shell_->has_window());
  // With the window gone, requests must report a failure instead of reaching for destroyed
  // widgets.
  EXPECT_FALSE(shell_->minimize_window());
  EXPECT_FALSE(shell_->start_dragging());
}

// The open-file dialog (GTK's own chooser here, as no portal runs): found
// among the toplevels, answered as a user would.
GtkFileChooser* find_chooser(GtkWindow* besides) {
  GtkFileChooser* found = nullptr;
  // The caller owns the returned list but not the windows in it, so only the list is freed. The
  // result is null until a chooser is visible, which lets the tests poll for it.
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next)
    if (l->data != besides && GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
      found = GTK_FILE_CHOOSER(l->data);
  g_list_free(all);
  return found;
}

TEST_F(ShellWindow, FilePickerAnswersThePathOrNothingWhenCancelled) {
  // The directory name holds a non-ASCII letter and the file an upper-case extension, so the path
  // must survive unchanged and the filter must ignore case.
  std::string dir = testing::TempDir() + "picker-\xc3\xa9";
  g_mkdir_with_parents(dir.c_str(), 0700);
  std::string file = dir + "/pack.MRPACK";
  g_file_set_contents(file.c_str(), "x", 1, nullptr);

  struct Outcome {
    bool done = false;
    std::optional<std::string> path;
  };
  // The request is made from another thread while this one blocks in join(), so pick_file() has to
  // return without waiting for the GTK loop. The answer arrives later through the callback, which
  // writes into out; the caller therefore has to keep out alive until done is set.
  auto pick = [&](std::optional<PickFilter> filter, Outcome& out) {
    std::thread([&] {
      shell_->pick_file(std::move(filter), [&out](std::optional<std::string> p) {
        out.path = std::move(p);
        out.done = true;
      });
    }).join();
  };

  Outcome cancelled;
  pick(std::nullopt, cancelled);
  GtkFileChooser* chooser = nullptr;
  ASSERT_TRUE(run_until([&] { return (chooser = find_chooser(shell_->gtk_window())) != nullptr; }));
  // The dialog is neither modal nor tied to the shell's window, and it offers a single file.
  EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(chooser)));
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), nullptr);
  EXPECT_FALSE(gtk_file_chooser_get_select_multiple(chooser));
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(run_until([&] { return cancelled.done; }));
  EXPECT_EQ(cancelled.path, std::nullopt);
  // The first dialog must be gone before the second is requested, or find_chooser() could hand
  // back the old one.
  ASSERT_TRUE(run_until([&] { return find_chooser(shell_->gtk_window()) == nullptr; }));

  Outcome chosen;
  pick(PickFilter{"Modpacks", {"zip", "mrpack"}}, chosen);
  ASSERT_TRUE(run_until([&] { return (chooser = find_chooser(shell_->gtk_window())) != nullptr; }));
  GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
  ASSERT_NE(filter, nullptr);
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "Modpacks");
  // Only the last extension counts and its case does not: b.MRPACK passes for mrpack, while
  // c.zip.txt is refused although it contains .zip.
  for (auto [name, offered] : {std::pair{"a.zip", true}, {"b.MRPACK", true}, {"c.zip.txt", false}, {"d.jar", false}}) {
    GtkFileFilterInfo info{};
    // Tells the filter which fields of info are filled in; it has to decide from the display name
    // alone.
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    EXPECT_EQ(static_cast<bool>(gtk_file_filter_filter(filter, &info)), offered) << name;
  }
  ASSERT_TRUE(gtk_file_chooser_select_filename(chooser, file.c_str()));
  // The chooser takes up the selection while the loop runs, so it is asked until it reports the
  // file; accepting sooner could answer without a path. Each round gets a newly allocated string,
  // or null, and frees it.
  ASSERT_TRUE(run_until([&] {
    gchar* f = gtk_file_chooser_get_filename(chooser);
    bool ok = f && file == f;
    g_free(f);
    return ok;
  }));
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(run_until([&] { return chosen.done; }));
  EXPECT_EQ(chosen.path, file);
  // The file goes first, since only an empty directory can be removed.
  g_remove(file.c_str());
  g_rmdir(dir.c_str());
}

TEST_F(ShellWindow, StartDraggingNeedsAButtonPress) {
  // No button has been pressed in this fresh window, so there is no event a move could start from
  // and the call must say so.
  auto r = shell_->start_dragging();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "no pointer button press to start a move from");
}

}  // namespace
