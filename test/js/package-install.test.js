'use strict';

// The package as a user gets it: `npm pack` in a copy of the sources (which builds the prebuilt
// binaries, as a release does), then `npm install <tarball>` into fresh projects whose PATH holds
// node and npm and no cmake or compiler. One pack serves every check; it builds the add-on twice
// (for x64, and cross-compiled for arm64), hence slow. Skipped when
// DIRTALLY_SKIP_PACKED_INSTALL=1, except under CI. Without the cross compiler the pack leaves the
// arm64 binary out (scripts/build-prebuilds.js says so) and its checks are skipped. The arm64
// binary is run under qemu-user with an arm64 Node.js (scripts/fetch-arm64-node.sh); that part is
// skipped where either is missing. Under CI, whose .ci/run installs them all, nothing is skipped.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFile, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const REPOSITORY = path.join(__dirname, '..', '..');
const PACK_TIMEOUT_MS = 25 * 60_000;
const CHILD_TIMEOUT_MS = 120_000;
const QEMU_TIMEOUT_MS = 300_000;
const manifest = require('../../package.json');

const inCi = Boolean(process.env.CI) && process.env.CI !== 'false';
const skip = !inCi && process.env.DIRTALLY_SKIP_PACKED_INSTALL === '1' ? 'DIRTALLY_SKIP_PACKED_INSTALL=1' : false;

// The newest glibc symbol version a prebuilt binary may need: 2.17, the first glibc for arm64 and
// older than any that runs Node.js 20 (2.28). What a newer glibc would bring is bound to older
// versions or served otherwise, in src/glibc/old_symbol_versions.cpp.
const GLIBC_FLOOR = '2.17';
const BINARIES = [
  { cpu: 'x64', machine: 62 /* EM_X86_64 */, needed: ['libc.so.6', 'libpthread.so.0', 'ld-linux-x86-64.so.2'] },
  { cpu: 'arm64', machine: 183 /* EM_AARCH64 */, needed: ['libc.so.6', 'libpthread.so.0'] },
];

const ARM64_SYSROOT = '/usr/aarch64-linux-gnu';
const ARM64_NODE =
  process.env.DIRTALLY_ARM64_NODE ?? path.join(REPOSITORY, 'build-cross', 'node-linux-arm64', 'bin', 'node');

function compareVersions(a, b) {
  const [x, y] = [a, b].map((version) => version.split('.').map(Number));
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    if ((x[i] ?? 0) !== (y[i] ?? 0)) return (x[i] ?? 0) - (y[i] ?? 0);
  }
  return 0;
}

function onPath(command) {
  return (process.env.PATH ?? '').split(path.delimiter).some((dir) => dir && fs.existsSync(path.join(dir, command)));
}

const ARM64_CROSS_COMPILER = 'aarch64-linux-gnu-g++ (Debian g++-aarch64-linux-gnu) is not installed';
const arm64Built = inCi || onPath('aarch64-linux-gnu-g++');
const packedCpus = manifest.cpu.filter((cpu) => cpu !== 'arm64' || arm64Built);

function arm64Missing() {
  if (!arm64Built) return ARM64_CROSS_COMPILER;
  if (!onPath('qemu-aarch64')) return 'qemu-aarch64 (Debian qemu-user) is not installed';
  if (!fs.existsSync(path.join(ARM64_SYSROOT, 'lib', 'libstdc++.so.6')))
    return `no arm64 libraries in ${ARM64_SYSROOT} (Debian g++-aarch64-linux-gnu)`;
  if (!fs.existsSync(ARM64_NODE)) return `no arm64 Node.js at ${ARM64_NODE} (scripts/fetch-arm64-node.sh)`;
  return null;
}
const arm64Skip = skip || (inCi ? false : (arm64Missing() ?? false));

// A directory with links to this node and npm only: the consumers' PATH, on which no cmake, cc,
// c++, g++ or make can be found.
function nodeOnlyBin(root) {
  const bin = path.join(root, 'bin');
  fs.mkdirSync(bin);
  fs.symlinkSync(process.execPath, path.join(bin, 'node'));
  const npmCli = fs.realpathSync(execFileSync('sh', ['-c', 'command -v npm'], { encoding: 'utf8' }).trim());
  fs.symlinkSync(npmCli, path.join(bin, 'npm'));
  return bin;
}

// The children's environment: none of the npm_* variables of an enclosing `npm test`.
function childEnvironment(PATH) {
  const env = Object.fromEntries(Object.entries(process.env).filter(([name]) => !/^npm_/i.test(name)));
  env.PATH = PATH ?? `${path.dirname(process.execPath)}${path.delimiter}${env.PATH ?? ''}`;
  return env;
}

function run(file, args, { cwd, timeout = CHILD_TIMEOUT_MS, PATH }) {
  return new Promise((resolve) => {
    const options = { cwd, timeout, env: childEnvironment(PATH), maxBuffer: 64 << 20 };
    execFile(file, args, options, (error, stdout, stderr) => {
      resolve({ status: error ? (error.code ?? error.signal) : 0, stdout, stderr });
    });
  });
}

function describeRun(what, result) {
  return `${what} exited ${result.status}\n--- stdout\n${result.stdout}\n--- stderr\n${result.stderr}`;
}

// The sources as a fresh clone has them: no build trees, prebuilt binaries or tarballs.
function copySources(destination) {
  fs.mkdirSync(destination);
  const left = new Set(['.git', 'node_modules', 'build', 'prebuilds']);
  for (const entry of fs.readdirSync(REPOSITORY)) {
    if (left.has(entry) || entry.startsWith('build-') || entry.endsWith('.tgz')) continue;
    fs.cpSync(path.join(REPOSITORY, entry), path.join(destination, entry), { recursive: true });
  }
  fs.symlinkSync(path.join(REPOSITORY, 'node_modules'), path.join(destination, 'node_modules'));
}

function makeFixture(fixture) {
  fs.mkdirSync(path.join(fixture, 'nested'), { recursive: true });
  fs.writeFileSync(path.join(fixture, 'seven.bin'), Buffer.alloc(7));
  fs.writeFileSync(path.join(fixture, 'nested', 'hundred.bin'), Buffer.alloc(100));
}

async function installInto(consumer, tarball, flags, PATH) {
  fs.mkdirSync(consumer);
  const consumerManifest = { name: 'dirtally-consumer', version: '1.0.0', private: true };
  fs.writeFileSync(path.join(consumer, 'package.json'), JSON.stringify(consumerManifest));
  const args = ['install', tarball, '--no-audit', '--no-fund', '--prefer-offline', ...flags];
  return run('npm', args, { cwd: consumer, PATH });
}

// Each check runs in a consumer project with its node-only PATH: a program and its arguments, and
// the expected stdout.
const checks = [
  {
    // du -sb: the files' 107 bytes and the two directories' own sizes.
    name: 'the installed command, in bytes',
    command: (consumer, fixture) => [path.join(consumer, 'node_modules', '.bin', 'dirtally'), ['--bytes', fixture]],
    stdout: (fixture) =>
      `${107 + fs.statSync(fixture).size + fs.statSync(path.join(fixture, 'nested')).size}\t${fixture}\n`,
  },
  {
    name: 'the installed command, as du -sh',
    command: (consumer, fixture) => [path.join(consumer, 'node_modules', '.bin', 'dirtally'), [fixture]],
    stdout: (fixture) => execFileSync('du', ['-sh', fixture]).toString(),
  },
  {
    name: 'require() from the consumer',
    command: (consumer, fixture) => [
      process.execPath,
      ['-e', "require('dirtally').getFolderSize(process.argv[1]).then((s) => console.log(typeof s, s))", fixture],
    ],
    stdout: () => 'bigint 107n\n',
  },
  {
    name: 'import from the consumer, named and default',
    command: (consumer, fixture) => [
      process.execPath,
      [
        '--input-type=module',
        '-e',
        "import d, { getFolderSize } from 'dirtally'; console.log(d.getFolderSize === getFolderSize, await getFolderSize(process.argv[1]))",
        fixture,
      ],
    ],
    stdout: () => 'true 107n\n',
  },
  {
    name: 'the prebuilt binary is what loads',
    command: (consumer) => [
      process.execPath,
      [
        '-p',
        `require(${JSON.stringify(path.join(consumer, 'node_modules', 'dirtally', 'lib', 'load-addon.js'))}).resolveAddon()`,
      ],
    ],
    stdout: (fixture, consumer) =>
      `${path.join(consumer, 'node_modules', 'dirtally', 'prebuilds', `linux-${process.arch}`, 'dirtally.glibc.node')}\n`,
  },
];

describe('the packed package', { skip, timeout: PACK_TIMEOUT_MS + 10 * 60_000 }, () => {
  let root;
  let tarball;
  let packedFiles;
  let fixture;
  let nodeOnlyPath;

  before(
    async () => {
      root = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-install-'));
      fixture = path.join(root, 'fixture');
      makeFixture(fixture);
      nodeOnlyPath = nodeOnlyBin(root);

      const sources = path.join(root, 'sources');
      copySources(sources);
      // This node first, and otherwise this process's PATH as it is: the build finds the cross
      // compiler exactly where the test looked for it.
      const pack = await run('npm', ['pack', '--json', '--pack-destination', root], {
        cwd: sources,
        timeout: PACK_TIMEOUT_MS,
        PATH: `${nodeOnlyPath}${path.delimiter}${process.env.PATH ?? ''}`,
      });
      assert.equal(pack.status, 0, describeRun('npm pack', pack));
      const [packed] = JSON.parse(pack.stdout);
      tarball = path.join(root, packed.filename);
      packedFiles = packed.files.map((file) => file.path);
    },
    { timeout: PACK_TIMEOUT_MS + 60_000 },
  );

  after(() => {
    if (root) fs.rmSync(root, { recursive: true, force: true });
  });

  describe('its prebuilt binaries', () => {
    let unpacked;
    before(() => {
      unpacked = path.join(root, 'unpacked');
      fs.mkdirSync(unpacked);
      execFileSync('tar', ['-xzf', tarball, '-C', unpacked]);
    });

    it('are one for each CPU in "cpu" that can be built here, and no other', () => {
      const prebuilds = packedFiles.filter((file) => file.startsWith('prebuilds/')).sort();
      const expected = packedCpus.map((cpu) => `prebuilds/linux-${cpu}/dirtally.glibc.node`).sort();
      assert.deepEqual(prebuilds, expected);
      assert.deepEqual(BINARIES.map((binary) => binary.cpu).sort(), [...manifest.cpu].sort());
    });

    for (const binary of BINARIES) {
      const title = `linux-${binary.cpu}: needs only glibc ${GLIBC_FLOOR} or later and exports only napi_register_module_v1`;
      const unbuilt = packedCpus.includes(binary.cpu) ? false : ARM64_CROSS_COMPILER;
      it(title, { skip: unbuilt }, (t) => {
        const file = path.join(unpacked, 'package', 'prebuilds', `linux-${binary.cpu}`, 'dirtally.glibc.node');
        assert.equal(fs.readFileSync(file).readUInt16LE(18), binary.machine, 'ELF e_machine');
        const headers = execFileSync('objdump', ['-p', file], { encoding: 'utf8' });
        const needed = [...headers.matchAll(/^\s*NEEDED\s+(\S+)$/gm)].map((match) => match[1]);
        assert.deepEqual(needed.sort(), [...binary.needed].sort());

        const symbols = execFileSync('objdump', ['-T', file], { encoding: 'utf8' });
        const newer = [...symbols.matchAll(/\(GLIBC_([0-9.]+)\)\s+(\S+)$/gm)]
          .filter(([, version]) => compareVersions(version, GLIBC_FLOOR) > 0)
          .map(([, version, name]) => `${name}@GLIBC_${version}`);
        assert.deepEqual(newer, [], `symbols newer than GLIBC_${GLIBC_FLOOR}`);
        const versions = [...symbols.matchAll(/\(GLIBC_([0-9.]+)\)/g)].map(([, version]) => version);
        t.diagnostic(`highest symbol version: GLIBC_${versions.sort(compareVersions).at(-1)}`);
        // Every versioned symbol comes from glibc: nothing of libstdc++ (GLIBCXX_, CXXABI_) or libgcc (GCC_).
        assert.deepEqual(
          [...symbols.matchAll(/\((?!GLIBC_)([A-Z]+_[0-9.]+)\)/g)].map((match) => match[1]),
          [],
        );

        // Defined symbols of global, weak or unique binding; local ones (the section symbols that the
        // arm64 linker puts there) are no exports.
        const exported = symbols
          .split('\n')
          .filter((line) => /^[0-9a-f]{8,} [gwu]/.test(line) && !line.includes('*UND*'))
          .map((line) => line.trim().split(/\s+/).at(-1));
        assert.deepEqual(exported, ['napi_register_module_v1']);
      });
    }
  });

  const installs = [
    { name: 'installed with --ignore-scripts', flags: ['--ignore-scripts'] },
    { name: "installed with npm's defaults", flags: [] },
    // Fails on any dependency's install script that no allowScripts entry covers.
    { name: 'installed with --strict-allow-scripts', flags: ['--strict-allow-scripts'] },
  ];

  for (const [index, install] of installs.entries()) {
    describe(`${install.name}, with no cmake or compiler on PATH`, () => {
      let consumer;
      let result;
      before(async () => {
        consumer = path.join(root, `consumer-${index}`);
        result = await installInto(consumer, tarball, install.flags, nodeOnlyPath);
      });

      it('installs without a warning', () => {
        assert.equal(result.status, 0, describeRun('npm install', result));
        assert.doesNotMatch(result.stderr, /warn/i, describeRun('npm install', result));
      });

      it('brings only the package and its loader', () => {
        const installed = fs.readdirSync(path.join(consumer, 'node_modules')).filter((name) => !name.startsWith('.'));
        assert.deepEqual(installed.sort(), ['dirtally', 'node-gyp-build']);
      });

      for (const check of checks) {
        it(check.name, async () => {
          const [file, args] = check.command(consumer, fixture);
          const ran = await run(file, args, { cwd: consumer, PATH: nodeOnlyPath });
          assert.equal(ran.status, 0, describeRun(check.name, ran));
          assert.equal(ran.stdout, check.stdout(fixture, consumer));
        });
      }
    });
  }

  // In the project installed with --ignore-scripts above.
  describe('on linux-arm64, under qemu-user', { skip: arm64Skip }, () => {
    it('loads the arm64 prebuilt binary and totals a tree', async () => {
      const consumer = path.join(root, 'consumer-0');
      const code =
        "const { resolveAddon } = require('./node_modules/dirtally/lib/load-addon.js');" +
        "require('dirtally').getFolderSize(process.argv[1]).then((s) => console.log(process.arch, resolveAddon(), s));";
      const ran = await run('qemu-aarch64', ['-L', ARM64_SYSROOT, ARM64_NODE, '-e', code, fixture], {
        cwd: consumer,
        timeout: QEMU_TIMEOUT_MS,
      });
      assert.equal(ran.status, 0, describeRun('arm64 node under qemu', ran));
      const binary = path.join(consumer, 'node_modules', 'dirtally', 'prebuilds', 'linux-arm64', 'dirtally.glibc.node');
      assert.equal(ran.stdout, `arm64 ${binary} 107n\n`);
    });
  });
});
