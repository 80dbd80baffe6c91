'use strict';

// Arguments read the way GNU programs read them, so that du's habits work: short options
// bundle (-sh, -shc), a short option's value may be glued on (-d1, -BM) or follow (-d 1), long
// options take '=' or the next argument (--max-depth=1, --max-depth 1) and may be shortened
// to any unambiguous beginning (--max=1, --appar), options and operands mix in any order, and
// "--" ends the options. The texts of mistakes are those of GNU getopt, which, like getopt,
// goes on reading after one: each mistake is a use of its own, in its place.

/**
 * A mistake in the arguments; its message (lines) is without the program's name. `tryLine`:
 * whether the "Try '... --help'" line follows it, as it follows most of du's; `goOn`: whether
 * the reading of the arguments goes on after it, as du's does after some.
 */
class UsageError extends Error {
  constructor(message, { tryLine = true, goOn = false } = {}) {
    super(message);
    this.tryLine = tryLine;
    this.goOn = goOn;
    /** Each complaint, told before this one and this one: each gets the program's name. */
    this.messages = [message];
  }
}

/**
 * @typedef {{ long?: string, short?: string, value: 'none' | 'required' | 'optional', key: string }} OptionSpec
 * @typedef {{ key: string, value: string | undefined, spelled: string, problem?: undefined }
 *   | { problem: string, key?: undefined }} OptionUse
 *   `spelled`: how the user wrote the option, '-B' or '--block-size', for messages;
 *   `problem`: getopt's complaint about an argument it could not read.
 */

/**
 * @param {string[]} args
 * @param {OptionSpec[]} specs in the order of the help (that order lists ambiguous matches)
 * @param {string[]} stopKeys options that end the reading where they stand (--help), as in
 *   GNU programs, which act on them at once
 * @returns {{ uses: OptionUse[], operands: string[] }}
 */
function readOptions(args, specs, stopKeys = []) {
  const uses = [];
  const operands = [];
  const byShort = new Map(specs.filter((spec) => spec.short).map((spec) => [spec.short, spec]));

  for (let i = 0; i < args.length; i++) {
    const arg = args[i];
    if (arg === '--') {
      operands.push(...args.slice(i + 1));
      break;
    }
    if (arg.startsWith('--')) {
      const equals = arg.indexOf('=');
      const name = equals === -1 ? arg.slice(2) : arg.slice(2, equals);
      const found = findLong(name, arg, specs);
      if (found.problem !== undefined) {
        uses.push(found);
        continue;
      }
      const spec = found;
      const spelled = `--${spec.long}`;
      let value;
      if (equals !== -1) {
        if (spec.value === 'none') {
          uses.push({ problem: `option '${spelled}' doesn't allow an argument` });
          continue;
        }
        value = arg.slice(equals + 1);
      } else if (spec.value === 'required') {
        if (i + 1 >= args.length) {
          uses.push({ problem: `option '${spelled}' requires an argument` });
          continue;
        }
        value = args[++i];
      }
      uses.push({ key: spec.key, value, spelled });
      if (stopKeys.includes(spec.key)) break;
      continue;
    }
    if (arg.startsWith('-') && arg.length > 1) {
      let stop = false;
      for (let k = 1; k < arg.length; k++) {
        const letter = arg[k];
        const spec = byShort.get(letter);
        if (!spec) {
          uses.push({ problem: `invalid option -- '${letter}'` });
          continue;
        }
        const spelled = `-${letter}`;
        if (spec.value === 'none') {
          uses.push({ key: spec.key, value: undefined, spelled });
          continue;
        }
        let value = arg.slice(k + 1);
        if (value === '') {
          if (i + 1 >= args.length) {
            uses.push({ problem: `option requires an argument -- '${letter}'` });
            break;
          }
          value = args[++i];
        }
        uses.push({ key: spec.key, value, spelled });
        stop = stopKeys.includes(spec.key);
        break;
      }
      if (stop) break;
      continue;
    }
    operands.push(arg);
  }
  return { uses, operands };
}

function findLong(name, arg, specs) {
  const withLong = specs.filter((spec) => spec.long);
  const exact = withLong.find((spec) => spec.long === name);
  if (exact) return exact;
  const candidates = name === '' ? [] : withLong.filter((spec) => spec.long.startsWith(name));
  if (candidates.length === 0) return { problem: `unrecognized option '${arg}'` };
  const distinct = new Set(candidates.map((spec) => `${spec.key} ${spec.value}`));
  if (distinct.size > 1) {
    const possibilities = candidates.map((spec) => `'--${spec.long}'`).join(' ');
    return { problem: `option '${arg}' is ambiguous; possibilities: ${possibilities}` };
  }
  return candidates[0];
}

module.exports = { readOptions, UsageError };
