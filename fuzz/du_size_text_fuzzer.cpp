// text::append_size_text of any size in any form du has: never smaller than the size. A count of
// blocks is the size in blocks rounded up, written in decimal (then the unit's letters, if any);
// an autoscaled size is the size rounded up to a tenth of its unit below 10, to a whole unit from
// 10 on.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "text/du_size_text.h"

namespace {

using dirtally::ByteTotal;
using dirtally::text::SizeForm;

void fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "du_size_text: %s: \"%s\"\n", what, text.c_str());
  std::abort();
}

std::string decimal(ByteTotal value) {
  std::string out;
  dirtally::text::append_decimal(out, value);
  return out;
}

// The exponent of the unit letter `letter` ('k' and 'K' are both the first).
int exponent_of(char letter) {
  const char* letters = "KMGTPEZY";
  if (letter == 'k') return 1;
  const char* at = std::strchr(letters, letter);
  return at == nullptr || letter == '\0' ? -1 : static_cast<int>(at - letters) + 1;
}

void check_autoscaled(ByteTotal value, const SizeForm& form, const std::string& text) {
  std::size_t at = 0;
  ByteTotal whole = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    whole = whole * 10 + static_cast<unsigned>(text[at] - '0');
    ++at;
  }
  if (at == 0) fail("no digits", text);
  int tenths = -1;
  if (at < text.size() && text[at] == '.') {
    if (at + 1 >= text.size() || text[at + 1] < '0' || text[at + 1] > '9')
      fail("bad decimal", text);
    tenths = text[at + 1] - '0';
    at += 2;
  }
  int exponent = 0;
  if (at < text.size()) {
    exponent = exponent_of(text[at]);
    if (exponent < 0 || at + 1 != text.size()) fail("bad unit", text);
    if ((form.base == 1000) != (text[at] == 'k') && exponent == 1) fail("wrong kilo letter", text);
  }
  if (exponent == 0 && tenths >= 0) fail("a decimal on a plain count", text);
  if (tenths >= 0 && whole >= 10) fail("a decimal from 10 on", text);
  ByteTotal unit = 1;
  for (int i = 0; i < exponent; ++i) unit *= form.base;
  // Compared in tenths of a unit, below the sizes where ten times the size would not fit.
  if (value > (~ByteTotal{0} >> 4)) return;
  const bool in_tenths = tenths >= 0;
  const ByteTotal shown =
      (in_tenths ? whole * 10 + static_cast<unsigned>(tenths) : whole * 10) * unit;
  const ByteTotal step = in_tenths ? unit : unit * 10;
  if (shown < value * 10) fail("shown smaller than the size", text);
  if (shown - value * 10 >= step) fail("rounded up by a whole step or more", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 25) return 0;
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  std::uint64_t block = 0;
  std::memcpy(&low, data, 8);
  std::memcpy(&high, data + 8, 8);
  std::memcpy(&block, data + 16, 8);
  const std::uint8_t flags = data[24];
  const ByteTotal value = (static_cast<ByteTotal>(high) << 64) | low;
  SizeForm form;
  form.autoscale = (flags & 1) != 0;
  form.unit_letters = form.autoscale || (flags & 2) != 0;
  form.base = (flags & 4) != 0 ? 1000 : 1024;
  form.with_b = !form.autoscale && (flags & 8) != 0;
  // du autoscales bytes; a fixed block is at least one byte.
  form.block_size = form.autoscale ? 1 : (block == 0 ? 1 : block);

  std::string text;
  dirtally::text::append_size_text(text, value, form);
  if (form.autoscale) {
    check_autoscaled(value, form, text);
    return 0;
  }
  const ByteTotal blocks = value / form.block_size + (value % form.block_size != 0 ? 1 : 0);
  const std::string count = decimal(blocks);
  if (text.compare(0, count.size(), count) != 0) fail("not the count of blocks rounded up", text);
  const std::string unit = text.substr(count.size());
  if (!form.unit_letters && !unit.empty()) fail("letters on a plain count", text);
  if (form.unit_letters) {
    for (const char letter : unit) {
      if (exponent_of(letter) < 0 && letter != 'i' && letter != 'B') fail("bad unit", text);
    }
  }
  return 0;
}
