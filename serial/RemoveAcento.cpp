#include "serial/RemoveAcento.h"
namespace Xel01500 { unsigned char RemoveAcento(unsigned char byte) { return byte; } }
