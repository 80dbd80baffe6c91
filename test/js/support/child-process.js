'use strict';

// Runs a snippet of JavaScript in a fresh Node.js process that has loaded the add-on as `addon`.
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const packageRoot = path.resolve(__dirname, '..', '..', '..');

let stagedPackage = null;

// The package (its JavaScript entry, lib/ and the built add-on) copied to a directory every user
// may read, for children that run as another user: the checkout itself may lie where only root
// can reach (under /root, say). Made once per process and removed when it exits; requiring the
// returned directory gives what require('dirtally') gives.
function addonForOtherUsers() {
  if (stagedPackage === null) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dirtally-addon-'));
    fs.chmodSync(dir, 0o755);
    stagedPackage = path.join(dir, 'package');
    for (const file of ['index.js', 'lib/scan-folder.js', 'build/Release/dirtally.node']) {
      const target = path.join(stagedPackage, file);
      fs.mkdirSync(path.dirname(target), { recursive: true });
      fs.copyFileSync(path.join(packageRoot, file), target);
    }
    execFileSync('chmod', ['-R', 'a+rX', dir]);
    process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  }
  return stagedPackage;
}

// `options`: uid/gid to run as, env additions, stdio for standard error, a timeout. A child that
// runs as another user loads the staged copy of the add-on and starts in the temporary directory.
function runNode(code, { uid, gid, env = {}, stderr = 'pipe', timeout = 30_000, args = [] } = {}) {
  const otherUser = uid !== undefined && uid !== process.getuid();
  const addonPath = otherUser ? addonForOtherUsers() : packageRoot;
  const prelude = `const addon = require(${JSON.stringify(addonPath)});\n`;
  const result = spawnSync(process.execPath, [...args, '-e', prelude + code], {
    cwd: otherUser ? os.tmpdir() : undefined,
    encoding: 'utf8',
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', stderr],
    timeout,
    uid,
    gid,
  });
  if (result.error) throw result.error;
  return result;
}

module.exports = { runNode, packageRoot, addonForOtherUsers };
