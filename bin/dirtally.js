#!/usr/bin/env node
'use strict';

// The `dirtally` command: du's options and output with friendly defaults and a few extras,
// on the add-on's parallel walk. See --help.
require('./cli/main.js').startCommand({ flavour: 'dirtally' });
