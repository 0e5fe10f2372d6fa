/*
 * Holds one Notify, made on first use and never destroyed.
 */
#include "app/focus.hpp"

namespace tarnavel::app {

platform::runtime::Notify& focus_signal() {
  static auto* signal = new platform::runtime::Notify();
  return *signal;
}

}  // namespace tarnavel::app
