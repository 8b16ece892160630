// Converts large texts away from the page's thread. The handler is set before
// the core has loaded, so that no message arrives while there is none.
const kirlat = import("./kirlat/index.js").then(async (module) => {
  await module.ready();
  return module;
});

self.onmessage = async ({ data: { text, underscore } }) => {
  try {
    const { romanize } = await kirlat;
    self.postMessage({ result: romanize(text, { underscore }) });
  } catch (error) {
    self.postMessage({ error: String(error) });
  }
};
