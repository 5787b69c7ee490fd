/* The public headers, alone and as C: a host written in C compiles against the
   plain names and the display library's list of entry points. */
#include "Pkg_Xel01500/BemaCD32.h"
#include "Pkg_Xel01500/Xel01500.h"

#define NAME(Name, Parameters) #Name,
static const char* const names[] = {BEMACD_ENTRY_POINTS(NAME)};
#undef NAME

/* One pointer per plain name, so that each declaration is used (set at run
   time: an imported function's address is no constant to C). */
int public_header_as_c(void) {
  uint8_t (*start)(int32_t, const char*) = StartDisplay;
  uint8_t (*send)(const char*, int32_t, int32_t, uint8_t, int32_t) = DisplayEnviaTexto;
  void (*clear)(void) = LimpaDisplay;
  int32_t (*stop)(void) = StopDisplay;
  return (int)(sizeof names / sizeof names[0]) + (start != 0) + (send != 0) + (clear != 0) +
         (stop != 0);
}
