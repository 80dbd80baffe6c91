'use strict';

// Failure messages as du words them: names quoted as du quotes them (checked against GNU du's
// own message for a missing name, for names with every kind of awkward character, bytes that
// are not UTF-8 included), and the C library's texts of system errors (checked against the C
// library itself, through Perl's $!).
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const os = require('node:os');
const { quoteFileName } = require('../../bin/cli/shell-quote.js');
const { systemErrorText, C_LIBRARY_TEXTS } = require('../../bin/cli/system-error-text.js');
const { runProgram } = require('./support/command.js');

// Names as bytes, in hex where they are not text.
const NAMES = [
  'plain-name_1.x',
  'a b',
  "it's",
  "it's a",
  'a"b',
  '$HOME',
  'a*',
  'a?b',
  '#a',
  'a#',
  '~x',
  'x~',
  '{',
  '}',
  '{}',
  'a{b}',
  '@a',
  '%a',
  'a=b',
  'x,y',
  'a:b',
  '!a',
  'a\\b',
  'a\nb',
  'tab\there',
  "it's\t",
  "ab'\n'c",
  "'",
  "''",
  "@'",
  "#'",
  "'#",
  '\x01\x1b[31m\x7f',
  'ü',
  "é'",
  'a\u2028b',
  '\u0085',
  '\u200b',
  '',
].map((name) => Buffer.from(name, 'utf8'));
const BYTE_NAMES = ['ff', '78c3', 'e282', 'e28278', 'c3bcff', 'eda080'].map((hex) => Buffer.from(hex, 'hex'));

describe('names quoted as du quotes them', () => {
  for (const name of [...NAMES, ...BYTE_NAMES]) {
    it(JSON.stringify(name.toString('latin1')), async () => {
      // du names a missing FILE in its message; the name reaches it as bytes through a shell.
      const path = Buffer.concat([Buffer.from('missing/'), name]);
      const du = await runProgram('sh', ['-c', 'exec du -s -- "$(printf "$1")"', 'sh', printfLiteral(path)], {
        env: { LC_ALL: 'C.UTF-8' },
      });
      const prefix = Buffer.from('du: cannot access ');
      const suffix = Buffer.from(': No such file or directory\n');
      assert.ok(du.stderr.subarray(0, prefix.length).equals(prefix), du.stderr.toString());
      const quotedByDu = du.stderr.subarray(prefix.length, du.stderr.length - suffix.length);
      assert.equal(quoteFileName(path).toString('latin1'), quotedByDu.toString('latin1'));
    });
  }
});

// printf's octal escapes for every byte.
function printfLiteral(bytes) {
  return [...bytes].map((byte) => `\\${byte.toString(8).padStart(3, '0')}`).join('');
}

describe("system errors in the C library's words", () => {
  it('every listed text is the C library text of its error', () => {
    for (const [code, text] of Object.entries(C_LIBRARY_TEXTS)) {
      const number = os.constants.errno[code];
      const fromLibrary = execFileSync('perl', ['-e', `$! = ${number}; print "$!"`], {
        env: { LC_ALL: 'C' },
      }).toString();
      assert.equal(text, fromLibrary, code);
    }
  });

  it("an error not listed gets libuv's text with a capital", () => {
    assert.equal(systemErrorText({ code: 'ENOTEMPTY', errno: -os.constants.errno.ENOTEMPTY }), 'Directory not empty');
  });
});
