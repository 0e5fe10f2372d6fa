// The program's real window under Xvfb: the application context, the
// embedded page and the command table, joined by the same glue as the
// process entry.
#include "app_context/app_window_fixture.hpp"

#include <string>
#include <vector>

using shell_test::eval_async;
using shell_test::run_until;

namespace {

class AppWindow : public AppWindowFixture {
 protected:
  // The text of a refused call: a command's failure comes as {text, kind,
  // values}, a refused shell facility as its text.
  std::string rejection(const std::string& cmd, const std::string& args = "{}", const std::string& part = "text") {
    return call("try { await __SHELL__.invoke('" + cmd + "', " + args +
                "); return 'resolved'; } catch (e) { return typeof e === 'string' ? e : e." + part + "; }");
  }
};

TEST_F(AppWindow, OpensThePageUndecoratedAt1100By700) {
  GtkWindow* window = shell_->gtk_window();
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_allocated_width(GTK_WIDGET(shell_->web_view())) == 1100; }));
  EXPECT_EQ(gtk_widget_get_allocated_height(GTK_WIDGET(shell_->web_view())), 700);
  EXPECT_STREQ(gtk_window_get_title(window), "Tarnavel");
  EXPECT_FALSE(gtk_widget_get_visible(gtk_window_get_titlebar(window)));
  GdkPixbuf* icon = gtk_window_get_icon(window);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 16);
  const guchar* px = gdk_pixbuf_read_pixels(icon);
  EXPECT_EQ(std::vector<int>(px, px + 4), (std::vector<int>{232, 84, 42, 255}));
  // The page may already have moved to a screen's path (the sign-in screen when no session is
  // stored), so only the scheme and host are compared.
  EXPECT_EQ(call("return [location.protocol + '//' + location.host, document.title, "
                 "getComputedStyle(document.querySelector('.ti')).fontFamily];"),
            "[\"app://localhost\",\"Tarnavel\",\"tabler-icons\"]");

  // Page calls go through the real dispatcher, which knows no "ping".
  EXPECT_EQ(rejection("ping"), "\"Command ping not found\"");
  EXPECT_EQ(rejection("ping", "{}", "kind"), "\"unknown-command\"");
  auto shot = shell_test::save_screenshot(GTK_WIDGET(window), "app_window.png");
  EXPECT_FALSE(shot.empty());
}

TEST_F(AppWindow, WindowAndLinkCommandsAnswerThroughTheTable) {
  auto mb = call("return await __SHELL__.invoke('get_total_memory_mb');");
  EXPECT_EQ(mb, std::to_string(platform::shell::total_memory_bytes() >> 20));
  EXPECT_EQ(call("return await __SHELL__.invoke('open_url', {url: 'https://example.org/device'});"), "null");
  EXPECT_EQ(rejection("open_url", "{url: 'HTTPS://example.org'}"), "\"unsupported url scheme\"");
  EXPECT_EQ(rejection("open_url", "{url: 'file:///etc/passwd'}"), "\"unsupported url scheme\"");
  EXPECT_EQ(launched_, std::vector<std::string>{"https://example.org/device"});
  EXPECT_EQ(rejection("open_url"),
            "\"invalid args `url` for command `open_url`: command open_url missing required key url\"");
  EXPECT_EQ(rejection("start_dragging"), "\"no pointer button press to start a move from\"");
  EXPECT_EQ(rejection("open_url", "new Uint8Array([1])"),
            "\"invalid args `url` for command `open_url`: command open_url expected a value for key url but the IPC "
            "call used a bytes payload\"");
  EXPECT_EQ(rejection("Open_url"), "\"Command Open_url not found\"");
}

TEST_F(AppWindow, ShellFacilitiesFollowTheDefaultCapability) {
  EXPECT_EQ(call("return [await __SHELL__.invoke('shell:app.name'), await __SHELL__.invoke('shell:app.version'),"
                 " await __SHELL__.invoke('shell:app.identifier'), await __SHELL__.invoke('shell:window.title'),"
                 " await __SHELL__.invoke('shell:window.is_maximized')];"),
            "[\"Tarnavel\",\"0.1.0\",\"com.selvo.tarnavel\",\"Tarnavel\",false]");
  // The services the page loads from: the program's own, here the built-in ones.
  EXPECT_EQ(call("return await __SHELL__.invoke('shell:app.services');"),
            "{\"avatars\":\"https://mc-heads.net\",\"fileHost\":\"https://files.tarnavel.example\"}");
  EXPECT_EQ(rejection("shell:window.minimize"), "\"shell facility `window.minimize` is not allowed for this window\"");
  EXPECT_EQ(rejection("shell:window.start_dragging"),
            "\"shell facility `window.start_dragging` is not allowed for this window\"");
  EXPECT_EQ(call("const stop = await __SHELL__.listen('pack-progress', () => {}); stop(); return typeof stop;"),
            "\"function\"");
}

TEST_F(AppWindow, PolicyBlocksAFetchToAnOutsideAddress) {
  // A documentation address (TEST-NET-3): the policy refuses it before any
  // request is made.
  auto r = call(
      "const seen = [];"
      "document.addEventListener('securitypolicyviolation', (e) => seen.push([e.violatedDirective, e.blockedURI]));"
      "let outcome;"
      "try { await fetch('http://203.0.113.1/'); outcome = 'fetched'; } catch (e) { outcome = 'blocked'; }"
      "await new Promise((r) => setTimeout(r, 50));"
      "return [outcome, seen];");
  EXPECT_EQ(r, "[\"blocked\",[[\"connect-src\",\"http://203.0.113.1/\"]]]");
  // The page's own origin stays reachable.
  EXPECT_EQ(
      call("const res = await fetch('/index.html'); return [res.status, res.headers.get('content-security-policy')];"),
      "[200," + platform::shell::json_quote(context_.served_policy) + "]");
}

TEST_F(AppWindow, CloseWindowEndsTheLoopAndLaterWindowCommandsFindNoWindow) {
  // Not awaited: the page may be gone before the answer could reach it.
  eval_async(shell_->web_view(), "__SHELL__.invoke('close_window'); return true;");
  shell_->run();  // returns once the window is gone
  EXPECT_FALSE(app_->has_main_window());
  std::optional<tarnavel::app::Answer> answer;
  tarnavel::app::dispatch(tarnavel::commands::command_table(),
                          {"minimize_window", "{}", false, app_, [&](tarnavel::app::Answer a) { answer = a; }});
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->value, "fen\xc3\xaatre principale introuvable");
}

}  // namespace
