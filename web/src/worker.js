// The engine's worker: checks, runs and sweeps one script at a time, so the
// page never waits on the engine, and tells the editor the language's
// statements and blanks. createEngine comes from the engine's file, placed
// before this code.
/* global createEngine */
const ready = createEngine();

// An entry with no script (bytes null) takes nothing.
function call(engine, name, bytes, ...numbers) {
  if (bytes === null) return JSON.parse(engine.UTF8ToString(engine["_engine_" + name]()));
  const pointer = engine._malloc(Math.max(bytes.length, 1));
  try {
    engine.HEAPU8.set(bytes, pointer);
    const text = engine.UTF8ToString(engine["_engine_" + name](pointer, bytes.length, ...numbers));
    return JSON.parse(text);
  } finally {
    engine._free(pointer);
  }
}

self.onmessage = async (event) => {
  const { id, op, bytes, seed, homes } = event.data;
  let result;
  try {
    const engine = await ready;
    const started = performance.now();
    if (op === "ranges") result = JSON.parse(engine.UTF8ToString(engine._engine_ranges()));
    else if (op === "check") result = call(engine, "check", bytes);
    else if (op === "run") result = call(engine, "run", bytes, seed >>> 0, homes);
    else if (op === "sweep") result = call(engine, "sweep", bytes, homes);
    else if (op === "language") result = call(engine, "language", null);
    else result = { error: "unknown request " + op };
    result.ms = performance.now() - started;
  } catch (e) {
    result = { error: "the engine failed: " + (e && e.message ? e.message : String(e)) };
  }
  self.postMessage({ id, result });
};
