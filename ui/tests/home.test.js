// The home view in the browser: the streak roll with its flash, caption and announcement,
// the week card, the pause panel and its outcomes, the update banner, under the page clock.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { reject, startHarness } from "../harness/harness.js";
import { CATALOG, CONFIG, consoleLine, fitted, linkedCommands, settle, startedUp, STATUS, textOf, withMain } from "./fixtures.js";

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness?.close());

// Opens the home view once the start-up's replies (the summary, the catalog) are drawn.
async function openHome(options = {}) {
  const session = await harness.openPage({ ...options, commands: linkedCommands(options.commands) });
  await startedUp(session);
  await session.page.locator("#streakNum, #pauseConfirmPanel").first().waitFor();
  await session.answered();
  return session;
}

// Stops the page clock a second from now, so that the week summary stays fresh.
async function pauseSoon(session) {
  await session.pauseClock();
}

// The counter as drawn: each column's data-roll, data-target and strip offset in px.
function counter(session) {
  return session.page.evaluate(() => {
    const columns = [...document.querySelectorAll("#streakNum .roll-col")];
    return {
      rolls: columns.map((c) => c.dataset.roll),
      targets: columns.map((c) => c.dataset.target),
      offsets: columns.map((c) => Number(/translateY\((-?[\d.]+)px\)/.exec(c.querySelector(".roll-strip").style.transform)[1])),
      flash: document.getElementById("streakNum").classList.contains("flash-up"),
      halo: ["milestone-glow", "milestone-static"].find((c) => document.querySelector(".bigstat").classList.contains(c)) ?? null,
      caption: document.querySelector(".milestone-caption")?.textContent ?? null,
      spoken: document.querySelector(".bigstat .sr-only").textContent,
    };
  });
}

const liveRegion = (session) => session.page.evaluate(() => document.querySelector("body > .sr-only[role=status]").textContent);

// previous streak, new streak → how the counter changes
const STREAKS = [
  {
    name: "6 to 7: a roll, the flash, the week caption and the announcement",
    from: 6,
    to: 7,
    drawn: { rolls: ["true"], targets: ["7"], offsets: [-280], flash: true, halo: "milestone-glow", caption: "7 nights. A week of receipts.", spoken: "7 night streak" },
    rolled: [-320],
    said: "7 night streak",
  },
  {
    name: "29 to 31 passes 30",
    from: 29,
    to: 31,
    drawn: { rolls: ["true", "true"], targets: ["3", "1"], offsets: [-120, -400], flash: true, halo: "milestone-glow", caption: "30 nights. Most people quit by night nine.", spoken: "31 night streak" },
    rolled: [-160, -80],
    said: "31 night streak",
  },
  {
    name: "99 to 100 gains a column",
    from: 99,
    to: 100,
    drawn: { rolls: ["true", "true", "true"], targets: ["1", "0", "0"], offsets: [0, -400, -400], flash: true, halo: "milestone-glow", caption: "100 nights. Frame it.", spoken: "100 night streak" },
    rolled: [-80, -40, -40],
    said: "100 night streak",
  },
  {
    name: "9 to 10 widens without a milestone",
    from: 9,
    to: 10,
    drawn: { rolls: ["true", "true"], targets: ["1", "0"], offsets: [0, -400], flash: true, halo: null, caption: null, spoken: "10 night streak" },
    rolled: [-80, -40],
    said: "10 night streak",
  },
  {
    name: "12 to 0 rolls to a blank and 0 and announces the reset",
    from: 12,
    to: 0,
    drawn: { rolls: ["true", "true"], targets: [" ", "0"], offsets: [-80, -120], flash: false, halo: null, caption: null, spoken: "0 night streak" },
    rolled: [0, -40],
    said: "Streak reset. 0 nights.",
  },
  {
    name: "a jump from 5 to 35 captions 30 once",
    from: 5,
    to: 35,
    drawn: { rolls: ["true", "false"], targets: ["3", "5"], offsets: [0, -240], flash: true, halo: "milestone-glow", caption: "30 nights. Most people quit by night nine.", spoken: "35 night streak" },
    rolled: [-160, -240],
    said: "35 night streak",
  },
  {
    name: "8 to 7 drops without a caption",
    from: 8,
    to: 7,
    drawn: { rolls: ["true"], targets: ["7"], offsets: [-360], flash: false, halo: null, caption: null, spoken: "7 night streak" },
    rolled: [-320],
    said: "Streak reset. 7 nights.",
  },
];

test("the streak counter rolls, flashes, captions and announces by the table", async () => {
  for (const c of STREAKS) {
    const session = await openHome({ clock: { time: "2025-03-03T12:00:00Z" }, commands: { get_status: { ...STATUS, streak: c.from } } });
    try {
      // The first draw shows the number without rolling.
      const first = await counter(session);
      assert.ok(first.rolls.every((r) => r === "false") && !first.flash && first.halo === null, `${c.name}: first draw`);
      await pauseSoon(session);
      await session.emit("status-changed", { ...STATUS, streak: c.to });
      assert.deepEqual(await counter(session), c.drawn, c.name);
      await session.clock.runFor(40);
      assert.deepEqual((await counter(session)).offsets, c.rolled, `${c.name}: rolled`);
      assert.equal(await liveRegion(session), c.said, `${c.name}: announced`);
      if (c.drawn.flash) {
        await session.clock.runFor(860);
        assert.equal((await counter(session)).flash, false, `${c.name}: the flash class is taken off after 900 ms`);
      }
      if (c.drawn.caption) {
        await session.clock.runFor(10_000 - 900);
        assert.equal((await counter(session)).caption, null, `${c.name}: the caption is gone after 10 s`);
        assert.equal((await counter(session)).halo, null, `${c.name}: the halo is on the crossing draw only`);
      }
    } finally {
      await session.close();
    }
  }
});

test("under reduced motion the counter shows the new digits at once with the static halo", async () => {
  const session = await openHome({ reducedMotion: "reduce", commands: { get_status: { ...STATUS, streak: 6 } } });
  try {
    await session.emit("status-changed", { ...STATUS, streak: 7 });
    assert.deepEqual(await counter(session), {
      rolls: ["false"],
      targets: ["7"],
      offsets: [-320],
      flash: true,
      halo: "milestone-static",
      caption: "7 nights. A week of receipts.",
      spoken: "7 night streak",
    });
    await session.page.waitForFunction(() => document.querySelector("body > .sr-only[role=status]").textContent === "7 night streak");
    const halo = await session.page.evaluate(() => {
      const cs = getComputedStyle(document.querySelector(".bigstat"), "::before");
      return [cs.width, cs.borderTopStyle, cs.opacity, cs.animationName];
    });
    assert.deepEqual(halo, ["110px", "solid", "0.55", "none"]);
  } finally {
    await session.close();
  }
});

test("no roll while the page runs on its default status; a blur ends a caption; the same number draws no roll", async () => {
  const session = await openHome({ commands: { get_status: reject("Driver not initialized"), get_config: CONFIG } });
  try {
    // The default status: the first real one is not compared with it.
    assert.equal(await withMain(session, () => window.main.state.currentStatus === window.main.defaultStatus), true);
    await session.emit("status-changed", { ...STATUS, streak: 6 });
    let drawn = await counter(session);
    assert.deepEqual([drawn.rolls, drawn.flash, drawn.caption], [["false"], false, null]);
    await session.emit("status-changed", { ...STATUS, streak: 7 });
    drawn = await counter(session);
    assert.deepEqual([drawn.rolls, drawn.caption], [["true"], "7 nights. A week of receipts."]);
    await session.emit("status-changed", { ...STATUS, streak: 7, pauses_remaining: 3 });
    drawn = await counter(session);
    assert.deepEqual([drawn.rolls, drawn.flash, drawn.halo, drawn.caption], [["false"], false, null, "7 nights. A week of receipts."]);
    await session.page.evaluate(() => window.dispatchEvent(new Event("blur")));
    assert.equal((await counter(session)).caption, null);
  } finally {
    await session.close();
  }
});

test("a streak that changes under the grace and nabbed views rolls on the next home draw", async () => {
  const session = await openHome({ clock: { time: "2025-03-03T12:00:00Z" }, commands: { get_status: { ...STATUS, streak: 12 } } });
  try {
    await session.emit("status-changed", { ...STATUS, state: "grace", streak: 12, grace_remaining_seconds: 30, grace_total_seconds: 180 });
    await session.emit("status-changed", { ...STATUS, state: "violation", streak: 0 });
    await pauseSoon(session);
    await session.emit("status-changed", { ...STATUS, state: "idle", streak: 0 });
    const drawn = await counter(session);
    assert.deepEqual([drawn.rolls, drawn.targets, drawn.offsets], [["true", "true"], [" ", "0"], [-80, -120]]);
    await session.clock.runFor(40);
    assert.equal(await liveRegion(session), "Streak reset. 0 nights.");
  } finally {
    await session.close();
  }
});

const WEEK = (seconds, late = [], topApps = []) => ({
  days: seconds.map((s, i) => ({ local_date: `2025-03-0${3 + i}`, active_seconds: s, late_night_seconds: late[i] ?? 0 })),
  top_apps: topApps,
  total_active_seconds: seconds.reduce((a, b) => a + b, 0),
});

// What the week card shows: its texts by part, the app bars and whether the chart is there.
function weekShown(session) {
  return session.page.evaluate(() => {
    const card = document.querySelector(".pv-card.week");
    if (!card) return null;
    const text = (sel) => card.querySelector(sel)?.textContent ?? null;
    return {
      empty: text(".week-empty"),
      total: text(".week-stat:not(.week-stat-secondary) .week-stat-num"),
      late: text(".week-stat-secondary .week-stat-num"),
      lateDue: card.querySelector(".week-stat-secondary")?.classList.contains("week-late-due") ?? null,
      chart: !!card.querySelector("#weekChart"),
      apps: [...card.querySelectorAll(".week-app-row")].map((r) => [
        r.querySelector(".week-app-name").textContent,
        r.querySelector(".week-app-min").textContent,
        r.querySelector(".week-app-bar-fill").style.width,
      ]),
      foot: text(".week-foot"),
    };
  });
}

const NONE = { empty: null, total: null, late: null, lateDue: null, chart: false, apps: [], foot: null };

test("the week card by the table", async () => {
  const cases = [
    ["counting off, whatever the summary holds", { ...CONFIG, usage_tracking_enabled: false }, WEEK([3600, 60]), { ...NONE, empty: "Counting is off. Turn it on in Settings." }],
    ["no summary", CONFIG, reject("usage reader lock poisoned"), null],
    ["a zero total over seven days", CONFIG, WEEK([0, 0, 0, 0, 0, 0, 0]), { ...NONE, empty: "Tracking starts now. Come back tomorrow.", foot: "Synced to your account as hourly totals." }],
    [
      "one day: totals and apps, no chart",
      CONFIG,
      WEEK([2700], [0], [{ app_id: "code.exe", category: "Editors & IDEs", active_seconds: 2700, display_name: "Visual Studio Code" }]),
      { ...NONE, total: "45m", late: "0m", lateDue: false, apps: [["Visual Studio Code", "45m", "100%"]], foot: "Synced to your account as hourly totals." },
    ],
    [
      "bars of 100, 50 and 4 percent; names from the catalog; three apps at most",
      CONFIG,
      WEEK([7200, 0, 900], [0, 0, 300], [
        { app_id: "cursor.exe", category: "AI Coding", active_seconds: 3600, display_name: null },
        { app_id: "notepad++.exe", category: "Other", active_seconds: 1800, display_name: "" },
        { app_id: "git.exe", category: "Git Clients", active_seconds: 100, display_name: "Git" },
        { app_id: "zed.exe", category: "Editors & IDEs", active_seconds: 90, display_name: "Zed" },
      ]),
      {
        ...NONE,
        total: "2h 15m",
        late: "5m",
        lateDue: true,
        chart: true,
        apps: [["Cursor", "1h", "100%"], ["Notepad++", "30m", "50%"], ["Git", "2m", "4%"]],
        foot: "Synced to your account as hourly totals.",
      },
    ],
    [
      "a single app with no time gets an empty bar",
      CONFIG,
      { ...WEEK([60, 0]), top_apps: [{ app_id: "code.exe", category: "Editors & IDEs", active_seconds: 0, display_name: "Code" }] },
      { ...NONE, total: "1m", late: "0m", lateDue: false, chart: true, apps: [["Code", "0m", "0%"]], foot: "Synced to your account as hourly totals." },
    ],
  ];
  for (const [name, config, summary, want] of cases) {
    const session = await openHome({ commands: { get_config: config, get_local_usage_summary: summary } });
    try {
      await session.waitFor(() => session.callsOf("get_local_usage_summary").length >= 1);
      await session.answered();
      assert.deepEqual(await weekShown(session), want, name);
      for (const call of session.callsOf("get_local_usage_summary")) assert.deepEqual(call.args, { days: 7 });
    } finally {
      await session.close();
    }
  }
});

test("the week chart draws one bar per day with time, in the lamp colour", async () => {
  const session = await openHome({ commands: { get_local_usage_summary: WEEK([1800, 0, 3600, 1200]) } });
  try {
    await session.page.locator("#weekChart svg").waitFor();
    const bars = await session.page.evaluate(() =>
      [...document.querySelectorAll("#weekChart svg path")].map((p) => ({ h: Math.round(p.getBBox().height * 10) / 10, fill: p.getAttribute("fill") })),
    );
    const lamp = await session.page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--lamp").trim());
    assert.deepEqual(bars.map((b) => b.fill), [lamp, lamp, lamp], "no bar for the day without time");
    const ratios = bars.map((b) => b.h / bars[1].h);
    for (const [i, want] of [0.5, 1, 1 / 3].entries()) assert.ok(Math.abs(ratios[i] - want) < 0.02, `bar ${i}: ${ratios}`);
    assert.equal(await session.page.evaluate(() => document.getElementById("weekChart").getBoundingClientRect().height), 42);
  } finally {
    await session.close();
  }
});

// The axis texts of the chart in `slot` as they stand on screen: text, size in px, and
// whether they stand inside the chart's box, below its plot.
function axisTexts(session, slot) {
  return session.page.evaluate((id) => {
    const svg = document.querySelector(`#${id} svg`);
    const box = svg.getBoundingClientRect();
    const scale = box.width / 600;
    return [...svg.querySelectorAll("text")].map((t) => {
      const r = t.getBoundingClientRect();
      return {
        text: t.textContent,
        px: Math.round(Number(t.getAttribute("font-size")) * scale * 10) / 10,
        inside: r.left >= box.left - 0.5 && r.right <= box.right + 0.5 && r.top >= box.top - 0.5 && r.bottom <= box.bottom + 0.5,
      };
    });
  }, slot);
}

test("the week chart's day texts are legible in the popover and fit its 42 px slot, light and dark", { timeout: 60_000 }, async () => {
  for (const colorScheme of ["light", "dark"]) {
    const session = await openHome({ colorScheme, commands: { get_local_usage_summary: WEEK([1800, 900, 3600, 1200, 2400, 600, 300]) } });
    try {
      await session.page.locator("#weekChart svg").waitFor();
      const shown = await axisTexts(session, "weekChart");
      assert.deepEqual(shown.map((t) => t.text), ["", "1", "2", "3", "4", "5", "6"]);
      for (const t of shown) assert.ok(t.px >= 9 && t.inside, JSON.stringify(t));
      const heights = await session.page.evaluate(() =>
        ["#weekChart", "#weekChart svg"].map((s) => Math.round(document.querySelector(s).getBoundingClientRect().height)),
      );
      assert.deepEqual(heights, [42, 42], "the chart fills its slot");
      await fitted(session);
      await settle(session);
      await session.screenshot(`home-week-chart-${colorScheme}`);
    } finally {
      await session.close();
    }
  }
});

test("the summary is held a minute, fetched again on focus, and after the counting switch changed", async () => {
  const session = await openHome({ clock: { time: "2025-03-03T12:00:00Z" }, commands: { set_usage_tracking: null } });
  try {
    await pauseSoon(session);
    const fetches = () => session.callsOf("get_local_usage_summary").length;
    await session.waitFor(() => fetches() === 1);
    await session.answered();
    const redraw = async (streak) => {
      await session.emit("status-changed", { ...STATUS, streak });
      await session.settled();
    };
    await redraw(13);
    assert.equal(fetches(), 1, "fresh");
    await session.clock.runFor(60_000);
    await redraw(14);
    assert.equal(fetches(), 2, "a minute old");
    await session.answered();
    await session.page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await session.waitFor(() => fetches() === 3);
    await session.answered();
    await session.page.evaluate(() => {
      window.dispatchEvent(new Event("focus"));
      window.dispatchEvent(new Event("focus"));
    });
    await session.waitFor(() => fetches() >= 4);
    await session.answered();
    assert.equal(fetches(), 4, "a focus while a request runs asks nothing more");
    assert.ok(session.callsOf("get_wall_settings").length >= 4, "each summary refreshes the wall settings silently");

    await session.page.click("#settingsBtn");
    await session.page.click('.settings-nav-item[data-pane="general"]');
    await session.page.locator("#usageTrackingToggle").waitFor();
    await session.page.click("#usageTrackingToggle");
    await session.waitFor(() => session.callsOf("set_usage_tracking").length === 1);
    await session.answered();
    await session.page.click("#settingsBackBtn");
    await session.waitFor(() => fetches() === 5);
  } finally {
    await session.close();
  }
});

test("a failed summary is logged, keeps the last one and is not asked again for a minute", async () => {
  let summary = WEEK([3600, 60]);
  const session = await openHome({ clock: { time: "2025-03-03T12:00:00Z" }, commands: { get_local_usage_summary: () => summary } });
  try {
    await pauseSoon(session);
    await session.page.locator(".week-stat-num").first().waitFor();
    summary = reject("usage reader lock poisoned");
    await session.page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await consoleLine(session, "Failed to load usage summary: usage reader lock poisoned");
    await session.emit("status-changed", { ...STATUS, streak: 20 });
    await session.settled();
    assert.equal(session.callsOf("get_local_usage_summary").length, 2);
    assert.equal(await textOf(session, ".week-stat-num"), "1h 1m");
  } finally {
    await session.close();
  }
});

// The pause result line: its mark and message, and its colour.
function pauseLine(session) {
  return session.page.evaluate(() => {
    const rows = [...document.querySelectorAll(".pv-body > .pv-row")].filter((r) => /^[✓⚠] /.test(r.textContent) && r.textContent !== "✓ Paused today");
    return rows.map((r) => [r.textContent, r.style.color]);
  });
}

function pauseLineShown(session) {
  return session.page.waitForFunction(() =>
    [...document.querySelectorAll(".pv-body > .pv-row")].some((r) => /^[✓⚠] /.test(r.textContent) && r.textContent !== "✓ Paused today"),
  );
}

test("pausing tonight: the panel, and each outcome's line for 4 seconds", async () => {
  const cases = [
    ["applied", { applied: true, pauses_remaining: 3 }, { ...STATUS, paused_today: true, pauses_remaining: 3 }, ["✓ Paused — detection is off for tonight · 3 of 4 left", "var(--clean)"]],
    ["already paused", { applied: false, pauses_remaining: 3 }, { ...STATUS, paused_today: true, pauses_remaining: 3 }, ["⚠ Already paused for tonight", "var(--grace-ink)"]],
    ["none left", { applied: false, pauses_remaining: 0 }, { ...STATUS, pauses_remaining: 1 }, ["⚠ No pauses left this month", "var(--grace-ink)"]],
    // Refused with pauses left: a countdown is only paused, or an override runs.
    ["refused with pauses left", { applied: false, pauses_remaining: 4 }, { ...STATUS, state: "grace", grace_paused: true }, ["⚠ Couldn't pause right now", "var(--grace-ink)"]],
    ["failed", reject("Driver did not respond in time"), STATUS, ["⚠ Pause failed — please try again", "var(--grace-ink)"]],
  ];
  for (const [name, reply, after, line] of cases) {
    const session = await openHome({ clock: { time: "2025-03-03T12:00:00Z" }, commands: { request_pause_today: reply } });
    try {
      await pauseSoon(session);
      await session.page.click("#pauseBtn");
      const panel = await session.page.evaluate(() => ({
        wt: document.querySelector("#pauseConfirmPanel .wt").textContent,
        wd: document.querySelector("#pauseConfirmPanel .wd").textContent,
        streak: !!document.getElementById("streakNum"),
        menu: !!document.getElementById("pauseBtn"),
        confirm: document.getElementById("confirmPauseBtn").disabled,
      }));
      assert.deepEqual(panel, {
        wt: "Pause detection for tonight?",
        wd: "Detection won't run during tonight's curfew (9:00 PM – 6:00 AM). You have 4 of 4 pauses left this month.",
        streak: false,
        menu: false,
        confirm: false,
      });
      // The panel stays open across a status change.
      await session.emit("status-changed", { ...STATUS, streak: 13 });
      assert.ok(await session.page.$("#pauseConfirmPanel"), name);
      session.commands.get_status = after;
      const statusLoads = session.callsOf("get_status").length;
      await session.page.click("#confirmPauseBtn");
      await pauseLineShown(session);
      assert.deepEqual((await pauseLine(session))[0], line, name);
      assert.equal(session.callsOf("get_status").length - statusLoads, name === "failed" ? 0 : 1, `${name}: status reloaded`);
      assert.equal(!!(await session.page.$("#pauseConfirmPanel")), false);
      await session.clock.runFor(3999);
      assert.equal((await pauseLine(session)).length, 1);
      await session.clock.runFor(1);
      assert.deepEqual(await pauseLine(session), [], `${name}: cleared after 4 s`);
      if (name === "failed") await consoleLine(session, "Failed to pause: Driver did not respond in time");
    } finally {
      await session.close();
    }
  }
});

test("the pause panel with no pauses left, Cancel, the paused row and the counts line", async () => {
  const session = await openHome({
    commands: { get_status: { ...STATUS, pauses_remaining: 0, overrides_remaining: 1, paused_today: true } },
  });
  try {
    assert.equal(await textOf(session, ".foot-note"), "1 override left this month · 0 pauses left this month");
    assert.ok(await session.page.$$eval(".pv-body > .pv-row", (rows) => rows.some((r) => r.textContent === "✓ Paused today")));
    await session.page.click("#pauseBtn");
    assert.equal(await textOf(session, "#pauseConfirmPanel .wd"), "Detection won't run during tonight's curfew (9:00 PM – 6:00 AM). No pauses left this month.");
    assert.equal(await session.page.evaluate(() => document.getElementById("confirmPauseBtn").disabled), true);
    await session.page.click("#cancelPauseBtn");
    await session.page.locator("#streakNum").waitFor();
    await session.emit("status-changed", { ...STATUS, pauses_remaining: 1, overrides_remaining: 0 });
    assert.equal(await textOf(session, ".foot-note"), "0 overrides left this month · 1 pause left this month");
    assert.deepEqual(session.callsOf("request_pause_today"), []);
  } finally {
    await session.close();
  }
});

test("without a configuration: dashes in the cutoff row, empty pause times, no suspended card", async () => {
  const session = await openHome({ commands: { get_config: reject("Driver not initialized") } });
  try {
    assert.equal(await textOf(session, ".pv-body > .row .v"), "— → —");
    assert.equal(await textOf(session, ".pv-body > .row .k"), "Tonight's cutoff");
    assert.equal(await textOf(session, ".pv-subtitle"), "@nightowl");
    await session.page.click("#pauseBtn");
    assert.equal(await textOf(session, "#pauseConfirmPanel .wd"), "Detection won't run during tonight's curfew ( – ). You have 4 of 4 pauses left this month.");
  } finally {
    await session.close();
  }
  const suspended = await openHome({ commands: { get_config: { ...CONFIG, monitoring_suspended: true } } });
  try {
    assert.equal(
      await suspended.page.evaluate(() => [...document.querySelectorAll(".pv-body > .pv-card")].map((c) => c.textContent).find((t) => t.startsWith("Monitoring"))),
      "Monitoring paused — this device's watched-apps list is out of date, so tonight won't count. Open Settings → Watched apps and hit Sync Now.",
    );
  } finally {
    await suspended.close();
  }
});

test("View the Wall opens the wall page; a failure is only logged", async () => {
  const session = await openHome({ commands: { open_wall_url: reject("Failed to open URL: no browser") } });
  try {
    await session.page.click("#viewWallBtn");
    await consoleLine(session, "Failed to open wall: Failed to open URL: no browser");
    assert.deepEqual(session.callsOf("open_wall_url").map((c) => c.args.url), [
      "https://duskwatch.example/wall?utm_source=desktop_app&utm_medium=app&utm_campaign=app_to_web",
    ]);
  } finally {
    await session.close();
  }
});

test("the update banner: Later hides it for that version only", async () => {
  const session = await openHome();
  try {
    // `due`: found by the automatic check, which installs it by itself.
    const offer = (version, due = true) =>
      withMain(session, ([v, d]) => {
        window.main.state.updateAvailable = { version: v, notes: "" };
        window.main.state.updateInstallDue = d;
        window.main.renderMainWindow();
      }, [version, due]);
    const banner = () =>
      session.page.evaluate(() => {
        const b = document.getElementById("updateBanner");
        return b ? [b.querySelector(".small").textContent, b.querySelector(".micro").textContent, ...[...b.querySelectorAll("button")].map((x) => x.textContent)] : null;
      });
    assert.equal(await banner(), null);
    await offer("0.1.8");
    assert.deepEqual(await banner(), ["v0.1.8 is ready", "Installs automatically when no countdown is running, or right now.", "Update & relaunch", "Later"]);
    assert.equal(await session.page.evaluate(() => document.querySelector(".pv-body").firstElementChild.id), "updateBanner");
    await session.page.click("#updateLaterBtn");
    assert.equal(await banner(), null);
    await offer("0.1.8");
    assert.equal(await banner(), null, "the same version stays away");
    await offer("0.1.9", false);
    assert.deepEqual((await banner()).slice(0, 2), ["v0.1.9 is ready", "Installs when you choose Update & relaunch, or with the next automatic check."]);
  } finally {
    await session.close();
  }
});

test("screenshots: the home view with its week, the banner, the pause panel and a result line, light and dark", async () => {
  const summary = WEEK([5400, 7200, 1800, 9000, 3600, 600, 2400], [0, 900, 0, 2700, 0, 0, 0], [
    { app_id: "cursor.exe", category: "AI Coding", active_seconds: 14400, display_name: "Cursor" },
    { app_id: "code.exe", category: "Editors & IDEs", active_seconds: 9000, display_name: null },
    { app_id: "windowsterminal.exe", category: "Terminals", active_seconds: 3600, display_name: "Windows Terminal Preview with a long name" },
  ]);
  for (const colorScheme of ["light", "dark"]) {
    const session = await openHome({
      colorScheme,
      commands: {
        get_status: { ...STATUS, streak: 6, current_window: { start: "21:00", end: "06:00" } },
        get_local_usage_summary: summary,
        get_catalog: CATALOG,
        request_pause_today: { applied: true, pauses_remaining: 3 },
      },
    });
    try {
      const shoot = async (name) => {
        await session.page.locator("#weekChart svg, #pauseConfirmPanel").first().waitFor();
        await settle(session);
        await fitted(session);
        await session.screenshot(`${name}-${colorScheme}`);
      };
      session.commands.get_status = { ...STATUS, streak: 7, current_window: { start: "21:00", end: "06:00" } };
      await session.emit("status-changed", session.commands.get_status);
      await shoot("home");
      await withMain(session, () => {
        window.main.state.updateAvailable = { version: "0.1.8", notes: "" };
        window.main.renderMainWindow();
      });
      await shoot("home-banner");
      await session.page.click("#updateLaterBtn");
      await session.page.click("#pauseBtn");
      await shoot("home-pause-panel");
      session.commands.get_status = { ...session.commands.get_status, paused_today: true, pauses_remaining: 3 };
      await session.page.click("#confirmPauseBtn");
      await pauseLineShown(session);
      // The line lasts 4 s: hold the clock while the window is fitted to it.
      await pauseSoon(session);
      await session.clock.runFor(100);
      await settle(session, { paused: true });
      await fitted(session);
      await session.screenshot(`home-pause-result-${colorScheme}`);
    } finally {
      await session.close();
    }
  }
});
