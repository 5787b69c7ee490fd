// DisplayChar: the direct path's exported operation.
#include "Pkg_Xel01500/Xel01500.h"
#include "direct_output.h"

namespace Xel01500 {

// The direct path's port, set by the host and cleared by the module's last
// finalization.
std::string stcdPortaDisp;

bool DisplayChar(std::string Text) {
  try {
    // The port is the one the host keeps in stcdPortaDisp; without one there
    // is nothing to open.
    if (stcdPortaDisp.empty()) return false;
    std::unique_ptr<platform::SerialDevice> device = platform::CreateSerialDevice();
    if (device == nullptr) return false;
    return WriteTextToPort(*device, stcdPortaDisp, Text);
  } catch (...) {
    return false;
  }
}

}  // namespace Xel01500
