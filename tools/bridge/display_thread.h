// The display thread: the one thread that loads the driver package, as a host
// does, and makes every call of it (StartDisplay, the text operations,
// StopDisplay), one screen at a time from a single pending-screen slot.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "display_control.h"
#include "host/Xel01500_imports.h"

namespace xelbridge {

// Told of each call of the module the display thread makes: its name, how
// long it took, and whether it failed. Runs on the display thread.
using CallObserver =
    std::function<void(const char* call, std::chrono::duration<double> took, bool failed)>;

class DisplayThread : public DisplayControl {
 public:
  // A display thread for the package at packagePath (a bare file name is
  // looked for beside the package runtime) and the display on port, not yet
  // started: nothing is loaded and the display is not touched until Start.
  // observer, if given, is told of each call.
  DisplayThread(std::string packagePath, std::string port, CallObserver observer = {});
  // Once started: stops the display (StopDisplay), unloads the package and
  // joins the thread.
  ~DisplayThread() override;

  // Starts the thread: it loads the package, binds its exports and starts
  // the display. A package that does not load or bind, or a start that
  // fails, is logged to standard error; the bridge then goes on serving and
  // the view says why in its reason. Screens shown before are kept for it.
  void Start();
  DisplayThread(const DisplayThread&) = delete;
  DisplayThread& operator=(const DisplayThread&) = delete;

  void Show(Screen screen) override;
  DisplayView View() const override;

 private:
  void Run();
  // Loads and starts; false (with reason_ set) when the package is unusable.
  bool Begin(uintptr_t* package, Xel01500Imports& imports);
  void Apply(const Xel01500Imports& imports, const Screen& screen);
  // Tells the observer of a call that began at start.
  void Observe(const char* call, std::chrono::steady_clock::time_point start, bool failed) const;

  const std::string packagePath_;
  const std::string port_;
  const CallObserver observer_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Screen> pending_;
  bool stopping_ = false;
  // Kept by the display thread under mutex_ for View: what it last showed,
  // until when that blinks, and why the package is unusable.
  std::vector<std::string> shownRows_;
  std::chrono::steady_clock::time_point blinkUntil_{};
  // When the line will have carried the last screen shown.
  std::chrono::steady_clock::time_point lineFree_{};
  // The display's size, as the display library last said it (the display
  // thread's own).
  DisplaySize size_ = kAssumedSize;
  uint64_t shown_ = 0;
  std::string failure_;
  std::thread thread_;
};

}  // namespace xelbridge
