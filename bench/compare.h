// Timing two ways of doing the same thing within one benchmark run, so that
// their ratio does not depend on how fast the machine is.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

namespace xelbench {

// Runs `batch` calls of `a`, then `batch` calls of `b`, once per benchmark
// iteration, and reports as counters the mean time of one call of each (a_ns,
// b_ns), what a adds (added_ns = a_ns - b_ns) and a_ns / b_ns (ratio). Alternating keeps both
// exposed to the same clock speed and cache state.
template <typename A, typename B>
void CompareInBatches(benchmark::State& state, int64_t batch, A&& a, B&& b) {
  using Clock = std::chrono::steady_clock;
  Clock::duration timeA{}, timeB{};
  int64_t rounds = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    for (int64_t i = 0; i < batch; ++i) a();
    auto middle = Clock::now();
    for (int64_t i = 0; i < batch; ++i) b();
    timeB += Clock::now() - middle;
    timeA += middle - start;
    ++rounds;
  }
  if (rounds == 0) return;
  double calls = static_cast<double>(rounds * batch);
  double aNs = std::chrono::duration<double, std::nano>(timeA).count() / calls;
  double bNs = std::chrono::duration<double, std::nano>(timeB).count() / calls;
  state.counters["a_ns"] = aNs;
  state.counters["b_ns"] = bNs;
  state.counters["added_ns"] = aNs - bNs;
  state.counters["ratio"] = bNs > 0 ? aNs / bNs : 0;
}

}  // namespace xelbench
