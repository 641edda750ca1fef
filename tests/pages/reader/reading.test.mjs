// Reading: spreads and single pages by the window's width, every key, the mouse, zoom and pan,
// the remembered page, missing pages and the bounded number of decoded pages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser, screenshot } from '../support/browser.mjs';
import { drawPictures, makeIssue, serveIssue, openReader, waitShown, state } from './issue.mjs';

let browser, pictures, served, made;
const wide = { width: 1280, height: 800 };
const narrow = { width: 640, height: 860 };
before(async () => {
  browser = await launchBrowser();
  pictures = fs.mkdtempSync(path.join(os.tmpdir(), 'reader-pictures-'));
  await drawPictures(browser, pictures, 100, 800, 1100);
  made = makeIssue({ pictures, missing: [5], src: (n, name) => (n === 7 ? '' : name) });
  served = await serveIssue(made);
});
after(async () => {
  await browser?.close();
  await served?.close();
  fs.rmSync(pictures, { recursive: true, force: true });
  if (made) fs.rmSync(made.root, { recursive: true, force: true });
});

async function reader(viewport, options) {
  const context = await browser.newContext({ viewport });
  const page = await openReader(context, served, options);
  return { page, close: () => context.close() };
}

test('a wide window shows spreads with the cover alone; a narrow one single pages', async () => {
  const w = await reader(wide);
  try {
    assert.ok((await state(w.page)).spread);
    // Beside the cover there is room for the side arrows; the first page has none to go back to.
    assert.equal(await w.page.isVisible('#edgeNext'), true);
    assert.equal(await w.page.isVisible('#edgePrev'), false);
    await screenshot(w.page, 'reader-cover');
    await w.page.keyboard.press('ArrowRight');
    await waitShown(w.page, [2, 3]);
    await w.page.keyboard.press('ArrowRight');
    await waitShown(w.page, [4, 5]);
    // The two pages sit side by side, equally high, inside the window.
    const boxes = await w.page.$$eval('.slot', (s) => s.map((e) => e.getBoundingClientRect().toJSON()));
    assert.equal(boxes.length, 2);
    assert.equal(boxes[0].height, boxes[1].height);
    assert.ok(Math.abs(boxes[0].right - boxes[1].left) < 1);
    assert.ok(boxes[0].left >= 0 && boxes[1].right <= wide.width && boxes[0].top >= 0 && boxes[0].bottom <= wide.height);
    // A missing picture is a placeholder with its number, never a broken picture.
    assert.equal(await w.page.textContent('.slot[data-page="5"] .num'), '5');
    assert.equal(await w.page.textContent('.slot[data-page="5"] .why'), '本页无法显示');
    assert.equal(await w.page.$$eval('.slot img', (imgs) => imgs.filter((i) => !(i.naturalWidth > 0)).length), 0);
    assert.equal(await w.page.$$eval('.slot[data-page="5"] :is(img, canvas)', (e) => e.length), 0);
    await screenshot(w.page, 'reader-missing-page');
    await w.page.keyboard.press('ArrowRight');
    await waitShown(w.page, [6, 7]);
    assert.equal(await w.page.textContent('.slot[data-page="7"] .why'), '本页无法显示');
    await w.page.keyboard.press('ArrowLeft');
    await waitShown(w.page, [4, 5]);
    await w.page.keyboard.press('ArrowRight');
    await w.page.keyboard.press('ArrowRight');
    await waitShown(w.page, [8, 9]);
    await w.page.mouse.move(640, 400);
    await w.page.waitForFunction(() => !document.getElementById('app').classList.contains('idle'), null, { timeout: 5000 });
    await screenshot(w.page, 'reader-spread');
    // Narrowing the window keeps the place: the left page of the spread alone.
    await w.page.setViewportSize(narrow);
    await waitShown(w.page, [8]);
    assert.equal((await state(w.page)).spread, false);
    await w.page.setViewportSize(wide);
    await waitShown(w.page, [8, 9]);
  } finally { await w.close(); }

  const n = await reader(narrow);
  try {
    assert.equal((await state(n.page)).spread, false);
    await n.page.keyboard.press('ArrowRight');
    await waitShown(n.page, [2]);
    await n.page.keyboard.press('ArrowRight');
    await waitShown(n.page, [3]);
    const box = await n.page.$eval('.slot', (e) => e.getBoundingClientRect().toJSON());
    assert.ok(box.left >= 0 && box.right <= narrow.width && box.bottom <= narrow.height);
    assert.ok(box.width > narrow.width * 0.8, 'the page fills the narrow window');
    // No room beside the page: the arrows would cover it, the halves of the page turn instead.
    assert.equal(await n.page.isVisible('#edgeNext'), false);
    assert.equal(await n.page.isVisible('#edgePrev'), false);
    await n.page.mouse.move(300, 400);
    await n.page.waitForFunction(() => getComputedStyle(document.getElementById('bottombar')).opacity === '1', null, { timeout: 5000 });
    await screenshot(n.page, 'reader-single');
  } finally { await n.close(); }
});

// Each key from the spread 10-11 (wide window), with the pages shown afterwards.
const keys = [
  ['ArrowRight', [12, 13]], ['ArrowDown', [12, 13]], ['PageDown', [12, 13]], ['Space', [12, 13]],
  ['Enter', [12, 13]], ['ArrowLeft', [8, 9]], ['ArrowUp', [8, 9]], ['PageUp', [8, 9]],
  ['Shift+Space', [8, 9]], ['Home', [1]], ['End', [100]],
];
test('every turning key', async () => {
  const r = await reader(wide);
  try {
    for (const [key, want] of keys) {
      await r.page.evaluate(() => { document.getElementById('slider').focus(); });
      await r.page.fill('#slider', '10').catch(() => {});
      await r.page.$eval('#slider', (s) => { s.value = '10'; s.dispatchEvent(new Event('input', { bubbles: true })); });
      await waitShown(r.page, [10, 11]);
      await r.page.evaluate(() => document.getElementById('stage').focus());
      await r.page.keyboard.press(key);
      await waitShown(r.page, want).catch(async (e) => {
        throw new Error(`${key}: shows ${JSON.stringify((await state(r.page)).pages)} (${e.message})`);
      });
    }
  } finally { await r.close(); }
});

test('zoom with keys, Ctrl+wheel and double click; panning while zoomed; Escape leaves zoom', async () => {
  // The zoom level's note stays up for the whole test, however slow the machine.
  const r = await reader(wide, { tunables: { zoomTipMs: 60000 } });
  const { page } = r;
  const zoom = async () => (await state(page)).zoom;
  try {
    await page.keyboard.press('ArrowRight');
    await waitShown(page, [2, 3]);
    await page.keyboard.press('+');
    assert.equal(await zoom(), 1.5);
    // The level shows for a moment, even with the bars faded.
    assert.equal(await page.textContent('#zoomTipLevel'), '150%');
    assert.ok(await page.$eval('#zoomTip', (t) => t.classList.contains('on')));
    await page.keyboard.press('=');
    assert.equal(await zoom(), 2);
    assert.equal(await page.textContent('#zoomTipLevel'), '200%');
    await page.keyboard.press('-');
    assert.equal(await zoom(), 1.5);
    await page.keyboard.press('0');
    assert.equal(await zoom(), 1);
    // Ctrl+wheel zooms about the pointer.
    await page.mouse.move(400, 300);
    await page.keyboard.down('Control');
    await page.mouse.wheel(0, -300);
    await page.keyboard.up('Control');
    await page.waitForFunction(() => window.MuravelReader.state().zoom > 1.5, null, { timeout: 5000 });
    await page.keyboard.press('Escape');
    assert.equal(await zoom(), 1);
    // Double click zooms in at the point and does not turn the page.
    await page.mouse.dblclick(900, 400);
    await page.waitForFunction(() => window.MuravelReader.state().zoom === 2.5, null, { timeout: 5000 });
    await page.waitForTimeout(400);   // longer than the click delay: no turn may follow
    assert.deepEqual((await state(page)).pages, [2, 3]);
    // Arrows and dragging pan the zoomed spread; the pages stay.
    const left = () => page.$eval('#spread', (s) => s.getBoundingClientRect().left);
    const x0 = await left();
    await page.keyboard.press('ArrowRight');
    assert.ok((await left()) < x0, 'ArrowRight pans to the right part');
    const x1 = await left();
    await page.mouse.move(600, 400);
    await page.mouse.down();
    await page.mouse.move(700, 420, { steps: 4 });
    await page.mouse.up();
    assert.ok((await left()) > x1, 'dragging moves the spread');
    assert.deepEqual((await state(page)).pages, [2, 3]);
    assert.ok(await page.$eval('.slot[data-page="3"] :is(img, canvas)', (i) => (i.naturalWidth || i.width) > 0));
    assert.equal(await page.isVisible('#edgeNext'), false, 'no arrows over the zoomed pages');
    await screenshot(page, 'reader-zoom');
    await page.keyboard.press('Escape');
    assert.equal(await zoom(), 1);
    // Page turns leave zoom.
    await page.keyboard.press('+');
    await page.keyboard.press('PageDown');
    await waitShown(page, [4, 5]);
    assert.equal(await zoom(), 1);
  } finally { await r.close(); }
});

test('mouse: a click on either half, the wheel, the edge buttons and the slider', async () => {
  const r = await reader(wide);
  const { page } = r;
  try {
    await page.mouse.click(1000, 400);
    await waitShown(page, [2, 3]);
    await page.mouse.click(1000, 400);
    await waitShown(page, [4, 5]);
    await page.mouse.click(200, 400);
    await waitShown(page, [2, 3]);
    await page.mouse.move(640, 400);
    await page.mouse.wheel(0, 120);
    await waitShown(page, [4, 5]);
    await page.waitForTimeout(350);   // one turn per wheel pause
    await page.mouse.wheel(0, -120);
    await waitShown(page, [2, 3]);
    await page.mouse.move(1200, 400);
    await page.click('#edgeNext');
    await waitShown(page, [4, 5]);
    await page.click('#nextBtn');
    await waitShown(page, [6, 7]);
    await page.click('#lastBtn');
    await waitShown(page, [100]);
    await page.click('#firstBtn');
    await waitShown(page, [1]);
    await page.$eval('#slider', (s) => { s.value = '51'; s.dispatchEvent(new Event('input', { bubbles: true })); });
    await waitShown(page, [50, 51]);
    assert.match(await page.textContent('#pages'), /^50–51 \/ 100$/);
    assert.equal(await page.getAttribute('#slider', 'aria-valuetext'), '第 50–51 页，共 100 页');
  } finally { await r.close(); }
});

test('the last page read is remembered per issue and the issue reopens there', async () => {
  const context = await browser.newContext({ viewport: narrow });
  try {
    const first = await openReader(context, served);
    await first.$eval('#slider', (s) => { s.value = '42'; s.dispatchEvent(new Event('input', { bubbles: true })); });
    await waitShown(first, [42]);
    await first.close();
    const again = await openReader(context, served, { expect: [42] });
    assert.deepEqual((await state(again)).pages, [42]);
    // Another issue (another pid) keeps its own place.
    const other = await openReader(context, served, { pid: '77001', expect: [1] });
    assert.deepEqual((await state(other)).pages, [1]);
    // In a wide window the same place opens the spread holding it.
    await again.setViewportSize(wide);
    await waitShown(again, [42, 43]);
  } finally { await context.close(); }
});

test('prefetch follows the reading direction and keeps a bounded number of decoded pages', async () => {
  const r = await reader(wide, { tunables: { keepDecoded: 8 } });
  const { page } = r;
  const settled = () => page.waitForFunction(() => window.MuravelReader.state().settled, null, { timeout: 10000 });
  try {
    await settled();
    const before = served.requests.length;
    // Forward: the next two spreads come before anything else.
    await page.keyboard.press('PageDown');
    await waitShown(page, [2, 3]);
    await settled();
    const fetched = served.requests.slice(before).filter((x) => x.endsWith('.jpg'));
    // (p007 has no picture name in the index, so only p006 is new.)
    assert.deepEqual(fetched, ['/mag/55435/p006.jpg']);
    for (let i = 0; i < 30; i++) await page.keyboard.press('PageDown');
    await waitShown(page, [62, 63]);
    await settled();
    const s = await state(page);
    assert.ok(s.decoded <= 8, `decoded ${s.decoded}`);
    // Backward: the previous spreads are the ones fetched ahead now.
    assert.deepEqual((await state(page)).decodedPages.filter((n) => n < 60), []);
    await page.keyboard.press('PageUp');
    await waitShown(page, [60, 61]);
    await settled();
    const kept = (await state(page)).decodedPages;
    for (const n of [56, 57, 58, 59, 62, 63]) assert.ok(kept.includes(n), `${n} decoded going back: ${kept}`);
    // A jump far away cancels what is no longer wanted and shows the new place.
    await page.keyboard.press('Home');
    await page.keyboard.press('End');
    await waitShown(page, [100]);
    await settled();
    assert.ok((await state(page)).decoded <= 8);
  } finally { await r.close(); }
});

test('"?" opens the 键盘快捷键 panel, which holds the keys until Escape; page changes are announced', async () => {
  const r = await reader(wide);
  try {
    await r.page.evaluate(() => document.getElementById('stage').focus());
    await r.page.keyboard.press('ArrowRight');
    await waitShown(r.page, [2, 3]);
    const total = (await state(r.page)).total;
    await r.page.waitForFunction((t) => document.getElementById('live').textContent === `第 2–3 页，共 ${t} 页`, total);
    await r.page.keyboard.press('?');
    const panel = r.page.getByRole('dialog', { name: '键盘快捷键' });
    await panel.waitFor({ state: 'visible' });
    assert.equal(await r.page.evaluate(() => document.activeElement.id), 'keysCloseBtn');
    await screenshot(r.page, 'reader-shortcuts');
    await r.page.keyboard.press('ArrowRight');  // held by the panel
    await r.page.keyboard.press('Tab');
    assert.equal(await r.page.evaluate(() => document.activeElement.id), 'keysCloseBtn');
    assert.deepEqual((await state(r.page)).pages, [2, 3]);
    await r.page.keyboard.press('Escape');
    await panel.waitFor({ state: 'hidden' });
    assert.equal(await r.page.evaluate(() => document.activeElement.id), 'stage');
    await r.page.keyboard.press('ArrowRight');
    await waitShown(r.page, [4, 5]);
    await r.page.waitForFunction((t) => document.getElementById('live').textContent === `第 4–5 页，共 ${t} 页`, total);
    // Every control of the reader has a name.
    const unnamed = await r.page.$$eval('button, input', (els) => els
      .filter((e) => !(e.getAttribute('aria-label') || e.textContent.trim())).map((e) => e.id));
    assert.deepEqual(unnamed, []);
  } finally { await r.close(); }
});
