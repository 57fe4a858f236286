// Every text from outside (application and catalog names, the handle, error texts,
// release notes, versions) reaches a view as text, never as markup.
//
// One row per channel: `render` puts the text where a view would show it and returns
// what the page then shows ({shown}, the text as the user reads it) and how many
// elements are under the view's root ({elements}). Each page view adds the channels it
// opens (a status field, a command reply, an event payload, an error text).
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { BARE_PAGE, reject, startHarness } from "../harness/harness.js";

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
  // The charts: each draws the text where a chart shows it (axis, legend, tooltip, row)
  // and reads every place back; `elements` is compared with the same chart drawn for a
  // plain text. `draw` runs in the page with `window.dw` (base.js and `hoverIn`) and the
  // empty `window.slot`, and returns the texts it finds in those places.
  ...[
    {
      name: "a bar's label under the bar and in its tooltip",
      draw: (t) => {
        const { dw, slot } = window;
        dw.barChart(slot, [{ x: 1, y: 3, label: t }], { color: "--lamp", height: 56 });
        return [slot.querySelector('text[text-anchor="middle"]'), ...dw.hoverIn(slot, "rect[fill=transparent]", ".tt-label")].map(
          (el) => el.textContent,
        );
      },
    },
    {
      name: "a curve point's label in its tooltip",
      draw: (t) => {
        const { dw, slot } = window;
        dw.areaLineChart(slot, [{ x: 0, y: 1, label: t }, { x: 1, y: 2, label: t }], { color: "--lamp", height: 120 });
        return dw.hoverIn(slot, "rect[fill=transparent]", ".tt-label").map((el) => el.textContent);
      },
    },
    {
      name: "a category's label in the stacked legend and tooltip rows",
      draw: (t) => {
        const { dw, slot } = window;
        const segments = [
          { key: "a", value: 3600, color: "--c-ai", label: t },
          { key: "b", value: 3600, color: "--c-db", label: t },
        ];
        dw.stackedBarChart(slot, [{ x: "2025-03-03", label: t, segments }], { height: 200 });
        const legend = [...slot.querySelectorAll(":scope > div:not(.dw-tooltip) span span:last-child")];
        const [heading, ...rows] = dw.hoverIn(slot, "rect[fill=transparent]", ".tt-value, .tt-label");
        return [...legend, heading].map((el) => el.textContent).concat(rows.map((row) => row.textContent.replace(/: 1h$/, "")));
      },
    },
    {
      name: "an app's name, initial and category in the app rows",
      draw: (t) => {
        const { dw, slot } = window;
        dw.appBars(slot, [{ name: t, category: t, initial: t, seconds: 60, share: 1, sparkline: [1, 2] }], {
          formatValue: dw.formatSeconds,
          categories: dw.CATEGORIES,
        });
        const row = slot.firstChild.firstChild;
        return [row.querySelector(".app-chip"), ...row.children[1].children].map((el) => el.textContent);
      },
    },
    {
      name: "a night's late app and label in the night log, the cutoff bars and the calendar",
      draw: (t) => {
        const { dw, slot } = window;
        const night = { date: "2025-03-01", label: t, weekdayLabel: t, status: "fall", pastCutoffSeconds: 60, lateAppName: t };
        const strip = (el) => ({ textContent: el.textContent.replace(/^Fall · 1m in /, "") });
        const text = (el) => el.textContent;
        const [log, cut, cal] = ["nightLog", "pastCutoffChart", "nightCalendar"].map((chart) => {
          const own = document.createElement("div");
          slot.append(own);
          dw[chart](own, [night], {});
          return own;
        });
        const rows = ":scope > div:nth-child(3) > div";
        return [
          log.querySelector(`${rows} > div:first-child`),
          strip(log.querySelector(`${rows} > div:last-child`)),
          ...dw.hoverIn(log, rows, ".tt-value"),
          ...dw.hoverIn(log, rows, ".tt-label").map(strip),
          ...dw.hoverIn(cut, "rect[fill=transparent]", ".tt-label"),
          ...dw.hoverIn(cut, "rect[fill=transparent]", ".tt-value").map(strip),
          cut.querySelector('text[text-anchor="middle"]'),
          ...dw.hoverIn(cal, "rect[fill=transparent]", ".tt-value"),
          ...dw.hoverIn(cal, "rect[fill=transparent]", ".tt-label").map(strip),
        ].map(text);
      },
    },
  ].map(({ name, draw }) => ({
    name,
    page: BARE_PAGE,
    render: async (s, text) => {
      await inPage(s, "base.js", async ({ url }) => {
        if (!window.dw) {
          window.dw = { ...(await import(url)) };
          // Moves the pointer onto `target` and returns the tooltip parts it then shows.
          window.dw.hoverIn = (root, target, parts) => {
            root.querySelector(target).dispatchEvent(new PointerEvent("pointermove", { clientX: 5, clientY: 5, bubbles: true }));
            const tip = root.querySelector(".dw-tooltip");
            return [...tip.querySelectorAll(parts)];
          };
        }
        const app = document.getElementById("app");
        window.slot = document.createElement("div");
        window.slot.style.width = "600px";
        app.replaceChildren(window.slot);
      });
      const texts = await s.page.evaluate(draw, text);
      const elements = await s.page.evaluate(() => document.getElementById("app").querySelectorAll("*").length);
      return { shown: texts.length > 0 && texts.every((x) => x === text) ? text : texts, elements };
    },
  })),
  {
    name: "an app's name on the reports page's Overview, Apps, Nights and Tonight tabs",
    page: "reports.html",
    commands: () => ({
      get_status: { state: "grace", watched_app_in_grace: "x.exe", grace_total_seconds: 180, grace_remaining_seconds: 60 },
      get_reports_data: () => reportsWithAppName(reportsText),
    }),
    render: async (s, text) => {
      reportsText = text;
      await s.page.reload();
      const shownOn = async (tab, selector) => {
        if (tab) await s.page.getByRole("tab", { name: tab, exact: true }).click();
        return s.page.locator(`.reports-body ${selector}`).allTextContents();
      };
      const names = "> div > div > div:nth-child(2) > div:first-child";
      await s.page.locator(".view-overview").waitFor();
      const parts = [
        ...(await shownOn(null, `#ov-apps ${names}`)),
        ...(await shownOn(null, "#ov-ribbon > div:nth-child(2) > div > div:last-child")).map((t) => t.replace(/^Fall · 1m in /, "")),
        ...(await shownOn("Apps", `#ap-list ${names}`)),
        ...(await shownOn("Nights", "#nt-ribbon > div:nth-child(3) > div > div:last-child")).map((t) =>
          t.replace(/^Fall · 1m in /, ""),
        ),
        ...(await shownOn("Tonight", ".card.text-center > p.body")),
      ];
      const elements = await s.page.evaluate(() => document.getElementById("app").querySelectorAll("*").length);
      return { shown: parts.length === 5 && parts.every((x) => x === text) ? text : parts, elements };
    },
  },
];

// The reports data that the reports channel loads: one app and one fall, named `name`.
let reportsText = "";
function reportsWithAppName(name) {
  return {
    today: "2025-03-03",
    now_local_hour: 23,
    now_local_minute: 0,
    downtime_start: "21:00",
    downtime_end: "06:00",
    streak_current_days: 0,
    streak_longest_days: 3,
    usage_hours: [{ local_date: "2025-03-03", local_hour: 22, app_id: "x.exe", category: "Terminals", active_seconds: 600 }],
    nights: [
      { date: "2025-03-02", status: "fall", streak_at_night: 0, late_app: "x.exe", late_app_name: name, past_cutoff_seconds: 30, closed_within_grace: false },
    ],
    app_names: { "x.exe": name },
  };
}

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
      const expected = channel.elements ?? (await channel.render(session, "Plain text")).elements;
      for (const text of HOSTILE) {
        const { shown, elements } = await channel.render(session, text);
        assert.deepEqual(shown, text, `${channel.name}: shown literally`);
        assert.equal(elements, expected, `${channel.name}: no element injected by ${JSON.stringify(text)}`);
      }
      assert.equal(await session.page.evaluate(() => window.pwned ?? null), null);
      assert.deepEqual(session.errors, []);
    } finally {
      await session.close();
    }
  });
}
