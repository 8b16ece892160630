// require("kirlat"): the package is ES modules, which Node loads with
// require() from 20.19 and 22.12 on (they have no top-level await). Older
// versions cannot; they get a message that says what to do instead.
"use strict";

try {
  module.exports = require("./index.node.js");
} catch (error) {
  if (error === null || typeof error !== "object" || error.code !== "ERR_REQUIRE_ESM") throw error;
  throw new Error(
    'kirlat is an ES module, and this Node cannot require() it: load it with `const { romanize } = await import("kirlat")`',
    { cause: error },
  );
}
