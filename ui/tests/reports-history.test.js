// The reports window against the program's own command handler over a history as the
// driver writes it: nights lived in New York, then Berlin, a fall followed by a quit, a
// fall whose completion shares its date with the next night's pause. Every tab tells the
// same nights and the same streak; screenshots of every tab in both themes.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { startHarness } from "../harness/harness.js";

// Wednesday noon in Berlin (summer time, UTC+2); the page clock says the same.
const NOW = "2026-04-08T10:00:00Z";
const NY = "America/New_York";

const started = (night, at, zone) => ({
  type: "window_started",
  at,
  ...(zone ? { zone } : {}),
  payload: { night, planned_end: "-", window: "21:30-06:00" },
});
const completed = (at, clean, unverified = false, zone) => ({
  type: "window_completed",
  at,
  ...(zone ? { zone } : {}),
  payload: { clean, ended: "normal", locked_seconds: 0, unverified },
});
const fall = (at, app_id, foreground_seconds, zone) => ({
  type: "violation",
  at,
  ...(zone ? { zone } : {}),
  payload: { app_id, foreground_seconds, grace_seconds_given: 300, window_start_local: "21:30" },
});
// A night kept in Berlin: 21:30 to 06:00 summer time.
const keptInBerlin = (night, morning) => [started(night, `${night}T19:30:00Z`), completed(`${morning}T04:00:00Z`, true)];

const SEED = {
  now: NOW,
  zone: "Europe/Berlin",
  downtime: { start: "21:30", end: "06:00" },
  events: [
    // New York (UTC-4): the 28th kept; the 29th a fall at 01:15 in WezTerm; the 30th kept.
    started("2026-03-28", "2026-03-29T01:30:00Z", NY),
    completed("2026-03-29T10:00:00Z", true, false, NY),
    started("2026-03-29", "2026-03-30T01:30:00Z", NY),
    fall("2026-03-30T05:15:00Z", "wezterm-gui.exe", 300, NY),
    completed("2026-03-30T10:00:00Z", false, false, NY),
    started("2026-03-30", "2026-03-31T01:30:00Z", NY),
    completed("2026-03-31T10:00:00Z", true, false, NY),
    // Berlin from the 31st.
    ...keptInBerlin("2026-03-31", "2026-04-01"),
    ...keptInBerlin("2026-04-01", "2026-04-02"),
    ...keptInBerlin("2026-04-02", "2026-04-03"),
    // The 3rd: a fall at 21:31, a quit, a start at 21:35: completed unverified.
    started("2026-04-03", "2026-04-03T19:30:00Z"),
    { type: "grace_started", at: "2026-04-03T19:30:00Z", payload: { app_id: "code.exe", grace_seconds_given: 60 } },
    fall("2026-04-03T19:31:00Z", "code.exe", 60),
    {
      type: "monitoring_gap",
      at: "2026-04-03T19:35:00Z",
      payload: { from: "2026-04-03T19:31:30+00:00", kind: "unexplained", slept_seconds: 0, to: "2026-04-03T19:35:00+00:00" },
    },
    completed("2026-04-04T04:00:00Z", false, true),
    ...keptInBerlin("2026-04-04", "2026-04-05"),
    // The 5th: a fall at 23:40; its completion at 06:00 on the 6th.
    started("2026-04-05", "2026-04-05T19:30:00Z"),
    fall("2026-04-05T21:40:00Z", "code.exe", 300),
    completed("2026-04-06T04:00:00Z", false),
    // The 6th: paused at 23:15.
    started("2026-04-06", "2026-04-06T19:30:00Z"),
    { type: "pause_used", at: "2026-04-06T21:15:00Z", payload: { night: "2026-04-06" } },
    completed("2026-04-07T04:00:00Z", true),
    ...keptInBerlin("2026-04-07", "2026-04-08"),
  ],
  usage: [
    { hour: "2026-04-07T08:00:00Z", app_id: "code.exe", seconds: 3000 },
    { hour: "2026-04-08T08:00:00Z", app_id: "code.exe", seconds: 1800 },
  ],
  app_names: { "code.exe": "Visual Studio Code", "wezterm-gui.exe": "WezTerm" },
};

let harness;
before(async () => {
  harness = await startHarness({ seed: SEED });
});
after(() => harness?.close());

async function showTab(session, key) {
  await session.page.getByRole("tab", { name: new RegExp(`^${key}$`, "i") }).click();
  await session.page.locator(`.reports-body .view-${key}`).waitFor();
}

const texts = (session, selector) => session.page.locator(selector).allTextContents();

// A night log's rows (under its legend, when shown, and its hour scale) as [label, status].
function nightLogRows(session, slot, child) {
  return session.page
    .locator(`${slot} > div:nth-child(${child}) > div`)
    .evaluateAll((rows) => rows.map((row) => [row.firstElementChild.textContent, row.lastElementChild.textContent]));
}

const TAB_KEYS = ["overview", "tonight", "week", "apps", "nights", "streak", "rest"];

test("every tab counts the nights of the history and shows one streak", async () => {
  for (const scheme of ["light", "dark"]) {
    const session = await harness.openPage({
      page: "reports.html",
      clock: { time: NOW },
      colorScheme: scheme,
      reducedMotion: "reduce",
      viewport: { width: 1100, height: 1900 },
    });
    try {
      await session.page.locator(".view-overview").waitFor();
      // Eleven nights from the first window (the 28th of March) to last night.
      assert.deepEqual(await texts(session, ".stat-tile"), [
        "Current streak1 nightsbest 4",
        "Clean nights7 / 11last 30 days",
        "Late-night avg0mper night",
        "Rest ratio99%of curfew kept",
      ]);
      assert.deepEqual(await texts(session, ".card .row.between"), ["Recent nights2 falls."]);
      await session.clock.runFor(100);
      await session.screenshot(`reports-history-overview-${scheme}`);

      await showTab(session, "tonight");
      assert.deepEqual(await texts(session, ".card.text-center > .hero-num"), ["1"]);
      assert.deepEqual(await texts(session, ".card.text-center > .micro:last-child"), ["Curfew 21:30 → 06:00"]);
      assert.deepEqual(await texts(session, "#tn-timeline .timeline-item"), ["9:30 PMCurfew starts"]);
      await session.clock.runFor(100);
      await session.screenshot(`reports-history-tonight-${scheme}`);

      for (const key of ["week", "apps"]) {
        await showTab(session, key);
        await session.clock.runFor(100);
        await session.screenshot(`reports-history-${key}-${scheme}`);
      }

      await showTab(session, "nights");
      assert.deepEqual(await texts(session, ".view-nights .card .hero-num"), ["7 / 11"]);
      assert.deepEqual(await texts(session, ".view-nights .card > p.body"), [
        "Curfew only, 8PM to 6AM — nothing during the day counts.",
        "3 falls out of 11 nights, last 11 days.",
      ]);
      // Each night its own outcome; the New York fall with its app and time, the night
      // after it kept.
      assert.deepEqual(await nightLogRows(session, "#nt-ribbon", 3), [
        ["Sun 29", "Fall · 5m in WezTerm"],
        ["Mon 30", "Clean"],
        ["Tue 31", "Clean"],
        ["Wed 1", "Clean"],
        ["Thu 2", "Clean"],
        ["Fri 3", "Fall · 1m in Visual Studio Code"],
        ["Sat 4", "Clean"],
        ["Sun 5", "Fall · 5m in Visual Studio Code"],
        ["Mon 6", "Paused"],
        ["Tue 7", "Clean"],
      ]);
      // Only the nights of the history are in the calendar.
      assert.equal(await session.page.locator("#nt-cal svg text", { hasText: /^✕$/ }).count(), 3);
      await session.clock.runFor(100);
      await session.screenshot(`reports-history-nights-${scheme}`);

      await showTab(session, "streak");
      assert.deepEqual(await texts(session, ".row.gap-24 .hero-num"), ["1"]);
      assert.deepEqual(await texts(session, ".row.gap-24 p"), ["nights kept · best 4"]);
      assert.deepEqual(await texts(session, "#sk-ring text"), ["1", "of best"]);
      // The history's scale tops at the best run, not at the nights before the first.
      const ticks = (await texts(session, "#sk-area text")).filter((t) => t.endsWith("d")).map((t) => parseInt(t, 10));
      assert.ok(Math.max(...ticks) >= 4 && Math.max(...ticks) <= 5, JSON.stringify(ticks));
      await session.clock.runFor(100);
      await session.screenshot(`reports-history-streak-${scheme}`);

      await showTab(session, "rest");
      assert.deepEqual(await texts(session, "#rs-ring text"), ["99%", "rest ratio"]);
      assert.deepEqual(await texts(session, ".view-rest .card > p.body"), ["0 closed in grace, 3 falls."]);
      await session.clock.runFor(100);
      await session.screenshot(`reports-history-rest-${scheme}`);

      assert.deepEqual(session.errors, []);
      assert.deepEqual(session.policyViolations(), []);
    } finally {
      await session.close();
    }
  }
});
