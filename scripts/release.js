'use strict';
// Builds the platform packages and packs every package into dist-packages/ as the
// tarballs `npm pack` makes: the core `quarn` (with the platform packages as its
// optional dependencies), one @quarnjs/core-<platform> per platform whose compiler is
// installed, and each workspace under packages/. All carry the root's version.
//   node scripts/release.js [--host-only] [--pgo | --no-pgo]
// --host-only packs just this machine's platform package and reuses build/ when it
// holds a Release build. The host's platform package is built with profile-guided
// optimisation (scripts/build.js, buildWithProfile) unless --host-only or --no-pgo is given;
// --pgo asks for it with --host-only too. Cross-built platforms have no profile: the
// training has to run the module it profiles.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { build, buildWithProfile, findCommand, BuildError, root } = require('./build.js');
const { PLATFORMS, packageName, hostId, toolchainFor } = require('./platform.js');

const DIST = path.join(root, 'dist-packages');

function npm(args, cwd) {
  const r = spawnSync(process.platform === 'win32' ? 'npm.cmd' : 'npm', args, { cwd, encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`npm ${args.join(' ')} failed in ${cwd}:\n${r.stderr}`);
  return r.stdout;
}

function readJson(file) {
  return JSON.parse(fs.readFileSync(file, 'utf8'));
}

function writeJson(file, value) {
  fs.writeFileSync(file, `${JSON.stringify(value, null, 2)}\n`);
}

// A copy of the files `npm pack` would take from dir, for rewriting package.json
// without touching the sources.
function stageCopy(dir, stage) {
  const [listing] = JSON.parse(npm(['pack', '--dry-run', '--json', '--ignore-scripts'], dir));
  fs.rmSync(stage, { recursive: true, force: true });
  for (const { path: file } of listing.files) {
    fs.mkdirSync(path.dirname(path.join(stage, file)), { recursive: true });
    fs.copyFileSync(path.join(dir, file), path.join(stage, file));
  }
  return readJson(path.join(stage, 'package.json'));
}

function pack(stage, out) {
  const [result] = JSON.parse(npm(['pack', '--json', '--ignore-scripts', '--pack-destination', out], stage));
  return { name: result.name, file: path.join(out, result.filename), size: result.size, unpackedSize: result.unpackedSize };
}

// The Release build of build/ when it has one (as `npm install` and `npm test` leave
// it), so the host package costs no second build.
function reusableHostBuild() {
  const cache = path.join(root, 'build', 'CMakeCache.txt');
  if (!fs.existsSync(cache)) return null;
  const text = fs.readFileSync(cache, 'utf8');
  if (!/^CMAKE_BUILD_TYPE:\w+=Release$/m.test(text) || !/^QUARN_BUILD_ADDON:BOOL=ON$/m.test(text)) return null;
  return path.join(root, 'build');
}

// Returns { addon, pgo } (pgo: whether it was built with a profile), or null when the
// platform's compiler is not installed.
function buildPlatform(platform, { hostOnly, pgo, log }) {
  const { compiler, system } = toolchainFor(platform);
  if (compiler && !findCommand(compiler)) return null;
  const withProfile = pgo && !compiler;
  let dir = hostOnly && !withProfile && !compiler ? reusableHostBuild() : null;
  const stdio = ['ignore', 2, 2];
  const releaseDir = path.join('build-release', platform.id);
  if (dir) {
    const r = spawnSync('cmake', ['--build', dir, '--target', 'quarn_addon'], { encoding: 'utf8' });
    if (r.status !== 0) throw new BuildError(`building the addon in ${dir} failed:\n${r.stdout}${r.stderr}`);
  } else if (withProfile) {
    try {
      dir = buildWithProfile({ dir: releaseDir, tools: false, stdio, log });
    } catch (error) {
      if (error instanceof BuildError) error.message += ' (`--no-pgo` releases without a profile)';
      throw error;
    }
  } else {
    dir = build({ dir: releaseDir, tools: false, compiler, system, stdio });
  }
  return { addon: path.join(dir, 'quarn.node'), pgo: withProfile };
}

// The newest glibc symbol version the module imports, read with objdump -T.
function glibcNeeded(platform, file) {
  const objdump = findCommand(`${toolchainFor(platform).prefix}objdump`);
  if (!objdump) return null;
  const out = spawnSync(objdump, ['-T', file], { encoding: 'utf8', maxBuffer: 1 << 26 }).stdout || '';
  const versions = [...out.matchAll(/GLIBC_(\d+)\.(\d+)/g)].map((m) => [Number(m[1]), Number(m[2])]);
  if (!versions.length) return null;
  versions.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  return versions.at(-1).join('.');
}

function stagePlatform(platform, addon, version, stages) {
  const stage = path.join(stages, platform.id);
  fs.rmSync(stage, { recursive: true, force: true });
  fs.mkdirSync(stage, { recursive: true });
  const target = path.join(stage, 'quarn.node');
  const strip = findCommand(`${toolchainFor(platform).prefix}strip`);
  if (!strip || spawnSync(strip, ['-o', target, addon]).status !== 0) fs.copyFileSync(addon, target);
  const glibc = platform.libc === 'glibc' ? glibcNeeded(platform, target) : null;
  const name = packageName(platform.id);
  writeJson(path.join(stage, 'package.json'), {
    name,
    version,
    description: `The ${platform.id} native module of quarn`,
    license: readJson(path.join(root, 'package.json')).license,
    main: 'quarn.node',
    files: ['quarn.node'],
    os: [platform.os],
    cpu: [platform.cpu],
    ...(platform.libc ? { libc: [platform.libc] } : {}),
  });
  fs.writeFileSync(path.join(stage, 'README.md'), `# ${name}\n\nThe prebuilt native module of \`quarn\` for `
    + `${platform.id}${glibc ? ` (glibc ${glibc} or later)` : ''}. Install \`quarn\`, which picks this package itself.\n`);
  return { stage, glibc };
}

// In-repo dependencies on the core or another @quarnjs package follow the release version.
function pinSiblings(manifest, version, names) {
  for (const field of ['dependencies', 'peerDependencies', 'optionalDependencies']) {
    for (const dep of Object.keys(manifest[field] || {})) {
      if (names.has(dep)) manifest[field][dep] = version;
    }
  }
}

function workspaceDirs() {
  const base = path.join(root, 'packages');
  if (!fs.existsSync(base)) return [];
  return fs.readdirSync(base).sort().map((d) => path.join(base, d))
    .filter((d) => fs.existsSync(path.join(d, 'package.json')) && !readJson(path.join(d, 'package.json')).private);
}

// out: where the tarballs go (tests pack into a scratch folder).
// pgo: build the host's platform package with a profile (default: unless hostOnly).
function release({ hostOnly = false, pgo = !hostOnly, out = DIST, log = (line) => process.stderr.write(`${line}\n`) } = {}) {
  const rootManifest = readJson(path.join(root, 'package.json'));
  const { version } = rootManifest;
  const stages = path.join(out, '.stage');
  fs.mkdirSync(out, { recursive: true });
  for (const f of fs.readdirSync(out)) if (f.endsWith('.tgz')) fs.rmSync(path.join(out, f));

  const host = hostId();
  const platforms = hostOnly ? PLATFORMS.filter((p) => p.id === host) : PLATFORMS;
  if (hostOnly && !platforms.length) throw new Error(`no prebuilt platform is defined for ${host}`);
  const built = [];
  const notes = [];
  for (const platform of platforms) {
    const builtPlatform = buildPlatform(platform, { hostOnly, pgo, log });
    if (!builtPlatform) {
      notes.push(`skipped ${packageName(platform.id)}: ${toolchainFor(platform).compiler} is not installed `
        + `(apt-get install g++-${platform.triple.replace(/_/g, '-')})`);
      continue;
    }
    const { stage, glibc } = stagePlatform(platform, builtPlatform.addon, version, stages);
    built.push({ platform, stage });
    if (pgo) {
      notes.push(`${packageName(platform.id)}: ${builtPlatform.pgo ? 'profile-guided build'
        : 'built without a profile (a cross build; the training runs only on its own platform)'}`);
    }
    if (glibc) notes.push(`${packageName(platform.id)} needs glibc ${glibc} or later (objdump -T)`);
  }

  const workspaces = workspaceDirs();
  const names = new Set(['quarn', ...workspaces.map((d) => readJson(path.join(d, 'package.json')).name),
    ...PLATFORMS.map((p) => packageName(p.id))]);

  // The core as users install it: its platform packages as optional dependencies,
  // which npm installs only where os/cpu/libc match, and no install script, since the
  // loader builds from source itself when no platform package fits.
  const coreStage = path.join(stages, 'quarn');
  const core = stageCopy(root, coreStage);
  core.optionalDependencies = Object.fromEntries(built.map(({ platform }) => [packageName(platform.id), version]));
  core.scripts = { build: 'node scripts/build.js --addon-only' };
  delete core.devDependencies;
  delete core.workspaces;
  pinSiblings(core, version, names);
  writeJson(path.join(coreStage, 'package.json'), core);

  const packed = [pack(coreStage, out), ...built.map(({ stage }) => pack(stage, out))];
  for (const dir of workspaces) {
    const stage = path.join(stages, path.basename(dir));
    const manifest = stageCopy(dir, stage);
    manifest.version = version;
    pinSiblings(manifest, version, names);
    writeJson(path.join(stage, 'package.json'), manifest);
    packed.push(pack(stage, out));
  }
  fs.rmSync(stages, { recursive: true, force: true });

  const kb = (n) => `${(n / 1024).toFixed(0)} KiB`;
  for (const p of packed) {
    log(`${path.relative(root, p.file).padEnd(56)} ${kb(p.size).padStart(9)} packed, ${kb(p.unpackedSize).padStart(9)} unpacked`);
  }
  for (const note of notes) log(note);
  return packed;
}

module.exports = { release, DIST };

if (require.main === module) {
  try {
    const hostOnly = process.argv.includes('--host-only');
    const pgo = process.argv.includes('--pgo') || (!hostOnly && !process.argv.includes('--no-pgo'));
    release({ hostOnly, pgo, log: (line) => console.log(line) });
  } catch (error) {
    console.error(`quarn release: ${error.message}`);
    process.exit(1);
  }
}
