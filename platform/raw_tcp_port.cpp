// A serial port served over raw TCP ("socket://HOST:PORT"): the bytes go as
// they are, and the line settings are the server's own.
#include "devices.h"
#include "tcp_port.h"

namespace platform {

namespace {

class RawTcpPort final : public TcpPort {
 public:
  ~RawTcpPort() override { Close(); }

 protected:
  // Nothing to agree on: the connection is the session.
  bool StartSession(SteadyClock::time_point) override { return true; }

  // The server keeps its line as it was set up; what is asked for is
  // remembered for ReadSettings and for the line's time.
  bool SetLine(const SerialSettings&) override { return true; }

  std::string Encode(std::string_view data, std::vector<size_t>& unitEnds) const override {
    unitEnds.resize(data.size());
    for (size_t i = 0; i < data.size(); ++i) unitEnds[i] = i + 1;
    return std::string(data);
  }

  void Decode(std::string_view bytes, std::string& data, std::string&) override {
    data.assign(bytes);
  }

  // Raw TCP has no question to ask: what TCP took, the server will read.
  bool ConfirmReceipt(SteadyClock::time_point) override { return true; }
};

}  // namespace

std::unique_ptr<SerialDevice> CreateRawTcpPort() { return std::make_unique<RawTcpPort>(); }

}  // namespace platform
