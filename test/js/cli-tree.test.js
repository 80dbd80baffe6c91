'use strict';

// The --tree picture, drawn from entry trees made here: which rows, in which order, with which
// shares and bars, and what --rows keeps.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { renderTree } = require('../../bin/cli/tree.js');
const { formatSize, HUMAN } = require('../../bin/cli/size-text.js');

const KI = 1024n;

// { name, size, kind?, rest?, children? } to the entries the views take; `kind` and `rest`
// are what a scan with entries: 'all' and top gives its nodes.
function entry({ name, size, kind, rest, children }) {
  const made = { name: Buffer.from(name), path: Buffer.from(name), size: BigInt(size), scan: { kind, rest } };
  if (children) made.children = children.map(entry);
  return made;
}

function draw(root, options = {}) {
  return renderTree(entry(root), {
    formatSize: (bytes) => formatSize(bytes, HUMAN),
    columns: 80,
    colour: false,
    ...options,
  }).toString();
}

const PROJECT = {
  name: 'project',
  size: 1000n * KI,
  children: [
    { name: 'src', size: 100n * KI, children: [{ name: 'gen', size: 60n * KI, children: [] }] },
    {
      name: 'node_modules',
      size: 700n * KI,
      children: [
        { name: 'big', size: 650n * KI },
        { name: 'small', size: 10n * KI },
      ],
    },
    { name: 'empty', size: 0n, children: [] },
  ],
};

describe('--tree', () => {
  it('draws largest first, with shares of the directory above, bars of the whole, and the files of each directory', () => {
    const oneLevel = { ...PROJECT, children: PROJECT.children.map(({ children, ...rest }) => rest) };
    assert.equal(
      draw(oneLevel),
      [
        '1000K 100% ████████████████████  project',
        ' 700K  70% ██████████████░░░░░░  ├─ node_modules',
        ' 200K  20% ████░░░░░░░░░░░░░░░░  ├─ (files)',
        ' 100K  10% ██░░░░░░░░░░░░░░░░░░  ├─ src',
        '    0   0% ░░░░░░░░░░░░░░░░░░░░  └─ empty',
        '',
      ].join('\n'),
    );
  });

  it('nests rows below their directory; the shaded part of a bar is the rest of the directory above; no "(files)" row without subdirectories', () => {
    assert.equal(
      draw(PROJECT),
      [
        '1000K 100% ████████████████████  project',
        ' 700K  70% ██████████████░░░░░░  ├─ node_modules',
        ' 650K  93% █████████████░        │  ├─ big',
        '  40K   6% █░░░░░░░░░░░░░        │  ├─ (files)',
        '  10K   1% ░░░░░░░░░░░░░░        │  └─ small',
        ' 200K  20% ████░░░░░░░░░░░░░░░░  ├─ (files)',
        ' 100K  10% ██░░░░░░░░░░░░░░░░░░  ├─ src',
        '  60K  60% █░                    │  ├─ gen',
        '  40K  40% █░                    │  └─ (files)',
        '    0   0% ░░░░░░░░░░░░░░░░░░░░  └─ empty',
        '',
      ].join('\n'),
    );
  });

  it('--rows keeps the largest rows whose directory is shown', () => {
    const rows = draw(PROJECT, { top: 4 })
      .split('\n')
      .slice(0, -1)
      .map((row) => row.slice(33));
    assert.deepEqual(rows, ['project', '├─ node_modules', '│  └─ big', '└─ (files)']);
    assert.deepEqual(draw(PROJECT, { top: 1 }).split('\n').length, 2);
  });

  it('bars follow the width of the terminal, within bounds', () => {
    const barOf = (columns) =>
      draw({ name: 'r', size: 1 }, { columns })
        .split(' ')
        .find((part) => part.includes('█')).length;
    assert.equal(barOf(80), 20);
    assert.equal(barOf(200), 40);
    assert.equal(barOf(20), 10);
  });

  it('colour only when asked: the bar, the shade, the root and the files rows', () => {
    const plain = draw(PROJECT);
    const coloured = draw(PROJECT, { colour: true });
    assert.doesNotMatch(plain, /\x1b/);
    assert.match(coloured, /\x1b\[36m█+\x1b\[0m\x1b\[2m░+\x1b\[0m/);
    assert.match(coloured, /\x1b\[1mproject\x1b\[0m/);
    assert.match(coloured, /\x1b\[2m\(files\)\x1b\[0m/);
    assert.equal(coloured.replace(/\x1b\[[0-9]+m/g, ''), plain);
  });

  it('an empty tree and names with control characters', () => {
    assert.equal(draw({ name: 'e', size: 0, children: [] }), '0 100% ████████████████████  e\n');
    assert.equal(draw({ name: 'a\nb\x1b', size: 5 }), '5 100% ████████████████████  a?b?\n');
  });

  it('files are rows of their own, largest first among directories; no "(files)" row', () => {
    const withFiles = {
      name: 'home',
      size: 1000n * KI,
      kind: 'directory',
      children: [
        { name: 'video.mkv', size: 600n * KI, kind: 'file' },
        {
          name: 'src',
          size: 300n * KI,
          kind: 'directory',
          children: [{ name: 'a.c', size: 296n * KI, kind: 'file' }],
        },
        { name: 'notes', size: 96n * KI, kind: 'file' },
      ],
    };
    assert.equal(
      draw(withFiles, { top: Infinity }),
      [
        '1000K 100% ████████████████████  home',
        ' 600K  60% ████████████░░░░░░░░  ├─ video.mkv',
        ' 300K  30% ██████░░░░░░░░░░░░░░  ├─ src',
        ' 296K  99% ██████                │  └─ a.c',
        '  96K  10% ██░░░░░░░░░░░░░░░░░░  └─ notes',
        '',
      ].join('\n'),
    );
  });

  it('what the scan left out of a directory is one row, named by how many entries it holds', () => {
    const trimmed = {
      name: 'logs',
      size: 100n * KI,
      kind: 'directory',
      rest: { count: 40, bytes: 30n * KI },
      children: [
        { name: 'big.log', size: 60n * KI, kind: 'file' },
        { name: 'old', size: 6n * KI, kind: 'directory', children: [] },
      ],
    };
    const rows = draw(trimmed).split('\n').slice(1, -1);
    assert.deepEqual(
      rows.map((row) => row.slice(32)),
      ['├─ big.log', '├─ (40 more)', '└─ old'],
    );
    assert.match(rows[1], /^ +34K +34% /);
  });
});
