// A display for the bridge's request handling in tests: it keeps the screens
// it is asked to show and answers a view the test sets.
#pragma once

#include <mutex>
#include <vector>

#include "tools/bridge/display_control.h"
#include "tools/bridge/module_calls.h"

namespace xelbridgetest {

class FakeDisplay : public xelbridge::DisplayControl {
 public:
  FakeDisplay() { view_.state = "present", view_.port = "/dev/fake", view_.screen = {"", ""}; }

  void Show(xelbridge::Screen screen) override {
    std::lock_guard lock(mutex_);
    shown_.push_back(screen);
    view_.screen = xelbridge::RowsShown(screen, view_.rows, view_.columns);
    view_.blinking = screen.blink > 0;
    ++view_.shown;
  }
  xelbridge::DisplayView View() const override {
    std::lock_guard lock(mutex_);
    return view_;
  }

  std::vector<xelbridge::Screen> Shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  void SetState(const std::string& state, const std::string& reason) {
    std::lock_guard lock(mutex_);
    view_.state = state, view_.reason = reason;
  }

 private:
  mutable std::mutex mutex_;
  xelbridge::DisplayView view_;
  std::vector<xelbridge::Screen> shown_;
};

}  // namespace xelbridgetest
