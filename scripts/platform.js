'use strict';
// The prebuilt platforms: which npm package holds quarn.node for which
// process.platform / process.arch / libc, and how the release script builds it.
// The loader (index.js) and the release script (scripts/release.js) share this table.

const SCOPE = '@quarnjs';

// triple: the prefix of the cross toolchain (Debian's g++-<triple>) that builds it on
// another host; system: the CMake processor name of that cross build; emulator: how
// the cross-built test binaries run here; sysroot: where the emulator finds the
// target's shared libraries.
const PLATFORMS = [
  { id: 'linux-x64-gnu', os: 'linux', cpu: 'x64', libc: 'glibc', triple: 'x86_64-linux-gnu', system: 'x86_64' },
  { id: 'linux-arm64-gnu', os: 'linux', cpu: 'arm64', libc: 'glibc', triple: 'aarch64-linux-gnu', system: 'aarch64',
    emulator: 'qemu-aarch64-static', sysroot: '/usr/aarch64-linux-gnu' },
];

function packageName(id) {
  return `${SCOPE}/core-${id}`;
}

// 'glibc' or 'musl' on Linux, null elsewhere. The ldd script names its C library and
// is quick to read; a glibc process report, slower, names the glibc it runs on.
function hostLibc() {
  if (process.platform !== 'linux') return null;
  try {
    const ldd = require('node:fs').readFileSync('/usr/bin/ldd', 'latin1');
    if (ldd.includes('musl')) return 'musl';
    if (ldd.includes('GNU C Library') || ldd.includes('GLIBC')) return 'glibc';
  } catch {
    // no ldd: ask the process report
  }
  try {
    const header = process.report.getReport().header;
    return header.glibcVersionRuntime ? 'glibc' : 'musl';
  } catch {
    return 'glibc';
  }
}

// The platform id of this process, also for platforms without a prebuilt package.
function hostId() {
  const libc = hostLibc();
  const suffix = libc === 'glibc' ? '-gnu' : libc === 'musl' ? '-musl' : '';
  return `${process.platform}-${process.arch}${suffix}`;
}

// How this host builds a platform: its own compiler (null) or the cross compiler,
// and the prefix of the binutils that read the result.
function toolchainFor(platform) {
  if (platform.id === hostId()) return { compiler: null, system: null, prefix: '' };
  return { compiler: `${platform.triple}-g++`, system: platform.system, prefix: `${platform.triple}-` };
}

module.exports = { PLATFORMS, packageName, hostLibc, hostId, toolchainFor };
