// The real page in the real WebKitGTK window at 1100 x 700: with the font it
// ships, no text of the title bar, the sidebar or a screen's head is cut or
// runs out of its box, on every screen a signed-out user can reach.
#include "app_context/app_window_fixture.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using shell_test::run_until;

namespace {

// Answers, for every element below `roots` that holds text of its own, the
// texts that reach past the element's content box or past an ancestor that
// clips, and the ellipsised ones that are cut.
constexpr const char* kFindCutTexts = R"js(
  const cut = [];
  const clips = (el) => getComputedStyle(el).overflowX !== 'visible';
  for (const root of document.querySelectorAll(roots)) {
    for (const el of [root, ...root.querySelectorAll('*')]) {
      const own = [...el.childNodes].filter((n) => n.nodeType === 3 && n.textContent.trim() !== '');
      if (own.length === 0 || el.getClientRects().length === 0) continue;
      const range = document.createRange();
      range.selectNodeContents(el);
      const text = range.getBoundingClientRect();
      const style = getComputedStyle(el);
      const box = el.getBoundingClientRect();
      const name = `${el.className || el.tagName} "${el.textContent.trim().slice(0, 40)}"`;
      if (style.display !== 'inline') {
        const left = box.left + parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft);
        const right = box.right - parseFloat(style.borderRightWidth) - parseFloat(style.paddingRight);
        if (text.left < left - 0.5 || text.right > right + 0.5) cut.push(`${name} wider than its box`);
        if (el.scrollWidth > el.clientWidth + 0.5 && clips(el)) cut.push(`${name} clipped`);
      }
      for (let up = el.parentElement; up && up !== document.body; up = up.parentElement) {
        if (!clips(up)) continue;
        const r = up.getBoundingClientRect();
        if (text.left < r.left - 0.5 || text.right > r.right + 0.5) cut.push(`${name} clipped by ${up.className}`);
      }
    }
  }
  return cut;
)js";

class PageTextFit : public AppWindowFixture {
 protected:
  void SetUp() override {
    // A fresh profile: no settings, no session.
    scratch_ = std::filesystem::temp_directory_path() / ("page-text-fit-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch_);
    ::setenv("XDG_CONFIG_HOME", (scratch_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (scratch_ / "data").c_str(), 1);
    AppWindowFixture::SetUp();
    if (HasFatalFailure()) return;
    // The start-up session check has ended: the sidebar replaces the splash.
    ASSERT_TRUE(run_until([&] { return call("return !!document.querySelector('.side');") == "true"; }));
  }

  void TearDown() override {
    AppWindowFixture::TearDown();
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
  }

  std::filesystem::path scratch_;
};

TEST_F(PageTextFit, NoTextOfTheFrameOrAScreenIsCut) {
  // The texts are drawn in the shipped font, not in a fallback of this machine.
  EXPECT_EQ(call("await document.fonts.ready; return [...document.fonts].some((f) => "
                 "f.family.replace(/\"/g, '') === 'Inter' && f.status === 'loaded');"),
            "true");
  const char* routes[] = {"/login",         "/settings",     "/modpacks",      "/admin",
                          "/admin/some-id", "/play/some-id", "/no-such-screen"};
  for (std::string route : routes) {
    SCOPED_TRACE(route);
    call("history.pushState(null, '', '" + route + "'); dispatchEvent(new PopStateEvent('popstate'));");
    ASSERT_TRUE(run_until([&] {
      return call("return location.pathname === '" + route + "' && !!document.querySelector('.main > *');") == "true";
    }));
    // Let the screen's first answers arrive and its entrance settle.
    auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
    run_until([&] { return std::chrono::steady_clock::now() > settle; });
    EXPECT_EQ(call("await document.fonts.ready; const roots = '.titlebar, .side, .main';" + std::string(kFindCutTexts)),
              "[]");
    std::string name = "page" + route;
    for (auto& c : name)
      if (c == '/') c = '_';
    shell_test::save_screenshot(GTK_WIDGET(shell_->gtk_window()), name + ".png");
  }
}

}  // namespace
