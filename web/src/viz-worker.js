// Draws the control-flow graph (the engine's DOT text) as SVG, away from
// the page's thread.
import { instance } from "@viz-js/viz";

const ready = instance();
self.onmessage = async (event) => {
  const { id, dot } = event.data;
  try {
    const viz = await ready;
    self.postMessage({ id, result: { svg: viz.renderString(dot, { format: "svg" }) } });
  } catch (e) {
    self.postMessage({ id, result: { error: String(e && e.message ? e.message : e) } });
  }
};
