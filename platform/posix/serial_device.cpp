// The POSIX serial device: a terminal device opened for exclusive use, with the
// Windows-style names and timeouts of the interface mapped onto termios and poll.
#include "platform/serial_device.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <optional>
#include <system_error>
#include <thread>

#include "devices.h"
#include "platform/file_descriptor.h"
#include "platform/port_name.h"
#include "platform/timeout.h"
#include "poll_for.h"
#include "port_owner.h"

namespace platform {

namespace {

using Clock = SteadyClock;

struct BaudRate {
  uint32_t rate;
  speed_t speed;
};

constexpr BaudRate kBaudRates[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},     {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},   {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200}, {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B921600
    {921600, B921600},
#endif
};

#ifdef CMSPAR
constexpr tcflag_t kMarkSpaceParity = CMSPAR;
#else
constexpr tcflag_t kMarkSpaceParity = 0;
#endif

// The cflag bits that make up the character frame.
constexpr tcflag_t kFrameBits = CSIZE | PARENB | PARODD | CSTOPB | kMarkSpaceParity;

std::optional<speed_t> SpeedFor(uint32_t rate) {
  for (const BaudRate& entry : kBaudRates) {
    if (entry.rate == rate) return entry.speed;
  }
  return std::nullopt;
}

uint32_t RateFor(speed_t speed) {
  for (const BaudRate& entry : kBaudRates) {
    if (entry.speed == speed) return entry.rate;
  }
  return 0;
}

// Raw bytes both ways: no input translation, no echo, no line editing or
// signal characters, and no output post-processing (so "\n" leaves as one
// byte). Unlike cfmakeraw, software flow control (IXON/IXOFF) stays as it was.
void MakeRaw(termios& settings) {
  settings.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL);
  settings.c_oflag &= ~OPOST;
  settings.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
}

// The descriptors of the ports open in this process, which a child made by
// fork() lets go of at once. A child shares each open port with its parent
// (and, with it, the port's lock): while it lived, the parent's own close
// would not free the port, and its next open would find it busy. The slots
// are atomics, so that the child's handler reads them without a lock; each
// holds a descriptor plus one (0: free).
class ForkedChildren {
 public:
  static void Keep(int fd) {
    static const bool registered = pthread_atfork(nullptr, nullptr, LetGo) == 0;
    static_cast<void>(registered);
    for (std::atomic<int>& slot : slots_) {
      int free = 0;
      if (slot.compare_exchange_strong(free, fd + 1)) return;
    }
  }
  static void Forget(int fd) {
    for (std::atomic<int>& slot : slots_) {
      int held = fd + 1;
      if (slot.compare_exchange_strong(held, 0)) return;
    }
  }

 private:
  // In the child: each port's descriptor comes to stand for /dev/null, so
  // that its number is not handed to another file that the child's copy of
  // a library might then write to.
  static void LetGo() {
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) return;
    for (std::atomic<int>& slot : slots_) {
      const int fd = slot.load() - 1;
      if (fd >= 0 && fd != null && dup2(null, fd) == fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    close(null);
  }

  static inline std::atomic<int> slots_[64]{};
};

class PosixSerialDevice final : public SerialDevice {
 public:
  ~PosixSerialDevice() override { Close(); }

  bool Open(const std::string& deviceName) override {
    Close();
    path_ = SystemPortName(deviceName, PortNaming::kPosix);
    if (path_.find('\0') != std::string::npos) return Fail(EINVAL);

    // O_NOCTTY: the port must never become this process's controlling
    // terminal. O_NONBLOCK: without CLOCAL, opening a serial port would wait
    // for carrier; it stays on afterwards so that every wait is a poll with a
    // deadline. No O_CREAT: only a device that exists is opened.
    FileDescriptor fd;
    do {
      fd = FileDescriptor(::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    } while (!fd.valid() && errno == EINTR);
    if (!fd.valid()) return Fail(errno);
    // What a link led to at the open must be what its owner's record names
    // now (platform/owner_record.h).
    if (SystemError error = CheckPortOwner(path_, fd.get()).error; error.code) {
      lastError_ = std::move(error);
      return false;
    }

    // The lock is what keeps cooperating parties apart: root ignores
    // TIOCEXCL, and our stand-in display library takes this same lock on the
    // ports it opens.
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return Fail(errno);

#ifdef TIOCGEXCL
    // Someone else holds the terminal exclusively without taking the lock; as
    // root we could still get in, but the port is not ours to share.
    int heldExclusively = 0;
    if (ioctl(fd.get(), TIOCGEXCL, &heldExclusively) == 0 && heldExclusively != 0) {
      return Fail(EBUSY);
    }
#endif

    // TIOCEXCL makes every further open of the terminal fail (except root's)
    // while we hold it, including those of programs that take no lock. A file
    // that is not a terminal fails here.
    if (ioctl(fd.get(), TIOCEXCL) != 0) return Fail(errno);

    fd_ = std::move(fd);
    ForkedChildren::Keep(fd_.get());
    return true;
  }

  bool ReadSettings(SerialSettings& settings) override {
    if (!fd_.valid()) return NotOpen();
    termios current{};
    if (tcgetattr(fd_.get(), &current) != 0) return Fail(errno);
    termios_ = current;
    haveTermios_ = true;

    settings.baudRate = RateFor(cfgetospeed(&current));
    switch (current.c_cflag & CSIZE) {
      case CS5:
        settings.dataBits = 5;
        break;
      case CS6:
        settings.dataBits = 6;
        break;
      case CS7:
        settings.dataBits = 7;
        break;
      default:
        settings.dataBits = 8;
        break;
    }
    if ((current.c_cflag & PARENB) == 0) {
      settings.parity = Parity::None;
    } else if (kMarkSpaceParity != 0 && (current.c_cflag & kMarkSpaceParity) != 0) {
      settings.parity = (current.c_cflag & PARODD) != 0 ? Parity::Mark : Parity::Space;
    } else {
      settings.parity = (current.c_cflag & PARODD) != 0 ? Parity::Odd : Parity::Even;
    }
    settings.stopBits = (current.c_cflag & CSTOPB) != 0 ? StopBits::Two : StopBits::One;
    return true;
  }

  bool ApplySettings(const SerialSettings& settings) override {
    if (!fd_.valid()) return NotOpen();
    if (!haveTermios_) {
      if (tcgetattr(fd_.get(), &termios_) != 0) return Fail(errno);
      haveTermios_ = true;
    }
    termios wanted = termios_;

    const std::optional<speed_t> speed = SpeedFor(settings.baudRate);
    if (!speed) return Fail(EINVAL);
    tcflag_t frame = 0;
    switch (settings.dataBits) {
      case 5:
        frame = CS5;
        break;
      case 6:
        frame = CS6;
        break;
      case 7:
        frame = CS7;
        break;
      case 8:
        frame = CS8;
        break;
      default:
        return Fail(EINVAL);
    }
    switch (settings.parity) {
      case Parity::None:
        break;
      case Parity::Odd:
        frame |= PARENB | PARODD;
        break;
      case Parity::Even:
        frame |= PARENB;
        break;
      case Parity::Mark:
      case Parity::Space:
        if (kMarkSpaceParity == 0) return Fail(EINVAL);
        frame |= PARENB | kMarkSpaceParity | (settings.parity == Parity::Mark ? PARODD : 0);
        break;
    }
    switch (settings.stopBits) {
      case StopBits::One:
        break;
      case StopBits::Two:
        frame |= CSTOPB;
        break;
      // termios knows no one and a half stop bits.
      case StopBits::OneAndHalf:
        return Fail(EINVAL);
    }

    MakeRaw(wanted);
    // CREAD: the receiver is on. CLOCAL: modem control lines do not gate
    // the port (no waiting for carrier, no hang-up when it drops). Hardware
    // flow control (CRTSCTS) stays as it was read.
    wanted.c_cflag = (wanted.c_cflag & ~kFrameBits) | frame | CREAD | CLOCAL;
    if (cfsetispeed(&wanted, *speed) != 0 || cfsetospeed(&wanted, *speed) != 0) {
      return Fail(EINVAL);
    }
    int rc;
    do {
      rc = tcsetattr(fd_.get(), TCSANOW, &wanted);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return Fail(errno);

    // tcsetattr reports success when any one of the changes took; make sure
    // the speed and the frame did.
    termios applied{};
    if (tcgetattr(fd_.get(), &applied) != 0) return Fail(errno);
    if (cfgetospeed(&applied) != *speed || cfgetispeed(&applied) != *speed ||
        (applied.c_cflag & kFrameBits) != frame) {
      return Fail(EINVAL);
    }
    termios_ = applied;
    return true;
  }

  bool ApplyTimeouts(const SerialTimeouts& timeouts) override {
    // Reads and writes wait in poll with deadlines taken from these, so there
    // is nothing to hand to the driver (VMIN/VTIME do not apply to a
    // non-blocking descriptor).
    if (!fd_.valid()) return NotOpen();
    timeouts_ = timeouts;
    return true;
  }

  bool Write(const void* data, uint32_t size, uint32_t& written) override {
    written = 0;
    if (!fd_.valid()) return NotOpen();
    const Deadline deadline = WriteDeadline(timeouts_, size);
    const char* bytes = static_cast<const char*>(data);
    while (written < size) {
      const ssize_t count = ::write(fd_.get(), bytes + written, size - written);
      if (count > 0) {
        written += static_cast<uint32_t>(count);
        continue;
      }
      if (count < 0 && errno == EINTR) continue;
      if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return WriteFailed(errno);
      // The driver's queue is full: wait for room until the deadline.
      if (const int error = WaitFor(POLLOUT, deadline)) return WriteFailed(error);
    }
    return true;
  }

  bool Read(void* data, uint32_t size, uint32_t& received) override {
    received = 0;
    if (!fd_.valid()) return NotOpen();
    const ReadTimer timer(timeouts_, size);
    char* bytes = static_cast<char*>(data);
    while (received < size) {
      const ssize_t count = ::read(fd_.get(), bytes + received, size - received);
      if (count > 0) {
        received += static_cast<uint32_t>(count);
        continue;
      }
      if (count == 0) return true;  // the other side has gone; keep what came
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return Fail(errno);
      if (timer.AtOnce()) return true;
      const Deadline deadline = timer.Next(received);
      const int error = WaitFor(POLLIN, deadline);
      if (error == ETIMEDOUT) return true;
      if (error != 0) return Fail(error);
    }
    return true;
  }

  // The queue gets the wire time of what it holds at the line's speed, and
  // grace on top.
  bool Drain(std::chrono::milliseconds grace) override {
    if (!fd_.valid()) return NotOpen();
    int queued = 0;
    if (ioctl(fd_.get(), TIOCOUTQ, &queued) != 0) return true;  // no queue to tell of
    const uint32_t baud = haveTermios_ ? RateFor(cfgetospeed(&termios_)) : 0;
    const Deadline deadline = Deadline::After(
        WireTime(static_cast<size_t>(std::max(queued, 0)), baud != 0 ? baud : 9600) + grace);
    return WaitForEmptyQueue(deadline) ? true : Fail(ETIMEDOUT);
  }

  // A device that has hung up reports it to a poll for nothing at all.
  bool HasGone() override {
    if (!fd_.valid()) return false;
    pollfd entry{fd_.get(), 0, 0};
    if (poll(&entry, 1, 0) <= 0 || (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) {
      return false;
    }
    lastError_ = ErrorOf(std::errc::io_error, "the device hung up");
    return true;
  }

  int HangUpHandle() const override { return fd_.valid() ? fd_.get() : -1; }

  void Close() override {
    if (!fd_.valid()) return;
    if (writeFailed_) {
      // The line did not take the bytes still queued, and Linux's close would
      // wait for them (up to 30 s on a serial port): drop them.
      tcflush(fd_.get(), TCOFLUSH);
    } else {
      DrainQueuedOutput();
    }
    // The exclusive flag belongs to the terminal, not to our descriptor: while
    // anyone else still has the device open it would outlive our close and
    // lock them and everyone after them out.
    ioctl(fd_.get(), TIOCNXCL);
    ForkedChildren::Forget(fd_.get());
    fd_.Reset();  // the lock goes with the descriptor
    haveTermios_ = false;
    writeFailed_ = false;
    timeouts_ = SerialTimeouts{};
  }

  SystemError LastError() const override { return lastError_; }

 private:
  bool Fail(int code) {
    lastError_ = SystemErrorOf(code);
    return false;
  }

  bool NotOpen() {
    lastError_ = NotOpenError();
    return false;
  }

  bool WriteFailed(int code) {
    writeFailed_ = true;
    return Fail(code);
  }

  // Waits until the device is ready for events. Returns 0 when it is (or when
  // the next read or write will report why not), ETIMEDOUT when the deadline
  // passes first, or the error that ended the wait.
  int WaitFor(short events, Deadline deadline) const {
    const int came = PollFor(fd_.get(), events, deadline);
    if (came < 0) return errno;
    if (came == 0) return ETIMEDOUT;
    if ((came & events) != 0) return 0;
    // Hung up or in error without being ready: it never will be.
    return (came & POLLNVAL) != 0 ? EBADF : EIO;
  }

  // Bytes handed over may still wait in the driver's queue, and Linux's close
  // waits for them (up to 30 s on a serial port whose line is stalled). Give
  // them the write timeout to leave, then drop what is left, so that closing
  // never hangs.
  void DrainQueuedOutput() {
    int queued = 0;
    if (ioctl(fd_.get(), TIOCOUTQ, &queued) != 0 || queued <= 0) return;
    const Deadline deadline = WriteDeadline(timeouts_, static_cast<uint32_t>(queued));
    if (deadline.IsNever()) return;  // no write timeout: close waits as the system does
    if (!WaitForEmptyQueue(deadline)) tcflush(fd_.get(), TCOFLUSH);
  }

  // Waits until the driver's output queue is empty, polling it (no system
  // call waits for that with a deadline). False when deadline came first.
  bool WaitForEmptyQueue(Deadline deadline) const {
    int queued = 0;
    while (ioctl(fd_.get(), TIOCOUTQ, &queued) == 0 && queued > 0) {
      if (deadline.Passed()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  FileDescriptor fd_;
  std::string path_;
  termios termios_{};  // as last read or applied
  bool haveTermios_ = false;
  bool writeFailed_ = false;
  SerialTimeouts timeouts_;
  SystemError lastError_;
};

}  // namespace

std::unique_ptr<SerialDevice> CreateLocalSerialDevice() {
  return std::make_unique<PosixSerialDevice>();
}

}  // namespace platform
