// Resolving host names within a deadline. The system's resolver (getaddrinfo)
// takes as long as its name servers make it (10 s and more when one is
// silent), and nothing can stop it: a name is resolved on a worker thread,
// and the caller stops waiting for it when its deadline passes. The worker
// and the caller share their state through a shared_ptr, so a worker that
// nobody waits for any more finishes on what it still owns.
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "tcp_connection.h"

namespace platform {

namespace {

// The resolver a test put in place, if any: a plain pointer, which needs no
// destructor at exit while abandoned workers may still run.
std::mutex resolverMutex;
Resolver testResolver = nullptr;

// What a worker and its caller share.
struct Lookup {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<Resolution> result;
};

// An address written in numbers: nothing to ask a name server.
bool IsNumeric(const std::string& host) {
  if (host.empty()) return false;
  if (host.find(':') != std::string::npos) return true;  // IPv6
  for (char c : host) {
    if ((c < '0' || c > '9') && c != '.') return false;
  }
  return true;
}

}  // namespace

void SetResolverForTesting(Resolver resolver) {
  const std::lock_guard<std::mutex> lock(resolverMutex);
  testResolver = resolver;
}

Resolution Resolve(const std::string& host, uint16_t port, SteadyClock::time_point deadline) {
  if (IsNumeric(host)) return ResolveWithSystem(host, port);
  Resolver resolver = nullptr;
  {
    const std::lock_guard<std::mutex> lock(resolverMutex);
    resolver = testResolver;
  }
  if (resolver == nullptr) resolver = ResolveWithSystem;

  auto lookup = std::make_shared<Lookup>();
  try {
    std::thread([lookup, resolver, host, port] {
      Resolution result = resolver(host, port);
      const std::lock_guard<std::mutex> lock(lookup->mutex);
      lookup->result = std::move(result);
      lookup->done.notify_all();
    }).detach();
  } catch (const std::system_error& error) {
    return {{}, {error.code(), "cannot resolve " + host + ": " + error.what()}};
  }
  std::unique_lock<std::mutex> lock(lookup->mutex);
  if (!lookup->done.wait_until(lock, deadline, [&] { return lookup->result.has_value(); })) {
    return {{},
            ErrorOf(std::errc::timed_out,
                    "cannot resolve " + host + ": the name server did not answer in time")};
  }
  return std::move(*lookup->result);
}

}  // namespace platform
