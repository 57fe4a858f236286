// The base sheet in the browser: the theme follows the system while a page is open,
// reduced motion beats every duration, the stat grid drops to two columns at 900px.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { startHarness } from "../harness/harness.js";

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness?.close());

// Builds elements from class names inside #app (no markup from outside is involved).
function build(session, specs) {
  return session.page.evaluate((list) => {
    const app = document.getElementById("app");
    app.replaceChildren();
    for (const { tag, id, classes, children = 0, text, inline, disabled } of list) {
      const el = document.createElement(tag ?? "div");
      el.id = id;
      if (classes) el.className = classes;
      if (text) el.textContent = text;
      if (disabled) el.disabled = true;
      Object.assign(el.style, inline ?? {});
      for (let i = 0; i < children; i++) {
        const child = document.createElement("span");
        child.className = "segmented-item";
        child.textContent = `Option ${i}`;
        el.append(child);
      }
      app.append(el);
    }
  }, specs);
}

function computed(session, id, properties) {
  return session.page.evaluate(
    ([i, props]) => {
      const el = i === ":root" ? document.documentElement : document.getElementById(i);
      const cs = getComputedStyle(el);
      return Object.fromEntries(props.map((p) => [p, cs.getPropertyValue(p).trim()]));
    },
    [id, properties],
  );
}

test("the theme follows the system's colour scheme without a reload", async () => {
  const session = await harness.openPage({ page: "reports.html", colorScheme: "dark" });
  try {
    await build(session, [{ tag: "button", id: "primary", classes: "btn btn-primary btn-sm", text: "Go" }]);
    await session.page.evaluate(() => (window.sameDocument = true));
    const themes = {
      dark: { bg: "rgb(11, 15, 34)", ink: "rgb(238, 240, 247)", scheme: "dark", lampInk: "rgb(36, 23, 0)", night: "#05071A" },
      light: { bg: "rgb(245, 246, 248)", ink: "rgb(21, 23, 31)", scheme: "light", lampInk: "rgb(58, 38, 0)", night: "#161B36" },
    };
    for (const scheme of ["dark", "light", "dark"]) {
      await session.page.emulateMedia({ colorScheme: scheme });
      const body = await computed(session, "app", ["color"]);
      const root = await computed(session, ":root", ["color-scheme", "--night", "--lamp", "--lamp-hi"]);
      const page = await session.page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      const button = await computed(session, "primary", ["color", "background-image"]);
      const want = themes[scheme];
      assert.equal(page, want.bg, scheme);
      assert.equal(body.color, want.ink, scheme);
      assert.equal(root["color-scheme"], want.scheme);
      assert.equal(root["--night"], want.night);
      // The primary button only darkens its text in the dark theme.
      assert.equal(root["--lamp"], "#F2A516");
      assert.equal(root["--lamp-hi"], "#FFC24D");
      assert.equal(button.color, want.lampInk);
      assert.match(button["background-image"], /linear-gradient\(rgb\(255, 194, 77\), rgb\(242, 165, 22\)\)/);
      await session.screenshot(`theme-${scheme}`);
    }
    assert.equal(await session.page.evaluate(() => window.sameDocument), true);
  } finally {
    await session.close();
  }
});

test("reduced motion cuts every transition and animation, inline ones too", async () => {
  const specs = [
    { tag: "button", id: "btn", classes: "btn btn-secondary", text: "Press" },
    { id: "tooltip", classes: "dw-tooltip is-visible", text: "12m" },
    { id: "inline", inline: { transition: "width 2s ease", animation: "spin 3s infinite" } },
  ];
  const expectations = {
    "no-preference": { btn: "0.15s, 0.15s, 0.15s, 0.15s", tooltip: "0.15s", inline: "2s" },
    reduce: { btn: "1e-06s", tooltip: "1e-06s", inline: "1e-06s" },
  };
  for (const [reducedMotion, durations] of Object.entries(expectations)) {
    const session = await harness.openPage({ page: "reports.html", reducedMotion });
    try {
      await build(session, specs);
      for (const [id, duration] of Object.entries(durations)) {
        const cs = await computed(session, id, ["transition-duration"]);
        assert.equal(cs["transition-duration"], duration, `${reducedMotion} ${id}`);
      }
      const inline = await computed(session, "inline", ["animation-duration", "animation-iteration-count"]);
      assert.deepEqual(
        inline,
        reducedMotion === "reduce"
          ? { "animation-duration": "1e-06s", "animation-iteration-count": "1" }
          : { "animation-duration": "3s", "animation-iteration-count": "infinite" },
      );
      const scroll = await computed(session, ":root", ["scroll-behavior"]);
      assert.equal(scroll["scroll-behavior"], "auto");
    } finally {
      await session.close();
    }
  }
});

test("the stat grid has four columns above 900px and two at 900px or less", async () => {
  const session = await harness.openPage({ page: "reports.html" });
  try {
    await build(session, [
      { id: "four", classes: "grid grid-4", children: 4 },
      { id: "three", classes: "grid grid-3", children: 3 },
    ]);
    const columns = async (id) =>
      (await computed(session, id, ["grid-template-columns"]))["grid-template-columns"].split(" ").length;
    for (const [width, four, three] of [
      [1100, 4, 3],
      [901, 4, 3],
      [900, 2, 2],
      [760, 2, 2],
    ]) {
      await session.page.setViewportSize({ width, height: 720 });
      assert.equal(await columns("four"), four, `grid-4 at ${width}px`);
      assert.equal(await columns("three"), three, `grid-3 at ${width}px`);
    }
    assert.equal((await computed(session, "four", ["gap"])).gap, "16px");
  } finally {
    await session.close();
  }
});

test("a segmented group wider than its box scrolls sideways without a scrollbar; a disabled button keeps its look", async () => {
  const session = await harness.openPage({ page: "reports.html" });
  try {
    await build(session, [
      { id: "seg", classes: "segmented", children: 12, inline: { width: "240px" } },
      { tag: "button", id: "on", classes: "btn btn-primary btn-sm", text: "Save" },
      { tag: "button", id: "off", classes: "btn btn-primary btn-sm", text: "Save", disabled: true },
    ]);
    const seg = await session.page.evaluate(() => {
      const el = document.getElementById("seg");
      el.scrollLeft = 50;
      return { overflow: el.scrollWidth > el.clientWidth, scrolled: el.scrollLeft, bar: el.offsetHeight - el.clientHeight };
    });
    assert.equal(seg.overflow, true);
    assert.equal(seg.scrolled, 50);
    assert.equal(seg.bar, 2); // the two 1px borders, no scrollbar
    const props = ["color", "background-image", "cursor", "border-top-style", "opacity"];
    assert.deepEqual(await computed(session, "off", props), await computed(session, "on", props));
    assert.equal((await computed(session, "off", ["cursor"])).cursor, "pointer");
  } finally {
    await session.close();
  }
});

test("shared components in both themes", async () => {
  const session = await harness.openPage({ page: "reports.html", viewport: { width: 760, height: 480 } });
  try {
    await session.page.evaluate(() => {
      const make = (tag, classes, text, parent) => {
        const el = document.createElement(tag);
        el.className = classes;
        if (text) el.textContent = text;
        (parent ?? document.getElementById("app")).append(el);
        return el;
      };
      const app = document.getElementById("app");
      app.replaceChildren();
      const buttons = make("div", "row gap-24");
      make("button", "btn btn-primary", "Primary", buttons);
      make("button", "btn btn-secondary btn-sm", "Secondary", buttons);
      const seg = make("div", "segmented", null, buttons);
      for (const [i, t] of ["Overview", "Tonight", "Week"].entries()) make("button", `segmented-item${i === 1 ? " is-active" : ""}`, t, seg);
      const tiles = make("div", "grid grid-4");
      for (const [label, value] of [["Streak", "12"], ["Best", "30"], ["Rest", "86%"], ["Late", "1h 5m"]]) {
        const tile = make("div", "stat-tile", null, tiles);
        make("div", "stat-label", label, tile);
        make("div", "stat-value", value, tile);
        make("div", "stat-delta up", "+2", tile);
      }
      const chips = make("div", "row gap-24 card");
      for (const kind of ["clean", "fall", "grace", "unverified"]) make("span", `chip chip-${kind}`, kind, chips);
      const chip = make("span", "app-chip", "C", chips);
      chip.id = "appchip";
      chip.style.background = "var(--c-editor)";
      const tip = make("div", "dw-tooltip is-visible", null, chips);
      tip.style.left = "620px";
      tip.style.top = "40px";
      make("span", "tt-value", "42m", tip);
      make("span", "tt-label", " Tue", tip);
      chips.style.position = "relative";
      const input = make("input", "input");
      input.value = "21:00";
      const list = make("div", "timeline-list card");
      for (const [time, label] of [["9:00 PM", "Curfew began"], ["11:10 PM", "Grace started"]]) {
        const item = make("div", "timeline-item", null, list);
        make("span", "timeline-time mono", time, item);
        make("span", "timeline-label", label, item);
      }
      document.getElementById("app").style.display = "grid";
      document.getElementById("app").style.gap = "16px";
    });
    for (const scheme of ["light", "dark"]) {
      await session.page.emulateMedia({ colorScheme: scheme });
      const chip = await session.page.evaluate(() => {
        const r = document.getElementById("appchip").getBoundingClientRect();
        const cs = getComputedStyle(document.querySelector(".chip-fall"));
        return { w: r.width, h: r.height, tint: cs.backgroundColor, dot: getComputedStyle(document.querySelector(".chip-fall"), "::before").backgroundColor, color: cs.color };
      });
      assert.deepEqual([chip.w, chip.h], [28, 28]);
      assert.match(chip.tint, /^color\(srgb [\d.]+ [\d.]+ [\d.]+ \/ 0\.14\)$/, scheme);
      assert.equal(chip.dot, chip.color, "the dot takes the chip's text colour");
      await session.screenshot(`components-${scheme}`);
    }
    assert.deepEqual(session.errors, []);
  } finally {
    await session.close();
  }
});
