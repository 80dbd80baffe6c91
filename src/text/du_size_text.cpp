#include "text/du_size_text.h"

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

}  // namespace

void append_decimal(std::string& out, ByteTotal value) {
  char digits[40];
  char* end = digits + sizeof digits;
  char* at = end;
  do {
    *--at = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  out.append(at, end);
}

void append_size_text(std::string& out, ByteTotal value, const SizeForm& form) {
  const ByteTotal divisor = form.block_size;
  const ByteTotal base = form.base;
  ByteTotal amount = value / divisor;
  const ByteTotal remainder = value % divisor;
  // What is left after `amount` in tenths of a unit, and whether anything is left after that.
  ByteTotal tenths = remainder * 10 / divisor;
  bool inexact = remainder * 10 % divisor != 0;
  int exponent = 0;
  bool has_fraction = false;
  ByteTotal fraction = 0;

  if (form.autoscale && amount >= base) {
    while (amount >= base && exponent < kLargestExponent) {
      const ByteTotal scaled_tenths = amount % base * 10 + tenths;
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

}  // namespace dirtally::text
