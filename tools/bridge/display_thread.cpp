#include "display_thread.h"

#include <cstdio>
#include <utility>

#include "host/Mensagemzet.h"
#include "host/Xel01500_imports.h"
#include "host/display_status.h"
#include "host/package_runtime.h"
#include "module_calls.h"
#include "platform/serial_device.h"
#include "platform/text_encoding.h"
#include "platform/timeout.h"

namespace xelbridge {

namespace {

// The module blinks at this pace: 500 ms on, then 500 ms off.
constexpr std::chrono::milliseconds kBlinkPeriod(1000);

// The display's line runs at the serial settings' default speed, which the
// module keeps (9600 baud); the bridge paces its screens to it.
constexpr uint32_t kLineBaud = platform::SerialSettings{}.baudRate;

// The display's size as the display library reports it, or the assumed one
// when it says none (no port open, or a vendor's library).
DisplaySize SizeOf(const std::optional<XelDisplayStatus>& status) {
  if (status && status->rows > 0 && status->columns > 0) return {status->rows, status->columns};
  return kAssumedSize;
}

// The display's port, for the log's lines (set by the display thread before
// its first call; a bridge has one).
std::string& LoggedPort() {
  static std::string port;
  return port;
}

// The module's operator messages (a port that did not open, a failed write),
// logged one line each to standard error, with the port and the system's
// reason as the display library gives it. A point of sale that keeps sending
// while the display is away would repeat the same message at every screen,
// so a message is logged only when it differs from the one before.
int32_t LogMessage(const Mensagemzet::TMensagem& message) {
  // Only the display thread calls the module, hence this presenter.
  static std::string last;
  std::string text =
      message.Complemento.empty() ? message.Texto : message.Texto + " " + message.Complemento;
  const std::optional<XelDisplayStatus> status = host::ReadDisplayStatus();
  if (status && status->reason[0] != '\0' && text.find(status->reason) == std::string::npos) {
    text += std::string(" (") + status->reason + ")";
  }
  if (text != last) {
    last = text;
    std::fprintf(stderr, "xel-bridge: display on %s: %s\n", LoggedPort().c_str(),
                 platform::Windows1252ToUtf8(text).c_str());
  }
  return 1;
}

}  // namespace

DisplayThread::DisplayThread(std::string packagePath, std::string port, CallObserver observer)
    : packagePath_(std::move(packagePath)),
      port_(std::move(port)),
      observer_(std::move(observer)) {}

void DisplayThread::Start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

DisplayThread::~DisplayThread() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void DisplayThread::Show(Screen screen) {
  {
    std::lock_guard lock(mutex_);
    pending_ = std::move(screen);
  }
  wake_.notify_all();
}

DisplayView DisplayThread::View() const {
  DisplayView view;
  view.port = port_;
  const std::optional<XelDisplayStatus> status = host::ReadDisplayStatus();
  std::lock_guard lock(mutex_);
  view.shown = shown_;
  view.blinking = std::chrono::steady_clock::now() < blinkUntil_;
  view.screen = shownRows_;
  if (!failure_.empty()) {
    view.state = "closed";
    view.reason = failure_;
    return view;
  }
  if (!status) return view;
  view.state = host::DisplayStateName(status->state);
  view.reason = platform::Windows1252ToUtf8(status->reason);
  if (status->rows > 0 && status->columns > 0) {
    const DisplaySize size = SizeOf(status);
    view.rows = size.rows;
    view.columns = size.columns;
    view.screen.clear();
    for (int32_t row = 0; row < size.rows && row < kMostRows; ++row) {
      std::string text(status->screen[row]);
      text.resize(static_cast<size_t>(size.columns), ' ');
      view.screen.push_back(platform::Windows1252ToUtf8(text));
    }
  }
  return view;
}

bool DisplayThread::Begin(uintptr_t* package, Xel01500Imports& imports) {
  std::string error;
  *package = rtl::LoadPackage(packagePath_, &error);
  std::string missing;
  if (*package == 0) {
    error = "the package did not load: " + error;
  } else if (!BindXel01500(*package, imports, &missing)) {
    error = "the package lacks " + missing;
  } else {
    const auto start = std::chrono::steady_clock::now();
    const bool started = imports.unit.StartDisplay(0, port_);
    Observe("StartDisplay", start, !started);
    if (started) return true;
    error = "StartDisplay failed: the display library did not load or lacks an entry point";
  }
  std::fprintf(stderr, "xel-bridge: display on %s: %s\n", port_.c_str(), error.c_str());
  std::lock_guard lock(mutex_);
  failure_ = error;
  return false;
}

void DisplayThread::Run() {
  LoggedPort() = port_;
  Mensagemzet::InstalaApresentador(&LogMessage);
  Xel01500Imports imports;
  uintptr_t package = 0;
  const bool started = Begin(&package, imports);
  size_ = SizeOf(host::ReadDisplayStatus());
  std::unique_lock lock(mutex_);
  shownRows_ = RowsShown(Screen{}, kAssumedSize.rows, kAssumedSize.columns);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || pending_.has_value(); });
    // The system's buffers would take many screens at once and carry them
    // out one after another for seconds. So the thread waits until the last
    // screen is on its way down the line before taking the next one, and
    // the slot keeps only the latest screen meanwhile.
    // (Asked only when the line is still busy: a wait for a time already
    // past still costs a system call on the way to the first byte.)
    if (std::chrono::steady_clock::now() < lineFree_) {
      wake_.wait_until(lock, lineFree_, [this] { return stopping_; });
    }
    if (stopping_) break;
    const Screen screen = std::move(*pending_);
    pending_.reset();
    // The slot is free while the line is busy: newer screens replace each
    // other there, and the next round shows the latest.
    lock.unlock();
    if (started) Apply(imports, screen);
    lock.lock();
  }
  lock.unlock();
  if (started) {
    const auto start = std::chrono::steady_clock::now();
    imports.unit.StopDisplay();
    Observe("StopDisplay", start, false);
  }
  rtl::UnloadPackage(package);
}

void DisplayThread::Observe(const char* call, std::chrono::steady_clock::time_point start,
                            bool failed) const {
  if (observer_) observer_(call, std::chrono::steady_clock::now() - start, failed);
}

void DisplayThread::Apply(const Xel01500Imports& imports, const Screen& screen) {
  const int32_t rows = size_.rows;
  const int32_t columns = size_.columns;
  const Xel01500Imports::Unit& unit = imports.unit;
  const std::vector<ModuleCall> calls = CallsFor(screen, rows, columns);
  for (const ModuleCall& call : calls) {
    const auto start = std::chrono::steady_clock::now();
    if (call.clear) {
      unit.LimpaDisplay();
      Observe("LimpaDisplay", start, false);
    } else {
      const bool sent = unit.DisplayEnviaTexto(call.text, call.row, 1, call.center, call.blink);
      Observe("DisplayEnviaTexto", start, !sent);
    }
  }
  const auto now = std::chrono::steady_clock::now();
  // The size for the next screen, read once this one is on its way rather
  // than on the way to its first byte (the display library's status is
  // looked up by name each time).
  size_ = SizeOf(host::ReadDisplayStatus());
  std::lock_guard lock(mutex_);
  lineFree_ = now + platform::WireTime(WireBytes(calls, columns), kLineBaud);
  shownRows_ = RowsShown(screen, rows, columns);
  blinkUntil_ = screen.blink > 0 && !screen.rows.empty()
                    ? now + kBlinkPeriod * std::min(screen.blink, kMostBlinks)
                    : now;
  ++shown_;
}

}  // namespace xelbridge
