// The page: demos and listings dropped on it or chosen with the file dialog each get a card.
// A demo's card runs the program's reports on it (the report card and the pictures of the run),
// and offers its rewrites and its listing; a listing's card compiles it back to a demo. Every
// run is the program itself, in the worker, and the card shows the command line that does the
// same in a terminal.
'use strict';

const runner = new ProgramRunner();

const ReportSwitches = ['--json', '-s', '-i', '--speed', '--splits', '--trace'];

// The rewriting switches that are a box to tick, with what each does.
const RewriteFlags = [
  ['-c', 'remove centerprinted messages'],
  ['-m', 'remove messages at the top of the screen'],
  ['-P', 'remove pauses'],
  ['-q', 'remove the statistics modification\'s messages'],
  ['-g', 'remove grenade counter messages'],
  ['--sounds', 'remove every sound'],
  ['--ambient', 'remove the ambient sounds'],
  ['--damage', 'remove damage messages'],
  ['--vcshift', 'remove screen tints (v_cshift)'],
  ['--bf', 'remove pick-up flashes (bf)'],
  ['--blood', 'remove particles after the intermission begins'],
  ['--setview', 'remove repeated view messages'],
  ['--faqproxy', 'leave out the blocks before the server information'],
  ['-e', 'remove entities during the finale'],
  ['-v', 'remove entities outside the field of view'],
  ['-I', 'with -v: stop the view filter at the intermission'],
  ['--powerups', 'clear the power-ups'],
  ['-r', 'add runes, as the map asks'],
  ['-b', 'add bleeding to the player model'],
  ['-j', 'set angles_1 of client data to 0'],
  ['-@', 'remove the entity baselines of model 0, which some editing programs cannot read'],
  ['-t', 'centerprint the time on every frame'],
  ['-T', 'centerprint the block number and time'],
  ['--fadein', 'fade in from black'],
  ['--lighton', 'clear the screen tint at the start'],
  ['--weird', 'odd models for some entities'],
  ['-n', 'add a nop block at the start'],
  ['-d', 'add a disconnect at the end'],
  ['--split', 'write each level as a demo of its own'],
];

// The rewriting switches that carry a value, written right after the letter.
const RewriteValues = [
  ['-f', 'frame rate (frames per second)', '20'],
  ['-o', 'fade out, intermission cut to (seconds)', '1'],
  ['-u', 'uniform colour (0 to 255)', '13'],
  ['-V', 'volume factor', '0.5'],
  ['-p', 'playdemo before the disconnect (demo name)', 'next'],
];

// A parameter as a shell takes it: quoted when it holds anything but plain characters.
function shellWord(word) {
  return /^[A-Za-z0-9_@%+=:,./-]+$/.test(word) ? word : "'" + word.replace(/'/g, "'\\''") + "'";
}

function commandLine(args) { return 'vistrim ' + args.map(shellWord).join(' '); }

function element(tag, attributes, text) {
  const made = document.createElement(tag);
  for (const key in attributes || {}) {
    if (key === 'class') made.className = attributes[key]; else made.setAttribute(key, attributes[key]);
  }
  if (text !== undefined) made.textContent = text;
  return made;
}

function formatBytes(count) {
  if (count >= 1 << 30) return (count / (1 << 30)).toFixed(2) + ' GB';
  if (count >= 1 << 20) return (count / (1 << 20)).toFixed(1) + ' MB';
  if (count >= 1 << 10) return (count / (1 << 10)).toFixed(1) + ' KB';
  return count + ' bytes';
}

function baseName(name) { return name.replace(/\.[^./]*$/, ''); }

// A link that saves the bytes of the parts under the name. The browser's file of them is made
// when the link is followed, so that the page holds each result once until then.
function downloadLink(parts, name, label, kind) {
  const link = element('a', { class: 'download', download: name, href: '#' }, label || name);
  link.dataset.name = name;
  link.addEventListener('click', () => {
    if (link.href.startsWith('blob:')) return;
    link.href = URL.createObjectURL(new Blob(parts, { type: kind || 'application/octet-stream' }));
  });
  return link;
}

// The figures of a JSON text as the program wrote them (10.40 stays 10.40), where the browser
// gives the source of each value.
function parseFigures(text) {
  return JSON.parse(text, function (key, value, context) {
    return typeof value === 'number' && context && context.source !== undefined ? context.source : value;
  });
}

// One run shown in a part of a card: its command line, a progress bar with a cancel button while
// it goes, and then its status and what it wrote on standard error.
function RunPanel(parent) {
  this.box = element('div', { class: 'run' });
  this.command = element('code', { class: 'command' });
  this.progress = element('progress', { class: 'progress', max: '1', value: '0' });
  this.cancelButton = element('button', { type: 'button', class: 'cancel' }, 'Cancel');
  this.state = element('span', { class: 'state' });
  this.errors = element('pre', { class: 'stderr' });
  const bar = element('div', { class: 'bar' });
  bar.append(this.progress, this.cancelButton, this.state);
  this.box.append(this.command, bar, this.errors);
  parent.appendChild(this.box);
  this.box.hidden = true;
}

// options may say how the command line is shown (shownAs) beside what the runner takes.
RunPanel.prototype.start = function (args, files, options) {
  this.box.hidden = false;
  this.box.dataset.state = 'running';
  this.command.textContent = (options && options.shownAs) || commandLine(args);
  this.errors.textContent = '';
  this.progress.value = 0;
  this.progress.hidden = false;
  this.cancelButton.hidden = false;
  this.state.textContent = 'starting';
  const job = runner.run(Object.assign({
    args, files,
    onProgress: (done, total, name) => {
      this.progress.value = total ? done / total : 1;
      this.state.textContent = `reading ${name}: ${formatBytes(done)} of ${formatBytes(total)}`;
    },
  }, options || {}));
  this.cancelButton.onclick = () => job.cancel();
  return job.promise.then((result) => {
    this.progress.hidden = true;
    this.cancelButton.hidden = true;
    if (result.cancelled) {
      this.box.dataset.state = 'cancelled';
      this.state.textContent = 'cancelled';
      return result;
    }
    this.box.dataset.state = result.status === 0 ? 'done' : 'failed';
    this.box.dataset.status = String(result.status);
    this.state.textContent = `exit status ${result.status}, ${result.seconds.toFixed(2)} s`;
    this.errors.textContent = result.stderr;
    return result;
  }, (error) => {
    this.progress.hidden = true;
    this.cancelButton.hidden = true;
    this.box.dataset.state = 'failed';
    this.state.textContent = 'the program could not run: ' + error.message;
    throw error;
  });
};

// ---- The report card

function field(parent, label, path, value) {
  const row = element('tr');
  row.append(element('th', {}, label));
  const cell = element('td', { 'data-field': path }, value === null || value === undefined ? '—' : String(value));
  row.append(cell);
  parent.appendChild(row);
}

function playerTable(title, prefix, player) {
  const box = element('div', { class: 'player' });
  box.append(element('h4', {}, title));
  if (!player) {
    box.append(element('p', { 'data-field': prefix }, 'no player state'));
    return box;
  }
  const table = element('table');
  if (player.time !== undefined) field(table, 'time', prefix + '.time', player.time);
  field(table, 'health', prefix + '.health', player.health);
  field(table, 'armor', prefix + '.armor', player.armor);
  field(table, 'armor colour', prefix + '.armorColor', player.armorColor);
  for (const ammo of ['shells', 'nails', 'rockets', 'cells']) field(table, ammo, prefix + '.' + ammo, player[ammo]);
  field(table, 'weapons', prefix + '.weapons', player.weapons.join(' '));
  field(table, 'in hand', prefix + '.weapon', player.weapon);
  box.append(table);
  return box;
}

// A table of a part of the report, a row for each [label, key], when the report has the part.
function figureTable(section, title, part, figures, rows) {
  if (!figures) return;
  const table = element('table', { class: part });
  for (const [label, key] of rows) field(table, label, part + '.' + key, figures[key]);
  section.append(element('h4', {}, title), table);
}

function renderReport(section, report) {
  section.innerHTML = '';
  const levels = report.levels || [];
  const summary = element('div', { class: 'summary' });
  summary.append(element('span', { class: 'maps', 'data-field': 'maps' }, levels.map((level) => level.map).join(', ') || 'no map'));
  if (report.end) summary.append(element('span', { class: 'end-time', 'data-field': 'end.time' }, report.end.time));
  section.append(summary);

  if (levels.length) {
    const table = element('table', { class: 'splits' });
    table.innerHTML = '<tr><th>level</th><th>map</th><th>time</th><th>total</th></tr>';
    levels.forEach((level, i) => {
      const row = element('tr');
      row.append(element('td', { 'data-field': `levels.${i}.level` }, String(level.level)),
                 element('td', { 'data-field': `levels.${i}.map` }, level.map),
                 element('td', { 'data-field': `levels.${i}.time` }, level.time === null ? '—' : String(level.time)),
                 element('td', { 'data-field': `levels.${i}.total` }, level.total === null ? '—' : String(level.total)));
      table.append(row);
    });
    section.append(element('h4', {}, 'Splits'), table);
  }
  const players = element('div', { class: 'players' });
  players.append(playerTable('Start', 'start', report.start), playerTable('End', 'end', report.end));
  section.append(players);
  figureTable(section, 'Speed', 'speed', report.speed,
              [['distance', 'distance'], ['time', 'time'], ['average speed', 'speed']]);
  figureTable(section, 'Impulses', 'impulses', report.impulses,
              [['registered', 'registered'], ['sys_ticrate', 'sys_ticrate'], ['temp1', 'temp1']]);
  if (report.tagged) {
    const list = element('ol', { class: 'tagged' });
    report.tagged.forEach((text, i) => list.append(element('li', { 'data-field': `tagged.${i}` }, text)));
    section.append(element('h4', {}, 'Tagged texts'), report.tagged.length ? list : element('p', {}, 'none'));
  }
  if (report.error) section.append(element('p', { class: 'error', 'data-field': 'error' }, report.error));
}

// The standard output of the report run: the trace lines, then the demo's object.
function splitReportOutput(bytes) {
  let end = bytes.length;
  while (end > 0 && (bytes[end - 1] === 10 || bytes[end - 1] === 13)) --end;
  const lastLine = bytes.lastIndexOf(10, end - 1) + 1;
  const last = bytesText(bytes.subarray(lastLine, end));
  const objectLine = last.startsWith('{"file":') ? last : null;
  const traceBytes = bytes.subarray(0, objectLine ? lastLine : bytes.length);
  const traceLines = bytesText(traceBytes).split('\r\n').filter((line) => line.length);
  return { traceLines, traceBytes, objectLine };
}

// ---- A demo's card

function DemoCard(file) {
  this.file = file;
  this.card = element('article', { class: 'card demo', 'data-file': file.name });
  const head = element('header');
  head.append(element('h2', {}, file.name), element('span', { class: 'size' }, formatBytes(file.size)));
  this.card.append(head);

  this.reportBox = element('section', { class: 'report' });
  this.reportRun = new RunPanel(this.reportBox);
  this.reportBody = element('div', { class: 'report-body' });
  const tagRow = element('div', { class: 'tag-row' });
  this.tagInput = element('input', { type: 'text', class: 'tag', placeholder: 'tag of texts to extract (-x)', maxlength: '40' });
  const again = element('button', { type: 'button', class: 'report-again' }, 'Report again');
  again.onclick = () => this.report();
  tagRow.append(this.tagInput, again);
  this.reportBox.append(this.reportBody, tagRow);

  this.plots = element('section', { class: 'plots' });
  this.rewriteBox = element('section', { class: 'rewrite' });
  this.listingBox = element('section', { class: 'listing' });
  this.card.append(this.reportBox, this.plots, this.rewriteBox, this.listingBox);
  this.buildRewrite();
  this.buildListing();
  this.report();
}

DemoCard.prototype.report = async function () {
  const args = ReportSwitches.slice();
  if (this.tagInput.value) args.splice(5, 0, '-x' + this.tagInput.value);
  args.push(this.file.name);
  this.card.dataset.state = 'running';
  let result;
  try {
    result = await this.reportRun.start(args, [this.file]);
  } catch (error) {
    this.card.dataset.state = 'failed';
    return;
  }
  if (result.cancelled) { this.card.dataset.state = 'cancelled'; return; }
  const { traceLines, traceBytes, objectLine } = splitReportOutput(result.stdout);
  this.reportBox.dataset.report = objectLine || '';
  if (objectLine) {
    const report = parseFigures(objectLine);
    renderReport(this.reportBody, report);
    this.mapNames = {};
    for (const level of report.levels || []) this.mapNames[level.level] = level.map;
  } else {
    this.reportBody.textContent = '';
    this.reportBody.append(element('p', { class: 'error', 'data-field': 'error' }, result.stderr.trim()));
  }
  this.card.classList.toggle('damaged', result.status !== 0);
  this.drawPlots(traceLines, traceBytes);
  this.card.dataset.state = result.status === 0 ? 'done' : 'failed';
};

DemoCard.prototype.drawPlots = function (traceLines, traceBytes) {
  this.plots.innerHTML = '';
  if (!traceLines.length) return;
  const trace = parseTrace(traceLines);
  const speed = speedPlot(trace, this.mapNames || {});
  const path = pathPlot(trace);
  const figures = element('div', { class: 'figures' });
  const speedFigure = element('figure');
  speedFigure.append(speed, element('figcaption', {}, 'Speed over the run: level starts and intermissions marked'));
  const pathFigure = element('figure');
  pathFigure.append(path, element('figcaption', {}, 'The path from above'));
  figures.append(speedFigure, pathFigure);
  const note = element('p', { class: 'trace-note' });
  note.append(`${trace.count.toLocaleString()} blocks` +
              (speed.dataset.stride !== '1' ? `, one in ${speed.dataset.stride} drawn` : '') + '. ');
  note.append(downloadLink([traceBytes], baseName(this.file.name) + '-trace.jsonl',
                           'the trace (--trace)', 'application/x-ndjson'));
  this.plots.append(element('h3', {}, 'The run'), figures, note);
};

DemoCard.prototype.buildRewrite = function () {
  const box = this.rewriteBox;
  box.append(element('h3', {}, 'Rewrite'));
  const form = element('form', { class: 'rewrite-form' });
  const range = element('fieldset', { class: 'range' });
  range.append(element('legend', {}, 'time range (seconds)'));
  this.rangeFrom = element('input', { type: 'text', class: 'from', placeholder: 'from', size: '6' });
  this.rangeTo = element('input', { type: 'text', class: 'to', placeholder: 'to', size: '6' });
  range.append(this.rangeFrom, document.createTextNode(' : '), this.rangeTo);
  form.append(range);
  const values = element('fieldset', { class: 'values' });
  values.append(element('legend', {}, 'values'));
  this.valueInputs = RewriteValues.map(([name, label, example]) => {
    const labelled = element('label');
    const input = element('input', { type: 'text', 'data-switch': name, placeholder: example, size: '6' });
    labelled.append(element('code', {}, name), input, ' ' + label);
    values.append(labelled);
    return input;
  });
  // --protocol takes its number from the parameter after it.
  const protocol = element('label', { class: 'protocol' });
  this.protocolInput = element('select', { 'data-switch': '--protocol' });
  for (const [value, text] of [['', 'as recorded'], ['15', '15'], ['666', '666'], ['999', '999']]) {
    this.protocolInput.append(element('option', { value }, text));
  }
  protocol.append(element('code', {}, '--protocol'), this.protocolInput,
                  ' rewrite into plain protocol 15, 666 or 999, for every engine');
  values.append(protocol);
  form.append(values);
  const flags = element('fieldset', { class: 'flags' });
  flags.append(element('legend', {}, 'switches'));
  this.flagInputs = RewriteFlags.map(([name, label]) => {
    const labelled = element('label');
    const input = element('input', { type: 'checkbox', 'data-switch': name });
    labelled.append(input, element('code', {}, name), ' ' + label);
    flags.append(labelled);
    return input;
  });
  form.append(flags);
  const go = element('button', { type: 'submit', class: 'rewrite-go' }, 'Rewrite');
  this.rewriteCommand = element('code', { class: 'planned' });
  form.append(go, this.rewriteCommand);
  // Without a rewriting switch the command would only print the statistics.
  form.oninput = () => {
    const args = this.rewriteArgs();
    this.rewriteCommand.textContent = commandLine(args);
    go.disabled = args.length === 1;
  };
  form.onsubmit = (event) => { event.preventDefault(); this.rewrite(); };
  box.append(form);
  this.rewriteRun = new RunPanel(box);
  this.rewriteResult = element('div', { class: 'rewrite-result' });
  box.append(this.rewriteResult);
  form.oninput();
};

DemoCard.prototype.rewriteArgs = function () {
  const args = [];
  for (const input of this.flagInputs) if (input.checked) args.push(input.dataset.switch);
  for (const input of this.valueInputs) if (input.value !== '') args.push(input.dataset.switch + input.value);
  if (this.protocolInput.value !== '') args.push('--protocol', this.protocolInput.value);
  if (this.rangeFrom.value !== '' || this.rangeTo.value !== '') args.push('-' + this.rangeFrom.value + ':' + this.rangeTo.value);
  args.push(this.file.name);
  return args;
};

DemoCard.prototype.rewrite = async function () {
  const args = this.rewriteArgs();
  this.rewriteResult.innerHTML = '';
  this.rewriteResult.dataset.state = 'running';
  let result;
  try {
    result = await this.rewriteRun.start(args, [this.file]);
  } catch (error) {
    this.rewriteResult.dataset.state = 'failed';
    return;
  }
  if (result.cancelled) { this.rewriteResult.dataset.state = 'cancelled'; return; }
  const output = element('pre', { class: 'stdout' }, bytesText(result.stdout));
  this.rewriteResult.append(output);
  // What the command line leaves: the demo rewritten in place of its input, or its parts.
  for (const file of result.files) {
    if (file.name.startsWith('tmp')) continue;
    this.rewriteResult.append(downloadLink([file.bytes], file.name, `${file.name} (${formatBytes(file.bytes.length)})`));
  }
  this.rewriteResult.dataset.state = result.status === 0 ? 'done' : 'failed';
};

DemoCard.prototype.buildListing = function () {
  const box = this.listingBox;
  box.append(element('h3', {}, 'Listing'));
  const go = element('button', { type: 'button', class: 'list-go' }, 'List every block and message (-w)');
  go.onclick = () => this.list();
  box.append(go);
  this.listingRun = new RunPanel(box);
  this.listingResult = element('div', { class: 'listing-result' });
  box.append(this.listingResult);
};

DemoCard.prototype.list = async function () {
  const listingName = baseName(this.file.name) + '.txt';
  const args = ['-w', this.file.name];
  this.listingResult.innerHTML = '';
  this.listingResult.dataset.state = 'running';
  // The listing comes from standard output straight to the page in pieces (an outfile named on
  // the command line gets the same text).
  const parts = [];
  let result;
  try {
    result = await this.listingRun.start(args, [this.file], {
      streamOutput: true,
      onOutput: (bytes) => parts.push(bytes),
      shownAs: commandLine(args) + ' > ' + shellWord(listingName),
    });
  } catch (error) {
    this.listingResult.dataset.state = 'failed';
    return;
  }
  if (result.cancelled) { this.listingResult.dataset.state = 'cancelled'; return; }
  const text = new PieceText(parts);
  const tools = element('div', { class: 'listing-actions' });
  const link = downloadLink(parts, listingName, `${listingName} (${formatBytes(text.size)})`, 'text/plain');
  const compile = element('button', { type: 'button', class: 'compile-this' }, 'Compile this listing back to a demo');
  compile.onclick = () => addFiles([new File(parts, listingName, { type: 'text/plain' })]);
  tools.append(link, compile);
  const view = element('div');
  this.listingResult.append(tools, view);
  this.listingView = new ListingView(view, text);
  await this.listingView.ready;
  this.listingResult.dataset.state = result.status === 0 ? 'done' : 'failed';
};

// ---- A listing's card: compiled back to a demo

function ListingCard(file) {
  this.file = file;
  this.card = element('article', { class: 'card listing-file', 'data-file': file.name });
  const head = element('header');
  head.append(element('h2', {}, file.name), element('span', { class: 'size' }, formatBytes(file.size)));
  this.card.append(head);
  this.box = element('section', { class: 'compile' });
  this.box.append(element('h3', {}, 'Compile to a demo'));
  this.run = new RunPanel(this.box);
  this.result = element('div', { class: 'compile-result' });
  this.box.append(this.result);
  this.card.append(this.box);
  this.compile();
}

ListingCard.prototype.compile = async function () {
  this.card.dataset.state = 'running';
  let result;
  try {
    result = await this.run.start(['--compile', this.file.name], [this.file]);
  } catch (error) {
    this.card.dataset.state = 'failed';
    return;
  }
  if (result.cancelled) { this.card.dataset.state = 'cancelled'; return; }
  this.result.append(element('pre', { class: 'stdout' }, bytesText(result.stdout)));
  for (const file of result.files) {
    if (file.name.startsWith('tmp')) continue;
    this.result.append(downloadLink([file.bytes], file.name, `${file.name} (${formatBytes(file.bytes.length)})`));
  }
  this.card.dataset.state = result.status === 0 ? 'done' : 'failed';
};

// ---- Dropping and choosing files

function addFiles(files) {
  const cards = document.getElementById('cards');
  for (const file of files) {
    const card = /\.dem$/i.test(file.name) ? new DemoCard(file) : new ListingCard(file);
    cards.appendChild(card.card);
  }
}

function setUpPage() {
  const drop = document.getElementById('drop');
  const input = document.getElementById('file-input');
  document.getElementById('choose').onclick = () => input.click();
  input.onchange = () => { addFiles(Array.from(input.files)); input.value = ''; };
  for (const name of ['dragenter', 'dragover']) {
    document.addEventListener(name, (event) => { event.preventDefault(); drop.classList.add('over'); });
  }
  document.addEventListener('dragleave', () => drop.classList.remove('over'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    addFiles(Array.from(event.dataTransfer.files));
  });
}

setUpPage();
