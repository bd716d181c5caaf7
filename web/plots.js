// The pictures of a run, drawn as SVG from the program's --trace lines: the player's speed over
// the run's time, with the start of each level and its intermission marked, and the player's
// path seen from above. Each block with a value is a point; a run of very many blocks is drawn
// with every n-th of them, and the picture says so.
'use strict';

const SvgNamespace = 'http://www.w3.org/2000/svg';
const MaxPlotPoints = 60000;
const LevelColours = ['#2b6cb0', '#c05621', '#2f855a', '#9b2c2c', '#6b46c1', '#b7791f', '#2c7a7b', '#97266d'];

// The trace lines of a run as columns, one entry for each block; null values are NaN.
function parseTrace(lines) {
  const count = lines.length;
  const trace = {
    count,
    block: new Int32Array(count), time: new Float64Array(count), level: new Int32Array(count),
    x: new Float64Array(count), y: new Float64Array(count), z: new Float64Array(count),
    speed: new Float64Array(count), health: new Float64Array(count), ended: new Uint8Array(count),
  };
  const value = (v) => (v === null ? NaN : v);
  for (let i = 0; i < count; ++i) {
    const line = JSON.parse(lines[i]);
    trace.block[i] = line.block;
    trace.time[i] = line.time;
    trace.level[i] = line.level;
    trace.x[i] = value(line.x);
    trace.y[i] = value(line.y);
    trace.z[i] = value(line.z);
    trace.speed[i] = value(line.speed);
    trace.health[i] = value(line.health);
    trace.ended[i] = line.ended ? 1 : 0;
  }
  return trace;
}

function svgElement(name, attributes, parent) {
  const element = document.createElementNS(SvgNamespace, name);
  for (const key in attributes) element.setAttribute(key, attributes[key]);
  if (parent) parent.appendChild(element);
  return element;
}

function svgText(parent, x, y, text, attributes) {
  const element = svgElement('text', Object.assign({ x, y }, attributes || {}), parent);
  element.textContent = text;
  return element;
}

function niceStep(range, ticks) {
  const raw = range / ticks;
  const power = Math.pow(10, Math.floor(Math.log10(raw)));
  for (const factor of [1, 2, 5, 10]) if (factor * power >= raw) return factor * power;
  return 10 * power;
}

// The run's time of each block: each level's clock from its first time stamp, the levels one
// after the other.
function runTimes(trace) {
  const times = new Float64Array(trace.count);
  let offset = 0;
  let level = -1;
  let start = NaN;
  let last = NaN;
  for (let i = 0; i < trace.count; ++i) {
    if (trace.level[i] !== level) {
      if (!Number.isNaN(start)) offset += last - start;
      level = trace.level[i];
      start = NaN;
    }
    const time = trace.time[i];
    if (Number.isNaN(start) && time > 0) start = time;
    if (!Number.isNaN(start)) last = Math.max(time, start);
    times[i] = offset + (Number.isNaN(start) ? 0 : Math.max(0, time - start));
  }
  return times;
}

function strideFor(count) { return count > MaxPlotPoints ? Math.ceil(count / MaxPlotPoints) : 1; }

// The speed over the run's time; mapNames gives each level's map name, by level number.
function speedPlot(trace, mapNames) {
  const width = 860, height = 260, left = 56, right = 12, top = 22, bottom = 34;
  const svg = svgElement('svg', { viewBox: `0 0 ${width} ${height}`, class: 'plot speed-plot', role: 'img' });
  svgElement('title', {}, svg).textContent = 'Speed over the run';
  const times = runTimes(trace);
  const stride = strideFor(trace.count);
  let maxTime = 0, maxSpeed = 0;
  const speeds = [];
  for (let i = 0; i < trace.count; ++i) {
    maxTime = Math.max(maxTime, times[i]);
    if (!Number.isNaN(trace.speed[i])) speeds.push(trace.speed[i]);
  }
  // A few blocks of a level's start may move the player far in no time; the scale keeps to the rest.
  speeds.sort((a, b) => a - b);
  if (speeds.length) maxSpeed = speeds[Math.min(speeds.length - 1, Math.floor(speeds.length * 0.995))];
  maxSpeed = Math.max(maxSpeed * 1.1, 10);
  maxTime = Math.max(maxTime, 1);
  const sx = (t) => left + (t / maxTime) * (width - left - right);
  const sy = (v) => top + (1 - Math.min(v, maxSpeed) / maxSpeed) * (height - top - bottom);

  const axes = svgElement('g', { class: 'axes' }, svg);
  const speedStep = niceStep(maxSpeed, 4);
  for (let v = 0; v <= maxSpeed; v += speedStep) {
    svgElement('line', { x1: left, x2: width - right, y1: sy(v), y2: sy(v), class: 'grid' }, axes);
    svgText(axes, left - 6, sy(v) + 4, String(Math.round(v)), { 'text-anchor': 'end' });
  }
  const timeStep = niceStep(maxTime, 8);
  for (let t = 0; t <= maxTime; t += timeStep) {
    svgText(axes, sx(t), height - bottom + 16, formatClock(t), { 'text-anchor': 'middle' });
  }
  svgText(axes, 4, 14, 'units/s', {});

  // Level starts and intermissions.
  const marks = svgElement('g', { class: 'marks' }, svg);
  let level = -1;
  let endedShown = false;
  for (let i = 0; i < trace.count; ++i) {
    if (trace.level[i] !== level) {
      level = trace.level[i];
      endedShown = false;
      const x = sx(times[i]);
      svgElement('line', { x1: x, x2: x, y1: top, y2: height - bottom, class: 'level-start' }, marks);
      svgText(marks, x + 3, top - 6, mapNames[level] || 'level ' + level, { class: 'level-label' });
    }
    if (trace.ended[i] && !endedShown) {
      endedShown = true;
      let end = i;
      while (end + 1 < trace.count && trace.level[end + 1] === level) ++end;
      const x = sx(times[i]);
      svgElement('rect', { x, y: top, width: Math.max(1, sx(times[end]) - x), height: height - top - bottom,
                           class: 'intermission' }, marks);
      svgText(marks, x + 3, height - bottom - 6, 'intermission', { class: 'intermission-label' });
    }
  }

  let points = 0;
  let path = [];
  level = -1;
  const lines = svgElement('g', { class: 'speed' }, svg);
  const flush = () => {
    if (path.length) {
      svgElement('polyline', { points: path.join(' '), stroke: LevelColours[(level - 1) % LevelColours.length] }, lines);
    }
    path = [];
  };
  for (let i = 0; i < trace.count; i += 1) {
    if (trace.level[i] !== level) { flush(); level = trace.level[i]; }
    if (Number.isNaN(trace.speed[i]) || (i % stride !== 0)) continue;
    path.push(sx(times[i]).toFixed(2) + ',' + sy(trace.speed[i]).toFixed(2));
    ++points;
  }
  flush();
  svg.dataset.blocks = String(trace.count);
  svg.dataset.points = String(points);
  svg.dataset.stride = String(stride);
  return svg;
}

// The player's path seen from above, a line for each level, north up.
function pathPlot(trace) {
  const size = 420, margin = 12;
  const svg = svgElement('svg', { viewBox: `0 0 ${size} ${size}`, class: 'plot path-plot', role: 'img' });
  svgElement('title', {}, svg).textContent = 'The path from above';
  let minX = Infinity, maxX = -Infinity, minY = Infinity, maxY = -Infinity;
  for (let i = 0; i < trace.count; ++i) {
    if (Number.isNaN(trace.x[i]) || Number.isNaN(trace.y[i])) continue;
    minX = Math.min(minX, trace.x[i]); maxX = Math.max(maxX, trace.x[i]);
    minY = Math.min(minY, trace.y[i]); maxY = Math.max(maxY, trace.y[i]);
  }
  const stride = strideFor(trace.count);
  svg.dataset.blocks = String(trace.count);
  svg.dataset.stride = String(stride);
  if (minX === Infinity) {
    svgText(svg, size / 2, size / 2, 'no player position in this demo', { 'text-anchor': 'middle', class: 'empty' });
    svg.dataset.points = '0';
    return svg;
  }
  const span = Math.max(maxX - minX, maxY - minY, 1);
  const scale = (size - 2 * margin) / span;
  const offsetX = margin + (size - 2 * margin - (maxX - minX) * scale) / 2;
  const offsetY = margin + (size - 2 * margin - (maxY - minY) * scale) / 2;
  const px = (x) => offsetX + (x - minX) * scale;
  const py = (y) => size - (offsetY + (y - minY) * scale);
  let points = 0;
  let path = [];
  let level = -1;
  let first = null;
  const lines = svgElement('g', { class: 'path' }, svg);
  const flush = () => {
    if (path.length) {
      svgElement('polyline', { points: path.join(' '), stroke: LevelColours[(level - 1) % LevelColours.length] }, lines);
    }
    path = [];
  };
  let last = null;
  for (let i = 0; i < trace.count; ++i) {
    if (trace.level[i] !== level) { flush(); level = trace.level[i]; }
    if (Number.isNaN(trace.x[i]) || Number.isNaN(trace.y[i]) || i % stride !== 0) continue;
    const point = [px(trace.x[i]), py(trace.y[i])];
    if (!first) first = point;
    last = point;
    path.push(point[0].toFixed(2) + ',' + point[1].toFixed(2));
    ++points;
  }
  flush();
  svgElement('circle', { cx: first[0], cy: first[1], r: 4, class: 'start' }, svg);
  svgElement('circle', { cx: last[0], cy: last[1], r: 4, class: 'end' }, svg);
  svg.dataset.points = String(points);
  return svg;
}

function formatClock(seconds) {
  const whole = Math.round(seconds);
  const minutes = Math.floor(whole / 60);
  const rest = whole % 60;
  return minutes ? `${minutes}:${String(rest).padStart(2, '0')}` : `${rest}s`;
}
