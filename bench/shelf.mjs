// The shelf's search at 10,000 issues (bench/shelf.sh runs it): the real bookshelf page of the
// build's page data in headless Chromium, with a fake program answering its calls from 10,000
// generated issues (about 400 titles, CJK, Latin and full-width names, dates as issues carry
// them; JPEG covers when bench/shelf.sh drew them). Each answer is timed from the text entering the search box to the end of the frame that
// shows the result (frames not held to 60 Hz, so that the work is measured, not the wait for the
// display). Prints the median, the 95th percentile and the longest answer, and
//   RATIO shelf_search_10k   50 ms / the median answer (above 1: within the goal)
// The median, as for the reader's first page: on a shared machine the slowest answers measure the
// other programs' load as much as the page.
import fs from 'node:fs';
import { serveFolder } from '../tests/pages/support/browser.mjs';
import { openSuite, shelfLibrary } from '../tests/pages/ownpages/support.mjs';

const count = Number(process.env.SHELF_BENCH_RECORDS || 10000);
const rounds = Number(process.env.SHELF_BENCH_ROUNDS || 5);
const goalMs = 50;

// A reproducible catalogue: 400 titles (the stand-in store's own among them, Latin and
// full-width names too), 25 issues each, dates as issues carry them.
function catalogue(n) {
  let seed = 20260;
  const random = () => { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return seed / 0x7fffffff; };
  const pool = '美食天地数码前沿财经居家设计极客商业观察山河行旅文史漫谈奔跑健康生活星海观测' +
    '科学探索旅行地理读者文摘汽车之友电影世界音乐时代体育少年儿童教育摄影艺术建筑园林航空航天';
  const endings = ['周刊', '月刊', '画报', '杂志', '', '', '文摘', '旬刊'];
  const names = ['城市风尚', '美食天地', '数码前沿', '财经周刊', '极客周刊', '星海观测', 'Tech Weekly',
    'City Life', 'Design Now', 'Travel Notes', 'ＰＣ世界', 'ＣＨＩＮＡ画报'];
  while (names.length < 400) {
    let name = '';
    const length = 2 + Math.floor(random() * 3);
    for (let k = 0; k < length; k++) name += pool[Math.floor(random() * pool.length)];
    name += endings[Math.floor(random() * endings.length)];
    if (!names.includes(name)) names.push(name);
  }
  const entries = [];
  for (let i = 0; i < n; i++) {
    const name = names[i % names.length];
    const issue = 1 + Math.floor(i / names.length);
    const number = i % 17 === 0 ? String(issue).replace(/\d/g, (d) => String.fromCharCode(0xff10 + Number(d)))
      : String(issue);
    entries.push({ name, date: `${2020 + (issue % 6)}年第${number}期`, sort: String(1 + (i % 9)),
      read: i < 100 ? i : -1, page: i % 13 === 0 ? 1 + (i % 24) : 0, pages: i % 13 === 0 ? 24 : 0 });
  }
  return entries;
}

// What is typed: CJK words, a title typed one character at a time, full-width and half-width
// digits and letters, several words, and words found nowhere.
const queries = [
  '周刊', '画报 2020', '第１２期', 'tech', 'ＴＥＣＨ', '科学', '没有这本杂志', '2021年第1', '天地',
  '旅行', '星', '文摘 2022', '城', '城市', '城市风', '城市风尚', 'design now', 'ｃｉｔｙ', '航空', 'zzz',
];

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const percentile = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.ceil(xs.length * p) - 1)];

const library = shelfLibrary(catalogue(count));
const suite = await openSuite();
// Covers as the shelf has them: JPEG files (bench/shelf.sh draws a few), else the suite's own.
const coverFolder = process.env.SHELF_BENCH_COVERS;
const covers = coverFolder ? await serveFolder(coverFolder) : null;
if (covers) {
  const files = fs.readdirSync(coverFolder).filter((f) => f.endsWith('.jpg')).sort();
  library.index.forEach((r, i) => { r[4] = `${covers.url}/${files[i % files.length]}`; });
}
try {
  const page = await suite.open('Bookshelf2.html', {
    load: true, categories: { mag: [['id_1', '时尚生活'], ['id_2', '科技数码']] },
    shelf: { 'mag|new_read': library.text((e) => e.read >= 0), 'mag|id_1': library.text((e) => e.sort === '1') },
    index: { mag: library.index, book: [] },
  }, { width: 1127, height: 735 });
  // The index as the program hands it over after the page's load, in its chunks.
  const indexMs = await page.evaluate(() => new Promise((resolve) => {
    const t0 = performance.now();
    InitShelfLibrary('added');
    const wait = () => (g_index.mag.complete ? resolve(performance.now() - t0) : setTimeout(wait, 1));
    wait();
  }));
  await page.click('#id_1');
  // One answer: the text in the box, its input event, and the end of the frame that shows it.
  const answer = (text) => page.evaluate((q) => new Promise((resolve) => {
    const box = document.getElementById('search_box');
    const t0 = performance.now();
    box.value = q;
    box.dispatchEvent(new Event('input', { bubbles: true }));
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve([performance.now() - t0, g_items.length]);
      channel.port2.postMessage(0);
    });
  }), text);
  // The first answers make the orders the later ones use: they count like any other.
  const times = [];
  const found = {};
  const byQuery = {};
  for (let r = 0; r < rounds; r++) {
    for (const q of queries) {
      const [ms, n] = await answer(q);
      times.push(ms);
      found[q] = n;
      (byQuery[q] = byQuery[q] || []).push(ms);
    }
    await page.keyboard.press('Escape');
    // The category shown again draws before the next round's first answer is timed.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  }
  // A change of order at this size, for the record (answered from the same index).
  const sortMs = await page.evaluate(() => {
    const t0 = performance.now();
    SetSortOrder('title');
    return performance.now() - t0;
  });
  const errors = page.errors.length;
  console.log(`records ${count}, index read in ${Math.ceil(count / 5000)} chunks: ${indexMs.toFixed(1)} ms; ` +
    `sort by title (pinyin, first time): ${sortMs.toFixed(1)} ms`);
  console.log(`found: ${queries.map((q) => `${q}=${found[q]}`).join(' ')}`);
  if (process.env.SHELF_BENCH_VERBOSE) {
    for (const q of queries) console.log(`  ${q}: ${byQuery[q].map((x) => x.toFixed(1)).join(' ')}`);
  }
  console.log(`search answers (${times.length}): median ${median(times).toFixed(1)} ms, ` +
    `95th percentile ${percentile(times, 0.95).toFixed(1)} ms, max ${Math.max(...times).toFixed(1)} ms` +
    (errors ? `, ${errors} page errors` : ''));
  // The answers themselves must be right: nothing for words found nowhere, full-width and
  // half-width letters alike.
  if (errors || found['没有这本杂志'] !== 0 || !(found['城市风尚'] > 0) || !(found['第１２期'] > 0) ||
      !(found.tech > 0) || found.tech !== found['ＴＥＣＨ']) {
    throw new Error(`the page did not answer as it should: ${JSON.stringify(page.errors)}`);
  }
  console.log(`RATIO shelf_search_10k ${(goalMs / median(times)).toFixed(3)}`);
} finally {
  await suite.close();
  await covers?.close();
}
