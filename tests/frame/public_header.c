/* The public headers, alone and as C: a host written in C compiles against the
   plain names and the display library's list of entry points. */
#include "Pkg_Xel01500/BemaCD32.h"
#include "Pkg_Xel01500/Xel01500.h"

#define NAME(Name, Parameters) #Name,
static const char* const names[] = {BEMACD_ENTRY_POINTS(NAME)};
#undef NAME

/* One pointer per plain name, typed as a C host that looks them up would type
   them, so that each declaration is used and its calling convention checked
   (a pointer of another convention is an incompatible type; set at run time: an
   imported function's address is no constant to C). */
int public_header_as_c(void) {
  uint8_t(XEL_WINAPI * start)(int32_t, const char*) = StartDisplay;
  uint8_t(XEL_WINAPI * send)(const char*, int32_t, int32_t, uint8_t, int32_t) = DisplayEnviaTexto;
  void(XEL_WINAPI * clear)(void) = LimpaDisplay;
  int32_t(XEL_WINAPI * stop)(void) = StopDisplay;
  uint8_t(XEL_WINAPI * resource)(const char*, const void**, uint32_t*) = FindPackageResource;
  return (int)(sizeof names / sizeof names[0]) + (start != 0) + (send != 0) + (clear != 0) +
         (stop != 0) + (resource != 0);
}
