/*
 * Builds one table of the display library's entry points from the BEMACD_ENTRY_POINTS list, once,
 * on first use. Each row holds the exported name, the declared parameters as text, a kinds string
 * derived from the entry point's function-pointer type, and an invoker. The invoker unpacks typed
 * CallArguments into a call through the module's variable. FindEntryPoint searches the table by
 * full or short name, first match in table order, and ListEntryPoints prints it.
 */
#include "call.h"

#include <strings.h>

#include <string_view>
#include <type_traits>
#include <utility>

namespace hostcli {

namespace {

// Picks the field that matches the parameter's type. A const char* points into the argument's own
// text, so it stays valid only while that CallArgument lives.
template <typename T>
T As(const CallArgument& argument) {
  if constexpr (std::is_same_v<T, const char*>) {
    return argument.text.c_str();
  } else {
    return argument.number;
  }
}

template <typename T>
constexpr char KindOf() {
  // Any other parameter type in an entry point stops the build here.
  static_assert(std::is_same_v<T, const char*> || std::is_same_v<T, int32_t>);
  return std::is_same_v<T, const char*> ? 's' : 'i';
}

// 's' (text) or 'i' (integer) per parameter of an entry-point type.
template <typename... Args>
std::string KindsOf(int32_t(XEL_WINAPI*)(Args...)) {
  return std::string{KindOf<Args>()...};
}

// Expands to one argument per parameter, arguments[0] to arguments[N-1]. The vector must hold at
// least N elements, because indexing is unchecked.
template <typename... Args, size_t... I>
int32_t CallWith(int32_t(XEL_WINAPI* function)(Args...), const std::vector<CallArgument>& arguments,
                 std::index_sequence<I...>) {
  return function(As<Args>(arguments[I])...);
}

template <typename... Args>
int32_t Call(int32_t(XEL_WINAPI* function)(Args...), const std::vector<CallArgument>& arguments) {
  return CallWith(function, arguments, std::index_sequence_for<Args...>{});
}

const std::vector<EntryPoint>& EntryPoints() {
  static const std::vector<EntryPoint> entryPoints = {
#define XELHOST_ENTRY_POINT(Name, Parameters)                                        \
  {#Name, #Parameters, KindsOf(bemacd::T##Name{}),                                   \
   [](const Xel01500Imports::Unit& unit, const std::vector<CallArgument>& arguments, \
      int32_t* result) {                                                             \
     if (unit.Name == nullptr || *unit.Name == nullptr) return false;                \
     *result = Call(*unit.Name, arguments);                                          \
     return true;                                                                    \
   }},
      BEMACD_ENTRY_POINTS(XELHOST_ENTRY_POINT)
#undef XELHOST_ENTRY_POINT
  };
  return entryPoints;
}

}  // namespace

const EntryPoint* FindEntryPoint(const std::string& name) {
  for (const auto& entryPoint : EntryPoints()) {
    std::string_view full = entryPoint.name;
    // The short name is what follows the first "CD_", e.g. "EnviaTexto" from
    // "Bematech_CD_EnviaTexto".
    std::string_view shortName = full.substr(full.find("CD_") + 3);
    // The size test plus strncasecmp makes the short name match exactly: "enviatext" or
    // "enviatextos" is not taken for "EnviaTexto".
    if (strcasecmp(name.c_str(), entryPoint.name) == 0 ||
        (name.size() == shortName.size() &&
         strncasecmp(name.c_str(), shortName.data(), shortName.size()) == 0)) {
      return &entryPoint;
    }
  }
  return nullptr;
}

std::string ListEntryPoints() {
  std::string list;
  for (const auto& entryPoint : EntryPoints()) {
    // The name runs straight into its parameter list, e.g. "  Bematech_CD_EnviaTexto(const char*
    // Text, int32_t Row, int32_t Column)".
    list += std::string("  ") + entryPoint.name + entryPoint.parameters + "\n";
  }
  return list;
}

}  // namespace hostcli
