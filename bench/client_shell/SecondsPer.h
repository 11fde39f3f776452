// The mean time of one call of fn over count calls, in seconds.
#pragma once

#include <chrono>

template <class Fn>
double SecondsPer(int count, Fn fn) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / count;
}
