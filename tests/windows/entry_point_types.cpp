// The display library's entry points are called with the calling convention
// of a standard Windows DLL. On 32-bit Windows that is stdcall, which the
// compiler keeps in the function type; the 64-bit ABI has one convention and
// the assertions hold trivially there; the 32-bit build's tests are where they
// bite.
#include <type_traits>

#include "Pkg_Xel01500/BemaCD32.h"

namespace {

constexpr bool kConventionsDiffer = !std::is_same_v<void(__stdcall*)(), void(__cdecl*)()>;
static_assert(sizeof(void*) == 8 || kConventionsDiffer,
              "the compiler must tell stdcall from cdecl on 32-bit Windows");

#define XEL_CHECK_STDCALL(Name, Parameters)                                                     \
  static_assert(std::is_same_v<bemacd::T##Name, int32_t(__stdcall*) Parameters>,                \
                #Name " must be stdcall");                                                      \
  static_assert(!kConventionsDiffer || !std::is_same_v<bemacd::T##Name, int32_t(*) Parameters>, \
                #Name " must not use the compiler's default convention");
BEMACD_ENTRY_POINTS(XEL_CHECK_STDCALL)
#undef XEL_CHECK_STDCALL

}  // namespace
