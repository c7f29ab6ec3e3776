/*
 * Assembles each non-finite value from its IEEE 754 bits and keeps a copy per thread. The getters
 * build their value on every call and so work before any initialisation, whereas the infinity
 * tests compare with the calling thread's copies.
 */
#include "rt_nonfinite.h"

#include <cstdint>
#include <cstring>

thread_local double rtInf;
thread_local double rtMinusInf;
thread_local double rtNaN;
thread_local float rtInfF;
thread_local float rtMinusInfF;
thread_local float rtNaNF;

namespace {

// Built from bit patterns rather than arithmetic such as 0.0/0.0, whose sign
// and payload are left to the hardware.
double doubleFromWords(uint32_t high, uint32_t low) {
  const uint64_t bits = (static_cast<uint64_t>(high) << 32) | low;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

float floatFromBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

void rt_InitInfAndNaN(size_t realSize) {
  (void)realSize;
  rtNaN = rtGetNaN();
  rtNaNF = rtGetNaNF();
  rtInf = rtGetInf();
  rtInfF = rtGetInfF();
  rtMinusInf = rtGetMinusInf();
  rtMinusInfF = rtGetMinusInfF();
}

double rtGetInf() {
  return doubleFromWords(0x7FF00000u, 0u);
}

double rtGetMinusInf() {
  return doubleFromWords(0xFFF00000u, 0u);
}

double rtGetNaN() {
  return doubleFromWords(0xFFF80000u, 0u);
}

float rtGetInfF() {
  return floatFromBits(0x7F800000u);
}

float rtGetMinusInfF() {
  return floatFromBits(0xFF800000u);
}

float rtGetNaNF() {
  return floatFromBits(0xFFC00000u);
}

bool rtIsInf(double value) {
  // While both constants are still zero this is true for 0.0 and false for an infinity. A NaN
  // equals neither constant, so it gives false.
  return value == rtInf || value == rtMinusInf;
}

bool rtIsInfF(float value) {
  return value == rtInfF || value == rtMinusInfF;
}

bool rtIsNaN(double value) {
  // Only a NaN differs from itself, so this needs no initialised constant.
  return value != value;
}

bool rtIsNaNF(float value) {
  return value != value;
}
