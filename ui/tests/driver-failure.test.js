// A linked computer whose driver could not start: the popover says monitoring is off and
// why, in the failure's own words, and never offers the sign-in; a driver that starts
// later brings the home view.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { reject, startHarness } from "../harness/harness.js";
import { linkedCommands, NO_SESSION, shownView, startedUp, STATUS, textOf, unlinkedCommands } from "./fixtures.js";

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness?.close());

const CONFIG_FAILURE = "Failed to initialize driver: missing field `windows_by_weekday`";
const LOCKED = "Failed to initialize driver: Database error: database is locked";

function monitoringOff(session) {
  return session.page.evaluate(() => ({
    subtitle: document.querySelector(".pv-subtitle")?.textContent,
    texts: [...document.querySelectorAll(".monitoring-off-box p")].map((p) => p.textContent),
    alert: document.querySelector(".monitoring-off-box")?.getAttribute("role"),
    quit: !!document.querySelector(".menu-list #quitBtn"),
  }));
}

test("a start that failed before the page loaded: monitoring off with the failure, then home once a driver runs", async () => {
  const session = await harness.openPage({
    commands: unlinkedCommands({ get_status: reject(CONFIG_FAILURE), quit_app: null }),
  });
  try {
    await startedUp(session);
    await session.waitForSubscription("driver-start-failed");
    await session.page.locator(".monitoring-off-box").waitFor();
    assert.notEqual(await shownView(session), "sign-in");
    assert.deepEqual(await monitoringOff(session), {
      subtitle: "Monitoring is off",
      texts: ["Duskwatch couldn't start, so it isn't watching your curfew.", CONFIG_FAILURE],
      alert: "alert",
      quit: true,
    });
    await session.screenshot("monitoring-off");
    await session.page.click("#quitBtn");
    await session.answered();
    assert.equal(session.callsOf("quit_app").length, 1);

    // A driver that starts later (a lock let go) announces its status.
    Object.assign(session.commands, linkedCommands());
    await session.emit("status-changed", STATUS);
    await session.page.waitForFunction(() => !document.querySelector(".monitoring-off-box"));
    await session.answered();
    assert.equal(await shownView(session), "home");
  } finally {
    await session.close();
  }
});

test("a start that fails after the page loaded replaces the sign-in, its text set as text", async () => {
  const cases = [
    ["told by the event", LOCKED, true],
    ["markup in the text", "Failed to initialize driver: <b>bad</b> at line 1 column 2", true],
    ["not a start failure", "Lock error: poisoned", false],
  ];
  for (const [name, text, shown] of cases) {
    const session = await harness.openPage({ commands: unlinkedCommands({ get_wall_settings: NO_SESSION }) });
    try {
      await startedUp(session);
      await session.waitForSubscription("driver-start-failed");
      await session.answered();
      assert.equal(await shownView(session), "sign-in", name);
      await session.emit("driver-start-failed", text);
      if (shown) {
        await session.page.locator(".monitoring-off-box").waitFor();
        assert.equal(await textOf(session, "#driverFailure"), text, name);
        assert.equal(await session.page.$$eval(".monitoring-off-box b", (b) => b.length), 0, name);
      } else {
        await session.answered();
        assert.equal(await shownView(session), "sign-in", name);
      }
    } finally {
      await session.close();
    }
  }
});

test("a status asked before a start failure was announced, answered after it, keeps the failure shown", async () => {
  // Each row: how the status asked before the announcement is answered.
  const cases = [
    ["the driver is not running", () => reject("Driver not initialized")],
    ["a status from before the failure", () => STATUS],
  ];
  for (const [name, answer] of cases) {
    // The page asks for the status at its start; the sign-in's refresh asks a second
    // time, and that answer waits for the test.
    const held = [];
    let asked = 0;
    const session = await harness.openPage({
      commands: unlinkedCommands({
        get_wall_settings: NO_SESSION,
        get_status: () => (++asked <= 1 ? reject("Driver not initialized") : new Promise((resolve) => held.push(resolve))),
      }),
    });
    try {
      await startedUp(session);
      await session.waitForSubscription("driver-start-failed");
      await session.waitFor(() => asked === 1);
      await session.answered();
      await session.emit("session-connected");
      await session.waitFor(() => held.length === 1);
      await session.emit("driver-start-failed", LOCKED);
      await session.page.locator(".monitoring-off-box").waitFor();
      held[0](answer());
      await session.answered();
      assert.equal(await textOf(session, "#driverFailure"), LOCKED, name);
    } finally {
      await session.close();
    }
  }
});

test("a damaged event log kept aside at the start: the home view says the history was set aside, its name as text", async () => {
  const cases = [
    ["kept aside", "events.db.unreadable-1", true],
    ["markup in the name", "events.db.<b>x</b>", true],
    ["nothing kept aside", undefined, false],
  ];
  for (const [name, kept, shown] of cases) {
    const status = kept === undefined ? STATUS : { ...STATUS, history_set_aside: kept };
    const session = await harness.openPage({ commands: linkedCommands({ get_status: status }) });
    try {
      await startedUp(session);
      assert.equal(await shownView(session), "home", name);
      const notice = await session.page.evaluate(() => {
        const card = document.querySelector(".history-set-aside");
        return card && { text: card.textContent, file: card.querySelector(".history-file")?.textContent, bold: card.querySelectorAll("b").length, role: card.getAttribute("role") };
      });
      if (!shown) {
        assert.equal(notice, null, name);
        continue;
      }
      assert.deepEqual(
        notice,
        {
          text: `Your earlier history couldn't be read, so Duskwatch set it aside as ${kept} and started a new one. Tonight is still being watched.`,
          file: kept,
          bold: 0,
          role: "status",
        },
        name,
      );
      if (name === "kept aside") await session.screenshot("history-set-aside");
      // The driver's later status carries it too, and the notice stays.
      await session.emit("status-changed", { ...status, streak: 0 });
      await session.answered();
      assert.equal(await textOf(session, ".history-set-aside .history-file"), kept, name);
    } finally {
      await session.close();
    }
  }
});
