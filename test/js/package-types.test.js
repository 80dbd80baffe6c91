'use strict';

// index.d.ts and index.d.mts, checked by the TypeScript compiler: test/types holds uses that
// must compile and wrong uses that must not, loaded both by require() (.cts) and by import
// (.mts) with "module": "nodenext". A wrong use is marked on its line with the error it must
// cause ("// expected error TS2345"); the compiler's diagnostics must be exactly the marked ones.
const { describe, it, before } = require('node:test');
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const REPOSITORY = path.join(__dirname, '..', '..');
const manifest = require('../../package.json');
const TYPES = path.join(REPOSITORY, 'test', 'types');
const TSC = path.join(REPOSITORY, 'node_modules', 'typescript', 'bin', 'tsc');
const TSC_TIMEOUT_MS = 120_000;
const FIXTURES = JSON.parse(fs.readFileSync(path.join(TYPES, 'tsconfig.json'), 'utf8')).files;

const DIAGNOSTIC = /^(?<file>[^(\n]+)\((?<line>\d+),\d+\): error (?<code>TS\d+):/;
const MARKER = /\/\/ expected error (TS\d+)/;

function compile() {
  return new Promise((resolve) => {
    const args = [TSC, '--project', TYPES, '--pretty', 'false'];
    execFile(process.execPath, args, { cwd: REPOSITORY, timeout: TSC_TIMEOUT_MS }, (error, stdout, stderr) => {
      resolve({ status: error ? error.code : 0, output: stdout + stderr });
    });
  });
}

/** "file:line code" for every error the compiler reported, by file (relative to test/types). */
function diagnosticsByFile(output) {
  const byFile = new Map();
  for (const text of output.split('\n')) {
    const match = DIAGNOSTIC.exec(text);
    if (!match) continue;
    const file = path.relative(TYPES, path.resolve(REPOSITORY, match.groups.file));
    if (!byFile.has(file)) byFile.set(file, []);
    byFile.get(file).push(`${file}:${match.groups.line} ${match.groups.code}`);
  }
  return byFile;
}

function expectedDiagnostics(file) {
  const lines = fs.readFileSync(path.join(TYPES, file), 'utf8').split('\n');
  return lines.flatMap((text, index) => {
    const match = MARKER.exec(text);
    return match ? [`${file}:${index + 1} ${match[1]}`] : [];
  });
}

describe('type declarations', () => {
  let result;
  let reported;
  before(async () => {
    result = await compile();
    reported = diagnosticsByFile(result.output);
  });

  it('the compiler ran and reported only in the fixtures, not in the declarations', () => {
    assert.notEqual(result.status, null, result.output);
    assert.deepEqual(
      [...reported.keys()].filter((file) => !FIXTURES.includes(file)),
      [],
      result.output,
    );
  });

  for (const file of FIXTURES) {
    const expected = expectedDiagnostics(file);
    const title = expected.length === 0 ? `${file} compiles` : `${file}: each of ${expected.length} wrong uses fails`;
    it(title, () => {
      assert.deepEqual((reported.get(file) ?? []).sort(), expected.sort(), result.output);
    });
  }

  it('the wrong uses make the compiler fail', () => {
    assert.ok(FIXTURES.some((file) => expectedDiagnostics(file).length > 0));
    assert.equal(result.status, 2, result.output);
  });
});

// What the declarations say the package gives as values (functions, not types) must be what it
// gives at run time, under require() and under import: a name declared but not exported compiles
// and then fails where it is used.
describe('the values the declarations export', () => {
  const ts = require('typescript');

  /** @param {string} declarations @returns {string[]} */
  function declaredValues(declarations) {
    const file = path.join(REPOSITORY, declarations);
    const program = ts.createProgram([file], { module: ts.ModuleKind.NodeNext, noEmit: true, types: [] });
    const checker = program.getTypeChecker();
    const moduleSymbol = checker.getSymbolAtLocation(program.getSourceFile(file));
    return checker
      .getExportsOfModule(moduleSymbol)
      .filter((symbol) => {
        const target = symbol.flags & ts.SymbolFlags.Alias ? checker.getAliasedSymbol(symbol) : symbol;
        return (target.flags & ts.SymbolFlags.Value) !== 0;
      })
      .map((symbol) => symbol.name)
      .sort();
  }

  it('are those of require()', () => {
    const exported = Object.keys(require(path.join(REPOSITORY, manifest.exports['.'].require.default))).sort();
    assert.deepEqual(declaredValues(manifest.exports['.'].require.types), exported);
  });

  it('are those of import', async () => {
    const entry = path.join(REPOSITORY, manifest.exports['.'].import.default);
    const exported = Object.keys(await import(entry)).sort();
    assert.deepEqual(declaredValues(manifest.exports['.'].import.types), exported);
  });
});
