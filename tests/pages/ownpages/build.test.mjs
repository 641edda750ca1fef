// The page-data folder as the build makes it: two bookshelf pages from one source, the pinned
// libraries, every picture the pages name, and the same bytes from the same sources.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { sourceDir } from '../support/browser.mjs';
import { dataDir } from './support.mjs';

const read = (name) => fs.readFileSync(path.join(dataDir, name), 'utf8');

function filesUnder(root) {
  const out = [];
  for (const entry of fs.readdirSync(root, { withFileTypes: true })) {
    const full = path.join(root, entry.name);
    if (entry.isDirectory()) out.push(...filesUnder(full).map((f) => path.join(entry.name, f)));
    else out.push(entry.name);
  }
  return out.sort();
}

test('Bookshelf.html and Bookshelf2.html differ only in the start/stop pictures and the information path', () => {
  const one = read('Bookshelf.html');
  const two = read('Bookshelf2.html');
  assert.match(one, /data-start-picture="start.png" data-stop-picture="stop.png"/);
  assert.match(two, /data-start-picture="2_start.png" data-stop-picture="2_stop.png"/);
  assert.match(one, /data-info-path="\/ebooks\/"/);
  assert.match(two, /data-info-path="\/ebook\/"/);
  const neutral = (t) => t.replace(/data-(start|stop)-picture="[^"]*"/g, '').replace(/data-info-path="[^"]*"/, '');
  assert.equal(neutral(one), neutral(two));
  assert.doesNotMatch(one, /@[A-Z_]+@/);
});

test('the pinned jQuery and cookie plug-in are copied under the names the pages use', () => {
  assert.match(read('jquery.js'), /jQuery JavaScript Library v1\.12\.4/);
  assert.match(read('jquery.cookie2.js'), /jQuery Cookie Plugin v1\.4\.1/);
});

test('every picture a page names is in the folder, made from an SVG source', () => {
  const names = new Set();
  for (const file of filesUnder(dataDir).filter((f) => /\.(html|js|css)$/.test(f) && !f.startsWith('jquery'))) {
    for (const m of read(file).matchAll(/images\/([A-Za-z0-9_]+\.png)/g)) names.add(m[1]);
  }
  for (const m of read('Bookshelf.html').matchAll(/picture="([^"]+)"/g)) names.add(m[1]);
  for (const m of read('Bookshelf2.html').matchAll(/picture="([^"]+)"/g)) names.add(m[1]);
  assert.ok(names.size >= 10, [...names].join(' '));
  for (const name of names) {
    const png = fs.readFileSync(path.join(dataDir, 'images', name));
    assert.equal(png.subarray(1, 4).toString(), 'PNG', name);
    assert.ok(fs.existsSync(path.join(sourceDir, 'pages/data/images', name.replace(/\.png$/, '.svg'))), name);
  }
  // No picture is committed as a PNG.
  assert.deepEqual(filesUnder(path.join(sourceDir, 'pages/data')).filter((f) => f.endsWith('.png')), []);
});

test('the same sources make the same bytes', () => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'ownpages-data-'));
  try {
    const make = (out) => execFileSync('cmake', [`-DSOURCE=${path.join(sourceDir, 'pages/data')}`,
      `-DOUTPUT=${out}`, `-DNODE_MODULES=${path.join(sourceDir, 'node_modules')}`,
      '-DRSVG_CONVERT=rsvg-convert', '-P', path.join(sourceDir, 'pages/make-data.cmake')],
    { timeout: 120000, stdio: 'pipe' });
    make(path.join(tmp, 'a'));
    make(path.join(tmp, 'b'));
    const files = filesUnder(path.join(tmp, 'a'));
    assert.deepEqual(files, filesUnder(path.join(tmp, 'b')));
    assert.deepEqual(files, filesUnder(dataDir));
    for (const f of files) {
      assert.ok(fs.readFileSync(path.join(tmp, 'a', f)).equals(fs.readFileSync(path.join(tmp, 'b', f))), f);
    }
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
});
