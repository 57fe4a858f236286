// The chart library drawn in Chromium on a bare page (the reports document without its
// own script): axes, shading, legends, the night charts, the app rows, and redraws only
// when the width class or the theme changes.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { BARE_PAGE, CHART_WATCH_COUNTER, startHarness } from "../harness/harness.js";

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness?.close());

async function openBare(options = {}) {
  const session = await harness.openPage({ page: BARE_PAGE, ...options });
  const url = await session.assetUrl("base.js");
  await session.page.evaluate(async (u) => {
    window.dw = await import(u);
  }, url);
  return session;
}

// Draws chart `fn` into the slot `id` (made at `width` px inside #app when missing).
// Options that are functions travel by name: `suffix` builds formatY, `formatValue` names
// a helper of base.js, `windows` (date -> night window) becomes getWindow.
function draw(session, id, width, fn, data, options = {}) {
  return session.page.evaluate(
    ([slotId, w, name, d, o]) => {
      let el = document.getElementById(slotId);
      if (!el) {
        el = document.createElement("div");
        el.id = slotId;
        el.className = "chart-slot";
        el.style.marginBottom = "16px";
        document.getElementById("app").append(el);
      }
      el.style.width = `${w}px`;
      const opts = { ...o };
      if (o.suffix !== undefined) opts.formatY = (v) => `${Math.round(v)}${o.suffix}`;
      if (o.formatValue) opts.formatValue = window.dw[o.formatValue];
      if (o.categories) opts.categories = window.dw.CATEGORIES;
      if (o.windows) opts.getWindow = (date) => o.windows[date];
      window.dw[name](el, d, opts);
    },
    [id, width, fn, data, options],
  );
}

function texts(session, selector) {
  return session.page.$$eval(selector, (els) => els.map((e) => e.textContent));
}

function attrs(session, selector, names) {
  return session.page.$$eval(
    selector,
    (els, ns) => els.map((e) => Object.fromEntries(ns.map((n) => [n, e.getAttribute(n)]))),
    names,
  );
}

// Counts the times the slot was emptied for a redraw, and records the widths a resize
// observer made after the chart's own has seen (both are told in the same round).
function watchSlot(session, id) {
  return session.page.evaluate((slotId) => {
    const el = document.getElementById(slotId);
    window.redraws = 0;
    window.widths = [];
    new MutationObserver((records) => {
      for (const r of records) if (r.target === el && r.removedNodes.length > 0) window.redraws += 1;
    }).observe(el, { childList: true });
    new ResizeObserver((records) => window.widths.push(Math.round(records[0].contentRect.width))).observe(el);
  }, id);
}

async function resize(session, id, width) {
  await session.page.evaluate(([slotId, w]) => (document.getElementById(slotId).style.width = `${w}px`), [id, width]);
  await session.page.waitForFunction((w) => window.widths.includes(w), width);
}

const hours = (values) => values.map((y, h) => ({ x: h, y, label: `${h % 12 === 0 ? 12 : h % 12}:00 ${h < 12 ? "AM" : "PM"}` }));

async function hover(session, selector, index = 0) {
  const box = await session.page.locator(selector).nth(index).boundingBox();
  await session.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
}

test("an all-zero series: axis 0..4, a flat line, no bars and no segments", async () => {
  const session = await openBare();
  try {
    await draw(session, "area", 600, "areaLineChart", hours(Array(24).fill(0)), { color: "--c-editor", height: 160 });
    await draw(session, "bars", 600, "barChart", [0, 0, 0].map((y, x) => ({ x, y })), { color: "--lamp", height: 56 });
    const week = ["Mon 3", "Tue 4", "Wed 5"].map((label, i) => ({
      x: `2025-03-0${i + 3}`,
      label,
      segments: [{ key: "editor", value: 0, color: "--c-editor", label: "Editors & IDEs" }],
    }));
    await draw(session, "stacked", 600, "stackedBarChart", week, { height: 200 });

    assert.deepEqual(await texts(session, '#area text[text-anchor="end"]'), ["0", "1", "2", "3", "4"]);
    const line = await session.page.$eval("#area path[fill=none]", (p) => p.getAttribute("d"));
    const ys = [...line.matchAll(/(-?[\d.]+),(-?[\d.]+)/g)].map((m) => Number(m[2]));
    assert.ok(ys.length > 24 && ys.every((y) => y === 138), line);

    assert.equal(await session.page.locator("#bars line").count(), 5);
    assert.equal(await session.page.locator("#bars path").count(), 0);

    assert.deepEqual(await texts(session, '#stacked text[text-anchor="end"]'), ["1h", "2h", "3h", "4h"]);
    assert.equal(await session.page.locator("#stacked path, #stacked rect:not([fill=transparent])").count(), 0);
    await hover(session, "#stacked rect[fill=transparent]", 1);
    await session.page.locator("#stacked .dw-tooltip.is-visible").waitFor();
    assert.deepEqual(await texts(session, "#stacked .dw-tooltip > *"), ["Tue 4"]);
    assert.deepEqual(session.errors, []);
  } finally {
    await session.close();
  }
});

test("today's hours: four ticks to 60m and the curfew shaded from its hour to the right edge", async () => {
  const session = await openBare();
  try {
    const minutes = [0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 40, 55, 20, 0, 30, 60, 45, 10, 0, 0, 5, 25, 8, 0];
    await draw(session, "today", 600, "areaLineChart", hours(minutes), {
      color: "--c-editor",
      height: 160,
      curve: "smooth",
      maxY: 60,
      suffix: "m",
      shadeFromIndex: 21,
      shadeLabel: "curfew",
    });
    assert.deepEqual(await texts(session, '#today text[text-anchor="end"]'), ["0m", "20m", "40m", "60m"]);
    const [shade] = await attrs(session, '#today rect[fill^="url(#al-shade-"]', ["x", "y", "width", "height"]);
    const x = 40 + (21 / 23) * 548;
    assert.ok(Math.abs(Number(shade.x) - x) < 0.01);
    assert.ok(Math.abs(Number(shade.width) - (588 - x)) < 0.01);
    assert.deepEqual([shade.y, shade.height], ["16", "122"]);
    const [label] = await attrs(session, "#today text[font-weight='600']", ["x"]);
    assert.ok(Math.abs(Number(label.x) - (x + 6)) < 0.01);
    assert.deepEqual(await texts(session, "#today text[font-weight='600']"), ["curfew"]);
    // The gradient and the shade have ids of their own.
    const ids = await session.page.$$eval("#today linearGradient", (els) => els.map((e) => e.id));
    assert.equal(ids.length, 2);
    assert.match(ids[0], /^al-grad-\d+$/);
    assert.match(ids[1], /^al-shade-\d+$/);

    // Hovering the 3 PM column picks that point.
    const box = await session.page.locator("#today svg").boundingBox();
    await session.page.mouse.move(box.x + ((40 + (15 / 23) * 548) / 600) * box.width, box.y + box.height / 2);
    await session.page.locator("#today .dw-tooltip.is-visible").waitFor();
    assert.deepEqual(await texts(session, "#today .dw-tooltip span"), ["60m", "3:00 PM"]);
    await session.page.mouse.move(box.x + box.width / 2, box.y + box.height + 40);
    await session.page.waitForFunction(() => !document.querySelector("#today .dw-tooltip.is-visible"));
  } finally {
    await session.close();
  }
});

test("the stacked legend shows only with two or more categories, in order of appearance", async () => {
  const segment = (key, value, label) => ({ key, value, color: `--c-${key}`, label });
  const one = [
    { x: "2025-03-03", label: "Mon 3", segments: [segment("editor", 3600, "Editors & IDEs")] },
    { x: "2025-03-04", label: "Tue 4", segments: [segment("editor", 1200, "Editors & IDEs"), segment("ai", 0, "AI coding")] },
  ];
  const two = [
    { x: "2025-03-03", label: "Mon 3", segments: [segment("term", 1200, "Terminals")] },
    { x: "2025-03-04", label: "", segments: [segment("editor", 7200, "Editors & IDEs"), segment("term", 1200, "Terminals")] },
  ];
  const session = await openBare();
  try {
    await draw(session, "one", 600, "stackedBarChart", one, { height: 200 });
    await draw(session, "two", 600, "stackedBarChart", two, { height: 200 });
    await draw(session, "off", 600, "stackedBarChart", two, { height: 200, legend: false });
    const legend = (id) => texts(session, `#${id} > div:not(.dw-tooltip) > span > span:last-child`);
    assert.deepEqual(await legend("one"), []);
    assert.deepEqual(await legend("two"), ["Terminals", "Editors & IDEs"]);
    assert.deepEqual(await legend("off"), []);
    // A bar without a label is known by its x; a 20-minute segment reads 20m.
    assert.deepEqual(await texts(session, '#two text[text-anchor="middle"]'), ["Mon 3", "2025-03-04"]);
    await hover(session, "#two rect[fill=transparent]", 1);
    await session.page.locator("#two .dw-tooltip.is-visible").waitFor();
    assert.deepEqual(await texts(session, "#two .dw-tooltip > *"), ["2025-03-04", "Editors & IDEs: 2h", "Terminals: 20m"]);
    // Two segments: the lower is a plain rectangle, the top one rounded, one separator.
    const bar = await session.page.$$eval("#two g:nth-of-type(2) > *", (els) => els.map((e) => e.tagName));
    assert.deepEqual(bar, ["rect", "path", "rect", "rect"]);
  } finally {
    await session.close();
  }
});

test("value labels are whole, distinct and uncut: three-digit minutes, small weekly totals, short streaks, narrow charts", { timeout: 60_000 }, async () => {
  const night = (i, minutes) => ({ date: `2025-03-${String(i + 1).padStart(2, "0")}`, label: `M${i}`, status: "fall", pastCutoffSeconds: minutes * 60 });
  const segment = (key, value) => ({ key, value, color: `--c-${key}`, label: key });
  const week = (seconds) => seconds.map((v, i) => ({ x: `d${i}`, label: `D${i}`, segments: [segment("editor", v)] }));
  const streak = (nights) => nights.map((y, i) => ({ x: `2025-03-${String(i + 1).padStart(2, "0")}`, y, label: `Mar ${i + 1}` }));
  const cases = [
    ["600 minutes past cutoff", "pastCutoffChart", [night(0, 600), night(1, 40)], { height: 190 }, ["0m", "200m", "400m", "600m"]],
    ["a quiet week", "stackedBarChart", week([600, 1200, 300]), { height: 200 }, ["5m", "10m", "15m", "20m"]],
    ["an hour and a bit", "stackedBarChart", week([4300, 1200]), { height: 200 }, ["20m", "40m", "60m", "80m"]],
    ["a long week", "stackedBarChart", week([3 * 3600, 7 * 3600]), { height: 200 }, ["2h", "4h", "6h", "8h"]],
    ["a best streak of one night", "areaLineChart", streak([0, 1, 1, 0, 1]), { height: 200, color: "--lamp", suffix: "d" }, ["0d", "1d"]],
    ["a best streak of two nights", "areaLineChart", streak([0, 1, 2, 0, 1]), { height: 200, color: "--lamp", suffix: "d" }, ["0d", "1d", "2d"]],
  ];
  const session = await openBare();
  try {
    for (const width of [600, 340]) {
      for (const [name, fn, data, options, labels] of cases) {
        const id = `v-${fn}-${width}-${labels[0]}-${labels.at(-1)}`.replace(/[^a-z0-9-]/gi, "");
        await draw(session, id, width, fn, data, options);
        const shown = await session.page.evaluate((slot) => {
          const svg = document.querySelector(`#${slot} svg`);
          const box = svg.getBoundingClientRect();
          const scale = box.width / 600;
          return [...svg.querySelectorAll('text[text-anchor="end"]')]
            .filter((t) => t.textContent !== "5m grace")
            .map((t) => {
              const r = t.getBoundingClientRect();
              return { text: t.textContent, px: Number(t.getAttribute("font-size")) * scale, uncut: r.left >= box.left && r.right <= box.right };
            });
        }, id);
        assert.deepEqual(shown.map((t) => t.text), labels, `${name} at ${width} px`);
        for (const t of shown) assert.ok(t.px >= 8.99 && t.uncut, `${name} at ${width} px: ${JSON.stringify(t)}`);
      }
    }
    // The tooltip tells a segment's own time, not the axis's whole hours.
    await hover(session, "#v-stackedBarChart-600-5m-20m rect[fill=transparent]", 1);
    await session.page.locator("#v-stackedBarChart-600-5m-20m .dw-tooltip.is-visible").waitFor();
    assert.deepEqual(await texts(session, "#v-stackedBarChart-600-5m-20m .dw-tooltip > *"), ["D1", "editor: 20m"]);
    await session.screenshot("chart-value-labels");
  } finally {
    await session.close();
  }
});

test("texts under bars never run into each other, and a long app name stays inside its tooltip", { timeout: 60_000 }, async () => {
  const long = "AVeryLongApplicationNameWithoutSpaces".repeat(135);
  const nights = Array.from({ length: 30 }, (_, i) => ({
    date: `2025-02-${String(i + 1).padStart(2, "0")}`,
    label: `Feb ${i + 1}`,
    status: "fall",
    pastCutoffSeconds: (i % 5) * 120,
    lateAppName: long,
  }));
  const session = await openBare();
  try {
    for (const width of [380, 600, 1000]) {
      await draw(session, `under-${width}`, width, "pastCutoffChart", nights, { height: 190 });
      const boxes = await session.page.$$eval(`#under-${width} text[text-anchor="middle"]`, (els) =>
        els.map((e) => ({ text: e.textContent, left: e.getBoundingClientRect().left, right: e.getBoundingClientRect().right })),
      );
      assert.ok(boxes.length >= 5 && boxes.at(-1).text === "Feb 30", `${width}: ${boxes.map((b) => b.text)}`);
      for (let i = 1; i < boxes.length; i++) assert.ok(boxes[i].left - boxes[i - 1].right >= 4, `${width}: ${boxes[i - 1].text} | ${boxes[i].text}`);
    }
    await hover(session, "#under-600 rect[fill=transparent]", 3);
    await session.page.locator("#under-600 .dw-tooltip.is-visible").waitFor();
    const tip = await session.page.evaluate(() => {
      const t = document.querySelector("#under-600 .dw-tooltip");
      const label = t.querySelector(".tt-value");
      return { width: t.getBoundingClientRect().width, cut: label.scrollWidth > label.clientWidth, starts: label.textContent.slice(0, 12) };
    });
    assert.ok(tip.width <= 360 && tip.cut, JSON.stringify(tip));
    assert.equal(tip.starts, "Fall · 6m in");
  } finally {
    await session.close();
  }
});

test("30 bars carry every third text and the last; the layout redraws once across 420 px", async () => {
  const session = await openBare();
  try {
    const days = Array.from({ length: 30 }, (_, i) => ({ x: i + 1, y: (i * 7) % 13, label: `d${i}` }));
    await draw(session, "month", 300, "barChart", days, { color: "--lamp", height: 90, suffix: "m" });
    const under = () => texts(session, '#month text[text-anchor="middle"]');
    const every3 = ["d0", "d3", "d6", "d9", "d12", "d15", "d18", "d21", "d24", "d29"];
    assert.deepEqual(await under(), every3);
    await watchSlot(session, "month");
    await resize(session, "month", 410);
    assert.equal(await session.page.evaluate(() => window.redraws), 0);
    await resize(session, "month", 600);
    assert.equal(await session.page.evaluate(() => window.redraws), 1);
    assert.deepEqual(await under(), every3);
    await resize(session, "month", 900);
    await resize(session, "month", 1000);
    assert.equal(await session.page.evaluate(() => window.redraws), 1);
    await resize(session, "month", 420);
    assert.equal(await session.page.evaluate(() => window.redraws), 1);
    await resize(session, "month", 419);
    assert.equal(await session.page.evaluate(() => window.redraws), 2);
    await hover(session, "#month rect[fill=transparent]", 29);
    await session.page.locator("#month .dw-tooltip.is-visible").waitFor();
    assert.deepEqual(await texts(session, "#month .dw-tooltip span"), ["8m", "d29"]);
  } finally {
    await session.close();
  }
});

test("a system theme change redraws the charts in the new palette", async () => {
  const session = await openBare();
  try {
    await draw(session, "line", 600, "areaLineChart", hours([0, 10, 20]), { color: "--c-editor", height: 160 });
    await draw(session, "ring", 140, "progressRing", 0.5, { color: "--clean", label: "rest ratio" });
    await watchSlot(session, "line");
    const stroke = () => session.page.$eval("#line path[fill=none]", (p) => p.getAttribute("stroke"));
    assert.equal(await stroke(), "#2A78D6");
    await session.page.emulateMedia({ colorScheme: "dark" });
    await session.page.waitForFunction(() => window.redraws === 1);
    assert.equal(await stroke(), "#5B9BEF");
    assert.equal(await session.page.$eval("#ring circle:nth-of-type(2)", (c) => c.getAttribute("stroke")), "#33C56E");
    assert.deepEqual(await texts(session, "#ring text"), ["50%", "rest ratio"]);
  } finally {
    await session.close();
  }
});

test("a chart drawn again and again, in its slot or in a new slot in its place, keeps one handler and one observer", async () => {
  const session = await openBare({ initScript: CHART_WATCH_COUNTER });
  try {
    const counts = () => session.page.evaluate(() => window.watchCounts());
    // As a view that builds its markup again: a fresh slot where the old one was.
    const replaceSlot = (id) =>
      session.page.evaluate((slotId) => {
        const old = document.getElementById(slotId);
        const slot = document.createElement("div");
        slot.id = slotId;
        slot.style.width = old.style.width;
        old.replaceWith(slot);
      }, id);
    const charts = [
      ["ring", "progressRing", 0.4, { color: "--grace", label: "left" }, { handlers: 1, observers: 0 }],
      ["bars", "barChart", [3, 40, 12].map((y, x) => ({ x, y })), { color: "--lamp", height: 56 }, { handlers: 2, observers: 1 }],
    ];
    for (const [id, fn, data, options, expected] of charts) {
      for (let i = 0; i < 20; i++) await draw(session, id, 300, fn, data, options);
      assert.deepEqual(await counts(), expected, `${fn} in its slot`);
      for (let i = 0; i < 20; i++) {
        await replaceSlot(id);
        await draw(session, id, 300, fn, data, options);
      }
      assert.deepEqual(await counts(), expected, `${fn} in new slots`);
    }
    await session.rendered(3);
    assert.deepEqual(await counts(), { handlers: 2, observers: 1 });
    // Slots that leave the page let go of theirs at once.
    await session.page.evaluate(() => document.getElementById("bars").remove());
    await session.rendered(2);
    assert.deepEqual(await counts(), { handlers: 1, observers: 0 });
    await session.page.evaluate(() => document.getElementById("ring").remove());
    await draw(session, "line", 600, "areaLineChart", hours([0, 10, 20]), { color: "--c-editor" });
    assert.deepEqual(await counts(), { handlers: 1, observers: 1 });
  } finally {
    await session.close();
  }
});

test("a chart without width is not drawn again until shown; then once, for its width class and the theme", async () => {
  const session = await openBare();
  try {
    await session.page.evaluate(() => {
      const el = document.createElement("div");
      el.id = "hidden";
      el.style.cssText = "display:none;width:300px";
      document.getElementById("app").append(el);
    });
    const days = Array.from({ length: 30 }, (_, i) => ({ x: i + 1, y: i % 5, label: `d${i}` }));
    await draw(session, "hidden", 300, "barChart", days, { color: "--c-editor", height: 90 });
    await watchSlot(session, "hidden");
    const redraws = () => session.page.evaluate(() => window.redraws);
    await session.rendered(5);
    assert.equal(await redraws(), 0);
    await session.page.emulateMedia({ colorScheme: "dark" });
    await session.rendered(5);
    assert.equal(await redraws(), 0);
    const bar = () => session.page.$eval("#hidden path", (p) => p.getAttribute("fill"));
    assert.equal(await bar(), "#2A78D6");
    await session.page.evaluate(() => (document.getElementById("hidden").style.display = "block"));
    await session.page.waitForFunction(() => window.redraws === 1);
    await session.rendered(5);
    assert.equal(await redraws(), 1);
    assert.equal(await bar(), "#5B9BEF");
  } finally {
    await session.close();
  }
});

test("minutes past cutoff: the axis reaches 10m with the dashed grace line on 5m", async () => {
  const nights = [
    { date: "2025-03-01", label: "Mar 1", weekdayLabel: "Sat 1", status: "fall", pastCutoffSeconds: 0 },
    { date: "2025-03-02", label: "Mar 2", weekdayLabel: "Sun 2", status: "paused", pastCutoffSeconds: 0 },
    { date: "2025-03-03", label: "Mar 3", weekdayLabel: "Mon 3", status: "unverified", pastCutoffSeconds: 20 },
    { date: "2025-03-04", label: "Mar 4", weekdayLabel: "Tue 4", status: "clean", pastCutoffSeconds: 0 },
  ];
  const session = await openBare();
  try {
    await draw(session, "cut", 600, "pastCutoffChart", nights, { height: 190 });
    assert.deepEqual(await texts(session, '#cut text[text-anchor="end"]'), ["0m", "5m", "10m", "5m grace"]);
    const grid = await attrs(session, "#cut line:not([stroke-dasharray])", ["y1"]);
    const [dashed] = await attrs(session, "#cut line[stroke-dasharray]", ["y1", "x1", "x2", "stroke-dasharray"]);
    assert.deepEqual(dashed, { y1: grid[1].y1, x1: "30", x2: "588", "stroke-dasharray": "3,3" });
    // No minutes: dots, --clean for the fall and the clean night, --ink-3 for the others.
    const dots = await attrs(session, "#cut circle", ["fill", "cy"]);
    assert.deepEqual(
      dots.map((d) => d.fill),
      ["#1F9D55", "#9A9EAB", "#9A9EAB", "#1F9D55"],
    );
    assert.ok(dots.every((d) => d.cy === String(190 - 22 - 3)));
    assert.deepEqual(await texts(session, '#cut text[text-anchor="middle"]'), ["Mar 1", "Mar 2", "Mar 3", "Mar 4"]);
    await hover(session, "#cut rect[fill=transparent]", 0);
    await session.page.locator("#cut .dw-tooltip.is-visible").waitFor();
    assert.deepEqual(await texts(session, "#cut .dw-tooltip span"), ["Fall · 1m", "Sat 1"]);

    await draw(session, "cut", 600, "pastCutoffChart", [{ ...nights[0], pastCutoffSeconds: 37 * 60 }, nights[1]], { height: 190 });
    assert.deepEqual(await texts(session, '#cut text[text-anchor="end"]'), ["0m", "10m", "20m", "30m", "40m", "5m grace"]);
    assert.equal(await session.page.$eval("#cut path", (p) => p.getAttribute("fill")), "#E0352B");
  } finally {
    await session.close();
  }
});

// With the scale topped at 10 minutes the 5m line crosses every bar's middle, and its label
// stands over the last bars: both are drawing only.
test("minutes past cutoff: the grace line and its label leave the pointer to the bars", async () => {
  const nights = Array.from({ length: 10 }, (_, i) => ({
    date: `2025-03-${String(i + 1).padStart(2, "0")}`,
    label: `Mar ${i + 1}`,
    weekdayLabel: `D${i + 1}`,
    status: "fall",
    pastCutoffSeconds: (i + 1) * 60,
  }));
  const session = await openBare();
  try {
    await draw(session, "cut", 600, "pastCutoffChart", nights, { height: 190 });
    assert.deepEqual(await texts(session, '#cut text[text-anchor="end"]'), ["0m", "5m", "10m", "5m grace"]);
    // The bars have grown.
    await session.rendered(3);
    await session.clock.runFor(1000);
    await session.rendered(3);
    // At the middle of each bar's slot, and just under the label's top edge, the pointer
    // meets that bar's hit area.
    const hits = await session.page.$$eval("#cut rect[fill=transparent]", (rects) =>
      rects.map((r, i) => {
        const box = r.getBoundingClientRect();
        const label = [...document.querySelectorAll("#cut text")].find((t) => t.textContent === "5m grace").getBoundingClientRect();
        const x = box.left + box.width / 2;
        const points = [box.top + box.height / 2, label.top + 2];
        return points.map((y) => document.elementFromPoint(x, y) === r).every(Boolean) ? i : -1;
      }),
    );
    assert.deepEqual(hits, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
    await hover(session, "#cut rect[fill=transparent]", 8);
    await session.page.locator("#cut .dw-tooltip.is-visible").waitFor();
    assert.deepEqual(await texts(session, "#cut .dw-tooltip span"), ["Fall · 9m", "D9"]);
  } finally {
    await session.close();
  }
});

test("the calendar: a 31-day month from a Saturday takes six week rows, months in order", async () => {
  const night = (date, status) => ({ date, label: date.slice(5), status, pastCutoffSeconds: 0 });
  const nights = [
    night("2025-02-27", "clean"),
    night("2025-03-01", "fall"),
    night("2025-03-02", "paused"),
    night("2025-03-03", "unverified"),
    night("2025-03-31", "clean"),
  ];
  const session = await openBare();
  try {
    await draw(session, "cal", 600, "nightCalendar", nights, { cellSize: 18 });
    assert.deepEqual(await texts(session, "#cal > div:nth-child(2) > div > div"), ["Feb 2025", "Mar 2025"]);
    const sizes = await attrs(session, "#cal svg", ["width", "height"]);
    // February 2025 starts on a Saturday too but has 28 days: 5 week rows.
    assert.deepEqual(sizes, [
      { width: "144", height: "123" },
      { width: "144", height: "144" },
    ]);
    const march = session.page.locator("#cal svg").nth(1);
    const cell = (d) => march.locator("text").filter({ hasText: new RegExp(`^${d}$`) });
    assert.deepEqual(await cell(1).evaluate((t) => [t.getAttribute("x"), t.getAttribute("y")]), [String(6 * 21 + 3), String(21 + 15)]);
    assert.deepEqual(await cell(31).evaluate((t) => [t.getAttribute("x"), t.getAttribute("y")]), [String(21 + 3), String(6 * 21 + 15)]);
    // Days without a night are faint squares without number or glyph.
    assert.equal(await march.locator("text").count(), 7 + 4 * 2);
    assert.equal(await march.locator('rect[fill-opacity="0.5"]').count(), 31 - 4);
    assert.deepEqual(await march.locator('text[text-anchor="end"]').allTextContents(), ["✕", "‖", "?", "✓"]);
    assert.deepEqual(await texts(session, "#cal > div:first-child > span > span:last-child"), [
      "Clean · 2",
      "Fall · 1",
      "Paused · 1",
      "Unverified · 1",
    ]);
  } finally {
    await session.close();
  }
});

test("the night log: compact columns and marks under 420 px, lanes by outcome", async () => {
  const nights = [
    { date: "2025-03-01", label: "Mar 1", weekdayLabel: "Sat 1", status: "fall", pastCutoffSeconds: 0, lateAppName: "Code" },
    { date: "2025-03-02", label: "Mar 2", weekdayLabel: "Sun 2", status: "unverified", pastCutoffSeconds: 0, closedWithinGrace: true },
    { date: "2025-03-03", label: "Mar 3", weekdayLabel: "Mon 3", status: "clean", pastCutoffSeconds: 0, closedWithinGrace: false },
    { date: "2025-03-04", label: "Mar 4", weekdayLabel: "Tue 4", status: "paused", pastCutoffSeconds: 0 },
  ];
  const cells = (eight) => [{ hour: 19, seconds: 3600 }, { hour: 20, seconds: eight }];
  const windows = {
    "2025-03-01": { ...nights[0], label: "window", hours: cells(3600) },
    "2025-03-02": { ...nights[1], hours: cells(60) },
    "2025-03-03": { ...nights[2], hours: cells(0) },
  };
  const session = await openBare();
  try {
    await draw(session, "log", 380, "nightLog", nights, { rowHeight: 30, windows, legend: true });
    const marks = () => session.page.$$eval("#log > div:nth-child(2) > div:nth-child(2) > span", (els) => els.map((e) => e.textContent));
    assert.deepEqual(await marks(), ["8p", "9:00 PM cutoff", "6a"]);
    const widths = () =>
      session.page.$$eval("#log > div:nth-child(3) > div:first-child > div", (els) => els.map((e) => e.style.width));
    assert.deepEqual(await widths(), ["40px", "", "104px"]);
    assert.deepEqual(await texts(session, "#log > div:nth-child(3) > div > div:last-child"), [
      "Fall · 1m in Code",
      "Unverified",
      "Clean",
      "Paused",
    ]);
    const colors = await session.page.$$eval("#log > div:nth-child(3) > div > div:last-child", (els) => els.map((e) => e.style.color));
    assert.deepEqual(colors, ["rgb(224, 53, 43)", "rgb(240, 138, 36)", "rgb(31, 157, 85)", "rgb(154, 158, 171)"]);
    // Lane h = 20: a full 8 PM hour gives 12 units, a minute 2; the fall's bar is 4 units.
    const lane = (i) => session.page.locator("#log > div:nth-child(3) > div").nth(i).locator("svg");
    assert.equal(await lane(0).locator('rect[x="2"]').getAttribute("height"), "12");
    assert.equal(await lane(1).locator('rect[x="2"]').getAttribute("height"), "2");
    assert.equal(await lane(2).locator('rect[x="2"]').count(), 0);
    const outcome = (i) => lane(i).locator('rect[x="40"][height="12.4"]');
    assert.equal(await outcome(0).getAttribute("width"), "4");
    assert.equal(await outcome(0).getAttribute("fill"), "#E0352B");
    assert.equal(await outcome(1).getAttribute("fill"), "#F08A24");
    assert.equal(await outcome(2).count(), 0);
    assert.equal(await lane(3).locator('rect[x="40"][height="8"]').count(), 1);
    // The night's own label wins over the window's; a clean night has its check mark.
    assert.deepEqual(await texts(session, "#log > div:nth-child(3) > div > div:first-child"), ["Sat 1", "Sun 2", "Mon 3", "Tue 4"]);
    assert.deepEqual(await texts(session, "#log > div:nth-child(3) span"), ["✓"]);

    await watchSlot(session, "log");
    await resize(session, "log", 700);
    assert.equal(await session.page.evaluate(() => window.redraws), 1);
    assert.deepEqual(await marks(), ["8p", "9:00 PM cutoff", "12a", "3a", "6a"]);
    assert.deepEqual(await widths(), ["54px", "", "172px"]);
    await hover(session, "#log > div:nth-child(3) > div", 0);
    await session.page.locator("#log .dw-tooltip.is-visible").waitFor();
    assert.deepEqual(await texts(session, "#log .dw-tooltip span"), ["Sat 1", "Fall · 1m in Code"]);
  } finally {
    await session.close();
  }
});

const APPS = [
  { name: "Code", category: "editor", initial: "C", seconds: 36000, share: 0.6, sparkline: [0, 0, 0, 0, 60, 80] },
  { name: "Warp", category: "term", initial: "W", seconds: 24000, share: 0.4, sparkline: [50, 50, 10, 0] },
  { name: "Idle Tool", category: "api", initial: "I", seconds: 0, share: 0, sparkline: [0, 0, 0, 0] },
];

test("app rows: the top app fills its track, a zero share shows 2 %, sparklines hide under 420 px", async () => {
  const session = await openBare();
  try {
    await draw(session, "apps", 600, "appBars", APPS, { formatValue: "formatSeconds", categories: true });
    await session.clock.runFor(100);
    const rows = "#apps > div > div";
    const fills = await session.page.$$eval(`${rows} > div:nth-child(3) > div`, (els) => els.map((e) => e.style.width));
    assert.deepEqual(fills, ["100%", "66.6667%", "2%"]);
    assert.deepEqual(await texts(session, `${rows} .mono`), ["10h", "6h 40m", "0m"]);
    assert.deepEqual(await texts(session, `${rows} > div:nth-child(2) > div:last-child`), ["Editors & IDEs", "Terminals", "api"]);
    const chips = await session.page.$$eval(`${rows} .app-chip`, (els) => els.map((e) => [e.textContent, e.style.background]));
    assert.deepEqual(chips, [
      ["C", "rgb(42, 120, 214)"],
      ["W", "rgb(60, 65, 82)"],
      ["I", "rgb(183, 188, 200)"],
    ]);
    // Trends: up (triangle in --ink-2), down, flat.
    const trends = await session.page.$$eval(`${rows} > div:nth-child(5)`, (els) =>
      els.map((e) => [e.title, e.querySelector("path")?.getAttribute("d") ?? "flat"]),
    );
    assert.deepEqual(trends, [
      ["Trend over the last 14 nights", "M5 1.5 L8.5 7.5 L1.5 7.5 Z"],
      ["Trend over the last 14 nights", "M5 8.5 L1.5 2.5 L8.5 2.5 Z"],
      ["Trend over the last 14 nights", "flat"],
    ]);
    // An all-zero sparkline is a flat line on the bottom edge.
    assert.equal(await session.page.locator(".dw-appbars-spark").nth(2).locator("path[fill=none]").getAttribute("d"), "M2,22 L19.33,22 L36.67,22 L54,22");

    await watchSlot(session, "apps");
    const shown = () => session.page.$$eval(".dw-appbars-spark", (els) => els.map((e) => getComputedStyle(e).display));
    await resize(session, "apps", 400);
    assert.deepEqual(await shown(), ["none", "none", "none"]);
    await resize(session, "apps", 420);
    assert.deepEqual(await shown(), ["block", "block", "block"]);
    assert.equal(await session.page.evaluate(() => window.redraws), 0);
  } finally {
    await session.close();
  }
});

test('an empty list reads "No data" in every chart', async () => {
  const session = await openBare();
  try {
    const charts = [
      ["areaLineChart", { height: 160 }],
      ["barChart", { height: 56 }],
      ["stackedBarChart", { height: 200 }],
      ["nightLog", { rowHeight: 28 }],
      ["pastCutoffChart", { height: 190 }],
      ["nightCalendar", { cellSize: 18 }],
      ["appBars", { categories: true }],
    ];
    for (const [fn, options] of charts) await draw(session, fn, 600, fn, [], options);
    for (const [fn] of charts) assert.deepEqual(await texts(session, `#${fn} > *`), ["No data"], fn);
    assert.equal(await session.page.getAttribute("#appBars > div", "class"), "skeleton-note");
    assert.equal(await session.page.getAttribute("#nightCalendar svg", "viewBox"), "0 0 300 140");
    assert.equal(await session.page.getAttribute("#nightLog svg", "viewBox"), "0 0 600 160");
  } finally {
    await session.close();
  }
});

// Every chart with lifelike data, wide and compact, in both themes, for the eye.
test("gallery screenshots", async () => {
  const statuses = ["clean", "clean", "fall", "clean", "paused", "clean", "unverified", "clean", "clean", "fall"];
  const nights = Array.from({ length: 40 }, (_, i) => {
    const d = new Date(Date.UTC(2025, 0, 25 + i));
    const date = d.toISOString().slice(0, 10);
    const status = statuses[i % statuses.length];
    return {
      date,
      label: `${["Jan", "Feb", "Mar"][d.getUTCMonth()]} ${d.getUTCDate()}`,
      weekdayLabel: `${["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"][d.getUTCDay()]} ${d.getUTCDate()}`,
      status,
      pastCutoffSeconds: status === "fall" ? 180 + i * 20 : i % 7 === 3 ? 95 : 0,
      closedWithinGrace: status !== "fall" && i % 7 === 3,
      lateAppName: status === "fall" ? "Visual Studio Code" : i % 7 === 3 ? "Cursor" : undefined,
    };
  });
  const segment = (key, value, label) => ({ key, value, color: `--c-${key}`, label });
  const week = ["Mon 3", "Tue 4", "Wed 5", "Thu 6", "Fri 7", "Sat 8", "Sun 9"].map((label, i) => ({
    x: `2025-03-0${i + 3}`,
    label,
    segments: [
      segment("editor", 3600 * (2 + (i % 3)), "Editors & IDEs"),
      segment("ai", 1800 * (i % 2), "AI coding"),
      segment("term", 2400, "Terminals"),
    ],
  }));
  const minutes = [0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 40, 55, 20, 0, 30, 60, 45, 10, 0, 0, 5, 25, 8, 0];
  const apps = [
    ...APPS.slice(0, 2),
    { name: "A very long application name that does not fit", category: "ai", initial: "A", seconds: 600, share: 0.01, sparkline: [1, 2, 3, 2] },
    APPS[2],
  ];
  for (const [scheme, width] of [
    ["light", 1100],
    ["dark", 1100],
    ["light", 380],
  ]) {
    const session = await openBare({ colorScheme: scheme, reducedMotion: "reduce", viewport: { width, height: 720 } });
    try {
      const w = Math.min(700, width - 40);
      await session.page.evaluate(() => (document.getElementById("app").style.padding = "20px"));
      await draw(session, "g-today", w, "areaLineChart", hours(minutes), {
        color: "--c-editor",
        height: 160,
        maxY: 60,
        suffix: "m",
        shadeFromIndex: 21,
        shadeLabel: "curfew",
      });
      await draw(session, "g-week", w, "stackedBarChart", week, { height: 200 });
      await draw(session, "g-log", w, "nightLog", nights.slice(-10), { rowHeight: 30 });
      await draw(session, "g-cut", w, "pastCutoffChart", nights.slice(-30), { height: 190 });
      await draw(session, "g-cal", w, "nightCalendar", nights, { cellSize: 18 });
      await draw(session, "g-apps", w, "appBars", apps, { formatValue: "formatSeconds", categories: true });
      await draw(session, "g-ring", 104, "progressRing", 0.72, { color: "--clean", label: "rest ratio" });
      await draw(session, "g-bars", Math.min(288, w), "barChart", [3, 40, 12, 0, 65].map((y, x) => ({ x, y })), {
        color: "--lamp",
        height: 56,
        suffix: "m",
      });
      await session.clock.runFor(100);
      await session.screenshot(`charts-${scheme}-${width}`);
      assert.deepEqual(session.errors, []);
      assert.deepEqual(session.policyViolations(), []);
    } finally {
      await session.close();
    }
  }
});
