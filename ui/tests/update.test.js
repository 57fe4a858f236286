// The popover's update flow in the browser, against a fake updater (the shell's
// "updater.*" operations and "process.restart") under the page clock: the automatic check
// at start-up and every 6 hours, the banner, the about pane's check and restart buttons.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { reject, startHarness } from "../harness/harness.js";
import { consoleLine, fitted, GRACE, held, linkedCommands, settle, shownView, STATUS, textOf, withMain } from "./fixtures.js";

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness?.close());

const SIX_HOURS = 21_600_000;

// What "updater.check" answers for a newer release.
function found(version = "0.1.8", rid = 1) {
  return { rid, currentVersion: "0.1.7", version, notes: `What changed in ${version}`, pubDate: "2026-12-01T10:00:00Z" };
}

const PACKAGE = 41;

// The fake updater: a release is found, downloaded as package 41, installed and restarted.
function updater(overrides = {}) {
  return {
    "updater.check": found(),
    "updater.download": PACKAGE,
    "updater.install": null,
    "process.restart": null,
    ...overrides,
  };
}

// The update operations the page asked for, in order: [operation, args].
function flow(session) {
  return session.shellCalls
    .filter((c) => c.operation.startsWith("updater.") || c.operation === "process.restart")
    .map((c) => [c.operation, c.args]);
}

const operations = (session) => flow(session).map(([operation]) => operation);

// Opens the popover with the fake updater; resolves once the page has subscribed to its
// events (its start-up is then done and the automatic check has started).
async function openPopover({ status = STATUS, shell = updater(), ...options } = {}) {
  const session = await harness.openPage({ ...options, shell, commands: linkedCommands({ get_status: status, ...options.commands }) });
  for (const event of ["status-changed", "session-connected", "settings-sync-changed", "pairing-expired", "unlinked"]) {
    await session.waitForSubscription(event);
  }
  await session.waitFor(() => operations(session).includes("updater.check"));
  return session;
}

// Holds the page clock a second from now: the timers below run only when the test says.
async function holdClock(session) {
  await session.pauseClock();
}

async function openAbout(session) {
  await session.page.click("#settingsBtn");
  await session.page.click('.settings-nav-item[data-pane="about"]');
  await session.page.locator("#aboutUpdateSection #checkUpdatesBtn").waitFor();
}

// The about pane's update section as shown.
function aboutUpdate(session) {
  return session.page.evaluate(() => {
    const section = document.getElementById("aboutUpdateSection");
    const check = section.querySelector("#checkUpdatesBtn");
    const stack = check.querySelector(".progress-stack");
    const shown = [...stack.querySelectorAll(".progress-label")].filter((l) => getComputedStyle(l).opacity === "1");
    const status = section.querySelector(".about-status");
    return {
      version: section.querySelector(".about-version").textContent,
      restart: section.querySelector("#restartUpdateBtn")?.textContent ?? null,
      check: { state: stack.dataset.state, label: shown.map((l) => l.textContent).join("|"), disabled: check.disabled },
      status: `${status.className}: ${status.textContent}`,
    };
  });
}

const banner = (session) => textOf(session, "#updateBanner .small");

test("an automatic check while idle downloads, installs and restarts, in that order and without a click", async () => {
  const download = held();
  const install = held();
  const session = await openPopover({ shell: updater({ "updater.download": download, "updater.install": install }) });
  try {
    await session.waitFor(() => download.pending.length === 1);
    assert.deepEqual(operations(session), ["updater.check", "updater.download"]);
    download.release(PACKAGE);
    await session.waitFor(() => install.pending.length === 1);
    // The banner is up while the install runs.
    await session.page.locator("#updateBanner").waitFor();
    assert.equal(await banner(session), "v0.1.8 is ready");
    assert.deepEqual(operations(session), ["updater.check", "updater.download", "updater.install"]);
    install.release(null);
    await session.waitFor(() => operations(session).includes("process.restart"));
    const [check, downloaded, installed, restart] = flow(session);
    assert.deepEqual(check, ["updater.check", {}]);
    assert.deepEqual(downloaded[1].rid, 1);
    assert.deepEqual(Object.keys(downloaded[1]), ["rid", "onEvent"]);
    assert.ok(Number.isInteger(downloaded[1].onEvent.channel), JSON.stringify(downloaded[1]));
    assert.deepEqual(installed, ["updater.install", { rid: 1, packageRid: PACKAGE }]);
    assert.deepEqual(restart, ["process.restart", {}]);
    assert.ok(session.shellCalls.every((c) => c.allowed), "the window main may update");
    assert.equal(operations(session).length, 4);
    // Progress reaches a channel nobody listens to: no fault.
    await session.page.evaluate((id) => {
      window.__duskwatch.runCallback(id, { event: "Started", data: { contentLength: 10 } });
      window.__duskwatch.runCallback(id, { event: "Progress", data: { chunkLength: 10 } });
      window.__duskwatch.runCallback(id, { event: "Finished" });
    }, downloaded[1].onEvent.channel);
    assert.deepEqual(session.errors, []);
  } finally {
    await session.close();
  }
});

test("no newer release: nothing is downloaded and nothing is shown", async () => {
  const session = await openPopover({ shell: updater({ "updater.check": null }) });
  try {
    await session.answered();
    assert.deepEqual(operations(session), ["updater.check"]);
    assert.equal(await session.page.$("#updateBanner"), null);
    await openAbout(session);
    assert.deepEqual(await aboutUpdate(session), {
      version: "Version 0.1.7",
      restart: null,
      check: { state: "idle", label: "Check for updates", disabled: false },
      status: "about-status: ",
    });
  } finally {
    await session.close();
  }
});

test("during a countdown the update waits: the banner, the refusal, then the install once the countdown is over", async () => {
  for (const [name, status] of [
    ["running", GRACE],
    ["paused", { ...GRACE, grace_paused: true, grace_remaining_seconds: null }],
  ]) {
    const session = await openPopover({ status });
    try {
      await session.answered();
      assert.deepEqual(operations(session), ["updater.check", "updater.download"], name);
      if (name === "running") {
        assert.equal(await shownView(session), "grace");
        await session.emit("status-changed", { ...GRACE, grace_paused: true, grace_remaining_seconds: null });
      }
      assert.equal(await banner(session), "v0.1.8 is ready", name);
      // The banner's button while the countdown is paused: refused, nothing visible at home.
      await session.page.click("#updateNowBtn");
      await session.answered();
      assert.equal(await banner(session), "v0.1.8 is ready");
      await openAbout(session);
      const refused = {
        version: "Version 0.1.7",
        restart: "Restart & update",
        check: { state: "idle", label: "Check for updates", disabled: false },
        status: "about-status: Update installs once the current grace period ends -- restarting now would wipe the countdown.",
      };
      assert.deepEqual(await aboutUpdate(session), refused, name);
      await session.page.click("#restartUpdateBtn");
      await session.answered();
      assert.deepEqual(await aboutUpdate(session), refused, `${name}: the button stays`);
      assert.deepEqual(operations(session), ["updater.check", "updater.download"], `${name}: nothing installed`);

      // The countdown ends: the update installs and restarts by itself.
      await session.emit("status-changed", { ...STATUS, state: "monitoring" });
      await session.waitFor(() => operations(session).includes("process.restart"));
      assert.deepEqual(flow(session).slice(2), [
        ["updater.install", { rid: 1, packageRid: PACKAGE }],
        ["process.restart", {}],
      ]);
    } finally {
      await session.close();
    }
  }
});

test("every 6 hours a new check; Later keeps a version away until another is offered; the end of the countdown installs it", async () => {
  const offers = [found("0.1.8", 1), found("0.1.8", 2), found("0.1.9", 3), found("0.1.9", 4)];
  const paused = { ...GRACE, grace_paused: true, grace_remaining_seconds: null };
  const session = await openPopover({
    status: paused,
    shell: updater({ "updater.check": () => offers.shift() }),
    // When the page set its 6-hour timer.
    initScript: `{
      const set = window.setInterval;
      window.setInterval = function (fn, ms, ...rest) {
        if (ms === ${SIX_HOURS}) window.updateTimerSetAt = Date.now();
        return set.call(this, fn, ms, ...rest);
      };
    }`,
  });
  try {
    await session.answered();
    await holdClock(session);
    assert.equal(await banner(session), "v0.1.8 is ready");
    await session.page.click("#updateLaterBtn");
    assert.equal(await session.page.$("#updateBanner"), null);
    const checks = () => operations(session).filter((o) => o === "updater.check").length;

    const dueIn = await session.page.evaluate((period) => window.updateTimerSetAt + period - Date.now(), SIX_HOURS);
    await session.clock.runFor(dueIn - 1);
    await session.settled();
    assert.equal(checks(), 1, "not before 6 hours");
    await session.clock.runFor(1);
    await session.waitFor(() => operations(session).length === 4);
    await session.answered();
    assert.equal(checks(), 2);
    assert.equal(await session.page.$("#updateBanner"), null, "the same version downloaded again stays away");

    await session.clock.runFor(SIX_HOURS);
    await session.waitFor(() => operations(session).length === 6);
    await session.answered();
    assert.equal(await banner(session), "v0.1.9 is ready", "a different version comes back");
    assert.ok(!operations(session).includes("updater.install"), "in grace nothing installs");

    // The countdown ends: what the last check downloaded installs at once, with no check
    // between (the page clock stands still).
    const now = await session.page.evaluate(() => Date.now());
    await session.emit("status-changed", STATUS);
    await session.waitFor(() => operations(session).includes("process.restart"));
    assert.deepEqual(flow(session).slice(6).map(([op, args]) => [op, args.rid ?? null, args.packageRid ?? null]), [
      ["updater.install", 3, PACKAGE],
      ["process.restart", null, null],
    ]);
    assert.equal(await session.page.evaluate(() => Date.now()), now);
  } finally {
    await session.close();
  }
});

test("a manual check with nothing newer: Checking…, then Up to date for 1500 ms; the button starts one check at a time", async () => {
  const check = held();
  const session = await openPopover({ shell: updater({ "updater.check": check }) });
  try {
    await session.waitFor(() => check.pending.length === 1);
    check.release(null); // the start-up's check
    await session.answered();
    await holdClock(session);
    await openAbout(session);
    await session.page.click("#checkUpdatesBtn");
    await session.waitFor(() => check.pending.length === 1);
    assert.deepEqual(await aboutUpdate(session), {
      version: "Version 0.1.7",
      restart: null,
      check: { state: "pending", label: "Checking…", disabled: true },
      status: "about-status: ",
    });
    // A disabled button starts nothing.
    await session.page.evaluate(() => document.getElementById("checkUpdatesBtn").click());
    await session.settled();
    assert.equal(operations(session).length, 2);

    check.release(null);
    await session.answered();
    const upToDate = {
      version: "Version 0.1.7",
      restart: null,
      check: { state: "success", label: "Up to date", disabled: false },
      status: "about-status: You're up to date.",
    };
    assert.deepEqual(await aboutUpdate(session), upToDate);
    await session.clock.runFor(1499);
    assert.deepEqual((await aboutUpdate(session)).check.state, "success");
    await session.clock.runFor(1);
    assert.deepEqual(await aboutUpdate(session), { ...upToDate, check: { state: "idle", label: "Check for updates", disabled: false } });
    assert.deepEqual(operations(session), ["updater.check", "updater.check"]);
  } finally {
    await session.close();
  }
});

test("a manual check that fails (a refused signature, a failed download, no manifest) says so; the text outlasts the 2500 ms label", async () => {
  const cases = [
    ["a refused signature", { "updater.download": reject("Update package signature does not verify") }, "Update package signature does not verify"],
    ["a failed download", { "updater.download": reject("Update package arrived incomplete") }, "Update package arrived incomplete"],
    ["a failed check", { "updater.check": reject("Update manifest: not a JSON object") }, "Update manifest: not a JSON object"],
  ];
  for (const [name, failing, text] of cases) {
    const session = await openPopover({ shell: updater({ "updater.check": null }) });
    try {
      await session.answered();
      await holdClock(session);
      await openAbout(session);
      Object.assign(session.shell, updater(), failing);
      await session.page.click("#checkUpdatesBtn");
      await consoleLine(session, `Failed to check updates: ${text}`);
      await session.answered();
      const failed = {
        version: "Version 0.1.7",
        restart: null,
        check: { state: "error", label: "Couldn't check", disabled: false },
        status: `about-status: Update check failed: ${text}`,
      };
      assert.deepEqual(await aboutUpdate(session), failed, name);
      await session.clock.runFor(2499);
      assert.equal((await aboutUpdate(session)).check.state, "error", name);
      await session.clock.runFor(1);
      assert.deepEqual(await aboutUpdate(session), { ...failed, check: { state: "idle", label: "Check for updates", disabled: false } }, name);
      assert.ok(!operations(session).includes("updater.install"), `${name}: nothing installed`);

      // The next check starts without the old error.
      session.shell["updater.check"] = null;
      await session.page.click("#checkUpdatesBtn");
      await session.answered();
      assert.equal((await aboutUpdate(session)).status, "about-status: You're up to date.", name);
    } finally {
      await session.close();
    }
  }
});

test("an automatic check that fails shows nothing and keeps the update already downloaded", async () => {
  const paused = { ...GRACE, grace_paused: true, grace_remaining_seconds: null };
  const session = await openPopover({ status: paused });
  try {
    await session.answered();
    await holdClock(session);
    session.shell["updater.download"] = reject("Update package signature does not verify");
    await session.clock.runFor(SIX_HOURS);
    await consoleLine(session, "Failed to check updates: Update package signature does not verify");
    await session.answered();
    assert.equal(await banner(session), "v0.1.8 is ready");
    await openAbout(session);
    assert.deepEqual(await aboutUpdate(session), {
      version: "Version 0.1.7",
      restart: "Restart & update",
      check: { state: "idle", label: "Check for updates", disabled: false },
      status: "about-status is-update: v0.1.8 ready — installs automatically",
    });
    // The pending one is still the first download; it installs once the countdown is over.
    await session.emit("status-changed", STATUS);
    await session.waitFor(() => operations(session).includes("process.restart"));
    assert.deepEqual(flow(session).find(([op]) => op === "updater.install"), ["updater.install", { rid: 1, packageRid: PACKAGE }]);
  } finally {
    await session.close();
  }
});

test("a manual check that finds a release installs nothing by itself; the restart button installs, and a failed install or restart says so and can be tried again", async () => {
  const install = held();
  const restart = held();
  const session = await openPopover({
    shell: updater({ "updater.check": null, "updater.install": install, "process.restart": restart }),
  });
  try {
    await session.answered();
    await openAbout(session);
    session.shell["updater.check"] = found("0.1.8", 7);
    await session.page.click("#checkUpdatesBtn");
    await session.page.locator("#restartUpdateBtn").waitFor();
    await session.answered();
    assert.deepEqual(await aboutUpdate(session), {
      version: "Version 0.1.7",
      restart: "Restart & update",
      check: { state: "idle", label: "Check for updates", disabled: false },
      status: "about-status is-update: v0.1.8 ready — restart to install",
    });
    assert.deepEqual(await withMain(session, () => window.main.state.updateAvailable), { version: "0.1.8", notes: "What changed in 0.1.8" });
    // Nor does a new status, and the banner says what will install it.
    await session.emit("status-changed", { ...STATUS, streak: 13 });
    await session.page.click("#settingsBackBtn");
    await session.page.locator("#updateBanner").waitFor();
    assert.equal(
      await textOf(session, "#updateBanner .micro"),
      "Installs when you choose Update & relaunch, or with the next automatic check.",
    );
    await session.answered();
    assert.deepEqual(operations(session), ["updater.check", "updater.check", "updater.download"]);
    await openAbout(session);

    // Every try is the button's.
    const attempts = [
      ["the install", () => install.release(reject("Cannot replace the program file (rename): Permission denied")), "Cannot replace the program file (rename): Permission denied"],
      ["the restart", () => (install.release(null), session.waitFor(() => restart.pending.length === 1).then(() => restart.release(reject("Cannot start the program again: No such file or directory")))), "Cannot start the program again: No such file or directory"],
    ];
    for (const [name, fail, text] of attempts) {
      await session.page.click("#restartUpdateBtn");
      await session.waitFor(() => install.pending.length === 1);
      await fail();
      await consoleLine(session, `Failed to install update: ${text}`);
      await session.answered();
      const shown = await aboutUpdate(session);
      assert.deepEqual([shown.restart, shown.status], ["Restart & update", `about-status: Update install failed: ${text}`], name);
    }
    // A failed try is not repeated by itself: a new status installs nothing.
    await session.emit("status-changed", { ...STATUS, streak: 13 });
    await session.settled();
    assert.equal(install.pending.length, 0);
    // A third press tries the same package again.
    await session.page.click("#restartUpdateBtn");
    await session.waitFor(() => install.pending.length === 1);
    install.release(null);
    await session.waitFor(() => restart.pending.length === 1);
    restart.release(null);
    assert.deepEqual(
      flow(session).filter(([op]) => op === "updater.install").map(([, args]) => args),
      [1, 2, 3].map(() => ({ rid: 7, packageRid: PACKAGE })),
    );
    assert.equal(operations(session).filter((o) => o === "process.restart").length, 2);
  } finally {
    await session.close();
  }
});

test("a manual check during a countdown installs nothing, nor when the countdown is over; the next automatic check outside one does", { timeout: 60_000 }, async () => {
  const paused = { ...GRACE, grace_paused: true, grace_remaining_seconds: null };
  const session = await openPopover({ status: paused, shell: updater({ "updater.check": null }) });
  try {
    await session.answered();
    await holdClock(session);
    await openAbout(session);
    session.shell["updater.check"] = found("0.1.8", 5);
    await session.page.click("#checkUpdatesBtn");
    await session.page.locator("#restartUpdateBtn").waitFor();
    await session.answered();
    assert.equal((await aboutUpdate(session)).status, "about-status is-update: v0.1.8 ready — restart to install");
    for (const status of [GRACE, paused, { ...GRACE, grace_remaining_seconds: 12 }, { ...STATUS, state: "monitoring", current_window: GRACE.current_window }]) {
      await session.emit("status-changed", status);
      await session.settled();
    }
    await session.answered();
    assert.deepEqual(operations(session), ["updater.check", "updater.check", "updater.download"], "nothing installed");

    session.shell["updater.check"] = found("0.1.8", 6);
    await session.clock.runFor(SIX_HOURS);
    await session.waitFor(() => operations(session).includes("process.restart"));
    assert.deepEqual(flow(session).slice(3).map(([op, args]) => [op, args.rid ?? null]), [
      ["updater.check", null],
      ["updater.download", 6],
      ["updater.install", 6],
      ["process.restart", null],
    ]);
  } finally {
    await session.close();
  }
});

test("the banner installs from the home view; its failure shows in the about pane", async () => {
  const session = await openPopover({
    status: { ...GRACE, grace_paused: true, grace_remaining_seconds: null },
    shell: updater({ "updater.install": reject("Update package was already installed") }),
  });
  try {
    await session.answered();
    await session.page.click("#updateNowBtn");
    await session.answered();
    assert.ok(!operations(session).includes("updater.install"), "refused in a countdown");
    // The countdown ends: the page's own try fails, and so does the banner's.
    await session.emit("status-changed", STATUS);
    await consoleLine(session, "Failed to install update: Update package was already installed");
    await session.answered();
    session.console.splice(0);
    await session.page.click("#updateNowBtn");
    await consoleLine(session, "Failed to install update: Update package was already installed");
    await session.answered();
    assert.equal(await banner(session), "v0.1.8 is ready", "the banner stays");
    await openAbout(session);
    assert.equal((await aboutUpdate(session)).status, "about-status: Update install failed: Update package was already installed");
    assert.ok(!operations(session).includes("process.restart"));
    assert.equal(operations(session).filter((o) => o === "updater.install").length, 2);
  } finally {
    await session.close();
  }
});

test("screenshots: the about pane with a release ready, and after a failed check, light and dark", async () => {
  for (const colorScheme of ["light", "dark"]) {
    const session = await openPopover({ colorScheme, status: { ...GRACE, grace_paused: true, grace_remaining_seconds: null } });
    try {
      await session.answered();
      await openAbout(session);
      await fitted(session);
      await settle(session);
      await session.screenshot(`settings-about-update-ready-${colorScheme}`);
      session.shell["updater.download"] = reject("Update package signature does not verify");
      await session.page.click("#checkUpdatesBtn");
      await session.page.locator("#aboutUpdateSection .pairing-error").waitFor();
      await fitted(session);
      await settle(session);
      await session.screenshot(`settings-about-update-failed-${colorScheme}`);
    } finally {
      await session.close();
    }
  }
});
