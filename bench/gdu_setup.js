'use strict';

// gdu, the parallel peer, from the Debian package. A run as root on a Debian system installs it
// when it is missing, as CI does; otherwise a missing gdu fails the run with what to install.
const { execFileSync } = require('node:child_process');

function installedVersion() {
  try {
    return /Version:\s*(\S+)/.exec(execFileSync('gdu', ['--version'], { encoding: 'utf8' }))?.[1] ?? 'unknown';
  } catch {
    return null;
  }
}

function canInstall() {
  if (process.getuid?.() !== 0) return false;
  try {
    execFileSync('sh', ['-c', 'command -v apt-get'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

function ensureGdu(log) {
  const present = installedVersion();
  if (present !== null) return present;
  if (canInstall()) {
    log('gdu is missing: installing the Debian package gdu');
    execFileSync('apt-get', ['update', '-qq'], { stdio: 'inherit' });
    execFileSync('apt-get', ['install', '-y', '-qq', 'gdu'], {
      stdio: 'inherit',
      env: { ...process.env, DEBIAN_FRONTEND: 'noninteractive' },
    });
    const installed = installedVersion();
    if (installed !== null) return installed;
  }
  throw new Error('gdu is not installed: install the Debian package gdu (apt-get install gdu)');
}

module.exports = { ensureGdu };
