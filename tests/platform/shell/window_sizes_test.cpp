#include "platform/shell/window_config.hpp"

#include <gtest/gtest.h>

using platform::shell::fit_to_work_area;
using platform::shell::WindowConfig;
using platform::shell::WorkArea;

// The first and the smallest size stay inside the monitor's work area: a
// 1920 x 1080 screen at GDK_SCALE 2 has 960 x 540 logical pixels.
TEST(WindowSizes, FitTheWorkAreaAtEveryScale) {
  WindowConfig cfg;
  cfg.width = 1100;
  cfg.height = 700;
  cfg.min_width = 800;
  cfg.min_height = 560;
  struct Case {
    WorkArea area;
    int width, height, min_width, min_height;
  } cases[] = {
      {{1920, 1080}, 1100, 700, 800, 560},  // room for all
      {{960, 540}, 960, 540, 800, 540},     // GDK_SCALE 2
      {{640, 360}, 640, 360, 640, 360},     // GDK_SCALE 3
      {{0, 0}, 1100, 700, 800, 560},        // no monitor known: as configured
  };
  for (const auto& c : cases) {
    auto s = fit_to_work_area(cfg, c.area);
    EXPECT_EQ(s.width, c.width) << c.area.width;
    EXPECT_EQ(s.height, c.height) << c.area.height;
    EXPECT_EQ(s.min_width, c.min_width) << c.area.width;
    EXPECT_EQ(s.min_height, c.min_height) << c.area.height;
  }
}
