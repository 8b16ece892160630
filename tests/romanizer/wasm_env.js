// The romanizer's tests as WebAssembly under Node: Emscripten gives the
// module an environment of its own, into which KIRLAT_KERNEL is copied, so
// that ctest can run the tests once for each kernel as it does natively.
Module.preRun = (Module.preRun || []).concat(() => {
  if (process.env.KIRLAT_KERNEL !== undefined) ENV.KIRLAT_KERNEL = process.env.KIRLAT_KERNEL;
});
