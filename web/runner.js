// Runs the program in the page's worker, one run after another: each run gets its command line,
// the files it works on, and callbacks for its progress and, when streamed, its standard output.
// A run can be cancelled: the worker is stopped and a new one takes the runs still waiting.
// The worker and the compiled program come from program.js, which holds them as text and bytes,
// so that the page works opened from disk as well as served.
'use strict';

function ProgramRunner() {
  this.queue = [];
  this.current = null;
  this.worker = null;
  this.ready = null;
  this.nextId = 1;
  this.wasm = base64Bytes(VistrimProgram.wasm);
}

function base64Bytes(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// The text of the bytes, one character for each byte, as the program writes single-byte text.
function bytesText(bytes) {
  let ascii = true;
  for (let i = 0; i < bytes.length && ascii; ++i) ascii = bytes[i] < 0x80;
  if (ascii) return new TextDecoder('utf-8').decode(bytes);
  let text = '';
  for (let at = 0; at < bytes.length; at += 0x8000) {
    text += String.fromCharCode.apply(null, bytes.subarray(at, at + 0x8000));
  }
  return text;
}

ProgramRunner.prototype.startWorker = function () {
  const source = new Blob([VistrimProgram.loader, '\n', VistrimProgram.worker], { type: 'text/javascript' });
  const url = URL.createObjectURL(source);
  const worker = new Worker(url);
  URL.revokeObjectURL(url);
  this.worker = worker;
  this.ready = new Promise((resolve, reject) => {
    worker.onmessage = (event) => {
      if (event.data.type === 'ready') resolve();
      else reject(new Error(event.data.message));
    };
  });
  worker.postMessage({ type: 'init', wasm: this.wasm.slice().buffer });
};

// Queues a run: { args, files, streamOutput, onProgress(done, total, name), onOutput(bytes) }.
// Gives a promise of { status, seconds, stdout, stderr, files, cancelled }.
ProgramRunner.prototype.run = function (run) {
  run.id = this.nextId++;
  const job = { run };
  job.promise = new Promise((resolve, reject) => { job.resolve = resolve; job.reject = reject; });
  this.queue.push(job);
  this.pump();
  return { id: run.id, promise: job.promise, cancel: () => this.cancel(job) };
};

ProgramRunner.prototype.cancel = function (job) {
  const waiting = this.queue.indexOf(job);
  if (waiting >= 0) {
    this.queue.splice(waiting, 1);
    job.resolve({ cancelled: true });
    return;
  }
  if (this.current !== job) return;
  this.worker.terminate();
  this.worker = null;
  this.current = null;
  job.resolve({ cancelled: true });
  this.pump();
};

ProgramRunner.prototype.pump = async function () {
  if (this.current || this.queue.length === 0) return;
  const job = this.queue.shift();
  this.current = job;
  if (!this.worker) this.startWorker();
  const worker = this.worker;
  try {
    await this.ready;
  } catch (error) {
    this.finish(job, worker, () => job.reject(error));
    return;
  }
  if (this.current !== job) return;
  const run = job.run;
  worker.onmessage = (event) => {
    const message = event.data;
    if (message.id !== run.id || this.current !== job) return;
    if (message.type === 'progress') {
      if (run.onProgress) run.onProgress(message.done, message.total, message.name);
    } else if (message.type === 'stdout') {
      if (run.onOutput) run.onOutput(message.bytes);
    } else if (message.type === 'done') {
      const files = message.files.map((file) => ({ name: file.name, bytes: new Uint8Array(file.bytes.buffer, 0, file.length) }));
      this.finish(job, worker, () => job.resolve({
        status: message.status,
        seconds: message.seconds,
        stdout: message.stdout,
        stdoutBytes: message.stdoutBytes,
        stderr: bytesText(message.stderr),
        files,
      }));
    } else if (message.type === 'failed') {
      // The program could not run to its end (memory ran out, say): a fresh worker takes the next run.
      worker.terminate();
      this.worker = null;
      this.finish(job, null, () => job.reject(new Error(message.message)));
    }
  };
  worker.postMessage({ type: 'run', id: run.id, args: run.args, files: run.files, streamOutput: !!run.streamOutput });
};

ProgramRunner.prototype.finish = function (job, worker, settle) {
  if (this.current === job) this.current = null;
  settle();
  this.pump();
};
