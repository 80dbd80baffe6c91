#include "text/du_size_text.h"

#include <cstdint>

namespace dirtally::text {
namespace {

constexpr const char* kPowerLetters[] = {"", "K", "M", "G", "T", "P", "E", "Z", "Y"};
constexpr int kLargestExponent = 8;

void append_unit(std::string& out, const SizeForm& form, int scaled_exponent) {
  if (!form.unit_letters) return;
  int exponent = scaled_exponent;
  if (!form.autoscale) {
    // The unit of a fixed block size: the power of the base it reaches.
    for (ByteTotal power = 1; power < form.block_size && exponent < kLargestExponent;
         power *= form.base) {
      ++exponent;
    }
  }
  out.append(form.base == 1000 && exponent == 1 ? "k" : kPowerLetters[exponent]);
  if (!form.with_b) return;
  out.append(form.base == 1024 && exponent > 0 ? "iB" : "B");
}

template <typename Number>
void append_size_text_in(std::string& out, Number value, const SizeForm& form) {
  const Number divisor = form.block_size;
  const Number base = form.base;
  Number amount = value / divisor;
  const Number remainder = value % divisor;
  // What is left after `amount` in tenths of a unit, and whether anything is left after that.
  Number tenths = remainder * 10 / divisor;
  bool inexact = remainder * 10 % divisor != 0;
  int exponent = 0;
  bool has_fraction = false;
  Number fraction = 0;

  if (form.autoscale && amount >= base) {
    while (amount >= base && exponent < kLargestExponent) {
      const Number scaled_tenths = amount % base * 10 + tenths;
      inexact = inexact || scaled_tenths % base != 0;
      tenths = scaled_tenths / base;
      amount /= base;
      ++exponent;
    }
    if (amount < 10) {
      if (inexact) {
        ++tenths;
        inexact = false;
        if (tenths == 10) {
          ++amount;
          tenths = 0;
        }
      }
      if (amount < 10) {
        has_fraction = true;
        fraction = tenths;
        tenths = 0;
      }
    }
  }

  if (!has_fraction && (tenths > 0 || inexact)) {
    ++amount;
    if (form.autoscale && amount == base && exponent < kLargestExponent) {
      ++exponent;
      amount = 1;
      has_fraction = true;
      fraction = 0;
    }
  }

  append_decimal(out, amount);
  if (has_fraction) {
    out.push_back('.');
    out.push_back(static_cast<char>('0' + static_cast<int>(fraction)));
  }
  append_unit(out, form, exponent);
}

}  // namespace

void append_decimal(std::string& out, ByteTotal value) {
  char digits[40];
  char* end = digits + sizeof digits;
  char* at = end;
  // 128-bit division is a call per digit: the digits below 2^64 are worked out in 64 bits.
  while (value > UINT64_MAX) {
    *--at = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  }
  auto rest = static_cast<std::uint64_t>(value);
  do {
    *--at = static_cast<char>('0' + static_cast<int>(rest % 10));
    rest /= 10;
  } while (rest != 0);
  out.append(at, end);
}

void append_size_text(std::string& out, ByteTotal value, const SizeForm& form) {
  // Nearly every size is written in 64-bit arithmetic: a size below 2^64 in blocks small enough
  // that ten times a remainder fits.
  if (value <= UINT64_MAX && form.block_size <= UINT64_MAX / 10) {
    append_size_text_in<std::uint64_t>(out, static_cast<std::uint64_t>(value), form);
  } else {
    append_size_text_in<ByteTotal>(out, value, form);
  }
}

}  // namespace dirtally::text
