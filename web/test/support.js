// Helpers of the page's tests: the system's Chromium, headless and kept off the network, with
// the page opened from disk; the Linux build run on the same demos in a fresh folder; the
// recordings beside the project; files dropped on the page and files it saves.
'use strict';

const { chromium } = require('playwright-core');
const childProcess = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const projectRoot = path.resolve(__dirname, '..', '..');
const pageFolder = process.env.VISTRIM_PAGE || path.join(projectRoot, 'build-web');
const linuxProgram = process.env.VISTRIM_LINUX || path.join(projectRoot, 'build', 'vistrim');
const sharedDemos = path.join(process.env.VISTRIM_SHARED || path.join(projectRoot, '..', 'shared'), 'demos');
const sampleDemo = path.join(projectRoot, 'examples', 'sample.dem');

// The browser on the search path, or the one that CHROMIUM names.
function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const folder of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(folder, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error('no chromium on the search path; set CHROMIUM to the browser to test with');
}

// The browser and a page opened from disk; any request that is not for a file of the page (or
// one it made itself) fails the test.
async function openPage() {
  const browser = await chromium.launch({
    executablePath: findChromium(),
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 900 } });
  const outsideRequests = [];
  const pageErrors = [];
  await context.route(/^(https?|wss?|ftp):/, (route) => { outsideRequests.push(route.request().url()); route.abort(); });
  const page = await context.newPage();
  page.on('request', (request) => {
    if (!/^(file|blob|data):/.test(request.url())) outsideRequests.push(request.url());
  });
  page.on('pageerror', (error) => pageErrors.push(String(error)));
  await page.goto('file://' + path.join(pageFolder, 'index.html'));
  return { browser, page, outsideRequests, pageErrors };
}

// A fresh folder holding copies of the files, by their names.
function folderWith(files) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vistrim-page-'));
  for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(folder, name), bytes);
  return folder;
}

// The Linux build run in a fresh folder with the files: its status, output, error and the files
// it leaves there.
function runLinux(args, files) {
  const folder = folderWith(files);
  const run = childProcess.spawnSync(linuxProgram, args, { cwd: folder, maxBuffer: 1 << 30 });
  const left = {};
  for (const name of fs.readdirSync(folder)) left[name] = fs.readFileSync(path.join(folder, name));
  fs.rmSync(folder, { recursive: true, force: true });
  return { status: run.status, stdout: run.stdout, stderr: run.stderr.toString('latin1'), files: left };
}

// The recordings of a folder beside the project ("real", "later", "pext"); none when it is missing.
function recordings(folder) {
  const where = path.join(sharedDemos, folder);
  if (!fs.existsSync(where)) return [];
  return fs.readdirSync(where).filter((name) => /\.dem$/i.test(name)).sort()
    .map((name) => ({ name, bytes: fs.readFileSync(path.join(where, name)) }));
}

// Drops the files on the page as a user drags them there.
async function dropFiles(page, files) {
  await page.evaluate((given) => {
    const transfer = new DataTransfer();
    for (const file of given) {
      const binary = atob(file.base64);
      const bytes = new Uint8Array(binary.length);
      for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
      transfer.items.add(new File([bytes], file.name));
    }
    const drop = document.getElementById('drop');
    drop.dispatchEvent(new DragEvent('dragover', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    drop.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, files.map((file) => ({ name: file.name, base64: file.bytes.toString('base64') })));
}

// Chooses the files with the page's file dialog.
async function chooseFiles(page, files) {
  await page.setInputFiles('#file-input', files.map((file) => ({
    name: file.name, mimeType: 'application/octet-stream', buffer: file.bytes,
  })));
}

// The bytes that a click on the element makes the page save.
async function savedBytes(page, locator) {
  const [download] = await Promise.all([page.waitForEvent('download'), locator.click()]);
  return { name: download.suggestedFilename(), bytes: fs.readFileSync(await download.path()) };
}

// The card of a file, once the state of the element that the selector finds within it is final.
async function settled(page, fileName, selector, timeout) {
  const card = page.locator(`article.card[data-file="${fileName}"]`).last();
  const target = selector ? card.locator(selector) : card;
  await target.and(page.locator('[data-state="done"], [data-state="failed"], [data-state="cancelled"]'))
    .waitFor({ state: 'attached', timeout: timeout || 60000 });
  return card;
}

module.exports = {
  projectRoot, pageFolder, sampleDemo, findChromium, openPage, runLinux, recordings, dropFiles, chooseFiles, savedBytes, settled,
};
