'use strict';

// The environment of every spawned process the bench times: what a user's shell would give, with
// nothing of the bench's own (no NODE_OPTIONS, no NODE_EXTRA_CA_CERTS: a certificate bundle there
// adds about 90 ms to every Node.js start on some machines). The worker count the run was asked for
// is kept, so that spawned scans use the same pool as the in-process ones.
function cleanEnv(extra = {}) {
  const env = { PATH: process.env.PATH ?? '/usr/local/bin:/usr/bin:/bin' };
  if (process.env.HOME !== undefined) env.HOME = process.env.HOME;
  if (process.env.DIRTALLY_WORKER_THREADS !== undefined)
    env.DIRTALLY_WORKER_THREADS = process.env.DIRTALLY_WORKER_THREADS;
  return { ...env, ...extra };
}

module.exports = { cleanEnv };
