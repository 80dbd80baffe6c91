#!/usr/bin/env node
'use strict';

// `dirtally-du`: GNU du 9.1 exactly (its options, defaults, output, messages and exit
// statuses), for `alias du=dirtally-du` or a link named du on the PATH. See docs/command-du.md.
require('./cli/main.js').startCommand({ flavour: 'du' });
