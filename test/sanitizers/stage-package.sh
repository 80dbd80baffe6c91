#!/usr/bin/env bash
# Usage: stage-package.sh ADDON DESTINATION
# Copies the package's working tree (sources, tests, scripts; not .git, node_modules, build output
# or prebuilt binaries) to DESTINATION, links node_modules back, and puts ADDON where the loader
# looks first, build/Release/dirtally.node. Tests run from the copy then load ADDON, in the test
# processes and in every child process they start, without any change to the loader or to the
# normal build; with no prebuilt binary in the copy, nothing else can be loaded instead.
set -euo pipefail
addon=$1
destination=$2
repository=$(cd "$(dirname "$0")/../.." && pwd)

mkdir -p "$destination"
# Tests run child processes as another user (uid 65534), which must load the package too.
chmod 755 "$destination"
find "$repository" -mindepth 1 -maxdepth 1 \
  ! -name .git ! -name node_modules ! -name build ! -name 'build-*' ! -name prebuilds \
  -exec cp -a -t "$destination" {} +
ln -s "$repository/node_modules" "$destination/node_modules"
mkdir -p "$destination/build/Release"
cp "$addon" "$destination/build/Release/dirtally.node"
