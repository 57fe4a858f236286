// The grace countdown and nabbed views in the browser: the ring and its accessible values,
// the one-second ring timer, the override and the share link, under the page clock.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { CHART_WATCH_COUNTER, reject, startHarness } from "../harness/harness.js";
import { CATALOG, CONFIG, consoleLine, fitted, GRACE, linkedCommands, settle, shownView, startedUp, STATUS, textOf, withMain } from "./fixtures.js";

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness?.close());

// Counts the page's one-second interval timers that are running.
const INTERVAL_SPY = `{
  const set = window.setInterval;
  const clear = window.clearInterval;
  window.ringTimers = new Set();
  window.setInterval = function (fn, ms, ...rest) {
    const id = set.call(this, fn, ms, ...rest);
    if (ms === 1000) window.ringTimers.add(id);
    return id;
  };
  window.clearInterval = function (id) {
    window.ringTimers.delete(id);
    return clear.call(this, id);
  };
}`;

async function openGrace(status, options = {}) {
  const session = await harness.openPage({
    initScript: INTERVAL_SPY,
    ...options,
    commands: linkedCommands({ get_status: status, request_override: null, ...options.commands }),
  });
  await startedUp(session);
  await session.answered();
  return session;
}

// The ring as drawn and announced.
function ring(session) {
  return session.page.evaluate(() => {
    const slot = document.getElementById("graceRing");
    const [track, arc] = slot.querySelectorAll("circle");
    const texts = [...slot.querySelectorAll("text")].map((t) => t.textContent);
    return {
      centre: texts[0],
      label: texts[1],
      stroke: arc.getAttribute("stroke"),
      track: track.getAttribute("stroke"),
      radius: Number(arc.getAttribute("r")),
      side: slot.querySelector("svg").getAttribute("viewBox"),
      role: slot.getAttribute("role"),
      min: slot.getAttribute("aria-valuemin"),
      max: slot.getAttribute("aria-valuemax"),
      now: slot.getAttribute("aria-valuenow"),
      text: slot.getAttribute("aria-valuetext"),
    };
  });
}

const tokens = (session) =>
  session.page.evaluate(() => {
    const cs = getComputedStyle(document.documentElement);
    return { grace: cs.getPropertyValue("--grace").trim(), fall: cs.getPropertyValue("--fall").trim() };
  });

test("the ring by the table: colour at 31 and 30 seconds, 0:00, the accessible values, the total's fallbacks", async () => {
  const cases = [
    ["31 seconds left", { grace_remaining_seconds: 31, grace_total_seconds: 180 }, CONFIG, { centre: "0:31", colour: "grace", max: "180", now: "31", text: "31 seconds left" }],
    ["30 seconds left", { grace_remaining_seconds: 30, grace_total_seconds: 180 }, CONFIG, { centre: "0:30", colour: "fall", max: "180", now: "30", text: "30 seconds left" }],
    ["nothing left", { grace_remaining_seconds: 0, grace_total_seconds: 180 }, CONFIG, { centre: "0:00", colour: "fall", max: "180", now: "0", text: "0 seconds left" }],
    ["four of five minutes", { grace_remaining_seconds: 240, grace_total_seconds: 300 }, CONFIG, { centre: "4:00", colour: "grace", max: "300", now: "240", text: "4 minutes left" }],
    ["2:05", { grace_remaining_seconds: 125, grace_total_seconds: 300 }, CONFIG, { centre: "2:05", colour: "grace", max: "300", now: "125", text: "2 minutes 5 seconds left" }],
    ["a total of 0 takes the configuration's", { grace_remaining_seconds: 61, grace_total_seconds: 0 }, { ...CONFIG, grace_seconds: 120 }, { centre: "1:01", colour: "grace", max: "120", now: "61", text: "1 minute 1 second left" }],
    ["no total takes the configuration's", { grace_remaining_seconds: null, grace_total_seconds: null }, { ...CONFIG, grace_seconds: 120 }, { centre: "0:00", colour: "fall", max: "120", now: "0", text: "0 seconds left" }],
    ["no configuration either: 300", { grace_remaining_seconds: 60, grace_total_seconds: null }, reject("Driver not initialized"), { centre: "1:00", colour: "grace", max: "300", now: "60", text: "1 minute left" }],
  ];
  for (const [name, figures, config, want] of cases) {
    const session = await openGrace({ ...GRACE, ...figures }, { commands: { get_config: config } });
    try {
      assert.equal(await shownView(session), "grace", name);
      const palette = await tokens(session);
      assert.deepEqual(await ring(session), {
        centre: want.centre,
        label: "left",
        stroke: palette[want.colour],
        track: await session.page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--card-hi").trim()),
        radius: 47.5,
        side: "0 0 108 108",
        role: "progressbar",
        min: "0",
        max: want.max,
        now: want.now,
        text: want.text,
      }, name);
    } finally {
      await session.close();
    }
  }
});

test("the ring fills to the remaining share after its sweep", async () => {
  const session = await openGrace({ ...GRACE, grace_remaining_seconds: 240, grace_total_seconds: 300 });
  try {
    await session.page.waitForFunction(() => {
      const arc = document.querySelectorAll("#graceRing circle")[1];
      const c = 2 * Math.PI * 47.5;
      return Math.abs(Number(getComputedStyle(arc).strokeDashoffset.replace("px", "")) - c * 0.2) < 0.5;
    });
    assert.equal(await session.page.evaluate(() => getComputedStyle(document.querySelector(".pv-timer .ring-slot")).width), "108px");
  } finally {
    await session.close();
  }
});

test("the ring timer redraws from the latest status each second and stops when the view goes", async () => {
  const session = await openGrace({ ...GRACE, grace_remaining_seconds: 100 });
  try {
    const timers = () => session.page.evaluate(() => window.ringTimers.size);
    assert.equal(await timers(), 1);
    await session.pauseClock();
    // The status moves without a redraw of the view: the next tick shows it.
    await withMain(session, () => {
      window.main.state.currentStatus = { ...window.main.state.currentStatus, grace_remaining_seconds: 95 };
    });
    await session.clock.runFor(1000);
    assert.equal((await ring(session)).centre, "1:35");
    // A new status rebuilds the view with a new timer, never a second one.
    await session.emit("status-changed", { ...GRACE, grace_remaining_seconds: 94 });
    assert.deepEqual([(await ring(session)).centre, await timers()], ["1:34", 1]);
    await session.emit("status-changed", { ...GRACE, grace_remaining_seconds: 93, grace_paused: false });
    assert.equal(await timers(), 1);
    for (const [status, view] of [
      [{ ...GRACE, grace_paused: true, grace_remaining_seconds: null }, "home"],
      [{ ...GRACE, grace_remaining_seconds: 50 }, "grace"],
      [{ ...STATUS, state: "violation", streak: 0 }, "nabbed"],
      [{ ...GRACE, grace_remaining_seconds: 40 }, "grace"],
      [{ ...STATUS, state: "overridden", override_remaining_seconds: 1800, overridden_app: "Visual Studio Code" }, "home"],
    ]) {
      await session.emit("status-changed", status);
      assert.equal(await shownView(session), view);
      assert.equal(await timers(), view === "grace" ? 1 : 0, `the timer under the ${view} view`);
    }
    assert.equal(await textOf(session, ".pv-card .small"), "Override active · Visual Studio Code clear for 30 more min");
    await session.emit("status-changed", { ...GRACE, grace_remaining_seconds: 20 });
    await session.page.click("#settingsBtn");
    await session.page.locator(".settings-panel").waitFor();
    assert.equal(await timers(), 0, "the settings panel stops it");
  } finally {
    await session.close();
  }
});

// Records the arc's stroke-dashoffset through every change of its style, from now on.
const WATCH_SWEEP = () => {
  const arc = document.querySelectorAll("#graceRing circle")[1];
  const offsetOf = (style) => style?.match(/stroke-dashoffset:\s*([\d.]+)/)?.[1];
  window.sweepSeen = [];
  window.sweepWatch?.disconnect();
  window.sweepWatch = new MutationObserver((records) => {
    for (const r of records) window.sweepSeen.push(offsetOf(r.oldValue));
  });
  window.sweepWatch.observe(arc, { attributes: true, attributeFilter: ["style"], attributeOldValue: true });
};
const SWEEP_SEEN = () => {
  window.sweepWatch.takeRecords().forEach((r) => window.sweepSeen.push(r.oldValue?.match(/stroke-dashoffset:\s*([\d.]+)/)?.[1]));
  const arc = document.querySelectorAll("#graceRing circle")[1];
  const values = [...window.sweepSeen, arc.style.strokeDashoffset].filter((v) => v !== undefined).map(Number);
  // As shares of the circumference, each change once.
  const c = 2 * Math.PI * 47.5;
  return values.map((v) => Math.round((v / c) * 1000) / 1000).filter((v, i, all) => i === 0 || v !== all[i - 1]);
};
const ringSwept = (session, share) =>
  session.page.waitForFunction((s) => {
    const arc = document.querySelectorAll("#graceRing circle")[1];
    return Math.abs(Number(getComputedStyle(arc).strokeDashoffset.replace("px", "")) - 2 * Math.PI * 47.5 * s) < 0.5;
  }, share);

// The page's visibility as a test sets it: the harness's page is always shown.
const VISIBILITY = `{
  let hidden = false;
  Object.defineProperty(document, "visibilityState", { get: () => (hidden ? "hidden" : "visible"), configurable: true });
  Object.defineProperty(document, "hidden", { get: () => hidden, configurable: true });
  window.setHidden = (value) => {
    hidden = value;
    document.dispatchEvent(new Event("visibilitychange"));
  };
}`;

// The arc's sweep has ended: its transition is off and nothing animates it.
const sweepEnded = (session) =>
  session.page.waitForFunction(() => {
    const arc = document.querySelectorAll("#graceRing circle")[1];
    return arc.style.transition === "none" && arc.getAnimations().length === 0;
  });
const arcAnimations = (session) => session.page.evaluate(() => document.querySelectorAll("#graceRing circle")[1].getAnimations().length);

test("after its sweep the ring moves in one step at each tick and status, animating nothing; a showing sweeps it again; any other change draws the view anew", async () => {
  const session = await openGrace({ ...GRACE, grace_remaining_seconds: 150, grace_total_seconds: 300 }, { initScript: INTERVAL_SPY + VISIBILITY });
  try {
    await ringSwept(session, 0.5);
    await sweepEnded(session);
    const mark = () =>
      session.page.evaluate(() => {
        window.marked = { view: document.querySelector(".popover"), svg: document.querySelector("#graceRing svg") };
      });
    const kept = () =>
      session.page.evaluate(() => [document.querySelector(".popover") === window.marked.view, document.querySelector("#graceRing svg") === window.marked.svg]);
    await mark();
    await session.page.evaluate(WATCH_SWEEP);
    await session.emit("status-changed", { ...GRACE, grace_remaining_seconds: 30, grace_total_seconds: 300 });
    assert.deepEqual(await kept(), [true, true], "the view and its ring stay");
    // From where it stood straight to the new share, no transition started.
    assert.deepEqual(await session.page.evaluate(SWEEP_SEEN), [0.5, 0.9]);
    assert.deepEqual([await session.page.evaluate(() => document.querySelectorAll("#graceRing circle")[1].style.transition), await arcAnimations(session)], ["none", 0]);
    const palette = await tokens(session);
    const shown = await ring(session);
    assert.deepEqual([shown.centre, shown.stroke, shown.max, shown.now, shown.text], ["0:30", palette.fall, "300", "30", "30 seconds left"]);
    assert.equal(await session.page.evaluate(() => window.ringTimers.size), 1);
    // The one-second tick under the page clock: one step too.
    await session.pauseClock();
    await withMain(session, () => {
      window.main.state.currentStatus = { ...window.main.state.currentStatus, grace_remaining_seconds: 15 };
    });
    await session.clock.runFor(1000);
    assert.equal((await ring(session)).centre, "0:15");
    assert.deepEqual(await session.page.evaluate(SWEEP_SEEN), [0.5, 0.9, 0.95]);
    assert.equal(await arcAnimations(session), 0);
    // A tick that finds the same second touches nothing in the ring: nothing to paint.
    await session.page.evaluate(() => {
      window.ringChanges = [];
      window.ringWatch = new MutationObserver((records) => window.ringChanges.push(...records.map((r) => r.attributeName ?? r.type)));
      window.ringWatch.observe(document.getElementById("graceRing"), { subtree: true, attributes: true, childList: true, characterData: true });
    });
    await session.clock.runFor(1000);
    assert.deepEqual(await session.page.evaluate(() => [...window.ringChanges, ...window.ringWatch.takeRecords().map((r) => r.attributeName ?? r.type)]), []);
    await session.clock.resume();
    // A showing is a draw: from empty, with the chart easing.
    await session.page.evaluate(() => window.setHidden(true));
    await session.page.evaluate(() => window.setHidden(false));
    await ringSwept(session, 0.95);
    assert.deepEqual((await session.page.evaluate(SWEEP_SEEN)).slice(-2), [1, 0.95]);
    await sweepEnded(session);
    // Another change than the seconds: the view is drawn again.
    await session.emit("status-changed", { ...GRACE, grace_remaining_seconds: 29, grace_total_seconds: 300, streak: 9 });
    assert.deepEqual(await kept(), [false, false]);
    assert.equal(await textOf(session, ".warnbar .wd b"), "9-night streak");
    assert.equal((await ring(session)).centre, "0:29");
    assert.equal(await session.page.evaluate(() => window.ringTimers.size), 1);
  } finally {
    await session.close();
  }
});

test("a status during the first sweep retargets it, pending or running, never from empty again; the ring then rests", async () => {
  for (const [when, frames, expected] of [
    ["pending", 0, [1, 0.8]],
    ["running", 100, [1, 0.5, 0.8]],
  ]) {
    const session = await openGrace(STATUS);
    try {
      await session.pauseClock();
      await session.emit("status-changed", { ...GRACE, grace_remaining_seconds: 150, grace_total_seconds: 300 });
      await session.page.evaluate(WATCH_SWEEP);
      if (frames > 0) await session.clock.runFor(frames);
      await session.emit("status-changed", { ...GRACE, grace_remaining_seconds: 60, grace_total_seconds: 300 });
      await session.clock.resume();
      await ringSwept(session, 0.8);
      await sweepEnded(session);
      assert.deepEqual(await session.page.evaluate(SWEEP_SEEN), expected, when);
    } finally {
      await session.close();
    }
  }
});

test("a hidden popover runs no ring timer and draws no ring; shown again, the ring sweeps to the latest status", async () => {
  const session = await openGrace({ ...GRACE, grace_remaining_seconds: 100 }, { initScript: INTERVAL_SPY + VISIBILITY });
  try {
    const timers = () => session.page.evaluate(() => window.ringTimers.size);
    assert.equal(await timers(), 1);
    await session.page.evaluate(() => window.setHidden(true));
    assert.equal(await timers(), 0);
    await session.page.evaluate(WATCH_SWEEP);
    await session.emit("status-changed", { ...GRACE, grace_remaining_seconds: 99 });
    await session.emit("status-changed", { ...GRACE, grace_remaining_seconds: 98 });
    assert.deepEqual([(await ring(session)).centre, await timers()], ["1:40", 0]);
    assert.equal((await session.page.evaluate(SWEEP_SEEN)).length, 1, "no draw while hidden");
    // What the next showing needs is kept up: another view is drawn, still without a timer.
    await session.emit("status-changed", { ...STATUS, state: "violation", streak: 0 });
    assert.equal(await shownView(session), "nabbed");
    await session.emit("status-changed", { ...GRACE, grace_remaining_seconds: 90 });
    await session.emit("status-changed", { ...GRACE, grace_remaining_seconds: 89 });
    assert.deepEqual([await shownView(session), await timers()], ["grace", 0]);
    await session.page.evaluate(() => window.setHidden(false));
    const shown = await ring(session);
    assert.deepEqual([shown.centre, shown.now, await timers()], ["1:29", "89", 1]);
    await ringSwept(session, 1 - 89 / 180);
  } finally {
    await session.close();
  }
});

test("a countdown shown for a minute, its status each second, keeps one theme handler", async () => {
  const session = await openGrace({ ...GRACE, grace_remaining_seconds: 100 }, { initScript: INTERVAL_SPY + CHART_WATCH_COUNTER });
  try {
    for (let left = 99; left > 39; left--) {
      await session.emit("status-changed", { ...GRACE, grace_remaining_seconds: left });
      await session.clock.runFor(1000);
    }
    assert.equal((await ring(session)).centre, "0:40");
    assert.equal(await session.page.evaluate(() => window.watchCounts().handlers), 1);
  } finally {
    await session.close();
  }
});

test("the grace view's texts; the app named through the catalog, or That app", async () => {
  const cases = [
    ["Visual Studio Code", "Visual Studio Code"],
    ["cursor.exe", "Cursor"],
    ["notepad++.exe", "Notepad++"],
    [null, "That app"],
    ["", "That app"],
  ];
  for (const [watched, name] of cases) {
    const session = await openGrace({ ...GRACE, watched_app_in_grace: watched, streak: 12 }, { commands: { get_catalog: CATALOG } });
    try {
      const shown = await session.page.evaluate(() => ({
        subtitle: document.querySelector(".pv-subtitle").textContent,
        wt: document.querySelector(".warnbar .wt").textContent,
        wd: document.querySelector(".warnbar .wd").innerHTML,
        roast: document.querySelector(".roast").textContent,
        rows: [...document.querySelectorAll(".pv-body > .row")].map((r) => `${r.querySelector(".k").textContent}: ${r.querySelector(".v").textContent}`),
        buttons: [...document.querySelectorAll(".pv-btnrow button")].map((b) => b.textContent),
        foot: document.querySelector(".foot-note").textContent,
      }));
      assert.deepEqual(shown, {
        subtitle: "Curfew active · you are being watched",
        wt: `${name} is open — past your curfew.`,
        wd: "Close it or this goes on the blotter and your <b>12-night streak</b> dies.",
        roast: '"Just checking one thing," is it? We\'ve heard that one before.',
        rows: ["At risk: 12-night streak", `Detected: ${name} · foreground`],
        buttons: ["I'm closing it, I swear", "Override (2)"],
        foot: "Overrides skip the blotter and the roast. Lying about prod fires is between you and your conscience.",
      }, String(watched));
    } finally {
      await session.close();
    }
  }
});

test("Override at 0 and at 2 left; I'm closing it hides the window; failures are only logged", async () => {
  for (const [left, disabled, text] of [
    [0, true, "Override (0)"],
    [2, false, "Override (2)"],
    [undefined, false, "Override (0)"],
  ]) {
    const session = await openGrace({ ...GRACE, overrides_remaining: left });
    try {
      const button = await session.page.evaluate(() => [document.getElementById("overrideBtn").disabled, document.getElementById("overrideBtn").textContent]);
      assert.deepEqual(button, [disabled, text], String(left));
    } finally {
      await session.close();
    }
  }
  const session = await openGrace(GRACE, {
    commands: { request_override: reject("Driver event loop is not running") },
    shell: { "window.hide": reject("the window is gone") },
  });
  try {
    await session.page.click("#overrideBtn");
    await consoleLine(session, "Failed to request override: Driver event loop is not running");
    assert.deepEqual(session.callsOf("request_override").map((c) => c.args), [{}]);
    assert.equal(await shownView(session), "grace", "the page changes nothing itself");
    await session.page.click("#dismissBtn");
    await consoleLine(session, "Failed to hide window: the window is gone");
    assert.deepEqual(
      session.shellCalls.filter((c) => c.operation === "window.hide").map((c) => [c.args, c.allowed]),
      [[{ label: "main" }, true]],
    );
  } finally {
    await session.close();
  }
});

test("the nabbed view: its texts, the foot note's morning, the share address and the hide", async () => {
  const cases = [
    ["night owl", CONFIG, "See you at 6:00 AM.", "https://duskwatch.example/u/night%20owl"],
    ["ana", { ...CONFIG, downtime_end: "05:30" }, "See you at 5:30 AM.", "https://duskwatch.example/u/ana"],
    ["é/ü?&", CONFIG, "See you at 6:00 AM.", "https://duskwatch.example/u/%C3%A9%2F%C3%BC%3F%26"],
    [null, reject("Driver not initialized"), "See you in the morning.", "https://duskwatch.example/"],
    ["", CONFIG, "See you at 6:00 AM.", "https://duskwatch.example/"],
  ];
  for (const [handle, config, seeYou, link] of cases) {
    const session = await openGrace({ ...STATUS, state: "violation", streak: 0 }, {
      commands: { get_config: config, get_wall_settings: { has_session: true, handle, wall_rest_opt_in: false }, open_wall_url: null },
    });
    try {
      const shown = await session.page.evaluate(() => ({
        subtitle: document.querySelector(".pv-subtitle").textContent,
        bust: [...document.querySelectorAll(".bustbar > div")].map((d) => d.textContent),
        big: [...document.querySelectorAll(".bigstat > div")].map((d) => `${d.className}: ${d.textContent}`),
        card: [...document.querySelectorAll(".sharecard-mini > div")].map((d) => d.textContent),
        row: document.querySelector(".pv-body > .row").textContent,
        buttons: [...document.querySelectorAll(".pv-btnrow button")].map((b) => b.textContent),
        foot: document.querySelector(".foot-note").textContent,
      }));
      assert.deepEqual(shown, {
        subtitle: "Dusk watch · posted to the blotter",
        bust: ["Streak lost.", "You are now #1 on a different wall."],
        big: ["num red: 0", "lbl: nights since last incident"],
        card: ["DUSK WATCH", "The wall never forgets. It just waits for night 7."],
        row: "Redemptionback on the Wall at night 7",
        buttons: ["Own it — share the card", "Start night 1 · lights out"],
        foot: `The wall forgives. It does not forget. ${seeYou}`,
      }, String(handle));
      await session.page.click("#shareBtn");
      await session.waitFor(() => session.callsOf("open_wall_url").length === 1);
      const url = new URL(session.callsOf("open_wall_url")[0].args.url);
      assert.equal(`${url.origin}${url.pathname}`, "https://x.com/intent/tweet");
      assert.deepEqual([...url.searchParams], [
        ["text", "I got dusk watch past my curfew. Night 0 again. The wall never forgets. 🌙"],
        ["url", link],
      ]);
      await session.page.click("#startDayBtn");
      await session.waitFor(() => session.shellCalls.some((c) => c.operation === "window.hide"));
    } finally {
      await session.close();
    }
  }
});

test("the share address is a form query: spaces as +, the link escaped again", async () => {
  const session = await openGrace({ ...STATUS, state: "violation" }, { commands: { get_wall_settings: { ...linkedCommands().get_wall_settings, handle: "night owl" } } });
  try {
    const url = await withMain(session, () => window.main.shareIntentUrl());
    assert.equal(
      url,
      "https://x.com/intent/tweet?text=I+got+dusk+watch+past+my+curfew.+Night+0+again.+The+wall+never+forgets.+%F0%9F%8C%99" +
        "&url=https%3A%2F%2Fduskwatch.example%2Fu%2Fnight%2520owl",
    );
    assert.equal(
      await withMain(session, () => window.main.shareIntentUrl("a*b-c.d_e!~'()")),
      "https://x.com/intent/tweet?text=I+got+dusk+watch+past+my+curfew.+Night+0+again.+The+wall+never+forgets.+%F0%9F%8C%99" +
        "&url=https%3A%2F%2Fduskwatch.example%2Fu%2Fa*b-c.d_e%21%7E%27%28%29",
    );
  } finally {
    await session.close();
  }
});

test("a failed share opening is only logged", async () => {
  const session = await openGrace({ ...STATUS, state: "violation" }, { commands: { open_wall_url: reject("Failed to open URL: no browser") } });
  try {
    await session.page.click("#shareBtn");
    await consoleLine(session, "Failed to open share intent: Failed to open URL: no browser");
    assert.equal(await shownView(session), "nabbed");
  } finally {
    await session.close();
  }
});

test("screenshots: the grace and nabbed views, light and dark", async () => {
  for (const colorScheme of ["light", "dark"]) {
    for (const [name, status] of [
      ["grace", { ...GRACE, grace_remaining_seconds: 142 }],
      ["grace-last-seconds", { ...GRACE, grace_remaining_seconds: 12, watched_app_in_grace: "JetBrains Toolbox and a long window title" }],
      ["nabbed", { ...STATUS, state: "violation", streak: 0 }],
    ]) {
      const session = await openGrace(status, { colorScheme });
      try {
        await fitted(session);
        await settle(session);
        await session.screenshot(`${name}-${colorScheme}`);
      } finally {
        await session.close();
      }
    }
  }
});
