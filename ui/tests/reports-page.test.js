// The reports window in Chromium: its start-up, the seven tabs on one hand-made data set,
// a failed load, live status changes on the Tonight tab and the close shortcut.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { reject, startHarness } from "../harness/harness.js";
import { held } from "./fixtures.js";
import { handData, lifelikeData } from "./reports-fixtures.js";

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness?.close());

const GRACE = { state: "grace", watched_app_in_grace: "code.exe", grace_total_seconds: 180, grace_remaining_seconds: 100 };

function openReports(commands, options = {}) {
  return harness.openPage({
    page: "reports.html",
    clock: { time: "2025-03-10T21:05:00Z" },
    commands: { get_status: { state: "monitoring" }, get_reports_data: handData(), ...commands },
    ...options,
  });
}

// Resolves once the page listens and has drawn what its first reads brought.
async function startedUp(session) {
  await session.waitForSubscription("status-changed");
  await session.page.waitForFunction(() => {
    const body = document.querySelector(".reports-body");
    return body !== null && body.children.length > 0 && body.textContent !== "Loading…";
  });
}

const TAB_KEYS = ["overview", "tonight", "week", "apps", "nights", "streak", "rest"];

async function showTab(session, key) {
  await session.page.getByRole("tab", { name: new RegExp(`^${key}$`, "i") }).click();
  await session.page.locator(`.reports-body .view-${key}`).waitFor();
}

function texts(session, selector) {
  return session.page.locator(selector).allTextContents();
}

// Counts the times the body was drawn again.
function countRenders(session) {
  return session.page.evaluate(() => {
    window.renders = 0;
    if (window.rendersSeen) return;
    window.rendersSeen = true;
    new MutationObserver((records) => {
      for (const r of records) window.renders += r.addedNodes.length;
    }).observe(document.querySelector(".reports-body"), { childList: true });
  });
}
const renders = (session) => session.page.evaluate(() => window.renders);

test("start-up: the tab bar over Loading…, the data asked at once, the subscription, then the status", async () => {
  let answer;
  const pending = new Promise((resolve) => (answer = resolve));
  const session = await openReports({ get_reports_data: () => pending });
  try {
    await session.page.locator(".reports-loading").filter({ hasText: "Loading…" }).waitFor();
    await until(session, () => session.calls.length === 2);
    assert.deepEqual(
      await session.page.getByRole("tab").allTextContents(),
      ["Overview", "Tonight", "Week", "Apps", "Nights", "Streak", "Rest"],
    );
    assert.deepEqual(await session.page.locator("[role=tab]").evaluateAll((els) => els.map((e) => e.getAttribute("aria-selected"))), [
      "true", "false", "false", "false", "false", "false", "false",
    ]);
    assert.equal(await session.page.locator("[role=tablist].segmented .is-active").textContent(), "Overview");
    assert.deepEqual(session.calls, [
      { command: "get_reports_data", args: { days: 120 } },
      { command: "get_status", args: {} },
    ]);
    // The page listens while the data is still out.
    assert.deepEqual([...session.subscriptions.values()].map((s) => s.event), ["status-changed"]);
    answer(handData());
    await session.page.locator(".view-overview").waitFor();
    assert.equal(await session.page.locator(".reports-loading").count(), 0);
    assert.equal(session.calls.length, 2);
    assert.deepEqual(session.errors, []);
    assert.deepEqual(session.policyViolations(), []);
  } finally {
    await session.close();
  }
});

test("a status published while the first read is out is the one the Tonight tab shows: the page listens before it reads", async () => {
  const cases = [
    // The countdown starts just after the read: the reply holds the status from before it.
    ["a read answered with the older status", { state: "monitoring" }, "Grace running"],
    ["a read that fails", reject("Driver did not respond in time"), "Grace running"],
  ];
  for (const [name, reply, chip] of cases) {
    const read = held();
    const session = await openReports({ get_status: read });
    try {
      await until(session, () => read.pending.length === 1);
      session.commands.get_status = GRACE;
      await session.emit("status-changed", GRACE);
      read.release(reply);
      await startedUp(session);
      await showTab(session, "tonight");
      assert.deepEqual(await texts(session, ".chip"), [chip], name);
      assert.deepEqual(await texts(session, ".view-tonight p.body"), ["Visual Studio Code"], name);
      assert.deepEqual(await texts(session, "#tn-ring text"), ["2m", "grace left"], name);
      // The next status redraws the tab as usual.
      await session.emit("status-changed", { state: "violation" });
      assert.deepEqual(await texts(session, ".chip"), ["Fall recorded"], name);
      assert.equal(session.callsOf("get_status").length, 1, name);
      assert.deepEqual(session.errors, [], name);
    } finally {
      await session.close();
    }
  }
});

// Tab by tab, the figures the hand-made data set must give (see reports-fixtures.js).
const HEADLINES = {
  overview: [
    [".hero-today-left .hero-num", ["1h 40m"]],
    [".hero-today-row", ["First active9:00 AM", "Last active10:00 PM"]],
    [".stat-tile", ["Current streak2 nightsbest 5", "Clean nights3 / 5last 30 days", "Late-night avg3mper night", "Rest ratio99%of curfew kept"]],
    [".card .row.between", ["Recent nights1 fall."]],
    ["#ov-ribbon > div:nth-child(2) > div > div:last-child", ["Clean", "Fall · 4m in Visual Studio Code", "Closed in 2m · Warp", "Paused", "Clean"]],
    [".card > p:has(+ #ov-apps)", ["Top apps · 30d"]],
    ["#ov-apps .mono", ["2h 40m", "40m", "10m"]],
  ],
  tonight: [
    [".card.text-center > *", ["2", "nights on the line tonight", "Grace running", "Visual Studio Code", "2mgrace left", "Curfew 21:00 → 06:00"]],
    [".chip.chip-grace", ["Grace running"]],
    ["#tn-timeline .timeline-item", ["9:00 PMCurfew starts", "10:05 PMGrace started"]],
  ],
  week: [
    [".stat-tile", ["Active time2h 40mthis week", "Late-night30m↓ 20m vs last week", "Active days2 / 7this week"]],
    [".stat-delta.up", ["↓ 20m vs last week"]],
    ["#wk-stacked text[text-anchor=middle]", ["Tue 4", "Wed 5", "Thu 6", "Fri 7", "Sat 8", "Sun 9", "Mon 10"]],
    ["#wk-stacked > div:not(.dw-tooltip) > span", ["Editors & IDEs", "AI coding", "Terminals"]],
  ],
  apps: [
    [".card .hero-num", ["3h 30m"]],
    [".card > .micro", ["across 3 apps · last 30 days"]],
    ["#ap-list > div > div > div:nth-child(2) > div:first-child", ["Visual Studio Code", "Claude", "Warp"]],
  ],
  nights: [
    [".card .hero-num", ["3 / 5"]],
    [".card > .micro", ["clean nights, last 90", "Night log", "Minutes past cutoff", "Last 90 nights"]],
    [".card > p.body", ["Curfew only, 8PM to 6AM — nothing during the day counts.", "1 fall out of 5 nights, last 5 days."]],
    ["#nt-ribbon > div:first-child > span", ["✓Clean", "△Closed in grace", "✕Fall", "‖Paused"]],
    ["#nt-cal > div:nth-child(2) > div > div", ["Mar 2025"]],
  ],
  streak: [
    [".row.gap-24 .hero-num", ["2"]],
    [".row.gap-24 p", ["nights kept · best 5"]],
    ["#sk-ring text", ["2", "of best"]],
    [".card > .micro", ["Streak history, last 120 nights"]],
  ],
  rest: [
    // Five nights of nine hours, 330 s lost: 99.8 %, never shown as all kept.
    ["#rs-ring text", ["99%", "rest ratio"]],
    [".row.gap-24 p", ["of your curfew window stayed kept, last 30 days."]],
    [".card > p.body", ["1 closed in grace, 1 fall."]],
  ],
};

const HEADINGS = ["Overview", "Tonight", "This week", "Apps", "Nights", "Streak", "Rest ratio"];

test("every tab shows its headline figures from one data set", async () => {
  const session = await openReports({ get_status: GRACE });
  try {
    await session.page.locator(".view-overview").waitFor();
    for (const [i, key] of TAB_KEYS.entries()) {
      if (i > 0) await showTab(session, key);
      const view = `.reports-body .view-${key}`;
      assert.equal(await session.page.locator(`${view} > .row.between:first-child > .eyebrow`).textContent(), HEADINGS[i]);
      assert.equal(await session.page.locator(".segmented-item.is-active").textContent(), HEADINGS[i] === "This week" ? "Week" : HEADINGS[i].split(" ")[0]);
      for (const [selector, want] of HEADLINES[key]) {
        assert.deepEqual(await texts(session, `${view} ${selector}`), want, `${key}: ${selector}`);
      }
    }
    // A click on the tab on show draws nothing again.
    await countRenders(session);
    await session.page.getByRole("tab", { name: "Rest" }).click();
    assert.equal(await renders(session), 0);
    assert.deepEqual(session.errors, []);
    assert.equal(session.calls.length, 2);
  } finally {
    await session.close();
  }
});

test("an empty history: 0 / 0 nights, all clean, a full gauge and no data in the charts", async () => {
  const session = await openReports({ get_reports_data: { ...handData(), usage_hours: [], nights: [] } });
  try {
    await session.page.locator(".view-overview").waitFor();
    const views = {
      overview: [
        [".stat-tile:nth-child(2) .stat-value", ["0 / 0"]],
        [".card .row.between > :last-child", ["All clean."]],
        [".hero-today-row .v", ["—", "—"]],
        ["#ov-ribbon, #ov-apps", ["No data", "No data"]],
      ],
      week: [[".stat-delta.up", ["↓ 0m vs last week"]]],
      apps: [[".card .hero-num", ["0m"]], ["#ap-list", ["No data"]]],
      nights: [
        [".card:has(#nt-trend) > p.body", ["0 falls out of 0 nights, last 0 days."]],
        ["#nt-ribbon, #nt-trend, #nt-cal", ["No data", "No data", "No data"]],
      ],
      streak: [["#sk-area", ["No data"]]],
      rest: [["#rs-ring text", ["100%", "rest ratio"]], [".card > p.body", ["0 closed in grace, 0 falls."]]],
    };
    for (const [key, checks] of Object.entries(views)) {
      if (key !== "overview") await showTab(session, key);
      for (const [selector, want] of checks) {
        assert.deepEqual(await texts(session, `.view-${key} ${selector}`), want, `${key}: ${selector}`);
      }
    }
    assert.deepEqual(session.errors, []);
  } finally {
    await session.close();
  }
});

test("a failed load shows the same line on every tab and keeps the error to the console", async () => {
  const session = await openReports({ get_reports_data: reject("Database error: disk I/O error") });
  try {
    await startedUp(session);
    for (const key of TAB_KEYS) {
      await session.page.getByRole("tab", { name: new RegExp(`^${key}$`, "i") }).click();
      assert.deepEqual(await texts(session, ".reports-body > *"), ["Couldn’t load local usage data."]);
      assert.equal(await session.page.locator(".reports-body > p").getAttribute("class"), "reports-loading");
    }
    const lines = () => session.console.filter((m) => m.text.includes("Reports: failed to load reports data"));
    await until(session, () => lines().length > 0);
    assert.equal(lines().length, 1);
    assert.match(lines()[0].text, /disk I\/O error/);
    assert.equal(await session.page.locator("text=disk I/O error").count(), 0);
  } finally {
    await session.close();
  }
});

test('"status-changed" redraws only the Tonight tab, and only when more than its seconds changed', async () => {
  const session = await openReports({ get_status: { state: "monitoring" } });
  try {
    await startedUp(session);
    await session.page.locator(".view-overview").waitFor();
    await countRenders(session);
    await session.emit("status-changed", GRACE);
    assert.equal(await renders(session), 0);
    await showTab(session, "tonight");
    assert.equal(await session.page.locator(".chip").textContent(), "Grace running");
    await countRenders(session);
    await session.emit("status-changed", { ...GRACE });
    assert.equal(await renders(session), 0);
    await session.emit("status-changed", { ...GRACE, grace_remaining_seconds: 20 });
    assert.equal(await renders(session), 0);
    assert.deepEqual(await texts(session, "#tn-ring text"), ["1m", "grace left"]);
    await session.emit("status-changed", { state: "violation" });
    assert.equal(await renders(session), 1);
    assert.equal(await session.page.locator(".chip.chip-fall").textContent(), "Fall recorded");
    // The timeline's time is the one the data was loaded at.
    assert.deepEqual(await texts(session, "#tn-timeline .timeline-time"), ["9:00 PM", "10:05 PM"]);
    assert.equal(await session.page.locator("#tn-ring").count(), 0);
    await showTab(session, "week");
    await countRenders(session);
    await session.emit("status-changed", { state: "monitoring" });
    assert.equal(await renders(session), 0);
  } finally {
    await session.close();
  }
});

test("a long app name without spaces wraps inside the Tonight card", { timeout: 60_000 }, async () => {
  const long = "averylongapplicationnamewithoutspaces".repeat(135);
  const session = await openReports({ get_status: { ...GRACE, watched_app_in_grace: long } });
  try {
    await startedUp(session);
    await showTab(session, "tonight");
    await session.page.locator(".view-tonight p.body").waitFor();
    const fit = await session.page.evaluate(() => {
      const p = document.querySelector(".view-tonight p.body");
      const card = p.closest(".card").getBoundingClientRect();
      const range = document.createRange();
      range.selectNodeContents(p);
      const r = range.getBoundingClientRect();
      return { inside: r.left >= card.left && r.right <= card.right, long: p.textContent.length > 1000, pageWide: document.documentElement.scrollWidth <= innerWidth };
    });
    assert.deepEqual(fit, { inside: true, long: true, pageWide: true });
  } finally {
    await session.close();
  }
});

test("without a status the night is upcoming; a grace without a total draws no ring", async () => {
  const session = await openReports({ get_status: reject("Driver not initialized") });
  try {
    await startedUp(session);
    await showTab(session, "tonight");
    assert.equal(await session.page.locator(".chip.chip-unverified").textContent(), "Curfew starts tonight");
    assert.deepEqual(await texts(session, "#tn-timeline .timeline-item"), ["9:00 PMCurfew starts"]);
    assert.equal(await session.page.locator(".view-tonight p.body").count(), 0);
    await until(session, () => session.console.some((m) => m.text.includes("Reports: failed to load status")));
    for (const status of [
      { ...GRACE, grace_total_seconds: 0 },
      { ...GRACE, grace_remaining_seconds: null },
    ]) {
      await session.emit("status-changed", status);
      await session.page.locator(".chip.chip-grace").waitFor();
      assert.equal(await session.page.locator("#tn-ring").count(), 1);
      assert.equal(await session.page.locator("#tn-ring > *").count(), 0);
    }
  } finally {
    await session.close();
  }
});

// The Tonight ring's arc: its offset as a share of the circumference (1 is empty), and
// whether it rests: its sweep over, its transition off, nothing animating it.
const ARC = `window.tonightArc = () => {
  const arc = document.querySelectorAll("#tn-ring circle")[1];
  const c = Number(arc.getAttribute("stroke-dasharray"));
  const share = (v) => Math.round((Number(String(v).replace("px", "")) / c) * 1000) / 1000;
  return {
    shown: share(getComputedStyle(arc).strokeDashoffset),
    set: share(arc.style.strokeDashoffset),
    rests: arc.style.transition === "none" && arc.getAnimations().length === 0,
    stroke: arc.getAttribute("stroke"),
  };
};`;
const arc = (session) => session.page.evaluate(() => window.tonightArc());
const arcAt = (session, share) =>
  session.page.waitForFunction((s) => {
    const now = window.tonightArc();
    return now.shown === s && now.rests;
  }, share);
// Every value the arc's offset was set to from now on, as shares, each change once.
const WATCH_ARC = () => {
  const arc = document.querySelectorAll("#tn-ring circle")[1];
  const c = Number(arc.getAttribute("stroke-dasharray"));
  window.arcSeen = [arc.style.strokeDashoffset];
  window.arcWatch = new MutationObserver(() => window.arcSeen.push(arc.style.strokeDashoffset));
  window.arcWatch.observe(arc, { attributes: true, attributeFilter: ["style"] });
  window.arcShares = () => {
    window.arcWatch.takeRecords().forEach(() => window.arcSeen.push(arc.style.strokeDashoffset));
    return window.arcSeen.map((v) => Math.round((Number(v) / c) * 1000) / 1000).filter((v, i, all) => i === 0 || v !== all[i - 1]);
  };
};
const share = (remaining, total) => Math.round((1 - remaining / total) * 1000) / 1000;

test("after its sweep the Tonight ring steps at a seconds-only status, the tab kept and nothing animated; any other change draws the tab anew, its ring from empty", async () => {
  for (const scheme of ["light", "dark"]) {
    const session = await openReports({ get_status: GRACE }, { colorScheme: scheme, initScript: ARC });
    try {
      await startedUp(session);
      await showTab(session, "tonight");
      await arcAt(session, share(100, 180));
      const stroke = (await arc(session)).stroke;
      assert.equal(stroke, await session.page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--grace").trim()), scheme);
      await session.page.evaluate(() => {
        window.marked = { view: document.querySelector(".view-tonight"), svg: document.querySelector("#tn-ring svg") };
      });
      const kept = () => session.page.evaluate(() => [window.marked.view.isConnected, window.marked.svg.isConnected]);
      await session.page.evaluate(WATCH_ARC);
      await countRenders(session);
      // Straight from where it stood to the new share, no transition started; the tab stays.
      await session.emit("status-changed", { ...GRACE, grace_remaining_seconds: 59 });
      assert.deepEqual(await kept(), [true, true], scheme);
      assert.deepEqual(await session.page.evaluate(() => window.arcShares()), [share(100, 180), share(59, 180)], scheme);
      assert.deepEqual(await arc(session), { shown: share(59, 180), set: share(59, 180), rests: true, stroke }, scheme);
      assert.deepEqual(await texts(session, "#tn-ring text"), ["1m", "grace left"]);
      assert.deepEqual(await texts(session, ".chip"), ["Grace running"]);
      await session.clock.runFor(1000);
      assert.deepEqual([await renders(session), (await arc(session)).rests], [0, true]);
      await session.screenshot(`reports-tonight-stepped-${scheme}`);
      assert.deepEqual(session.errors, []);
    } finally {
      await session.close();
    }
  }
  // Each from the status the tab shows; a ring still drawn starts from empty.
  const TICKING = { ...GRACE, grace_remaining_seconds: 90 };
  for (const [what, status, ring] of [
    ["the state", { ...TICKING, state: "violation" }, null],
    ["the app", { ...TICKING, watched_app_in_grace: "warp.exe" }, share(90, 180)],
    ["the total", { ...TICKING, grace_total_seconds: 300 }, share(90, 300)],
    ["another field", { ...TICKING, streak: 3 }, share(90, 180)],
    ["the seconds gone", { ...TICKING, grace_remaining_seconds: null }, undefined],
  ]) {
    const session = await openReports({ get_status: TICKING }, { initScript: ARC });
    try {
      await startedUp(session);
      await showTab(session, "tonight");
      await arcAt(session, share(90, 180));
      await session.page.evaluate(() => {
        window.marked = document.querySelector(".view-tonight");
      });
      // Held still, so that the new ring is seen before its sweep starts.
      await session.pauseClock();
      await session.emit("status-changed", status);
      assert.equal(await session.page.evaluate(() => window.marked.isConnected), false, what);
      const arcs = await session.page.locator("#tn-ring circle").count();
      if (ring === null) assert.equal(await session.page.locator("#tn-ring").count(), 0, what);
      else if (ring === undefined) assert.equal(arcs, 0, what);
      else {
        assert.equal((await arc(session)).set, 1, what);
        await session.clock.resume();
        await arcAt(session, ring);
      }
    } finally {
      await session.close();
    }
  }
});

// Waits, page round trip by page round trip, until `condition` holds.
async function until(session, condition) {
  for (let i = 0; i < 500 && !condition(); i++) await session.page.evaluate(() => 0);
  assert.ok(condition());
}

test("Ctrl+W and Cmd+W close the window; Ctrl+Shift+W does not", async () => {
  const session = await openReports({});
  try {
    await startedUp(session);
    const closes = () => session.shellCalls.filter((c) => c.operation === "window.close");
    // Keys are handled in order: had any of the first three closed, two closes would follow.
    for (const key of ["Control+Shift+W", "w", "Alt+w", "Control+w"]) await session.page.keyboard.press(key);
    await until(session, () => closes().length > 0);
    await session.page.keyboard.press("Meta+w");
    await until(session, () => closes().length > 1);
    assert.deepEqual(closes(), [
      { operation: "window.close", args: { label: "reports" }, allowed: true, error: null },
      { operation: "window.close", args: { label: "reports" }, allowed: true, error: null },
    ]);
  } finally {
    await session.close();
  }
});

test("a render that throws at start-up replaces the page with the error", async () => {
  const session = await openReports({ get_reports_data: { ...handData(), usage_hours: [null] } });
  try {
    const box = session.page.locator("#app > div").filter({ hasText: "Startup error" });
    await box.waitFor();
    assert.equal(await box.locator("b").textContent(), "Startup error");
    assert.match(await box.textContent(), /^Startup error.+/);
    assert.equal(await box.evaluate((el) => getComputedStyle(el).color), "rgb(187, 0, 0)");
    await until(session, () => session.console.some((m) => m.text.startsWith("Reports init failed:")));
  } finally {
    await session.close();
  }
});

// Counts the elements the page adds from now on, each with all it holds.
function countCreated(session) {
  return session.page.evaluate(() => {
    window.created = 0;
    new MutationObserver((records) => {
      for (const r of records) {
        for (const n of r.addedNodes) if (n.nodeType === Node.ELEMENT_NODE) window.created += 1 + n.querySelectorAll("*").length;
      }
    }).observe(document.documentElement, { childList: true, subtree: true });
  });
}

test("after a tour of every tab, the page draws nothing while nothing changes", async () => {
  const session = await openReports({ get_status: GRACE, get_reports_data: lifelikeData() });
  try {
    await session.page.locator(".view-overview").waitFor();
    for (const key of [...TAB_KEYS.slice(1), "overview"]) {
      await showTab(session, key);
      await session.rendered(2);
    }
    await countCreated(session);
    // Charts redraw from their own observers, at the page's renderings; timers from the clock.
    await session.clock.runFor(10_000);
    await session.rendered(10);
    assert.equal(await session.page.evaluate(() => window.created), 0);
    assert.deepEqual(session.errors, []);
  } finally {
    await session.close();
  }
});

// Every tab with 120 lifelike days, in both themes, for the eye. Only the body scrolls, so
// the window is made tall enough to show a whole tab.
test("screenshots of every tab", async () => {
  for (const scheme of ["light", "dark"]) {
    const session = await openReports(
      { get_status: GRACE, get_reports_data: lifelikeData() },
      { colorScheme: scheme, reducedMotion: "reduce", viewport: { width: 1100, height: 1900 } },
    );
    try {
      await session.page.locator(".view-overview").waitFor();
      for (const key of TAB_KEYS) {
        if (key !== "overview") await showTab(session, key);
        await session.clock.runFor(100);
        await session.screenshot(`reports-${key}-${scheme}`);
      }
      assert.deepEqual(session.errors, []);
      assert.deepEqual(session.policyViolations(), []);
    } finally {
      await session.close();
    }
  }
});
