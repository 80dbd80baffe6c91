'use strict';

// File names in messages, quoted as du quotes them ('/x/y', "it's", 'a'$'\n''b'), so that a
// name is always visible whole and can be pasted back into a shell. The rules are those of
// du's messages (in a UTF-8 locale, or in C where every byte above 127 is written in octal):
// the name between single quotes; a character the terminal
// cannot show written as $'\n' or $'\377'; a single quote written '\'' (or, when nothing
// else in the name needs care, the whole name between double quotes). Works on bytes: a name
// that is not valid UTF-8 shows each bad byte in octal.

const { localeIsUtf8 } = require('./locale.js');

const SINGLE_QUOTE = 0x27;

// Control characters written with a letter inside $'...'.
const LETTER_ESCAPES = new Map([
  [0x07, 'a'],
  [0x08, 'b'],
  [0x0c, 'f'],
  [0x0a, 'n'],
  [0x0d, 'r'],
  [0x09, 't'],
  [0x0b, 'v'],
]);

// Characters a shell treats specially: they are safe between single quotes but stop a name
// from being written between double quotes instead.
const SHELL_SPECIAL = new Set('!"$&()*;<=>[^`|?\\'.split('').map((c) => c.charCodeAt(0)));

// Characters that read the same between single and between double quotes.
const NEUTRAL = /^[%+,\-./0-9:A-Z\]_a-z@ ]$/;

// What a terminal shows: every assigned character but the controls and the line and
// paragraph separators.
const UNPRINTABLE = /[\p{Cc}\p{Cn}\p{Cs}\p{Zl}\p{Zp}]/u;

/** The length of the valid UTF-8 sequence at `i`, or 0 when it is not one. */
function utf8SequenceLength(bytes, i) {
  const lead = bytes[i];
  let length;
  let min;
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) [length, min] = [2, 0x80];
  else if (lead >= 0xe0 && lead <= 0xef) [length, min] = [3, 0x800];
  else if (lead >= 0xf0 && lead <= 0xf4) [length, min] = [4, 0x10000];
  else return 0;
  if (i + length > bytes.length) return 0;
  let codePoint = lead & (0xff >> (length + 1));
  for (let k = 1; k < length; k++) {
    const next = bytes[i + k];
    if ((next & 0xc0) !== 0x80) return 0;
    codePoint = (codePoint << 6) | (next & 0x3f);
  }
  if (codePoint < min || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff)) return 0;
  return length;
}

/**
 * One pass over the name, writing it in single quotes. `pendingAtStart` carries the state of
 * an earlier pass, as du's own second pass does (it shows as an extra '' at the start).
 */
function singleQuotedPass(bytes, pendingAtStart) {
  const out = [SINGLE_QUOTE];
  let inEscapeSection = pendingAtStart;
  let sawSingleQuote = false;
  let allNeutral = true;

  const store = (...codes) => out.push(...codes);
  const ascii = (text) => store(...Buffer.from(text, 'latin1'));
  const startEscape = () => {
    if (!inEscapeSection) {
      ascii("'$'");
      inEscapeSection = true;
    }
    ascii('\\');
  };
  const endEscape = () => {
    if (inEscapeSection) {
      ascii("''");
      inEscapeSection = false;
    }
  };

  for (let i = 0; i < bytes.length; i++) {
    const c = bytes[i];
    if (LETTER_ESCAPES.has(c)) {
      startEscape();
      ascii(LETTER_ESCAPES.get(c));
      allNeutral = false;
      continue;
    }
    if (c === SINGLE_QUOTE) {
      // Closes whatever quoting is open, an escaped quote, and a new single-quoted run.
      sawSingleQuote = true;
      ascii("'\\''");
      inEscapeSection = false;
      continue;
    }
    if (c < 0x80) {
      const char = String.fromCharCode(c);
      if (UNPRINTABLE.test(char)) {
        startEscape();
        ascii(c.toString(8).padStart(3, '0'));
        allNeutral = false;
        continue;
      }
      let neutral = NEUTRAL.test(char);
      if (c === 0x23 || c === 0x7e) neutral = i === 0; // '#' and '~' start a comment or a home
      if (c === 0x7b || c === 0x7d) neutral = bytes.length === 1; // a lone '{' or '}'
      if (SHELL_SPECIAL.has(c)) neutral = false;
      endEscape();
      store(c);
      if (!neutral) allNeutral = false;
      continue;
    }
    const length = localeIsUtf8() ? utf8SequenceLength(bytes, i) : 0;
    const printable = length > 0 && !UNPRINTABLE.test(bytes.subarray(i, i + length).toString('utf8'));
    if (printable) {
      endEscape();
      store(...bytes.subarray(i, i + length));
      i += length - 1;
      continue;
    }
    // An unprintable character or a byte that begins no character: each byte in octal.
    allNeutral = false;
    for (let k = 0; k < Math.max(length, 1); k++) {
      startEscape();
      ascii(bytes[i + k].toString(8).padStart(3, '0'));
    }
    i += Math.max(length, 1) - 1;
  }
  store(SINGLE_QUOTE);
  return { text: Buffer.from(out), sawSingleQuote, allNeutral, pendingAtEnd: inEscapeSection };
}

/**
 * A file name quoted for a message.
 * @param {Buffer | string} name the name's bytes (a string is taken as UTF-8)
 * @returns {Buffer}
 */
function quoteFileName(name) {
  const bytes = typeof name === 'string' ? Buffer.from(name, 'utf8') : name;
  const first = singleQuotedPass(bytes, false);
  if (!first.sawSingleQuote) return first.text;
  if (first.allNeutral) return Buffer.concat([Buffer.from('"'), bytes, Buffer.from('"')]);
  return singleQuotedPass(bytes, first.pendingAtEnd).text;
}

module.exports = { quoteFileName };
