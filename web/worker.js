// Converts large texts and reads large files away from the page's thread. The
// handler is set before the core has loaded, so that no message arrives while
// there is none.
import { decodeText } from "./text-file.js";

const kirlat = import("./kirlat/index.js").then(async (module) => {
  await module.ready();
  return module;
});

self.onmessage = async ({ data: { text, underscore, file } }) => {
  try {
    if (file !== undefined) {
      self.postMessage({ result: decodeText(await file.arrayBuffer()) });
      return;
    }
    const { romanize } = await kirlat;
    self.postMessage({ result: romanize(text, { underscore }) });
  } catch (error) {
    self.postMessage({ error: String(error) });
  }
};
