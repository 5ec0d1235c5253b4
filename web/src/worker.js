// The engine's worker: checks, runs and sweeps one script at a time, so the
// page never waits on the engine, reads the layout file, and tells the editor
// the language's statements and blanks. createEngine comes from the engine's
// file, placed before this code.
/* global createEngine */
const ready = createEngine();

// An entry takes the script's bytes and their count, then the numbers, then
// the layout's bytes and their count (none: no layout); one with no texts
// takes nothing.
function call(engine, name, texts, ...numbers) {
  const pointers = [];
  const place = (bytes) => {
    const data = bytes ?? new Uint8Array(0);
    const pointer = engine._malloc(Math.max(data.length, 1));
    pointers.push(pointer);
    engine.HEAPU8.set(data, pointer);
    return [pointer, data.length];
  };
  try {
    const args = texts.length === 0 ? numbers : [...place(texts[0]), ...numbers, ...texts.slice(1).flatMap(place)];
    return JSON.parse(engine.UTF8ToString(engine["_engine_" + name](...args)));
  } finally {
    for (const p of pointers) engine._free(p);
  }
}

self.onmessage = async (event) => {
  const { id, op, bytes, layout, seed, homes } = event.data;
  let result;
  try {
    const engine = await ready;
    const started = performance.now();
    if (op === "ranges") result = call(engine, "ranges", []);
    else if (op === "check") result = call(engine, "check", [bytes, layout]);
    else if (op === "layout") result = call(engine, "layout", [bytes]);
    else if (op === "plan") result = call(engine, "plan", [bytes]);
    else if (op === "run") result = call(engine, "run", [bytes, layout], seed >>> 0, homes);
    else if (op === "sweep") result = call(engine, "sweep", [bytes, layout], homes);
    else if (op === "language") result = call(engine, "language", []);
    else result = { error: "unknown request " + op };
    result.ms = performance.now() - started;
  } catch (e) {
    result = { error: "the engine failed: " + (e && e.message ? e.message : String(e)) };
  }
  self.postMessage({ id, result });
};
