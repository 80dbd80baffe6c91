'use strict';

// Arguments read the way GNU programs read them, so that du's habits work: short options
// bundle (-sh, -shc), a short option's value may be glued on (-d1, -BM) or follow (-d 1), long
// options take '=' or the next argument (--max-depth=1, --max-depth 1) and may be shortened
// to any unambiguous beginning (--max=1, --appar), options and operands mix in any order, and
// "--" ends the options. The texts of mistakes are those of GNU getopt.

/**
 * A mistake in the arguments; its message is without the program's name. `tryLine`: whether
 * the "Try '... --help'" line follows it, as it follows most of du's.
 */
class UsageError extends Error {
  constructor(message, { tryLine = true } = {}) {
    super(message);
    this.tryLine = tryLine;
  }
}

/**
 * @typedef {{ long?: string, short?: string, value: 'none' | 'required' | 'optional', key: string }} OptionSpec
 * @typedef {{ key: string, value: string | undefined, spelled: string }} OptionUse
 *   `spelled`: how the user wrote the option, '-B' or '--block-size', for messages.
 */

/**
 * @param {string[]} args
 * @param {OptionSpec[]} specs in the order of the help (that order lists ambiguous matches)
 * @param {string[]} stopKeys options that end the reading where they stand (--help), as in
 *   GNU programs, which act on them at once
 * @returns {{ uses: OptionUse[], operands: string[] }}
 * @throws {UsageError}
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
      const spec = findLong(name, arg, specs);
      const spelled = `--${spec.long}`;
      let value;
      if (equals !== -1) {
        if (spec.value === 'none') throw new UsageError(`option '${spelled}' doesn't allow an argument`);
        value = arg.slice(equals + 1);
      } else if (spec.value === 'required') {
        if (i + 1 >= args.length) throw new UsageError(`option '${spelled}' requires an argument`);
        value = args[++i];
      }
      uses.push({ key: spec.key, value, spelled });
      if (stopKeys.includes(spec.key)) break;
      continue;
    }
    if (arg.startsWith('-') && arg.length > 1) {
      for (let k = 1; k < arg.length; k++) {
        const letter = arg[k];
        const spec = byShort.get(letter);
        if (!spec) throw new UsageError(`invalid option -- '${letter}'`);
        const spelled = `-${letter}`;
        if (spec.value === 'none') {
          uses.push({ key: spec.key, value: undefined, spelled });
          continue;
        }
        let value = arg.slice(k + 1);
        if (value === '') {
          if (i + 1 >= args.length) throw new UsageError(`option requires an argument -- '${letter}'`);
          value = args[++i];
        }
        uses.push({ key: spec.key, value, spelled });
        break;
      }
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
  if (candidates.length === 0) throw new UsageError(`unrecognized option '${arg}'`);
  const distinct = new Set(candidates.map((spec) => `${spec.key} ${spec.value}`));
  if (distinct.size > 1) {
    const possibilities = candidates.map((spec) => `'--${spec.long}'`).join(' ');
    throw new UsageError(`option '${arg}' is ambiguous; possibilities: ${possibilities}`);
  }
  return candidates[0];
}

module.exports = { readOptions, UsageError };
