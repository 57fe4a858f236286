// Every text from outside (application and catalog names, the handle, error texts,
// release notes, versions) reaches a view as text, never as markup.
//
// One row per channel: `render` puts the text where a view would show it and returns
// what the page then shows ({shown}, the text as the user reads it) and how many
// elements are under the view's root ({elements}). Each page view adds the channels it
// opens (a status field, a command reply, an event payload, an error text).
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { reject, startHarness } from "../harness/harness.js";

const HOSTILE = [
  '<img src=x onerror="window.pwned=1">',
  '"><svg onload="window.pwned=2">',
  "'><b onclick='window.pwned=3'>bold</b>",
  "</p></div><script>window.pwned=4</script>",
  '<a href="javascript:window.pwned=5">link</a>',
  "&lt;already escaped&gt; &amp; & more",
  "Ｃｕｒｓｏｒ <i>β</i>\u2028next",
];

// Runs `fn({url, text})` in the page; `url` is the coded address of page module `name`.
async function inPage(session, name, fn, text) {
  return session.page.evaluate(fn, { url: await session.assetUrl(name), text });
}

const CHANNELS = [
  {
    name: "escapeHtml inside element content",
    elements: 1,
    render: (s, text) =>
      inPage(s, "main.js", async ({ url, text: t }) => {
        const m = await import(url);
        const app = document.getElementById("app");
        app.innerHTML = `<p id="probe">${m.escapeHtml(t)}</p>`;
        return { shown: document.getElementById("probe").textContent, elements: app.querySelectorAll("*").length };
      }, text),
  },
  ...['"', "'"].map((quote) => ({
    name: `escapeHtml inside an attribute quoted with ${quote}`,
    elements: 1,
    render: async (s, text) =>
      s.page.evaluate(
        async ({ url, text: t, q }) => {
          const m = await import(url);
          const app = document.getElementById("app");
          app.innerHTML = `<p id=${q}probe${q} title=${q}${m.escapeHtml(t)}${q}>x</p>`;
          const p = document.getElementById("probe");
          // An attribute besides id and title counts as an injected element.
          return { shown: p.getAttribute("title"), elements: app.querySelectorAll("*").length + p.attributes.length - 2 };
        },
        { url: await s.assetUrl("main.js"), text, q: quote },
      ),
  })),
  {
    name: "a segmented choice's label",
    elements: 2,
    render: (s, text) =>
      inPage(s, "main.js", async ({ url, text: t }) => {
        const m = await import(url);
        const app = document.getElementById("app");
        app.innerHTML = m.segmentedRadios("grace", [{ value: "60", label: t }], "60", false);
        return { shown: app.querySelector("label").textContent, elements: app.querySelectorAll("*").length };
      }, text),
  },
  {
    name: "a rejected command's error text",
    elements: 0,
    commands: (texts) => {
      const queue = [...texts];
      return { get_status: () => reject(queue.shift()) };
    },
    render: (s) =>
      inPage(s, "base.js", async ({ url }) => {
        const m = await import(url);
        const error = await m.getStatus().then(() => null, (e) => e);
        return { shown: error, elements: document.getElementById("app").querySelectorAll("*").length };
      }),
  },
  {
    name: "a text inside an event payload",
    elements: 0,
    render: async (s, text) => {
      await inPage(s, "base.js", async ({ url }) => {
        const m = await import(url);
        if (!window.seen) {
          window.seen = [];
          await m.onStatusChanged((status) => window.seen.push(status.watched_app_in_grace));
        }
      });
      await s.emit("status-changed", { state: "grace", watched_app_in_grace: text });
      return s.page.evaluate(() => ({
        shown: window.seen.at(-1),
        elements: document.getElementById("app").querySelectorAll("*").length,
      }));
    },
  },
];

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness?.close());

for (const channel of CHANNELS) {
  test(`outside text stays text: ${channel.name}`, async () => {
    const session = await harness.openPage({
      page: channel.page ?? "index.html",
      commands: channel.commands ? channel.commands(HOSTILE) : {},
    });
    try {
      for (const text of HOSTILE) {
        const { shown, elements } = await channel.render(session, text);
        assert.equal(shown, text, `${channel.name}: shown literally`);
        assert.equal(elements, channel.elements, `${channel.name}: no element injected by ${JSON.stringify(text)}`);
      }
      assert.equal(await session.page.evaluate(() => window.pwned ?? null), null);
      assert.deepEqual(session.errors, []);
    } finally {
      await session.close();
    }
  });
}
