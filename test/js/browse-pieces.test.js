'use strict';

// The browser's pieces on their own: the long options never make a du abbreviation ambiguous,
// names are drawn escaped and cut by columns, the treemap's areas follow the sizes, the sorted
// entries are cached per directory until it changes, and deletion refuses what has changed
// since the scan while removing a whole directory relative to its handles.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { displayName, fitText, textWidth } = require('../../bin/browse/display-text.js');
const { squarify } = require('../../bin/browse/squarify.js');
const { makeNode, sumUp, sortedChildren, detach } = require('../../bin/browse/entry-tree.js');
const { deleteEntry } = require('../../bin/browse/delete-entry.js');
const { EntryOrder, AT_ONCE } = require('../../bin/browse/entry-order.js');
const { scanTree } = require('../../bin/browse/scan-tree.js');
const { parseCommandLine } = require('../../bin/cli/command-line.js');

const DU_LONG_OPTIONS = [
  'all',
  'apparent-size',
  'block-size',
  'bytes',
  'count-links',
  'dereference',
  'dereference-args',
  'exclude',
  'exclude-from',
  'files0-from',
  'human-readable',
  'inodes',
  'max-depth',
  'null',
  'one-file-system',
  'separate-dirs',
  'si',
  'summarize',
  'threshold',
  'time',
  'time-style',
  'total',
  'help',
  'version',
];

function commonPrefix(a, b) {
  let length = 0;
  while (length < a.length && length < b.length && a[length] === b[length]) length += 1;
  return a.slice(0, length);
}

// As GNU getopt reads du's options: a beginning is ambiguous when it begins several options and
// is none of them exactly.
function ambiguousInDu(prefix) {
  return !DU_LONG_OPTIONS.includes(prefix) && DU_LONG_OPTIONS.filter((name) => name.startsWith(prefix)).length > 1;
}

describe('the browse options', () => {
  it('leave every du abbreviation as du reads it', () => {
    for (const option of ['browse', 'export', 'load', 'html']) {
      for (const du of DU_LONG_OPTIONS) {
        const prefix = commonPrefix(option, du);
        assert.ok(
          prefix === '' || ambiguousInDu(prefix),
          `--${option} would make --${prefix} ambiguous (du has --${du})`,
        );
      }
    }
  });

  const cases = [
    [['-i', 'dir'], { browse: true, operands: ['dir'] }],
    [['--browse'], { browse: true, operands: ['.'] }],
    [['-o', 'out.json', 'dir'], { exportTo: 'out.json' }],
    [['--export=-'], { exportTo: '-' }],
    [['-f', 'in.json'], { loadFrom: 'in.json' }],
    [['--load', '-', '-i'], { loadFrom: '-', browse: true }],
    [['--html', 'page.html', '-f', 'x.json'], { htmlTo: 'page.html', loadFrom: 'x.json' }],
  ];
  for (const [args, expected] of cases) {
    it(`reads ${args.join(' ')}`, () => {
      const settings = parseCommandLine(args);
      for (const [key, value] of Object.entries(expected)) assert.deepEqual(settings[key], value);
    });
  }

  const refused = [
    [['-i', '-o', 'x', 'dir'], /--browse and --export/],
    [['-f', 'x.json', 'dir'], /a file loaded with --load is not scanned/],
    [['-i', 'a', 'b'], /one FILE is browsed or written at a time/],
    [['-o', 'x', '-c', 'dir'], /--total and --export/],
  ];
  for (const [args, message] of refused) {
    it(`refuses ${args.join(' ')}`, () => assert.throws(() => parseCommandLine(args), message));
  }
});

describe('names on the screen', () => {
  const cases = [
    ['plain.txt', 'plain.txt', 9],
    [Buffer.from('caf\xe9', 'latin1'), 'caf\\xE9', 7],
    ['a\nb\tc', 'a\\nb\\tc', 7],
    ['\x1b[31mred', '\\u{1B}[31mred', 13],
    ['evil\u202Etxt.exe', 'evil\\u{202E}txt.exe', 19],
    ['日本', '日本', 4],
    ['e\u0301', 'e\u0301', 1],
    [Buffer.from([0xf0, 0x9f, 0x98]), '\\xF0\\x9F\\x98', 12],
  ];
  for (const [name, shown, width] of cases) {
    it(`shows ${JSON.stringify(String(name))} as ${shown}`, () => {
      const text = displayName(Buffer.isBuffer(name) ? name : Buffer.from(name));
      assert.equal(text, shown);
      assert.equal(textWidth(text), width);
    });
  }

  it('cuts by columns in the middle, never through a wide character', () => {
    assert.equal(fitText('abcdefghijklmnopqrstu', 11), 'abcd...rstu');
    for (let width = 4; width < 20; width++) {
      const cut = fitText('日本語のファイル名です.txt', width, true);
      assert.equal(textWidth(cut), width, `${width}: ${cut}`);
    }
  });
});

describe('the treemap layout', () => {
  it('gives every size its share of the area, inside the rectangle', () => {
    const sizes = [500, 300, 120, 80, 80, 7, 3, 1, 0];
    const rects = squarify(sizes, 10, 20, 640, 480);
    const total = sizes.reduce((a, b) => a + b, 0);
    rects.forEach(([x, y, width, height], i) => {
      assert.ok(Math.abs(width * height - (sizes[i] / total) * 640 * 480) < 1e-6, `box ${i}`);
      if (sizes[i] > 0)
        assert.ok(x >= 10 - 1e-9 && y >= 20 - 1e-9 && x + width <= 650 + 1e-9 && y + height <= 500 + 1e-9);
    });
  });
});

describe('the entry tree', () => {
  it('keeps the sorted entries of a directory until it changes', () => {
    const root = makeNode(Buffer.from('/r'), 'directory', 4096, 4096);
    root.children = [5, 9, 1].map((size) => makeNode(Buffer.from(`f${size}`), 'file', size, size));
    sumUp(root);
    const order = { by: 'size', apparent: false, reverse: false };
    const first = sortedChildren(root, order);
    assert.equal(sortedChildren(root, order), first);
    assert.deepEqual(
      first.map((node) => node.name.toString()),
      ['f9', 'f5', 'f1'],
    );
    detach(first[0]);
    assert.deepEqual(
      sortedChildren(root, order).map((node) => node.name.toString()),
      ['f5', 'f1'],
    );
    assert.equal(root.dsize, 4096 + 6);
  });
});

describe('a scan with every entry', () => {
  it('becomes the entry tree: kinds, names as bytes, what each directory takes itself', async () => {
    const entry = (name, kind, apparentBytes, diskBytes, extra = {}) => ({
      name: Buffer.from(name, 'latin1'),
      kind,
      apparentBytes: BigInt(apparentBytes),
      diskBytes: BigInt(diskBytes),
      inodes: 1,
      ...extra,
    });
    // A scan as scanFolder gives it with entries: 'all' and encoding: 'buffer'.
    const sub = entry('sub', 'directory', 4096 + 700, 8192, {
      own: { apparentBytes: 4096n + 700n, diskBytes: 8192n },
      inodes: 2,
      children: [entry('f\xe9', 'file', 700, 4096)],
    });
    const scan = entry(os.tmpdir(), 'directory', 4096 + 4796 + 30, 4096 + 8192 + 0, {
      own: { apparentBytes: 4096n + 30n, diskBytes: 4096n },
      inodes: 4,
      errors: [],
      children: [sub, entry('link', 'symlink', 30, 0)],
    });
    let options;
    const engine = {
      scanFolder: async (root, given) => {
        options = given;
        return scan;
      },
    };
    const { tree } = await scanTree(engine, Buffer.from(os.tmpdir()), {});
    assert.deepEqual(
      [options.entries, options.depth, options.encoding, options.errors],
      ['all', Infinity, 'buffer', 'report'],
    );
    assert.deepEqual([tree.asize, tree.dsize, tree.items, tree.self.asize], [4096 + 4796 + 30, 4096 + 8192, 4, 4096]);
    const [subNode, link] = tree.children;
    assert.deepEqual(
      [subNode.kind, subNode.self.asize, subNode.self.dsize, subNode.items],
      ['directory', 4096, 4096, 2],
    );
    assert.deepEqual(subNode.children[0].name, Buffer.from('f\xe9', 'latin1'));
    assert.deepEqual([link.kind, link.asize, link.dsize], ['symlink', 30, 0]);
  });
});

describe('the order of a large directory', () => {
  it('comes from the worker while the old order is shown, then is cached and read backwards', async () => {
    const root = makeNode(Buffer.from('/r'), 'directory', 0, 0);
    const count = AT_ONCE + 5000;
    root.children = Array.from({ length: count }, (_, i) => {
      const size = (i * 7919) % 1000;
      return makeNode(Buffer.from(`n${(i * 104729) % count}`), 'file', size, size);
    });
    sumUp(root);
    let ready;
    const arrived = new Promise((resolve) => (ready = resolve));
    const order = new EntryOrder((node) => ready(node));
    try {
      const byName = { by: 'name', apparent: false, reverse: false };
      const first = order.entries(root, byName);
      assert.equal(first.pending, true);
      assert.equal(first.list.length, count);
      assert.equal(await arrived, root);
      const done = order.entries(root, byName);
      assert.equal(done.pending, false);
      const names = done.list.map((node) => node.name);
      for (let i = 1; i < names.length; i++) assert.ok(Buffer.compare(names[i - 1], names[i]) < 0, `at ${i}`);
      const backwards = order.entries(root, { ...byName, reverse: true });
      assert.equal(backwards.pending, false);
      assert.equal(backwards.list[0], done.list[count - 1]);
    } finally {
      order.close();
    }
  });
});

describe('deleting an entry', () => {
  let root;
  let outside;
  let identity;
  before(() => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-delete-'));
    outside = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-delete-outside-'));
    fs.mkdirSync(path.join(root, 'tree/a/b'), { recursive: true });
    fs.writeFileSync(path.join(root, 'tree/a/b/file'), 'x');
    fs.writeFileSync(path.join(root, 'tree/top'), 'y');
    fs.symlinkSync(outside, path.join(root, 'tree/link-inside'));
    fs.mkdirSync(path.join(root, 'middle'));
    fs.writeFileSync(path.join(outside, 'target'), 'keep');
    const stats = fs.statSync(root, { bigint: true });
    identity = { dev: stats.dev, ino: stats.ino };
  });
  after(() => {
    fs.rmSync(root, { recursive: true, force: true });
    fs.rmSync(outside, { recursive: true, force: true });
  });

  it('refuses a path through a directory swapped for a link', () => {
    fs.rmdirSync(path.join(root, 'middle'));
    fs.symlinkSync(outside, path.join(root, 'middle'));
    assert.throws(
      () => deleteEntry(Buffer.from(root), identity, [Buffer.from('middle'), Buffer.from('target')], 'file', 'target'),
      /has changed since the scan/,
    );
    assert.equal(fs.readFileSync(path.join(outside, 'target'), 'utf8'), 'keep');
  });

  it('refuses an entry whose kind changed, and a root that is another directory now', () => {
    assert.throws(
      () => deleteEntry(Buffer.from(root), identity, [Buffer.from('middle')], 'directory', 'middle'),
      /has changed/,
    );
    assert.throws(
      () => deleteEntry(Buffer.from(outside), identity, [Buffer.from('target')], 'file', 'target'),
      /the scanned directory has changed/,
    );
    assert.ok(fs.existsSync(path.join(outside, 'target')));
  });

  it('removes a directory with everything in it, a link inside removed as a link', () => {
    const { removed } = deleteEntry(Buffer.from(root), identity, [Buffer.from('tree')], 'directory', 'tree');
    assert.equal(removed, 6);
    assert.equal(fs.existsSync(path.join(root, 'tree')), false);
    assert.equal(fs.readFileSync(path.join(outside, 'target'), 'utf8'), 'keep');
  });
});
