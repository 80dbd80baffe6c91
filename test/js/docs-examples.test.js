'use strict';

// Every example in the user and maintainer documents runs as written: README.md, CONTRIBUTING.md
// and docs/*.md. Each fenced block is taken by its language:
// - js: a CommonJS file, mjs: an ES module, run by node; it must exit 0 and write nothing to
//   standard error. The package is resolvable as 'dirtally' (through its "exports").
// - ts: a TypeScript module (.mts), compiled with "module": "nodenext" and strict; it must compile.
// - console: each line "$ command" runs in bash, standard error joined to standard output; the
//   lines up to the next "$ " are its output, compared byte for byte, and its exit status must be 0
//   unless the block shows one ("; echo "status $?"").
// - text, json, and others: shown, never run; sh must carry a marker (a command shown is one to run).
// The marker is an HTML comment on the line before the fence:
// - <!-- illustrative --> shows the block only (a machine's own output, an install step);
// - <!-- output varies --> runs a console block's commands but does not compare their output.
// All run in one fixture directory, a small tree of known sizes built here (FIXTURE below), with
// `dirtally` (and `dirtally-du` once the package has it) on PATH, the package's own.
// The documents also keep to 100 columns, and their relative links lead to files that exist.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const REPOSITORY = path.join(__dirname, '..', '..');
const manifest = require('../../package.json');
const TSC = path.join(REPOSITORY, 'node_modules', 'typescript', 'bin', 'tsc');
const RUN_TIMEOUT_MS = 60_000;
const MAX_COLUMNS = 100;

const DOCUMENTS = [
  'README.md',
  'CONTRIBUTING.md',
  ...fs
    .readdirSync(path.join(REPOSITORY, 'docs'))
    .filter((name) => name.endsWith('.md'))
    .map((name) => `docs/${name}`),
];
const RUN_LANGUAGES = new Set(['js', 'mjs', 'ts', 'console']);
const MARKED_LANGUAGES = new Set(['sh', 'bash', 'shell']);
const MARKERS = new Set(['illustrative', 'output varies']);

// The tree the examples measure: photos/ with two years of pictures, and project/ with its
// sources and a node_modules/. Files hold data (not holes), so their disk usage
// is their size on any file system, and the sizes are chosen so that du -h's rounding hides what
// the directories themselves take.
const MIB = 1 << 20;
const FIXTURE = [
  ['photos/2024/beach.jpg', 3 * MIB],
  ['photos/2024/city.jpg', 2 * MIB],
  ['photos/2025/forest.jpg', 4 * MIB],
  ['project/src/index.js', 1200],
  ['project/src/util.js', 800],
  ['project/README.md', 2000],
  ['project/node_modules/left-pad/index.js', 5 * MIB],
];

/** @typedef {{ file: string, line: number, language: string, marker: string | null, text: string }} Block */

/** @returns {Block[]} every fenced block of a document, with the marker on the line before it */
function blocksOf(file) {
  const lines = fs.readFileSync(path.join(REPOSITORY, file), 'utf8').split('\n');
  const blocks = [];
  for (let i = 0; i < lines.length; i++) {
    const open = /^(\s*)```(\S*)\s*$/.exec(lines[i]);
    if (!open) continue;
    const indent = open[1];
    const marker = /^\s*<!--\s*(.*?)\s*-->\s*$/.exec(lines[i - 1] ?? '')?.[1] ?? null;
    const body = [];
    let end = i + 1;
    while (end < lines.length && lines[end].trim() !== '```') body.push(lines[end++].slice(indent.length));
    blocks.push({ file, line: i + 1, language: open[2], marker, text: body.join('\n') + '\n' });
    i = end;
  }
  return blocks;
}

function run(file, args, options) {
  return new Promise((resolve) => {
    execFile(file, args, { timeout: RUN_TIMEOUT_MS, maxBuffer: 16 << 20, ...options }, (error, stdout, stderr) => {
      resolve({ status: error ? (error.code ?? error.signal) : 0, stdout, stderr });
    });
  });
}

/** The commands of a console block and the output shown after each. */
function commandsOf(text) {
  const commands = [];
  for (const line of text.split('\n').slice(0, -1)) {
    if (line.startsWith('$ ')) commands.push({ command: line.slice(2), output: '' });
    else if (commands.length > 0) commands.at(-1).output += `${line}\n`;
    else throw new Error(`output before the first "$ " line: ${line}`);
  }
  return commands;
}

const blocks = DOCUMENTS.flatMap(blocksOf);

describe('the documents', () => {
  it('keep to 100 columns', () => {
    const long = DOCUMENTS.flatMap((file) =>
      fs
        .readFileSync(path.join(REPOSITORY, file), 'utf8')
        .split('\n')
        .map((text, index) => ({ where: `${file}:${index + 1}`, columns: [...text].length }))
        .filter(({ columns }) => columns > MAX_COLUMNS)
        .map(({ where, columns }) => `${where} (${columns})`),
    );
    assert.deepEqual(long, []);
  });

  it('link only to files that exist', () => {
    const broken = DOCUMENTS.flatMap((file) => {
      const text = fs.readFileSync(path.join(REPOSITORY, file), 'utf8');
      return [...text.matchAll(/\]\(([^)\s#]+)(#[^)]*)?\)/g)]
        .map((match) => match[1])
        .filter((target) => !/^[a-z]+:/.test(target))
        .filter((target) => !fs.existsSync(path.join(REPOSITORY, path.dirname(file), target)))
        .map((target) => `${file}: ${target}`);
    });
    assert.deepEqual(broken, []);
  });

  it('mark every block they do not run, with a marker this test knows', () => {
    const unmarked = blocks
      .filter((block) => (MARKED_LANGUAGES.has(block.language) || block.language === '') && !block.marker)
      .map((block) => `${block.file}:${block.line} \`\`\`${block.language}`);
    assert.deepEqual(unmarked, [], 'a command shown is one to run: make it a console block, or mark it');
    const unknown = blocks
      .filter((block) => block.marker && !MARKERS.has(block.marker))
      .map((block) => `${block.file}:${block.line} <!-- ${block.marker} -->`);
    assert.deepEqual(unknown, []);
  });
});

describe('the examples in the documents', () => {
  let root;
  let fixture;
  let bin;

  before(() => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-docs-'));
    // The package as a dependency of the examples, found through node_modules as a user's is.
    fs.mkdirSync(path.join(root, 'node_modules'));
    fs.symlinkSync(REPOSITORY, path.join(root, 'node_modules', 'dirtally'));
    bin = path.join(root, 'bin');
    fs.mkdirSync(bin);
    // Sanitizer runs preload their runtimes into Node.js: the commands get them through a wrapper,
    // the shell and the tools of a pipeline (sort, tail) run without them.
    for (const [name, target] of Object.entries(manifest.bin)) {
      const command = `${JSON.stringify(process.execPath)} ${JSON.stringify(path.join(REPOSITORY, target))}`;
      const preload = process.env.LD_PRELOAD ? `LD_PRELOAD=${JSON.stringify(process.env.LD_PRELOAD)} ` : '';
      fs.writeFileSync(path.join(bin, name), `#!/bin/sh\n${preload}exec ${command} "$@"\n`, { mode: 0o755 });
    }
    fixture = path.join(root, 'examples');
    for (const [name, size] of FIXTURE) {
      fs.mkdirSync(path.join(fixture, path.dirname(name)), { recursive: true });
      fs.writeFileSync(path.join(fixture, name), Buffer.alloc(size, 'x'));
    }
  });

  after(() => {
    if (root) fs.rmSync(root, { recursive: true, force: true });
  });

  const shellEnvironment = () => ({ ...environment(), LD_PRELOAD: '' });
  const environment = () => ({
    ...process.env,
    PATH: `${bin}${path.delimiter}${path.dirname(process.execPath)}${path.delimiter}${process.env.PATH}`,
    LC_ALL: 'C.UTF-8',
    NO_COLOR: '1',
  });

  for (const block of blocks) {
    if (!RUN_LANGUAGES.has(block.language) || block.marker === 'illustrative') continue;
    const title = `${block.file}:${block.line} (${block.language})`;

    if (block.language === 'js' || block.language === 'mjs') {
      it(title, async () => {
        const file = path.join(root, `example-${block.line}.${block.language === 'js' ? 'cjs' : 'mjs'}`);
        fs.writeFileSync(file, block.text);
        const result = await run(process.execPath, [file], { cwd: fixture, env: environment() });
        assert.equal(result.status, 0, `${block.text}\n--- stderr\n${result.stderr}`);
        assert.equal(result.stderr, '', block.text);
      });
    } else if (block.language === 'ts') {
      it(title, async () => {
        const dir = fs.mkdtempSync(path.join(root, 'ts-'));
        fs.symlinkSync(path.join(root, 'node_modules'), path.join(dir, 'node_modules'));
        fs.writeFileSync(path.join(dir, 'example.mts'), block.text);
        const compilerOptions = { noEmit: true, strict: true, module: 'nodenext', target: 'es2022', types: [] };
        fs.writeFileSync(path.join(dir, 'tsconfig.json'), JSON.stringify({ compilerOptions, files: ['example.mts'] }));
        const result = await run(process.execPath, [TSC, '--project', dir], { cwd: dir });
        assert.equal(result.status, 0, `${block.text}\n--- tsc\n${result.stdout}${result.stderr}`);
      });
    } else {
      it(title, async () => {
        for (const { command, output } of commandsOf(block.text)) {
          const result = await run('bash', ['-c', `{ ${command}\n} 2>&1`], { cwd: fixture, env: shellEnvironment() });
          assert.equal(result.status, 0, `$ ${command}\n${result.stdout}${result.stderr}`);
          if (block.marker !== 'output varies') assert.equal(result.stdout, output, `$ ${command}`);
        }
      });
    }
  }
});
