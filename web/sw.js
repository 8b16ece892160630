// The page's service worker: the page loads with no network once it has been
// visited. The files of one build are kept in a cache named after the build,
// which web/build writes into `version` with the list of files. A new build
// is a new sw.js: the browser installs it beside the old one, and it takes
// over once no page of the old build is open (a page with nothing typed yet
// hands over at once, see page.js), then removes the old cache.
const version = "{{version}}";
const files = {{files}};
const cacheName = `kirlat-${version}`;

self.addEventListener("install", (event) => {
  // From the server, not the browser's HTTP cache, which may still hold an
  // older build's files.
  const requests = files.map((file) => new Request(file, { cache: "reload" }));
  event.waitUntil(caches.open(cacheName).then((cache) => cache.addAll(requests)));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(
    (async () => {
      for (const name of await caches.keys()) {
        if (name.startsWith("kirlat-") && name !== cacheName) await caches.delete(name);
      }
      await self.clients.claim();
    })(),
  );
});

// The build's own files come from its cache; anything else from the network.
self.addEventListener("fetch", (event) => {
  if (event.request.method !== "GET") return;
  event.respondWith(
    (async () => {
      const cache = await caches.open(cacheName);
      const url = new URL(event.request.url);
      const key = url.origin === location.origin && url.pathname.endsWith("/") ? new URL("index.html", url) : event.request;
      return (await cache.match(key, { ignoreSearch: true })) ?? fetch(event.request);
    })(),
  );
});

// A page that nothing has been done in asks the new build to take over.
self.addEventListener("message", async (event) => {
  if (event.data !== "take over") return;
  const windows = await self.clients.matchAll({ type: "window", includeUncontrolled: true });
  if (windows.length <= 1) await self.skipWaiting();
});
