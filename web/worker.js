// The page's worker: runs the program's own entry point, one run at a time, each in a fresh
// instance of the compiled program as a process of its own, in a folder in memory (/work) that
// holds the dropped files under their names. The dropped files are read where they lie (a
// mount of the browser's File objects, read ahead in large slices); the program's standard
// output and error are caught as bytes; the files a run leaves in the folder are handed back.
// It follows the loader of the compiled program (createVistrim) in the same script.
'use strict';

const ReadAheadBytes = 64 << 20;  // the slice of a dropped file read at once (fewer, larger reads go faster)
const StreamBatchBytes = 8 << 20; // standard output handed on in pieces of this size, when streamed
const ProgressEveryMs = 100;

let compiledProgram = null;

// Bytes gathered in batches of a fixed size; full batches go to `onFull` or stay.
function ByteSink(onFull) {
  this.batches = [];
  this.batch = new Uint8Array(StreamBatchBytes);
  this.used = 0;
  this.total = 0;
  this.onFull = onFull;
}
ByteSink.prototype.put = function (bytes) {
  let at = 0;
  while (at < bytes.length) {
    const count = Math.min(bytes.length - at, this.batch.length - this.used);
    this.batch.set(bytes.subarray(at, at + count), this.used);
    this.used += count;
    at += count;
    if (this.used === this.batch.length) this.handOn();
  }
  this.total += bytes.length;
};
ByteSink.prototype.handOn = function () {
  if (this.used === 0) return;
  const full = this.used === this.batch.length ? this.batch : this.batch.slice(0, this.used);
  if (this.onFull) this.onFull(full); else this.batches.push(full);
  this.batch = new Uint8Array(StreamBatchBytes);
  this.used = 0;
};
// Everything kept, as one array.
ByteSink.prototype.whole = function () {
  this.handOn();
  if (this.batches.length === 1) return this.batches[0];
  const all = new Uint8Array(this.total);
  let at = 0;
  for (const batch of this.batches) { all.set(batch, at); at += batch.length; }
  return all;
};

// A character device that hands every write to the sink.
function makeOutputDevice(FS, name, major, sink) {
  const device = FS.makedev(major, 0);
  FS.registerDevice(device, {
    open() {},
    close() {},
    read() { return 0; },
    write(stream, buffer, offset, length) {
      sink.put(new Uint8Array(buffer.buffer, buffer.byteOffset + offset, length));
      return length;
    },
  });
  FS.mkdev('/dev/' + name, device);
  return '/dev/' + name;
}

// The dropped files, mounted under /input and read in large slices through one cache; the read
// position drives the progress messages.
function mountInputs(program, files, onRead) {
  const { FS, WORKERFS } = program;
  FS.mkdir('/input');
  FS.mount(WORKERFS, { files }, '/input');
  const reader = new FileReaderSync();
  let cache = { node: null, start: 0, bytes: new Uint8Array(0) };
  WORKERFS.stream_ops.read = (stream, buffer, offset, length, position) => {
    const file = stream.node.contents;
    let done = 0;
    while (done < length && position + done < file.size) {
      const at = position + done;
      if (cache.node !== stream.node || at < cache.start || at >= cache.start + cache.bytes.length) {
        const end = Math.min(file.size, at + ReadAheadBytes);
        cache = { node: stream.node, start: at, bytes: new Uint8Array(reader.readAsArrayBuffer(file.slice(at, end))) };
      }
      const from = at - cache.start;
      const count = Math.min(length - done, cache.bytes.length - from);
      buffer.set(cache.bytes.subarray(from, from + count), offset + done);
      done += count;
    }
    onRead(stream.node.name, position + done, file.size);
    return done;
  };
}

// The demo being written takes room for what is left of the input at its first write, so that
// it is written once and not copied as it grows.
function reserveOutput(program, room) {
  const { MEMFS } = program;
  const expand = MEMFS.expandFileStorage;
  MEMFS.expandFileStorage = (node, capacity) => {
    const held = node.contents ? node.contents.length : 0;
    if (node.name === 'tmp.$$$' && held === 0) capacity = Math.max(capacity, room());
    else if (held !== 0 && capacity > held) capacity = Math.max(capacity, held * 2);
    expand(node, capacity);
  };
}

function snapshot(FS, folder) {
  const seen = new Map();
  for (const name of FS.readdir(folder)) {
    if (name === '.' || name === '..') continue;
    const node = FS.lookupPath(folder + '/' + name, { follow: false }).node;
    seen.set(name, node);
  }
  return seen;
}

async function run(request) {
  const { id, args, files, streamOutput } = request;
  const stdout = new ByteSink(streamOutput ? (batch) => {
    postMessage({ type: 'stdout', id, bytes: batch }, [batch.buffer]);
  } : null);
  const stderr = new ByteSink(null);
  let lastProgress = 0;
  let readUpTo = 0;
  let inputBytes = 0;
  for (const file of files) inputBytes += file.size;
  const program = await createVistrim({
    noExitRuntime: false,
    quit: (status, toThrow) => { throw toThrow; },
    print: () => {},
    printErr: () => {},
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(compiledProgram, imports).then((instance) => receive(instance));
      return {};
    },
  });
  const { FS } = program;
  mountInputs(program, files, (name, position, size) => {
    readUpTo = position;
    const now = performance.now();
    if (now - lastProgress >= ProgressEveryMs || position === size) {
      lastProgress = now;
      postMessage({ type: 'progress', id, name, done: position, total: size });
    }
  });
  reserveOutput(program, () => Math.max(0, inputBytes - readUpTo) + (1 << 20));
  FS.close(FS.streams[1]);
  FS.open(makeOutputDevice(FS, 'run-stdout', 64, stdout), 'w');
  FS.close(FS.streams[2]);
  FS.open(makeOutputDevice(FS, 'run-stderr', 65, stderr), 'w');
  FS.mkdir('/work');
  FS.chdir('/work');
  for (const file of files) FS.symlink('/input/' + file.name, '/work/' + file.name);
  const before = snapshot(FS, '/work');

  const started = performance.now();
  const status = program.callMain(args);
  const seconds = (performance.now() - started) / 1000;

  // The files that the run made or replaced, as the folder holds them now.
  const left = [];
  const transfer = [];
  for (const [name, node] of snapshot(FS, '/work')) {
    if (before.get(name) === node || !FS.isFile(node.mode)) continue;
    const used = node.usedBytes;
    let bytes = node.contents ? node.contents : new Uint8Array(0);
    if (bytes.length !== used) bytes = used * 2 < bytes.length ? bytes.slice(0, used) : bytes;
    left.push({ name, bytes, length: used });
    if (!transfer.includes(bytes.buffer)) transfer.push(bytes.buffer);
  }
  const out = streamOutput ? null : stdout.whole();
  if (streamOutput) stdout.handOn();
  const err = stderr.whole();
  if (out) transfer.push(out.buffer);
  transfer.push(err.buffer);
  postMessage({ type: 'done', id, status, seconds, stdout: out, stdoutBytes: stdout.total, stderr: err, files: left },
              transfer);
}

onmessage = (event) => {
  const request = event.data;
  if (request.type === 'init') {
    WebAssembly.compile(request.wasm).then((module) => {
      compiledProgram = module;
      postMessage({ type: 'ready' });
    }, (error) => postMessage({ type: 'failed', message: String(error) }));
    return;
  }
  if (request.type === 'run') {
    run(request).catch((error) => postMessage({ type: 'failed', id: request.id, message: String(error && error.stack || error) }));
  }
};
