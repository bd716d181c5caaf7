// A view of a long text held in the pieces the program wrote it in (a listing of any size): only
// the lines on screen are drawn, found through an index of every 256th line's start that is made
// once, in slices; a search runs through the text in slices too, so that the page never waits
// for it. The pieces stay as the worker handed them over: a browser may hold much less in one
// file of its own (a Blob) than in the page's memory.
'use strict';

const IndexSliceBytes = 4 << 20;
const LinesPerMark = 256;
const LineHeight = 16;
const MaxScrollPixels = 8000000;  // what an element's height can safely be
const MaxMatches = 10000;

// The bytes from `start` to `end` of the pieces, one after the other.
function PieceText(pieces) {
  this.pieces = pieces;
  this.starts = [];
  let size = 0;
  for (const piece of pieces) { this.starts.push(size); size += piece.length; }
  this.size = size;
}
PieceText.prototype.slice = function (start, end) {
  end = Math.min(end, this.size);
  if (end <= start) return new Uint8Array(0);
  let low = 0, high = this.pieces.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (this.starts[middle] <= start) low = middle; else high = middle - 1;
  }
  const first = this.pieces[low];
  const from = start - this.starts[low];
  if (end - this.starts[low] <= first.length) return first.subarray(from, end - this.starts[low]);
  const bytes = new Uint8Array(end - start);
  let at = 0;
  for (let index = low; at < bytes.length; ++index) {
    const piece = this.pieces[index];
    const part = piece.subarray(index === low ? from : 0, Math.min(piece.length, (index === low ? from : 0) + bytes.length - at));
    bytes.set(part, at);
    at += part.length;
  }
  return bytes;
};

// Gives the page a turn between slices of long work.
function nextTurn() { return new Promise((resolve) => setTimeout(resolve, 0)); }

function ListingView(container, text) {
  this.text = text;
  this.container = container;
  this.marks = [0];   // the byte where lines 0, 256, 512, ... start
  this.lineCount = 0;
  this.indexed = false;
  this.matches = [];
  this.current = -1;
  this.highlight = -1;
  this.stopSearch = null;

  container.classList.add('listing-view');
  container.innerHTML = '';
  const tools = document.createElement('div');
  tools.className = 'listing-tools';
  tools.innerHTML = '<input type="search" class="listing-search" placeholder="search the listing">' +
    '<button type="button" class="find">Find</button><button type="button" class="previous">&uarr;</button>' +
    '<button type="button" class="next">&darr;</button><span class="listing-status"></span>';
  container.appendChild(tools);
  this.status = tools.querySelector('.listing-status');
  this.searchInput = tools.querySelector('.listing-search');
  tools.querySelector('.find').onclick = () => this.search(this.searchInput.value);
  this.searchInput.onkeydown = (event) => { if (event.key === 'Enter') this.search(this.searchInput.value); };
  tools.querySelector('.next').onclick = () => this.step(1);
  tools.querySelector('.previous').onclick = () => this.step(-1);

  this.scroller = document.createElement('div');
  this.scroller.className = 'listing-scroller';
  this.spacer = document.createElement('div');
  this.spacer.className = 'listing-spacer';
  this.lines = document.createElement('pre');
  this.lines.className = 'listing-lines';
  this.spacer.appendChild(this.lines);
  this.scroller.appendChild(this.spacer);
  container.appendChild(this.scroller);
  this.scroller.addEventListener('scroll', () => this.draw());
  this.drawing = 0;
  this.ready = this.buildIndex();
}

ListingView.prototype.buildIndex = async function () {
  const size = this.text.size;
  let line = 0;
  for (let start = 0; start < size; start += IndexSliceBytes) {
    await nextTurn();
    const bytes = this.text.slice(start, start + IndexSliceBytes);
    let at = bytes.indexOf(10);
    while (at >= 0) {
      ++line;
      if (line % LinesPerMark === 0) this.marks.push(start + at + 1);
      at = bytes.indexOf(10, at + 1);
    }
    this.status.textContent = `indexing ${Math.floor((100 * (start + bytes.length)) / size)}%`;
  }
  const endsWithLineEnd = size === 0 || this.text.slice(size - 1, size)[0] === 10;
  this.lineCount = line + (endsWithLineEnd ? 0 : 1);
  this.indexed = true;
  this.status.textContent = `${this.lineCount.toLocaleString()} lines`;
  this.spacer.style.height = Math.min(this.lineCount * LineHeight, MaxScrollPixels) + 'px';
  this.draw();
};

// The lines from `first` on, at most `count`, as texts.
ListingView.prototype.readLines = async function (first, count) {
  const mark = Math.floor(first / LinesPerMark);
  const lastMark = Math.min(this.marks.length - 1, Math.floor((first + count) / LinesPerMark) + 1);
  const end = lastMark > mark ? this.marks[lastMark] : this.text.size;
  const text = bytesText(this.text.slice(this.marks[mark], end));
  const lines = text.split('\n');
  const skip = first - mark * LinesPerMark;
  return lines.slice(skip, skip + count).map((line) => (line.endsWith('\r') ? line.slice(0, -1) : line));
};

ListingView.prototype.firstVisibleLine = function () {
  const scrollable = Math.max(1, this.spacer.offsetHeight - this.scroller.clientHeight);
  const lines = Math.max(0, this.lineCount - Math.floor(this.scroller.clientHeight / LineHeight));
  if (this.lineCount * LineHeight <= MaxScrollPixels) return Math.floor(this.scroller.scrollTop / LineHeight);
  return Math.floor((this.scroller.scrollTop / scrollable) * lines);
};

ListingView.prototype.draw = async function () {
  if (!this.indexed) return;
  const ticket = ++this.drawing;
  const first = Math.min(this.firstVisibleLine(), Math.max(0, this.lineCount - 1));
  const count = Math.ceil(this.scroller.clientHeight / LineHeight) + 2;
  const lines = await this.readLines(first, count);
  if (ticket !== this.drawing) return;
  this.lines.style.top = this.scroller.scrollTop + 'px';
  this.lines.textContent = '';
  lines.forEach((text, i) => {
    const row = document.createElement('div');
    row.className = first + i === this.highlight ? 'line match' : 'line';
    row.dataset.line = String(first + i + 1);
    row.textContent = text;
    this.lines.appendChild(row);
  });
};

ListingView.prototype.showLine = function (line) {
  this.highlight = line;
  const lines = Math.max(1, this.lineCount - Math.floor(this.scroller.clientHeight / LineHeight));
  const scrollable = Math.max(1, this.spacer.offsetHeight - this.scroller.clientHeight);
  const top = this.lineCount * LineHeight <= MaxScrollPixels ? line * LineHeight : (line / lines) * scrollable;
  this.scroller.scrollTop = Math.max(0, top - LineHeight * 3);
  this.draw();
};

// The line that holds the byte at `offset`: the index finds its group of lines, a count of line
// ends within the group the line.
ListingView.prototype.lineOfOffset = async function (offset) {
  let low = 0, high = this.marks.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (this.marks[middle] <= offset) low = middle; else high = middle - 1;
  }
  const bytes = this.text.slice(this.marks[low], offset);
  let line = low * LinesPerMark;
  for (let at = bytes.indexOf(10); at >= 0; at = bytes.indexOf(10, at + 1)) ++line;
  return line;
};

ListingView.prototype.search = async function (query) {
  await this.ready;
  if (this.stopSearch) this.stopSearch();
  let stopped = false;
  this.stopSearch = () => { stopped = true; };
  this.matches = [];
  this.current = -1;
  if (!query) { this.status.textContent = `${this.lineCount.toLocaleString()} lines`; return; }
  const needle = new Uint8Array(query.length);
  for (let i = 0; i < query.length; ++i) needle[i] = query.charCodeAt(i) & 0xFF;
  const size = this.text.size;
  const overlap = needle.length - 1;
  let lastLine = -1;
  for (let start = 0; start < size && !stopped && this.matches.length < MaxMatches; start += IndexSliceBytes) {
    await nextTurn();
    const bytes = this.text.slice(start, start + IndexSliceBytes + overlap);
    for (let at = bytes.indexOf(needle[0]); at >= 0 && at + needle.length <= bytes.length; at = bytes.indexOf(needle[0], at + 1)) {
      let same = true;
      for (let k = 1; k < needle.length && same; ++k) same = bytes[at + k] === needle[k];
      if (!same || at >= IndexSliceBytes) continue;
      const line = await this.lineOfOffset(start + at);
      if (line !== lastLine) {
        this.matches.push(line);
        lastLine = line;
        if (this.matches.length === 1) { this.current = 0; this.showLine(line); }
        if (this.matches.length >= MaxMatches) break;
      }
    }
    this.status.textContent = `searching ${Math.floor((100 * Math.min(size, start + IndexSliceBytes)) / size)}%: ${this.matches.length} found`;
  }
  if (stopped) return;
  this.status.textContent = this.matches.length
    ? `${this.matches.length}${this.matches.length >= MaxMatches ? '+' : ''} ${this.matches.length === 1 ? 'line' : 'lines'} found, line ${this.matches[0] + 1}`
    : 'not found';
  this.container.dataset.matches = String(this.matches.length);
};

ListingView.prototype.step = function (direction) {
  if (!this.matches.length) return;
  this.current = (this.current + direction + this.matches.length) % this.matches.length;
  const line = this.matches[this.current];
  this.status.textContent = `${this.current + 1} of ${this.matches.length}: line ${line + 1}`;
  this.showLine(line);
};
