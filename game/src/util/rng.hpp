#pragma once
#include <cstdint>

namespace util {

// The one deterministic random source. Map generation and the match stream both
// use it; peers agree only because every draw goes through this exact step.
inline double mulberry32(uint32_t& state) {
  state += 1831565813u;
  uint32_t t = state;
  t = (t ^ (t >> 15)) * (t | 1u);
  t ^= t + (t ^ (t >> 7)) * (t | 61u);
  return static_cast<double>(t ^ (t >> 14)) / 4294967296.0;
}

// Seeds arrive as JSON numbers: truncate towards zero into an unsigned 64-bit
// value (negative and NaN give 0, too large saturates) and keep the low 32 bits.
inline uint32_t seed_from_number(double seed) {
  if (!(seed > 0)) return 0;
  if (seed >= 18446744073709551616.0) return 0xffffffffu;
  return static_cast<uint32_t>(static_cast<uint64_t>(seed));
}

}  // namespace util
