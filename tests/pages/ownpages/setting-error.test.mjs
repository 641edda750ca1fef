// The settings page's calls, and the error page's texts and its two ways out.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { calls, callsOf, clearCalls, dataDir, openSuite } from './support.mjs';

let suite;
before(async () => { suite = await openSuite(); });
after(async () => { await suite.close(); });

const kSettingSize = { width: 492, height: 348 };
const kFolder = '/home/读者/Muravel 下载/';

describe('settings page', () => {
  test('on load it asks for the settings and shows the program\'s answer', async () => {
    const cases = [
      [{ autostart: '1', taskbar: '0' }, [true, false]],
      [{ autostart: '0', taskbar: '1' }, [false, true]],
      [{ autostart: 'yes', taskbar: '' }, [true, true]],  // anything but "0" is checked
    ];
    for (const [config, expected] of cases) {
      const page = await suite.open('Setting.html', { config: { folder: kFolder, ...config } }, kSettingSize);
      assert.deepEqual(await calls(page), [['C_SetConfig']]);
      assert.deepEqual([await page.isChecked('#auto_start'), await page.isChecked('#taskbar')], expected);
      assert.equal(await page.inputValue('#folder'), kFolder);
    }
  });

  test('the notification box shows the program\'s setting, checked when it gives none', async () => {
    const cases = [
      [{}, true],                    // a program that does not know notifications
      [{ notify: '1' }, true],
      [{ notify: '' }, true],        // anything but "0" is checked
      [{ notify: '0' }, false],
    ];
    for (const [config, expected] of cases) {
      const page = await suite.open('Setting.html',
        { config: { folder: kFolder, autostart: '0', taskbar: '0', ...config } }, kSettingSize);
      assert.equal(await page.isChecked('#notify'), expected, JSON.stringify(config));
    }
  });

  test('the confirm button sends both boxes in page order and the folder', async () => {
    const page = await suite.open('Setting.html', { config: { folder: kFolder, autostart: '0', taskbar: '0' } }, kSettingSize);
    // The first three values as before; the notification box (checked: on) comes last.
    const cases = [
      [[true, false], kFolder, ['1', '0', kFolder, '1']],
      [[false, true], '/data/新文件夹/', ['0', '1', '/data/新文件夹/', '1']],
      [[true, true], '', ['1', '1', '', '1']],
      [[false, false], kFolder, ['0', '0', kFolder, '1']],
    ];
    for (const [[auto, bar], folder, expected] of cases) {
      await page.setChecked('#auto_start', auto);
      await page.setChecked('#taskbar', bar);
      await page.fill('#folder', folder);
      await clearCalls(page);
      await page.click('#ok_button');
      assert.deepEqual(await calls(page), [['C_Settings', ...expected]]);
    }
    // Notifications turned off.
    await page.setChecked('#notify', false);
    await clearCalls(page);
    await page.click('#ok_button');
    assert.deepEqual(await calls(page), [['C_Settings', '0', '0', kFolder, '0']]);
    // Enter in the folder field confirms too.
    await clearCalls(page);
    await page.press('#folder', 'Enter');
    assert.deepEqual((await calls(page)).map((c) => c[0]), ['C_Settings']);
  });

  test('a long folder shows its end and names itself whole in its tip', async () => {
    const long = '/home/读者/一个很长很长的文件夹名字/又一层很长的文件夹/再一层/杂志下载/';
    const page = await suite.open('Setting.html', { config: { folder: long } }, kSettingSize);
    assert.equal(await page.inputValue('#folder'), long);
    assert.equal(await page.getAttribute('#folder', 'title'), long);
    const [left, overflow] = await page.$eval('#folder', (f) => [f.scrollLeft, f.scrollWidth - f.clientWidth]);
    assert.ok(overflow > 0, 'the path is wider than its field');
    assert.ok(left >= overflow - 1, `scrolled to ${left} of ${overflow}`);
  });

  test('browse, the program\'s folder, close and cancel', async () => {
    const page = await suite.open('Setting.html', {}, kSettingSize);
    await clearCalls(page);
    await page.click('#browse_button');
    await page.evaluate((f) => js_setFileVal(f), '/mnt/书库/');
    assert.equal(await page.inputValue('#folder'), '/mnt/书库/');
    await page.click('#close_button');
    await page.click('#cancel_button');
    await page.keyboard.press('Escape');
    assert.deepEqual(await calls(page), [['C_browseFile'], ['C_Close'], ['C_Close'], ['C_Close']]);
  });
});

describe('error page', () => {
  test('both names hold the same page', () => {
    assert.deepEqual(fs.readFileSync(path.join(dataDir, 'Error.html')), fs.readFileSync(path.join(dataDir, 'error.html')));
  });

  for (const file of ['error.html', 'Error.html']) {
    test(`${file}: its texts, "我的书架" and "刷新"`, async () => {
      const page = await suite.open(file, {}, { width: 1127, height: 735 });
      assert.equal(await page.textContent('#headline'), '抱歉，网络连接失败！！！');
      assert.equal(await page.textContent('.advice'), '我们建议您：');
      assert.equal(await page.textContent('#step1'), '１：在"我的书架"里面阅读已经下载过的电子书。');
      assert.equal(await page.textContent('#step2'), '２：检查你的网络连接是否正常，如果连接正常，请按"刷新"重试。');
      await page.click('#go_shelf');
      await page.click('#retry');
      await page.click('#retry_button');
      await page.click('#shelf_button');
      assert.deepEqual(await calls(page), [['C_GoShelf', '', ''], ['ReErrorHtml', ''], ['ReErrorHtml', ''], ['C_GoShelf', '', '']]);
      assert.equal(new URL(page.url()).hash, '');
    });
  }
});
