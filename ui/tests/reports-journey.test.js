// The reports window against the program's own command handler: a week of history
// written to events.db, read back by get_reports_data and shown on the Nights and Apps
// tabs.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { startHarness } from "../harness/harness.js";

// Wednesday noon in Berlin (winter time, UTC+1); the page clock says the same.
const NOW = "2026-03-11T11:00:00Z";

const SEED = {
  now: NOW,
  zone: "Europe/Berlin",
  downtime: { start: "21:00", end: "06:00" },
  events: [
    // The 6th: kept.
    { type: "window_completed", at: "2026-03-07T05:00:00Z", payload: { clean: true } },
    // The 7th: a grace countdown in Cursor, closed in time.
    { type: "grace_started", at: "2026-03-07T22:10:00Z", payload: { app_id: "cursor.exe" } },
    { type: "window_completed", at: "2026-03-08T05:00:00Z", payload: { clean: true } },
    // The 8th: a fall, seven minutes in Visual Studio Code.
    { type: "grace_started", at: "2026-03-08T22:20:00Z", payload: { app_id: "code.exe" } },
    { type: "violation", at: "2026-03-08T22:30:00Z", payload: { app_id: "code.exe", foreground_seconds: 420 } },
    { type: "window_completed", at: "2026-03-09T05:00:00Z", payload: { clean: false } },
    // The 9th: paused.
    { type: "pause_used", at: "2026-03-09T20:30:00Z" },
    { type: "window_completed", at: "2026-03-10T05:00:00Z", payload: { clean: true } },
    // The 10th: kept.
    { type: "window_completed", at: "2026-03-11T05:00:00Z", payload: { clean: true } },
  ],
  usage: [
    { hour: "2026-03-10T20:00:00Z", app_id: "code.exe", seconds: 3600 },
    { hour: "2026-03-10T21:00:00Z", app_id: "code.exe", seconds: 1800 },
    { hour: "2026-03-09T09:00:00Z", app_id: "code.exe", seconds: 1200 },
    { hour: "2026-03-08T22:00:00Z", app_id: "cursor.exe", seconds: 2400 },
    { hour: "2026-03-03T19:00:00Z", app_id: "wt.exe", seconds: 600 },
    // Six weeks back: outside the tab's 30 days.
    { hour: "2026-01-28T10:00:00Z", app_id: "figma.exe", seconds: 3000 },
  ],
  app_names: { "code.exe": "Visual Studio Code", "cursor.exe": "Cursor", "wt.exe": "Windows Terminal" },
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

test("the Nights and Apps tabs show the stored nights and applications", async () => {
  // Only the body scrolls: the window is tall enough to show a whole tab.
  const session = await harness.openPage({
    page: "reports.html",
    clock: { time: NOW },
    reducedMotion: "reduce",
    viewport: { width: 1100, height: 1900 },
  });
  try {
    await session.page.locator(".view-overview").waitFor();
    assert.deepEqual(
      session.calls.map((c) => c.command),
      ["get_reports_data", "get_status"],
    );
    assert.deepEqual(session.unanswered, []);

    await showTab(session, "nights");
    // The history begins with the first recorded night, the 6th: five finished nights.
    assert.deepEqual(await texts(session, ".view-nights .card .hero-num"), ["3 / 5"]);
    assert.deepEqual(await texts(session, ".view-nights .card > p.body"), [
      "Curfew only, 8PM to 6AM — nothing during the day counts.",
      "1 fall out of 5 nights, last 5 days.",
    ]);
    // The log's nights, the 6th to the 10th of March, oldest first.
    assert.deepEqual(await nightLogRows(session), [
      ["Fri 6", "Clean"],
      ["Sat 7", "Closed in 1m · Cursor"],
      ["Sun 8", "Fall · 7m in Visual Studio Code"],
      ["Mon 9", "Paused"],
      ["Tue 10", "Clean"],
    ]);
    await session.clock.runFor(100);
    await session.screenshot("reports-journey-nights");

    await showTab(session, "apps");
    assert.deepEqual(await texts(session, ".view-apps .card .hero-num"), ["2h 40m"]);
    assert.deepEqual(await texts(session, ".view-apps .card > .micro"), ["across 3 apps · last 30 days"]);
    assert.deepEqual(await texts(session, "#ap-list > div > div > div:nth-child(2) > div:first-child"), [
      "Visual Studio Code",
      "Cursor",
      "Windows Terminal",
    ]);
    await session.clock.runFor(100);
    await session.screenshot("reports-journey-apps");

    assert.deepEqual(session.errors, []);
    assert.deepEqual(session.policyViolations(), []);
  } finally {
    await session.close();
  }
});

// The night log's rows (under its legend and its hour scale) as [date label, status text].
function nightLogRows(session) {
  return session.page
    .locator("#nt-ribbon > div:nth-child(3) > div")
    .evaluateAll((rows) => rows.map((row) => [row.firstElementChild.textContent, row.lastElementChild.textContent]));
}
