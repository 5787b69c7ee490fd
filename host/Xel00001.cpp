#include "host/Xel00001.h"

namespace Xel00001 {

bool MostraMensagensDisplay = true;

}  // namespace Xel00001
