'use strict';

// Sizes as du reads and writes them. Reading: the SIZE of -B/--block-size (a number with an
// optional unit such as K, M, KB, MiB, or one of the words human-readable and si) and of
// -t/--threshold. Writing: a byte count in units of a block size, rounded up, optionally with
// the unit's letter, or in du -h / --si form ("1.5K", "111M", "8.6G", "1.0k"). All arithmetic
// is on BigInt, so any count is written exactly.

const UINTMAX_MAX = 2n ** 64n - 1n;
const INTMAX_MAX = 2n ** 63n - 1n;

// The power letters of units: K is 1024 (or 1000 after a "B": KB), M its square, and so on.
const POWER_LETTERS = ['', 'K', 'M', 'G', 'T', 'P', 'E', 'Z', 'Y'];
const SCALE_EXPONENT = { k: 1, K: 1, M: 2, m: 2, G: 3, g: 3, T: 4, t: 4, P: 5, E: 6, Z: 7, Y: 8 };

/** Thrown for a SIZE du would refuse; `kind` picks du's wording of the complaint. */
class SizeSyntaxError extends Error {
  /**
   * @param {'invalid' | 'suffix' | 'too-large' | 'minus-zero'} kind
   * @param {bigint} [number] the number read before the mistake, if any
   */
  constructor(kind, number) {
    super(kind);
    this.kind = kind;
    this.number = number;
  }
}

/**
 * A number followed by at most one unit, the way du reads SIZE arguments: leading white space,
 * an optional '+' (a '-' only where `signed`), decimal digits (or, with `autoBase`, 0x hex and
 * 0 octal), then a unit among `units` with an optional "B" (powers of 1000) or "iB" (powers
 * of 1024). A unit without a number means one of it.
 * @returns {{ value: bigint, numberless: boolean }}
 */
function readScaledNumber(text, { units, signed = false, autoBase = false, limit }) {
  let rest = text.replace(/^[\t\n\v\f\r ]+/, '');
  let sign = 1n;
  if (rest[0] === '-') {
    if (!signed) throw new SizeSyntaxError('invalid');
    sign = -1n;
    rest = rest.slice(1);
  } else if (rest[0] === '+') {
    rest = rest.slice(1);
  }

  const digits = autoBase ? /^(0[xX][0-9a-fA-F]+|0[0-7]*|[1-9][0-9]*)/ : /^[0-9]+/;
  const match = digits.exec(rest);
  let value;
  if (match) {
    const literal = match[1] ?? match[0];
    value = /^0[0-7]+$/.test(literal) && autoBase ? BigInt(`0o${literal.slice(1)}`) : BigInt(literal);
    rest = rest.slice(match[0].length);
  } else if (text !== '' && units.includes(text[0])) {
    // Only a unit, right at the start: one of it.
    value = 1n;
  } else {
    throw new SizeSyntaxError('invalid');
  }

  let overflow = value > limit;
  if (rest !== '') {
    const letter = rest[0];
    if (!units.includes(letter) || SCALE_EXPONENT[letter] === undefined) throw new SizeSyntaxError('suffix', value);
    let base = 1024n;
    let length = 1;
    if (rest[1] === 'i' && rest[2] === 'B') length = 3;
    else if (rest[1] === 'B' || rest[1] === 'D') {
      base = 1000n;
      length = 2;
    }
    if (rest.length !== length) throw new SizeSyntaxError('suffix', value);
    value *= base ** BigInt(SCALE_EXPONENT[letter]);
    if (value > limit) overflow = true;
  }
  if (overflow) throw new SizeSyntaxError('too-large');
  return { value: sign * value, numberless: !match };
}

/**
 * How sizes are written: in units of `blockSize` bytes, plain or with the unit's letters, or
 * scaled to the largest fitting power of `base` (du -h, --si).
 * @typedef {{ blockSize: bigint, autoscale: boolean, unitLetters: boolean, base: 1000n | 1024n,
 *   withB: boolean }} SizeFormat
 */

/** du -h: powers of 1024, written K, M, G. @type {Readonly<SizeFormat>} */
const HUMAN = Object.freeze({ blockSize: 1n, autoscale: true, unitLetters: true, base: 1024n, withB: false });
/** du --si: powers of 1000, written k, M, G. @type {Readonly<SizeFormat>} */
const SI = Object.freeze({ blockSize: 1n, autoscale: true, unitLetters: true, base: 1000n, withB: false });

/**
 * A plain count of `blockSize`-byte blocks, as -k (1024), -m (1048576) and -b (1) write it.
 * @param {bigint} blockSize
 * @returns {SizeFormat}
 */
function blocksOf(blockSize) {
  return { blockSize, autoscale: false, unitLetters: false, base: 1024n, withB: false };
}

/** @type {Array<[string, Readonly<SizeFormat>]>} */
const BLOCK_SIZE_WORDS = [
  ['human-readable', HUMAN],
  ['si', SI],
];

/**
 * The SIZE of -B/--block-size, as du reads it: "human-readable" and "si" (or a unique
 * beginning of either), or a size (decimal, 0x hex or 0 octal, with a unit). A size written only with a unit ("M", "KB", "MiB") also
 * makes the output carry that unit ("3M"); with a number ("1M", "1024") it does not. A leading
 * "'" asks for digit grouping, which the C locale this command writes in does not have.
 * @returns {SizeFormat}
 * @throws {SizeSyntaxError}
 */
function parseBlockSize(text) {
  const spec = text.startsWith("'") ? text.slice(1) : text;
  const words = BLOCK_SIZE_WORDS.filter(([word]) => spec !== '' && word.startsWith(spec));
  if (words.length === 1) return words[0][1];

  let read;
  try {
    read = readScaledNumber(spec, { units: 'eEgGkKmMpPtTyYzZ', autoBase: true, limit: UINTMAX_MAX });
  } catch (error) {
    // A block of 0 bytes is no block size, whatever follows the 0.
    if (error.number === 0n) throw new SizeSyntaxError('invalid');
    throw error;
  }
  const { value, numberless } = read;
  if (value === 0n) throw new SizeSyntaxError('invalid');
  if (!numberless) return blocksOf(value);
  const withB = spec.endsWith('B');
  const base = !withB || spec.endsWith('iB') ? 1024n : 1000n;
  return { blockSize: value, autoscale: false, unitLetters: true, base, withB };
}

/**
 * The SIZE of -t/--threshold: a signed byte count with du's units; a negative one means "at
 * most". "-0" means nothing and is refused, as du refuses it.
 * @returns {bigint}
 * @throws {SizeSyntaxError}
 */
function parseThreshold(text) {
  const { value } = readScaledNumber(text, { units: 'kKmMGTPEZY', signed: true, autoBase: true, limit: INTMAX_MAX });
  if (value === 0n && text.startsWith('-')) throw new SizeSyntaxError('minus-zero');
  return value;
}

/**
 * A signed integer as du reads a count such as --max-depth's: decimal, 0x hex or 0 octal.
 * @returns {bigint}
 * @throws {SizeSyntaxError}
 */
function readInteger(text) {
  return readScaledNumber(text, { units: '', signed: true, autoBase: true, limit: INTMAX_MAX }).value;
}

/** Whether a size passes the threshold: at least it, or at most its magnitude when negative. */
function meetsThreshold(bytes, threshold) {
  return threshold < 0n ? bytes <= -threshold : bytes >= threshold;
}

/**
 * A byte count written as du writes it in the given format: always rounded up, so a size is
 * never shown smaller than it is. Autoscaled, one decimal is kept while the number is below
 * 10 ("1.5K", "9.9M"), none from 10 on ("10K", "111M"); a size that rounds up to a whole next
 * unit is written in that unit ("1.0M").
 * @param {bigint} bytes
 * @param {SizeFormat} format
 */
function formatSize(bytes, format) {
  const divisor = format.blockSize;
  let amount = bytes / divisor;
  const remainder = bytes % divisor;
  // What is left after `amount` in tenths of a unit, and whether anything is left after that.
  let tenths = (remainder * 10n) / divisor;
  let inexact = (remainder * 10n) % divisor !== 0n;
  let exponent = 0;
  let fraction = '';

  if (format.autoscale && amount >= format.base) {
    const base = format.base;
    while (amount >= base && exponent < POWER_LETTERS.length - 1) {
      const scaledTenths = (amount % base) * 10n + tenths;
      inexact = inexact || scaledTenths % base !== 0n;
      tenths = scaledTenths / base;
      amount /= base;
      exponent += 1;
    }
    if (amount < 10n) {
      if (inexact) {
        tenths += 1n;
        inexact = false;
        if (tenths === 10n) {
          amount += 1n;
          tenths = 0n;
        }
      }
      if (amount < 10n) {
        fraction = `.${tenths}`;
        tenths = 0n;
      }
    }
  }

  if (fraction === '' && (tenths > 0n || inexact)) {
    amount += 1n;
    if (format.autoscale && amount === format.base && exponent < POWER_LETTERS.length - 1) {
      exponent += 1;
      amount = 1n;
      fraction = '.0';
    }
  }

  return `${amount}${fraction}${unitSuffix(format, exponent)}`;
}

function unitSuffix(format, scaledExponent) {
  if (!format.unitLetters) return '';
  let exponent = scaledExponent;
  if (!format.autoscale) {
    // The unit of a fixed block size: the power of the base it reaches.
    for (let power = 1n; power < format.blockSize && exponent < POWER_LETTERS.length - 1; power *= format.base) {
      exponent += 1;
    }
  }
  const letter = format.base === 1000n && exponent === 1 ? 'k' : POWER_LETTERS[exponent];
  if (!format.withB) return letter;
  return format.base === 1024n && exponent > 0 ? `${letter}iB` : `${letter}B`;
}

module.exports = {
  SizeSyntaxError,
  HUMAN,
  SI,
  blocksOf,
  parseBlockSize,
  parseThreshold,
  meetsThreshold,
  readInteger,
  formatSize,
};
