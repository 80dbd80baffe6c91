'use strict';

// Every abbreviation of a du long option means in both commands what it means to du: GNU
// getopt takes any unique beginning of a long option, so an extra of dirtally's that shared
// a beginning du reads as one option alone would turn a working du command line into an
// ambiguous one. du's own long options are read from `du --help`, and du's reading of each
// beginning is asked of du itself.
const { describe, it, before } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { resolveLongOption, OPTIONS, DU_OPTIONS } = require('../../bin/cli/command-line.js');
const { runDu } = require('./support/command.js');

const duLongOptions = () =>
  [...execFileSync('du', ['--help'], { encoding: 'utf8' }).matchAll(/--([a-z0-9-]+)/g)]
    .map((match) => match[1])
    .filter((name, index, all) => all.indexOf(name) === index && name !== 'max-depth=0');

// Which option du takes a beginning for, from du's own complaint (or its silence).
async function duReading(prefix, longNames) {
  // A value after '=' is refused by an option without one, with the option's full name.
  const { stderr } = await runDu([`--${prefix}=0`, '/nonexistent/dirtally-abbreviation']);
  const text = stderr.toString();
  if (/is ambiguous/.test(text)) return 'ambiguous';
  if (/unrecognized option/.test(text)) return 'unknown';
  const named = /option '--([a-z0-9-]+)' doesn't allow an argument/.exec(text);
  if (named) return named[1];
  const candidates = longNames.filter((name) => name.startsWith(prefix));
  return candidates.includes(prefix) ? prefix : candidates[0];
}

describe("du's abbreviations", () => {
  let longNames;
  before(() => {
    longNames = duLongOptions();
  });

  it('the table has exactly the long options du --help names', () => {
    assert.deepEqual(
      DU_OPTIONS.filter((spec) => spec.long)
        .map((spec) => spec.long)
        .sort(),
      [...longNames, 'no-dereference'].filter((name, i, all) => all.indexOf(name) === i).sort(),
    );
  });

  it('each beginning of each du option resolves in dirtally-du and dirtally as in du', async () => {
    const keyOf = (name) => OPTIONS.find((spec) => spec.long === name).key;
    const prefixes = new Set();
    for (const name of DU_OPTIONS.filter((spec) => spec.long).map((spec) => spec.long)) {
      for (let length = 1; length <= name.length; length++) prefixes.add(name.slice(0, length));
    }
    const rows = await Promise.all(
      [...prefixes].map(async (prefix) => [prefix, await duReading(prefix, [...longNames, 'no-dereference'])]),
    );
    for (const [prefix, reading] of rows) {
      const expected = reading === 'ambiguous' || reading === 'unknown' ? undefined : keyOf(reading);
      assert.equal(resolveLongOption(prefix, 'du'), expected, `dirtally-du --${prefix} (du: ${reading})`);
      // dirtally may read a beginning that is ambiguous in du as one of its own; never the other way round.
      if (expected !== undefined) assert.equal(resolveLongOption(prefix), expected, `dirtally --${prefix}`);
    }
  });

  it("no extra of dirtally's shares a beginning du reads as one option", () => {
    const duNames = DU_OPTIONS.filter((spec) => spec.long).map((spec) => spec.long);
    for (const extra of OPTIONS.filter((spec) => spec.long && !spec.du).map((spec) => spec.long)) {
      for (let length = 1; length <= extra.length; length++) {
        const prefix = extra.slice(0, length);
        const du = duNames.filter((name) => name.startsWith(prefix));
        assert.ok(du.length !== 1, `--${prefix} is du's --${du[0]} alone, and a beginning of --${extra}`);
      }
    }
  });
});
