// The popover sheet in the browser, on markup built from its class names (the page's own
// script is left out so that nothing redraws "app" meanwhile).
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { startHarness } from "../harness/harness.js";

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness?.close());

function open(options = {}) {
  return harness.openPage({ withoutPageScript: true, ...options });
}

// Puts `html` into "app" (markup written by the test, no outside text).
function draw(session, html) {
  return session.page.evaluate((markup) => {
    document.getElementById("app").innerHTML = markup;
  }, html);
}

// Computed values of `properties` for the first element `selector` finds.
function computed(session, selector, properties, pseudo = null) {
  return session.page.evaluate(
    ([s, props, p]) => {
      const cs = getComputedStyle(document.querySelector(s), p);
      return Object.fromEntries(props.map((name) => [name, cs.getPropertyValue(name).trim()]));
    },
    [selector, properties, pseudo],
  );
}

function box(session, selector) {
  return session.page.evaluate((s) => {
    const r = document.querySelector(s).getBoundingClientRect();
    return { width: r.width, height: r.height, top: r.top, left: r.left };
  }, selector);
}

const FRAME =
  '<div class="popover"><div class="pv-header"><span class="pv-mark"></span><div><div class="pv-title">Duskwatch</div>' +
  '<div class="pv-subtitle">@nightowl</div></div><span class="spacer"></span></div>' +
  '<div class="pv-body" id="body"><div class="pv-card" style="height: 60px"></div></div>' +
  '<div class="pv-footer"><button id="a">Reports</button><button id="b">Settings</button><button id="c">Quit</button></div></div>' +
  '<div class="sr-only" id="live">12 night streak</div>';

test("the frame: a 320px panel as tall as its content, a transparent page, equal footer buttons", async () => {
  const session = await open();
  try {
    await draw(session, FRAME);
    const panel = await computed(session, ".popover", ["width", "border-radius", "overflow", "display", "flex-direction"]);
    assert.deepEqual(panel, { width: "320px", "border-radius": "14px", overflow: "hidden", display: "flex", "flex-direction": "column" });
    const heights = await session.page.evaluate(() => {
      const h = (s) => document.querySelector(s).getBoundingClientRect().height;
      return { panel: h(".popover"), parts: h(".pv-header") + h(".pv-body") + h(".pv-footer") };
    });
    assert.equal(heights.panel, heights.parts, "the panel takes its content's height, not the window's");
    assert.ok(heights.panel < 480);
    const page = await session.page.evaluate(() => [getComputedStyle(document.body).backgroundColor, getComputedStyle(document.body).fontSize]);
    assert.deepEqual(page, ["rgba(0, 0, 0, 0)", "12.5px"]);
    const widths = await session.page.$$eval(".pv-footer button", (bs) => bs.map((b) => b.getBoundingClientRect().width));
    assert.ok(widths.every((w) => Math.abs(w - 320 / 3) < 0.05), `equal thirds: ${widths}`);
    assert.deepEqual(await computed(session, "#c", ["box-shadow"]), { "box-shadow": "none" });
    assert.deepEqual(await computed(session, "#a", ["box-shadow"]), { "box-shadow": "rgba(20, 24, 48, 0.08) -1px 0px 0px 0px inset" });
    const mark = await box(session, ".pv-mark");
    assert.deepEqual([mark.width, mark.height], [26, 26]);
    const live = await computed(session, "#live", ["position", "width", "height", "clip", "white-space", "overflow"]);
    assert.deepEqual(live, { position: "absolute", width: "1px", height: "1px", clip: "rect(0px, 0px, 0px, 0px)", "white-space": "nowrap", overflow: "hidden" });
  } finally {
    await session.close();
  }
});

test("the popover-only ink tokens and the accent ink follow the theme", async () => {
  const session = await open();
  try {
    await draw(
      session,
      '<button class="pairing-link" id="link">duskwatch.example/pair</button><div class="bigstat"><div class="num gold" id="gold">12</div></div>' +
        '<p class="pairing-error" id="error">x</p><div class="warnbar"><div class="wt" id="wt">x</div></div>' +
        '<button class="btn btn-primary" id="primary">Go</button>',
    );
    const want = {
      light: { fall: "#8C2621", grace: "#8a5c00", link: "rgb(58, 38, 0)", error: "rgb(140, 38, 33)", wt: "rgb(138, 92, 0)" },
      dark: { fall: "#FFD6D2", grace: "#FFD37A", link: "rgb(242, 165, 22)", error: "rgb(255, 214, 210)", wt: "rgb(255, 211, 122)" },
    };
    for (const scheme of ["light", "dark"]) {
      await session.page.emulateMedia({ colorScheme: scheme });
      const tokens = await session.page.evaluate(() => {
        const cs = getComputedStyle(document.documentElement);
        return { fall: cs.getPropertyValue("--fall-ink").trim(), grace: cs.getPropertyValue("--grace-ink").trim() };
      });
      assert.deepEqual(tokens, { fall: want[scheme].fall, grace: want[scheme].grace }, scheme);
      assert.equal((await computed(session, "#link", ["color"])).color, want[scheme].link, scheme);
      assert.equal((await computed(session, "#gold", ["color"])).color, want[scheme].link, scheme);
      assert.equal((await computed(session, "#error", ["color"])).color, want[scheme].error, scheme);
      assert.equal((await computed(session, "#wt", ["color"])).color, want[scheme].wt, scheme);
      // Text on a lamp fill keeps the dark ink in both themes.
      assert.equal((await computed(session, "#primary", ["color"])).color, scheme === "light" ? "rgb(58, 38, 0)" : "rgb(36, 23, 0)");
    }
  } finally {
    await session.close();
  }
});

test("motion: the shimmer sweeps and stops under reduced motion, which cuts every duration", async () => {
  for (const reducedMotion of ["no-preference", "reduce"]) {
    const session = await open({ reducedMotion });
    try {
      await draw(
        session,
        '<p class="sign-in-prompt shimmer-text" id="shimmer">Waiting…</p><div class="roll-strip" id="strip"></div>' +
          '<div class="bigstat milestone-glow" id="halo"><div class="num">7</div></div>',
      );
      const shimmer = await computed(session, "#shimmer", ["animation-name", "animation-duration", "animation-iteration-count", "-webkit-text-fill-color", "background-image"]);
      const strip = await computed(session, "#strip", ["transition-duration", "transition-timing-function"]);
      const halo = await computed(session, "#halo", ["animation-name", "animation-duration", "width"], "::before");
      if (reducedMotion === "reduce") {
        assert.equal(shimmer["animation-name"], "none");
        assert.equal(shimmer["background-image"], "none");
        assert.equal(shimmer["-webkit-text-fill-color"], "rgb(21, 23, 31)");
        assert.equal(strip["transition-duration"], "1e-05s");
        assert.deepEqual([halo["animation-duration"], halo.width], ["1e-05s", "120px"]);
      } else {
        assert.deepEqual(
          [shimmer["animation-name"], shimmer["animation-duration"], shimmer["animation-iteration-count"], shimmer["-webkit-text-fill-color"]],
          ["shimmer-sweep", "2.4s", "infinite", "rgba(0, 0, 0, 0)"],
        );
        assert.match(shimmer["background-image"], /linear-gradient\(90deg, rgb\(21, 23, 31\) 35%, rgb\(242, 165, 22\) 50%, rgb\(21, 23, 31\) 65%\)/);
        assert.deepEqual(strip, { "transition-duration": "0.35s", "transition-timing-function": "cubic-bezier(0.4, 0, 0.2, 1)" });
        assert.deepEqual([halo["animation-name"], halo["animation-duration"]], ["milestone-pulse", "0.6s"]);
      }
    } finally {
      await session.close();
    }
  }
});

test("rolling digits: a column shows the cell its strip is moved to", async () => {
  const session = await open();
  try {
    const cells = ["\u00a0", ..."0123456789"].map((c) => `<span class="roll-d">${c}</span>`).join("");
    await draw(
      session,
      `<div class="bigstat"><div class="num gold roll-num" id="num">` +
        `<span class="roll-col"><span class="roll-strip" style="transform: translateY(-80px)">${cells}</span></span>` +
        `<span class="roll-col"><span class="roll-strip" style="transform: translateY(-400px)">${cells}</span></span>` +
        `</div></div>`,
    );
    const shown = await session.page.evaluate(() =>
      [...document.querySelectorAll(".roll-col")].map((col) => {
        const c = col.getBoundingClientRect();
        const visible = [...col.querySelectorAll(".roll-d")].filter((d) => {
          const r = d.getBoundingClientRect();
          return r.top >= c.top && r.bottom <= c.bottom;
        });
        return [c.height, visible.map((d) => d.textContent).join("")];
      }),
    );
    assert.deepEqual(shown, [
      [40, "1"],
      [40, "9"],
    ]);
  } finally {
    await session.close();
  }
});

test("settings controls: errors take no room when empty, switches and segments dim when disabled, stacks keep their width", async () => {
  const session = await open({ viewport: { width: 680, height: 520 } });
  try {
    await draw(
      session,
      '<div class="settings-panel"><nav class="settings-sidebar"></nav><div class="settings-pane">' +
        '<div class="settings-group" id="group"><div class="settings-row" id="r1">a</div><p class="settings-row-error" id="err"></p>' +
        '<div class="settings-row" id="r2">b</div></div>' +
        '<input type="checkbox" role="switch" class="toggle-checkbox" id="sw" disabled checked>' +
        '<div class="segmented seg"><input type="radio" class="seg-radio" name="g" id="g1" value="1" checked disabled><label class="segmented-item" for="g1">1 min</label></div>' +
        '<button class="btn btn-secondary btn-sm" id="stackBtn"><span class="progress-stack" data-state="idle">' +
        '<span class="progress-label idle">Sync Now</span><span class="progress-label pending">Syncing…</span>' +
        '<span class="progress-label success">Synced</span><span class="progress-label error">Couldn\'t sync</span></span></button>' +
        "</div></div>",
    );
    const rows = async () => [(await box(session, "#err")).height, (await computed(session, "#r2", ["border-top-style"]))["border-top-style"]];
    assert.deepEqual(await rows(), [0, "solid"]);
    await session.page.evaluate(() => (document.getElementById("err").textContent = "Curfew must end by 6:00 AM"));
    const [height] = await rows();
    assert.ok(height > 10);
    assert.equal((await computed(session, "#err", ["color"])).color, "rgb(140, 38, 33)");

    const sw = await computed(session, "#sw", ["opacity", "cursor", "width", "height", "background-color"]);
    assert.deepEqual(sw, { opacity: "0.45", cursor: "not-allowed", width: "36px", height: "21px", "background-color": "rgb(31, 157, 85)" });
    assert.equal((await computed(session, "#sw", ["transform"], "::before")).transform, "matrix(1, 0, 0, 1, 15, 0)");
    const seg = await computed(session, "label[for=g1]", ["opacity", "cursor", "height", "font-weight"]);
    assert.deepEqual(seg, { opacity: "0.45", cursor: "not-allowed", height: "26px", "font-weight": "600" });

    const widths = [];
    for (const stateName of ["idle", "pending", "success", "error"]) {
      await session.page.evaluate((st) => (document.querySelector(".progress-stack").dataset.state = st), stateName);
      widths.push((await box(session, "#stackBtn")).width);
      await session.page.waitForFunction(
        (st) => [...document.querySelectorAll(".progress-label")].every((l) => (getComputedStyle(l).opacity === "1") === l.classList.contains(st)),
        stateName,
      );
    }
    assert.deepEqual(widths, [widths[0], widths[0], widths[0], widths[0]]);
    assert.deepEqual(await computed(session, ".settings-panel", ["width", "height", "border-radius"]), { width: "680px", height: "520px", "border-radius": "14px" });
    assert.equal((await computed(session, ".settings-pane .btn-sm", ["height"])).height, "30px");
  } finally {
    await session.close();
  }
});

test("a category dot takes its --dot colour, else --c-other; an open category turns its chevron", async () => {
  const session = await open({ viewport: { width: 680, height: 520 } });
  try {
    await draw(
      session,
      '<details class="app-category" id="d1"><summary class="app-category-label"><span><span class="app-category-dot" style="--dot: var(--c-term)"></span>Terminals</span>' +
        '<span class="app-category-count">4</span></summary><div class="app-row"><span>Windows Terminal</span></div></details>' +
        '<details class="app-category" id="d2" open><summary class="app-category-label"><span><span class="app-category-dot"></span>API Clients</span>' +
        '<span class="app-category-count">2</span></summary></details>',
    );
    const dots = await session.page.$$eval(".app-category-dot", (ds) => ds.map((d) => getComputedStyle(d).backgroundColor));
    assert.deepEqual(dots, ["rgb(60, 65, 82)", "rgb(183, 188, 200)"]);
    const chevron = (id) => computed(session, `#${id} .app-category-label > span:first-child`, ["content", "transform"], "::before");
    assert.deepEqual(await chevron("d1"), { content: '"›"', transform: "none" });
    // The turn runs .12s; wait for its end.
    await session.page.waitForFunction(
      () => getComputedStyle(document.querySelector("#d2 .app-category-label > span:first-child"), "::before").transform === "matrix(0, 1, -1, 0, 0, 0)",
    );
    assert.deepEqual(await computed(session, "#d2", ["border-bottom-style"]), { "border-bottom-style": "none" });
    assert.deepEqual(await computed(session, "#d1", ["border-bottom-style"]), { "border-bottom-style": "solid" });
  } finally {
    await session.close();
  }
});
