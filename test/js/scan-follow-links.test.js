'use strict';

// scanFolder with followLinks (du -L) on trees where one directory is reached by several ways:
// the same tree on every run at every thread count (children, counts, sizes, errors), and the
// one du gives: a directory reached twice credited where du's depth-first walk meets it first,
// every inode counted once, a loop never walked. The dirtally command's --tree and --json with
// -L are the same with one worker and with fifteen.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const { scanFolder } = require('../..');
const { LINK_FIXTURES, buildLinkFixtures } = require('./support/link-fixtures');
const { runCommand } = require('./support/command');
const { toolEnv } = require('./support/tool-env');
const { nodesByPath } = require('./support/scan-nodes');

const THREADS = [1, 2, 4, 15];
const RUNS = 8;

// Everything a scan tells, in a form that compares whole: children in listing order.
function shapeOf(node) {
  const { name, kind, bytes, apparentBytes, diskBytes, files, directories, inodes, own } = node;
  const shape = { name, kind, bytes, apparentBytes, diskBytes, files, directories, inodes, own };
  if (node.children !== undefined) shape.children = node.children.map(shapeOf);
  return shape;
}

function errorsOf(scan) {
  return scan.errors.map((error) => `${error.code} ${error.syscall} ${error.path}`);
}

// du's lines for `file` with `flags`: a map from path to its first field, as a BigInt.
function duLines(flags, file, cwd) {
  const du = spawnSync('du', [...flags, '--', file], { cwd, encoding: 'utf8', env: toolEnv() });
  const lines = new Map();
  for (const line of du.stdout.trim().split('\n')) {
    const tab = line.indexOf('\t');
    lines.set(line.slice(tab + 1), BigInt(line.slice(0, tab)));
  }
  return lines;
}

const sorted = (map) => [...map.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));

// The views of a scan, each beside the du lines it must equal.
const VIEWS = [
  { name: 'every entry', options: { entries: 'all', depth: Infinity }, du: ['-aL', '-B1'], pick: (n) => n.diskBytes },
  {
    name: 'entries',
    options: { entries: 'all', depth: Infinity },
    du: ['-aL', '--inodes'],
    pick: (n) => BigInt(n.inodes),
  },
  { name: 'one level', options: { depth: 1 }, du: ['-L', '-b', '-d1'], pick: (n) => n.apparentBytes },
  { name: 'own sizes', options: { depth: Infinity }, du: ['-LS', '-B1'], pick: (n) => n.own.diskBytes },
  { name: 'the whole', options: {}, du: ['-Ls', '-B1'], pick: (n) => n.diskBytes },
];

describe('scanFolder following links', () => {
  let root;
  before(() => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-follow-'));
    buildLinkFixtures(root);
  });
  after(() => execFileSync('rm', ['-rf', '--', root]));

  for (const fixture of LINK_FIXTURES) {
    describe(fixture.name, () => {
      for (const view of VIEWS) {
        it(`${view.name}: the same tree at every thread count, du -L's (du ${view.du.join(' ')})`, async () => {
          const file = path.join(root, 'follow', fixture.name);
          const options = { ...view.options, followLinks: true, errors: 'report', sortBy: 'listing' };
          let first;
          for (const threads of THREADS) {
            for (let run = 0; run < RUNS; run++) {
              const scan = await scanFolder(file, { ...options, threads });
              const seen = { tree: shapeOf(scan), errors: errorsOf(scan) };
              if (first === undefined) {
                first = seen;
                assert.deepEqual(sorted(nodesByPath(scan, view.pick)), sorted(duLines(view.du, file, root)));
              } else {
                assert.deepEqual(seen, first, `threads ${threads}, run ${run}`);
              }
            }
          }
        });
      }
    });
  }
});

describe('the command following links', () => {
  let root;
  before(() => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-follow-cli-'));
    buildLinkFixtures(root);
  });
  after(() => execFileSync('rm', ['-rf', '--', root]));

  const VIEWS_OF_COMMAND = [['-L', '--tree', '-a', '-d9'], ['-L', '--json', '-d9'], ['-L', '-d9'], ['-L']];
  for (const fixture of LINK_FIXTURES) {
    for (const view of VIEWS_OF_COMMAND) {
      it(`${fixture.name}: ${view.join(' ')} writes the same with one job and with fifteen`, async () => {
        const file = `follow/${fixture.name}`;
        const one = await runCommand(['-j1', ...view, file], { cwd: root });
        for (let run = 0; run < RUNS; run++) {
          const many = await runCommand(['-j15', ...view, file], { cwd: root });
          assert.equal(many.stdout.toString('latin1'), one.stdout.toString('latin1'));
          assert.equal(many.stderr.toString('latin1'), one.stderr.toString('latin1'));
          assert.equal(many.status, one.status);
        }
      });
    }
  }
});
