// The settings panel's frame, the curfew pane (validation, the save pipeline, the sync line,
// remote refreshes) and the watched-apps pane, under the page clock.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { reject, startHarness } from "../harness/harness.js";
import { CONFIG, consoleLine, held, linkedCommands, settle, shownView, startedUp, STATUS, textOf } from "./fixtures.js";

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness?.close());

const PAUSE_AT = new Date("2025-03-03T12:05:00Z");

// Opens the popover, then the settings panel on `pane`.
async function openSettings(options = {}, pane = "curfew") {
  const session = await harness.openPage({ ...options, commands: linkedCommands(options.commands) });
  await startedUp(session);
  await session.page.click("#settingsBtn");
  await session.page.locator(".settings-panel").waitFor();
  if (pane !== "curfew") await session.page.click(`.settings-nav-item[data-pane="${pane}"]`);
  await session.page.locator("#settingsPane > *").first().waitFor();
  return session;
}

// Sets a time field as typing would (an input event without a change).
function typeTime(session, id, value) {
  return session.page.evaluate(
    ([i, v]) => {
      const field = document.getElementById(i);
      field.value = v;
      field.dispatchEvent(new Event("input", { bubbles: true }));
    },
    [id, value],
  );
}

function commitTime(session, id, value) {
  return session.page.evaluate(
    ([i, v]) => {
      const field = document.getElementById(i);
      field.value = v;
      field.dispatchEvent(new Event("input", { bubbles: true }));
      field.dispatchEvent(new Event("change", { bubbles: true }));
    },
    [id, value],
  );
}

const saves = (session) => session.callsOf("set_config").map((c) => c.args);

test("the frame: Back, six panes in order, switching, the last pane kept, 680 x 520", async () => {
  const session = await openSettings();
  try {
    const sidebar = await session.page.$$eval(".settings-sidebar button", (bs) =>
      bs.map((b) => [b.id || b.dataset.pane, b.textContent, b.classList.contains("is-active"), b.querySelector(".settings-nav-icon")?.style.background ?? ""]),
    );
    assert.deepEqual(sidebar, [
      ["settingsBackBtn", "← Back", false, ""],
      ["curfew", "Curfew", true, "var(--night-2)"],
      ["apps", "Watched apps", false, "rgb(42, 120, 214)"],
      ["general", "General", false, "rgb(138, 143, 156)"],
      ["notifications", "Notifications", false, "rgb(224, 53, 43)"],
      ["account", "Account & sync", false, "rgb(122, 90, 248)"],
      ["about", "About", false, "rgb(237, 161, 0)"],
    ]);
    await session.waitFor(() => session.shellCalls.some((c) => c.operation === "window.set_size" && c.args.size.width === 680));
    assert.deepEqual(
      session.shellCalls.filter((c) => c.operation === "window.set_size").at(-1).args.size,
      { width: 680, height: 520 },
    );

    await session.page.click('.settings-nav-item[data-pane="about"]');
    await session.page.locator(".about-hero").waitFor();
    assert.deepEqual(await session.page.$$eval(".settings-nav-item.is-active", (bs) => bs.map((b) => b.dataset.pane)), ["about"]);
    // The active item does nothing: the pane is not drawn again.
    await session.page.evaluate(() => (document.querySelector(".about-hero").dataset.mark = "kept"));
    await session.page.click('.settings-nav-item[data-pane="about"]');
    assert.equal(await session.page.evaluate(() => document.querySelector(".about-hero").dataset.mark), "kept");

    await session.page.click("#settingsBackBtn");
    await session.page.waitForFunction(() => !document.querySelector(".settings-panel"));
    assert.equal(await shownView(session), "home");
    await session.page.click("#settingsBtn");
    await session.page.locator(".about-hero").waitFor();
    assert.deepEqual(await session.page.$$eval(".settings-nav-item.is-active", (bs) => bs.map((b) => b.dataset.pane)), ["about"]);
  } finally {
    await session.close();
  }
});

test("the curfew pane shows the configuration, or its defaults without one", async () => {
  const cases = [
    ["the configuration", CONFIG, ["21:00", "06:00"], "180", "none", "left: 37.50%; width: 37.50%;"],
    ["a strict configuration", { ...CONFIG, current_mode: "Hardcore", downtime_start: "22:00", downtime_end: "05:00" }, ["22:00", "05:00"], "none", "flex", "left: 41.67%; width: 29.17%;"],
    ["240 seconds", { ...CONFIG, grace_seconds: 240 }, ["21:00", "06:00"], "180", "none", "left: 37.50%; width: 37.50%;"],
    ["no configuration", reject("Driver not initialized"), ["21:00", "06:00"], "300", "none", "left: 37.50%; width: 37.50%;"],
  ];
  for (const [name, config, times, grace, note, band] of cases) {
    const session = await openSettings({ commands: { get_config: config } });
    try {
      const shown = await session.page.evaluate(() => ({
        times: [document.getElementById("startTime").value, document.getElementById("endTime").value],
        grace: document.querySelector('input[name="grace"]:checked')?.value,
        note: document.getElementById("strictNote").style.display,
        band: document.getElementById("curfewBand").getAttribute("style"),
        banner: !!document.querySelector(".settings-lock-banner"),
        labels: [...document.querySelectorAll(".seg .segmented-item")].map((l) => l.textContent),
      }));
      assert.deepEqual(shown, {
        times,
        grace,
        note,
        band,
        banner: false,
        labels: ["None", "1 min", "2 min", "3 min", "5 min"],
      }, name);
    } finally {
      await session.close();
    }
  }
});

test("typing validates at once and saves 600 ms after the last edit, a reported change included", async () => {
  const session = await openSettings({ clock: { time: "2025-03-03T12:00:00Z" }, commands: { set_config: null } });
  try {
    await session.clock.pauseAt(PAUSE_AT);
    await typeTime(session, "startTime", "22:30");
    assert.equal(await textOf(session, "#downtimeError"), "Curfew must start between 8:00 PM and 10:00 PM");
    assert.equal(await session.page.getAttribute("#curfewBand", "style"), "left: 43.75%; width: 31.25%;");
    await session.clock.runFor(600);
    await session.settled();
    assert.deepEqual(saves(session), [], "an invalid window is never sent");

    await typeTime(session, "startTime", "22:0");
    await session.clock.runFor(400);
    await typeTime(session, "startTime", "22:00");
    assert.equal(await textOf(session, "#downtimeError"), "");
    await session.clock.runFor(599);
    await session.settled();
    assert.deepEqual(saves(session), []);
    await session.clock.runFor(1);
    await session.waitFor(() => saves(session).length === 1);
    assert.deepEqual(saves(session), [{ downtimeStart: "22:00", downtimeEnd: "06:00", graceSeconds: 180, mode: "Public" }]);

    await session.clock.runFor(2000);
    // Chromium reports a change for each part typed: a change alone sends nothing.
    await commitTime(session, "endTime", "05:00");
    await session.clock.runFor(599);
    await session.settled();
    assert.equal(saves(session).length, 1, "a change waits like a keystroke");
    await session.clock.runFor(1);
    await session.waitFor(() => saves(session).length === 2);
    await session.clock.runFor(1000);
    await session.settled();
    assert.equal(saves(session).length, 2);
    assert.deepEqual(saves(session)[1], { downtimeStart: "22:00", downtimeEnd: "05:00", graceSeconds: 180, mode: "Public" });

    await commitTime(session, "endTime", "");
    await session.clock.runFor(1000);
    await session.settled();
    assert.equal(saves(session).length, 2, "an empty field is not sent");
    assert.equal(await session.page.getAttribute("#curfewBand", "style"), "display: none;");
  } finally {
    await session.close();
  }
});

// Puts the keyboard focus on the hour part of a time field, as a click on it would.
async function focusHours(session, id) {
  await session.page.evaluate(() => document.activeElement?.blur());
  await session.page.focus(`#${id}`);
}

// What the pane shows of the form: the two fields, the error and the sync line.
function shownForm(session) {
  return session.page.evaluate(() => ({
    start: document.getElementById("startTime").value,
    end: document.getElementById("endTime").value,
    error: document.getElementById("downtimeError").textContent,
    line: document.getElementById("settingsSyncStatus").textContent,
  }));
}

test("keystrokes in a time field send only a committed value that the field shows, never a half-typed one", { timeout: 90_000 }, async () => {
  const session = await openSettings({ locale: "en-US", clock: { time: "2025-03-03T12:00:00Z" }, commands: { set_config: null } });
  try {
    await session.clock.pauseAt(PAUSE_AT);
    // 21:00 reads 09:00 PM: "10" makes it 10:00 PM for a moment, "30" then 10:30 PM.
    await focusHours(session, "startTime");
    await session.page.keyboard.type("1030");
    assert.deepEqual(await shownForm(session), { start: "22:30", end: "06:00", error: "Curfew must start between 8:00 PM and 10:00 PM", line: "" });
    await session.clock.runFor(600);
    await session.settled();
    await session.page.keyboard.press("Enter");
    await session.settled();
    assert.deepEqual(saves(session), [], "neither the 22:00 on the way nor the invalid 22:30 is sent");

    // Corrected, it goes 600 ms after the last keystroke.
    await focusHours(session, "startTime");
    await session.page.keyboard.type("1000");
    assert.equal((await shownForm(session)).error, "");
    await session.clock.runFor(599);
    await session.settled();
    assert.deepEqual(saves(session), []);
    await session.clock.runFor(1);
    await session.waitFor(() => saves(session).length === 1);
    assert.deepEqual(saves(session), [{ downtimeStart: "22:00", downtimeEnd: "06:00", graceSeconds: 180, mode: "Public" }]);

    // Enter sends at once, and so does leaving the field; each once.
    await focusHours(session, "startTime");
    await session.page.keyboard.type("0945");
    await session.page.keyboard.press("Enter");
    await session.waitFor(() => saves(session).length === 2);
    await focusHours(session, "endTime");
    await session.page.keyboard.type("0530");
    await session.page.click(".settings-pane-title");
    await session.waitFor(() => saves(session).length === 3);
    await session.clock.runFor(1000);
    await session.settled();
    const form = await shownForm(session);
    assert.deepEqual(saves(session).slice(1), [
      { downtimeStart: "21:45", downtimeEnd: "06:00", graceSeconds: 180, mode: "Public" },
      { downtimeStart: "21:45", downtimeEnd: "05:30", graceSeconds: 180, mode: "Public" },
    ]);
    assert.deepEqual([form.start, form.end], ["21:45", "05:30"], "what was sent is what the fields show");

    // Leaving a field that shows an error sends nothing.
    await focusHours(session, "endTime");
    await session.page.keyboard.type("0730");
    await session.page.click(".settings-pane-title");
    await session.clock.runFor(1000);
    await session.settled();
    assert.equal((await shownForm(session)).error, "Curfew must end by 6:00 AM");
    assert.equal(saves(session).length, 3);
  } finally {
    await session.close();
  }
});

test("a save that answers after a newer edit leaves the sync line and the error to that edit", { timeout: 90_000 }, async () => {
  const setConfig = held();
  const session = await openSettings({
    locale: "en-US",
    clock: { time: "2025-03-03T12:00:00Z" },
    commands: { set_config: setConfig, get_settings_sync_status: { status: "offline", locked_until: null } },
  });
  const answered = async (reply) => {
    setConfig.release(reply);
    await session.answered();
  };
  try {
    await session.clock.pauseAt(PAUSE_AT);
    await session.page.waitForFunction(() => document.getElementById("settingsSyncStatus").textContent === "Offline — will sync");
    const startError = "Curfew must start between 8:00 PM and 10:00 PM";

    // A save runs while the user types an invalid start; its success keeps the error.
    await session.page.click('label[for="grace-120"]');
    await session.waitFor(() => setConfig.pending.length === 1);
    await focusHours(session, "startTime");
    await session.page.keyboard.type("1030");
    assert.deepEqual(await shownForm(session), { start: "22:30", end: "06:00", error: startError, line: "Saving…" });
    await answered(null);
    assert.deepEqual(await shownForm(session), { start: "22:30", end: "06:00", error: startError, line: "Offline — will sync" });
    await session.clock.runFor(2000);
    await session.settled();
    assert.equal(saves(session).length, 1, "the invalid start is not sent");

    // Its failure does not show either: the error is the newer edit's.
    await session.page.click('label[for="grace-60"]');
    await session.settled();
    assert.equal(saves(session).length, 1, "refused while the start is invalid");
    await focusHours(session, "startTime");
    await session.page.keyboard.type("1000");
    await session.clock.runFor(600);
    await session.waitFor(() => setConfig.pending.length === 1);
    await focusHours(session, "startTime");
    await session.page.keyboard.type("1030");
    await answered(reject("Driver did not respond in time"));
    assert.deepEqual(await shownForm(session), { start: "22:30", end: "06:00", error: startError, line: "Offline — will sync" });

    // A valid newer edit: no "Saved" for the older save, then the newer one's own answer.
    await focusHours(session, "startTime");
    await session.page.keyboard.type("0930");
    await session.clock.runFor(600);
    await session.waitFor(() => setConfig.pending.length === 1);
    await focusHours(session, "startTime");
    await session.page.keyboard.type("0945");
    await answered(null);
    assert.deepEqual(await shownForm(session), { start: "21:45", end: "06:00", error: "", line: "Offline — will sync" });
    await session.clock.runFor(600);
    await session.waitFor(() => setConfig.pending.length === 1);
    await answered(null);
    assert.deepEqual(await shownForm(session), { start: "21:45", end: "06:00", error: "", line: "Saved" });
    assert.deepEqual(saves(session).map((a) => [a.downtimeStart, a.graceSeconds]), [["21:00", 120], ["22:00", 60], ["21:30", 60], ["21:45", 60]]);

    // "Saved" goes with the next keystroke.
    await focusHours(session, "startTime");
    await session.page.keyboard.type("1");
    assert.deepEqual(await shownForm(session), { start: "13:45", end: "06:00", error: startError, line: "Offline — will sync" });
  } finally {
    await session.close();
  }
});

test("a change from elsewhere that comes while a save is out waits for its answer; then the form shows what is stored", { timeout: 120_000 }, async () => {
  const elsewhere = { ...CONFIG, downtime_start: "21:30", grace_seconds: 300 };
  const pickOneMinute = (session) => session.page.click('label[for="grace-60"]');
  const typeStart = async (session) => {
    await focusHours(session, "startTime");
    await session.page.keyboard.type("0945");
    await session.page.keyboard.press("Enter");
  };
  const mine = (start, grace) => ({ ...CONFIG, downtime_start: start, grace_seconds: grace });
  // edit, what it sends, the store after the save answered, the answer → the form and the line
  const cases = [
    ["1 min, which stands", pickOneMinute, ["21:00", 60], mine("21:00", 60), null, ["21:00", "60", "Saved"]],
    ["a typed start, which stands", typeStart, ["21:45", 180], mine("21:45", 180), null, ["21:45", "180", "Saved"]],
    ["1 min, then the other device's change again", pickOneMinute, ["21:00", 60], elsewhere, null, ["21:30", "300", "Updated from another device"]],
    ["1 min, refused", pickOneMinute, ["21:00", 60], elsewhere, reject("Driver did not respond in time"), ["21:30", "300", "Updated from another device"]],
  ];
  for (const [name, edit, sent, storedAfter, answer, [start, grace, line]] of cases) {
    const setConfig = held();
    let config = CONFIG;
    // The native side keeps "updated_elsewhere" a few seconds after it took the change.
    let sync = { status: "idle", locked_until: null };
    const session = await openSettings({
      locale: "en-US",
      clock: { time: "2025-03-03T12:00:00Z" },
      commands: { set_config: setConfig, get_config: () => config, get_settings_sync_status: () => sync },
    });
    const shown = () =>
      session.page.evaluate(() => [
        document.getElementById("startTime").value,
        document.querySelector('input[name="grace"]:checked')?.value,
        document.getElementById("settingsSyncStatus").textContent,
      ]);
    try {
      await session.clock.pauseAt(PAUSE_AT);
      await edit(session);
      await session.waitFor(() => setConfig.pending.length === 1);
      const reads = session.callsOf("get_config").length;
      config = elsewhere;
      sync = { status: "updated_elsewhere", locked_until: null };
      await session.emit("settings-sync-changed", sync);
      await session.settled();
      assert.equal(session.callsOf("get_config").length, reads, `${name}: no read while the save is out`);
      assert.deepEqual(await shown(), [sent[0], String(sent[1]), "Saving…"], name);

      config = storedAfter;
      // The last read after the answer: the sync status after a success, else the settings.
      const last = answer === null ? "get_settings_sync_status" : "get_config";
      const lastReads = session.callsOf(last).length;
      setConfig.release(answer);
      await session.waitFor(() => session.callsOf(last).length === lastReads + 1);
      await session.answered();
      assert.deepEqual(await shown(), [start, grace, line], name);
      await session.clock.runFor(1500);
      assert.deepEqual(await shown(), [start, grace, line === "Saved" ? "" : line], `${name}: after Saved`);
      await session.clock.runFor(5000);
      await session.settled();
      assert.deepEqual(saves(session).map((a) => [a.downtimeStart, a.graceSeconds]), [sent], `${name}: no further save`);
    } finally {
      await session.close();
    }
  }
});

test("the save pipeline: exact arguments, one save at a time with one queued, Saved for 1500 ms after the reloads", async () => {
  const setConfig = held();
  // get_config answers what the last save stored, as the native side does.
  let config = CONFIG;
  const stored = (args) => {
    if (args) config = { ...config, downtime_start: args.downtimeStart, downtime_end: args.downtimeEnd, grace_seconds: args.graceSeconds, current_mode: args.mode };
  };
  const session = await openSettings({
    clock: { time: "2025-03-03T12:00:00Z" },
    commands: { set_config: setConfig, get_config: () => config, get_settings_sync_status: { status: "offline", locked_until: null } },
  });
  try {
    await session.clock.pauseAt(PAUSE_AT);
    await session.page.waitForFunction(() => document.getElementById("settingsSyncStatus").textContent === "Offline — will sync");
    await session.page.click('label[for="grace-120"]');
    await session.waitFor(() => setConfig.pending.length === 1);
    assert.equal(await textOf(session, "#settingsSyncStatus"), "Saving…");
    assert.deepEqual(setConfig.pending[0].args, { downtimeStart: "21:00", downtimeEnd: "06:00", graceSeconds: 120, mode: "Public" });

    // Ten clicks while the save runs make one more save, with the form as it is then.
    for (const value of ["60", "300", "180", "60", "300", "none", "60", "180", "300", "none"]) {
      await session.page.click(`label[for="grace-${value}"]`);
    }
    assert.equal(await session.page.evaluate(() => document.getElementById("strictNote").style.display), "flex");
    await session.settled();
    assert.equal(setConfig.pending.length, 1);
    const reloadsBefore = session.callsOf("get_config").length;
    stored(setConfig.pending[0].args);
    setConfig.release();
    await session.waitFor(() => setConfig.pending.length === 1);
    // "None" keeps the grace period stored by the first save.
    assert.deepEqual(setConfig.pending[0].args, { downtimeStart: "21:00", downtimeEnd: "06:00", graceSeconds: 120, mode: "Hardcore" });
    assert.equal(session.callsOf("get_config").length, reloadsBefore + 1, "the reloads ran before the queued save");
    for (const command of ["get_status", "get_wall_settings", "get_settings_sync_status"]) assert.ok(session.callsOf(command).length >= 2, command);
    stored(setConfig.pending[0].args);
    setConfig.release();
    await session.page.waitForFunction(() => document.getElementById("settingsSyncStatus").textContent === "Saved");
    await session.waitFor(() => session.callsOf("get_settings_sync_status").length === 3);
    await session.answered();
    assert.equal(saves(session).length, 2);

    await session.clock.runFor(1499);
    assert.equal(await textOf(session, "#settingsSyncStatus"), "Saved");
    await session.clock.runFor(1);
    assert.equal(await textOf(session, "#settingsSyncStatus"), "Offline — will sync");
  } finally {
    await session.close();
  }
});

test("a save left with Back shows in the home view, also when the reload still reads the settings from before it", async () => {
  const cases = [
    ["the reload reads the old settings", CONFIG, "Curfew · watching you (2 min grace)"],
    ["the reload reads the saved settings", { ...CONFIG, grace_seconds: 120 }, "Curfew · watching you (2 min grace)"],
    ["the reload reads a later change from elsewhere", { ...CONFIG, grace_seconds: 60 }, "Curfew · watching you (1 min grace)"],
  ];
  for (const [name, reading, line] of cases) {
    const setConfig = held();
    let config = CONFIG;
    const session = await openSettings({
      commands: { set_config: setConfig, get_config: () => config, get_settings_sync_status: { status: "offline", locked_until: null } },
    });
    try {
      await session.page.click('label[for="grace-120"]');
      await session.waitFor(() => setConfig.pending.length === 1);
      await session.page.click("#settingsBackBtn");
      await session.page.waitForFunction(() => !document.querySelector(".settings-panel") && document.querySelector(".popover"));
      const reloads = session.callsOf("get_config").length;
      config = reading;
      setConfig.release();
      await session.waitFor(() => session.callsOf("get_config").length === reloads + 1);
      await session.answered();
      assert.equal(await shownView(session), "home", name);

      // The window opens: the status line names the grace period the page now holds.
      const open = { ...STATUS, state: "monitoring", current_window: { start: "21:00", end: "06:00" } };
      await session.emit("status-changed", open);
      assert.equal(await textOf(session, ".pv-card .small"), line, name);
    } finally {
      await session.close();
    }
  }
});

test("a save is refused while a window is open, and a native refusal is shown unchanged", async () => {
  const session = await openSettings({
    commands: { set_config: reject("Settings can't be changed during downtime -- try again during the day") },
  });
  try {
    await session.page.click('label[for="grace-60"]');
    await session.page.waitForFunction(() => document.getElementById("downtimeError").textContent !== "");
    assert.equal(await textOf(session, "#downtimeError"), "Settings can't be changed during downtime -- try again during the day");
    assert.equal(await textOf(session, "#settingsSyncStatus"), "", "the line is empty after a failure");
    await consoleLine(session, "Failed to save config: Settings can't be changed during downtime -- try again during the day");
    // The refused choice goes back to the stored one and does not leave with the next save.
    const checkedGrace = () => session.page.evaluate(() => document.querySelector('input[name="grace"]:checked')?.value);
    assert.equal(await checkedGrace(), "180");
    await session.page.click('label[for="grace-none"]');
    await session.waitFor(() => saves(session).length === 2);
    await session.page.waitForFunction(() => document.querySelector('input[name="grace"]:checked')?.value === "180");
    assert.equal(await session.page.evaluate(() => document.getElementById("strictNote").style.display), "none");
    await commitTime(session, "endTime", "05:00");
    await session.page.evaluate(() => document.getElementById("endTime").blur());
    await session.waitFor(() => saves(session).length === 3);
    assert.deepEqual(saves(session)[2], { downtimeStart: "21:00", downtimeEnd: "05:00", graceSeconds: 180, mode: "Public" });

    // The window opens while the pane is on screen: the next save is refused here.
    const before = saves(session).length;
    const open = { ...STATUS, current_window: { start: "21:00", end: "06:00" } };
    session.commands.get_status = open;
    await session.emit("status-changed", open);
    await session.page.click('label[for="grace-300"]');
    await session.page.waitForFunction(() => document.getElementById("downtimeError").textContent.startsWith("Curfew is active"));
    assert.equal(await textOf(session, "#downtimeError"), "Curfew is active -- settings are locked until the window ends.");
    await session.settled();
    assert.equal(saves(session).length, before);
    assert.equal(await checkedGrace(), "180");

    // Drawn again now, the pane is locked: banner, disabled fields and choices, dimmed groups.
    await session.page.click('.settings-nav-item[data-pane="about"]');
    await session.page.click('.settings-nav-item[data-pane="curfew"]');
    await session.page.locator(".settings-lock-banner").waitFor();
    const locked = await session.page.evaluate(() => ({
      banner: document.querySelector(".settings-lock-banner").textContent,
      disabled: [...document.querySelectorAll("#startTime, #endTime, input[name=grace]")].every((i) => i.disabled),
      groups: [...document.querySelectorAll(".settings-group")].map((g) => g.classList.contains("settings-locked-group")),
      opacity: getComputedStyle(document.querySelector(".settings-locked-group")).opacity,
      error: document.getElementById("downtimeError").textContent,
    }));
    assert.deepEqual(locked, {
      banner: "Curfew is active — settings are locked until the window ends, so you can't loosen your own tracking while it's running.",
      disabled: true,
      groups: [true, true, false],
      opacity: "0.5",
      error: "Curfew is active -- settings are locked until the window ends.",
    });
    await session.page.click("#settingsBackBtn");
    await session.page.click("#settingsBtn");
    await session.page.locator(".settings-lock-banner").waitFor();
    assert.equal(await textOf(session, "#downtimeError"), "", "Back clears the error");
  } finally {
    await session.close();
  }
});

test("a remote change waits for the focused time field; a field the user changed keeps the user's value", async () => {
  let config = CONFIG;
  const session = await openSettings({ clock: { time: "2025-03-03T12:00:00Z" }, commands: { get_config: () => config, set_config: null } });
  try {
    await session.clock.pauseAt(PAUSE_AT);
    await session.page.evaluate(() => document.getElementById("startTime").focus());
    config = { ...CONFIG, downtime_start: "20:30", downtime_end: "05:30", grace_seconds: 60 };
    await session.emit("settings-sync-changed", { status: "locked", locked_until: "07:00" });
    assert.equal(await textOf(session, "#settingsSyncStatus"), "Locked until 07:00 — curfew is running on another device");
    await session.page.waitForFunction(() => document.getElementById("endTime").value === "05:30");
    const shown = () => session.page.evaluate(() => [document.getElementById("startTime").value, document.querySelector("input[name=grace]:checked").value]);
    assert.deepEqual(await shown(), ["21:00", "60"]);
    await session.page.evaluate(() => document.getElementById("startTime").blur());
    assert.deepEqual(await shown(), ["20:30", "60"]);
    assert.equal(await session.page.getAttribute("#curfewBand", "style"), "left: 35.42%; width: 37.50%;");

    // Now the user types in the focused field when the next change arrives.
    await session.page.evaluate(() => document.getElementById("startTime").focus());
    config = { ...config, downtime_start: "21:30" };
    await session.emit("settings-sync-changed", { status: "updated_elsewhere", locked_until: null });
    assert.equal(await textOf(session, "#settingsSyncStatus"), "Updated from another device");
    await session.waitFor(() => session.callsOf("get_config").length >= 3);
    await session.answered();
    await typeTime(session, "startTime", "21:45");
    await session.page.evaluate(() => document.getElementById("startTime").blur());
    await session.waitFor(() => saves(session).length === 1);
    assert.deepEqual(saves(session), [{ downtimeStart: "21:45", downtimeEnd: "05:30", graceSeconds: 60, mode: "Public" }]);
    assert.equal(await session.page.evaluate(() => document.getElementById("startTime").value), "21:45");
    await session.clock.runFor(1000);
    await session.settled();
    assert.equal(saves(session).length, 1, "the pending typed save ran once, on the blur");
  } finally {
    await session.close();
  }
});

const NINE = [
  ["Cursor", "AI Coding"],
  ["Visual Studio Code", "Editors & IDEs"],
  ["Windows Terminal", "Terminals"],
  ["Zed", "Editors & IDEs"],
  ["GitHub Desktop", "Git Clients"],
  ["DBeaver", "Database Clients"],
  ["Docker Desktop", "Containers & Deploy"],
  ["Figma", "Design"],
  ["Postman", "API Clients"],
  ["Notion", "Productivity & Tools"],
  ["PowerShell", "Terminals"],
].map(([name, category]) => ({ name, bundle_id: `${name.toLowerCase().replace(/ /g, "")}.exe`, category, exe_id: null }));

test("the watched-apps pane groups the catalog; open groups survive Sync Now, with its texts", async () => {
  const sync = held();
  const session = await openSettings(
    { clock: { time: "2025-03-03T12:00:00Z" }, commands: { get_catalog: { version: 2, apps: NINE }, sync_catalog_now: sync } },
    "apps",
  );
  try {
    await session.clock.pauseAt(PAUSE_AT);
    await session.waitFor(() => session.callsOf("get_catalog").length === 2); // the start-up load is no fetch
    await session.answered();
    const groups = await session.page.$$eval(".app-category", (ds) =>
      ds.map((d) => [
        d.dataset.category,
        d.querySelector(".app-category-count").textContent,
        d.querySelector(".app-category-dot").style.getPropertyValue("--dot"),
        [...d.querySelectorAll(".app-row")].map((r) => r.textContent).join(", "),
      ]),
    );
    assert.deepEqual(groups, [
      ["AI Coding", "1", "var(--c-ai)", "Cursor"],
      ["Editors & IDEs", "2", "var(--c-editor)", "Visual Studio Code, Zed"],
      ["Terminals", "2", "var(--c-term)", "Windows Terminal, PowerShell"],
      ["Git Clients", "1", "var(--c-git)", "GitHub Desktop"],
      ["Database Clients", "1", "var(--c-db)", "DBeaver"],
      ["Containers & Deploy", "1", "var(--c-container)", "Docker Desktop"],
      ["Design", "1", "var(--c-design)", "Figma"],
      ["API Clients", "1", "var(--c-other)", "Postman"],
      ["Productivity & Tools", "1", "var(--c-other)", "Notion"],
    ]);
    assert.equal(await textOf(session, ".catalog-head label"), "Catalog 11");
    assert.equal(await textOf(session, "#suggestAppLink"), "duskwatch.example/watched-apps");

    await session.page.click('.app-category[data-category="Terminals"] summary');
    const label = () => session.page.evaluate(() => {
      const stack = document.querySelector("#syncNowBtn .progress-stack");
      return [stack.dataset.state, stack.querySelector(`.progress-label.${stack.dataset.state}`).textContent, document.getElementById("syncNowBtn").disabled];
    });
    assert.deepEqual(await label(), ["idle", "Sync Now", false]);
    await session.page.click("#syncNowBtn");
    await session.waitFor(() => sync.pending.length === 1);
    assert.deepEqual(await label(), ["pending", "Syncing…", true]);
    sync.release({ ok: true, total_apps: 42 });
    await session.page.waitForFunction(() => document.querySelector("#syncNowBtn .progress-stack").dataset.state === "success");
    assert.deepEqual(await label(), ["success", "Synced", false]);
    assert.equal(await textOf(session, "#settingsPane > p.setting-note"), "Synced ✓ · 42 apps up to date");
    assert.deepEqual(await session.page.$$eval(".app-category[open]", (ds) => ds.map((d) => d.dataset.category)), ["Terminals"]);
    await session.clock.runFor(3999);
    assert.deepEqual(await label(), ["success", "Synced", false]);
    await session.clock.runFor(1);
    assert.deepEqual(await label(), ["idle", "Sync Now", false]);
    assert.equal(await session.page.$("#settingsPane > p.setting-note"), null);

    // Failures: the native text after the dash, or a hint when there is none.
    for (const [error, shown] of [
      ["  api.duskwatch.example timed out \n", "Sync failed — api.duskwatch.example timed out"],
      ["   ", "Sync failed — check your connection"],
    ]) {
      await session.page.click("#syncNowBtn");
      await session.waitFor(() => sync.pending.length === 1);
      sync.pending.shift().resolve(reject(error));
      await session.page.waitForFunction(() => document.querySelector("#syncNowBtn .progress-stack").dataset.state === "error");
      assert.equal(await textOf(session, "#settingsPane > p.setting-note"), shown);
      assert.deepEqual(await label(), ["error", "Couldn't sync", false]);
      await session.clock.runFor(4000);
    }
    // A sync started while the last one's line shows gets its own full 4 s.
    for (const error of ["first", "second"]) {
      await session.page.click("#syncNowBtn");
      await session.waitFor(() => sync.pending.length === 1);
      sync.pending.shift().resolve(reject(error));
      await session.page.waitForFunction((e) => document.querySelector("#settingsPane > p.setting-note")?.textContent === `Sync failed — ${e}`, error);
      await session.clock.runFor(3000);
    }
    assert.equal(await textOf(session, "#settingsPane > p.setting-note"), "Sync failed — second");
    await session.clock.runFor(1000);
    assert.deepEqual(await label(), ["idle", "Sync Now", false]);
    assert.deepEqual(await session.page.$$eval(".app-category[open]", (ds) => ds.map((d) => d.dataset.category)), ["Terminals"]);
  } finally {
    await session.close();
  }
});

test("the catalog is fetched again only when empty or older than a minute; a failed fetch keeps what is shown", async () => {
  let catalog = reject("can't reach api.duskwatch.example");
  const session = await openSettings(
    { clock: { time: "2025-03-03T12:00:00Z" }, commands: { get_catalog: () => catalog } },
    "apps",
  );
  try {
    await session.clock.pauseAt(PAUSE_AT);
    await session.waitFor(() => session.callsOf("get_catalog").length === 2);
    await session.page.waitForFunction(() => document.querySelector("#watchedAppsList .setting-note"));
    assert.equal(await textOf(session, "#watchedAppsList"), "Couldn't load the app catalog.");
    assert.equal(await textOf(session, ".catalog-head label"), "Catalog");

    catalog = { version: 2, apps: NINE.slice(0, 2) };
    const visit = async () => {
      await session.page.click('.settings-nav-item[data-pane="general"]');
      await session.page.click('.settings-nav-item[data-pane="apps"]');
      await session.settled();
    };
    await visit();
    await session.page.locator(".app-category").first().waitFor();
    assert.equal(session.callsOf("get_catalog").length, 3, "empty: fetched again");
    await session.clock.runFor(60_000);
    await visit();
    assert.equal(session.callsOf("get_catalog").length, 3, "a minute old: shown as it is");
    await session.clock.runFor(1);
    catalog = reject("can't reach api.duskwatch.example");
    await visit();
    assert.equal(session.callsOf("get_catalog").length, 4, "older: fetched again");
    await consoleLine(session, "Failed to load watched-apps catalog: can't reach api.duskwatch.example");
    assert.equal(await session.page.$$eval(".app-category", (ds) => ds.length), 2);
  } finally {
    await session.close();
  }
});

test("the suggestion link opens the site's watched-apps page", async () => {
  const session = await openSettings({ commands: { open_wall_url: reject("Failed to open URL: no browser") } }, "apps");
  try {
    await session.page.click("#suggestAppLink");
    await consoleLine(session, "Failed to open watched apps page: Failed to open URL: no browser");
    assert.deepEqual(session.callsOf("open_wall_url").map((c) => c.args), [{ url: "https://duskwatch.example/watched-apps" }]);
  } finally {
    await session.close();
  }
});

test("screenshots: the curfew and watched-apps panes, light and dark", async () => {
  for (const colorScheme of ["light", "dark"]) {
    const session = await openSettings({
      colorScheme,
      commands: { get_catalog: { version: 2, apps: NINE }, get_settings_sync_status: { status: "locked", locked_until: "07:00" } },
    });
    try {
      await session.page.waitForFunction(() => document.getElementById("settingsSyncStatus").textContent !== "");
      await typeTime(session, "endTime", "06:30");
      await settle(session);
      await session.screenshot(`settings-curfew-${colorScheme}`);
      await session.page.click('label[for="grace-none"]');
      await session.emit("status-changed", { ...STATUS, current_window: { start: "21:00", end: "06:00" } });
      await session.page.click('.settings-nav-item[data-pane="apps"]');
      await session.page.click('.settings-nav-item[data-pane="curfew"]');
      await session.page.locator(".settings-lock-banner").waitFor();
      await settle(session);
      await session.screenshot(`settings-curfew-locked-${colorScheme}`);
      await session.page.click('.settings-nav-item[data-pane="apps"]');
      await session.page.locator(".app-category").first().waitFor();
      await session.page.click('.app-category[data-category="Editors & IDEs"] summary');
      await settle(session);
      await session.screenshot(`settings-apps-${colorScheme}`);
    } finally {
      await session.close();
    }
  }
});
