// The process-wide focus signal: every task waiting on it wakes when the
// launcher window gains the input focus (the sign-in poll waits on it).
#pragma once

#include "platform/runtime/notify.hpp"

namespace tarnavel::app {

platform::runtime::Notify& focus_signal();

}  // namespace tarnavel::app
