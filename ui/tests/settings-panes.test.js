// The general, notifications, account and about panes: switches and their rollbacks, the
// notification preferences record, hold to disconnect under the page clock, the links.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { reject, startHarness } from "../harness/harness.js";
import { CONFIG, consoleLine, linkedCommands, NO_SESSION, settle, shownView, startedUp, textOf, WALL } from "./fixtures.js";

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness?.close());

const WINDOWS_UA = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/120.0 Safari/537.36 Edg/120.0";

const PREFS = Object.freeze({
  quiet: false,
  cutoff: true,
  nabbed: true,
  milestones: true,
  account: false,
  permission_prompted: true,
  last_milestone_notified: 7,
});

const PANE_COMMANDS = {
  get_launch_at_login: false,
  set_launch_at_login: (args) => args.enabled,
  set_usage_tracking: null,
  set_idle_threshold_secs: null,
  get_notification_prefs: PREFS,
  set_notification_prefs: (args) => args.prefs,
  send_test_notification: true,
  sign_out: null,
  open_wall_url: null,
};

async function openPane(pane, options = {}) {
  const session = await harness.openPage({ ...options, commands: linkedCommands({ ...PANE_COMMANDS, ...options.commands }) });
  await startedUp(session);
  await session.page.click("#settingsBtn");
  await session.page.locator(".settings-panel").waitFor();
  await session.page.click(`.settings-nav-item[data-pane="${pane}"]`);
  await session.page.locator("#settingsPane > *").first().waitFor();
  await session.answered();
  return session;
}

const checked = (session, id) => session.page.evaluate((i) => document.getElementById(i).checked, id);

test("general: the idle choice is the nearest, and counting off disables it", async () => {
  const cases = [
    [{ idle_threshold_secs: 240 }, "180", false],
    [{ idle_threshold_secs: 450 }, "300", false],
    [{ idle_threshold_secs: 1000 }, "600", false],
    [{ idle_threshold_secs: 60, usage_tracking_enabled: false }, "60", true],
    [{ idle_threshold_secs: undefined, usage_tracking_enabled: undefined }, "180", false],
  ];
  for (const [change, choice, disabled] of cases) {
    const session = await openPane("general", { commands: { get_config: { ...CONFIG, ...change } } });
    try {
      const shown = await session.page.evaluate(() => ({
        choice: document.querySelector('input[name="idle"]:checked')?.value,
        disabled: [...document.querySelectorAll('input[name="idle"]')].map((r) => r.disabled),
        counting: document.getElementById("usageTrackingToggle").checked,
        labels: [...document.querySelectorAll(".seg .segmented-item")].map((l) => l.textContent),
      }));
      assert.deepEqual(shown, { choice, disabled: [disabled, disabled, disabled, disabled], counting: !disabled, labels: ["1 min", "3 min", "5 min", "10 min"] }, JSON.stringify(change));
    } finally {
      await session.close();
    }
  }
});

test("general: each switch rolls back when its command fails; launch at login shows the state in force", async () => {
  let config = CONFIG;
  const session = await openPane("general", {
    commands: {
      get_config: () => config,
      get_launch_at_login: reject("autostart: the registry is unavailable"),
      set_launch_at_login: () => reject("Access is denied. (os error 5)"),
      set_usage_tracking: () => reject("Driver not initialized"),
      set_idle_threshold_secs: () => reject("Invalid idle threshold: idle_threshold_secs must be between 60 and 600"),
    },
  });
  try {
    await consoleLine(session, "Failed to load launch at login setting: autostart: the registry is unavailable");
    assert.equal(await checked(session, "launchAtLoginToggle"), false);

    await session.page.click("#launchAtLoginToggle");
    await session.page.waitForFunction(() => document.getElementById("launchAtLoginError").textContent !== "");
    assert.equal(await textOf(session, "#launchAtLoginError"), "Access is denied. (os error 5)");
    assert.equal(await checked(session, "launchAtLoginToggle"), false);
    assert.deepEqual(session.callsOf("set_launch_at_login").map((c) => c.args), [{ enabled: true }]);

    // Asked for true, the registration reads back false: off, and no error.
    session.commands.set_launch_at_login = false;
    await session.page.click("#launchAtLoginToggle");
    await session.page.waitForFunction(() => document.getElementById("launchAtLoginError").textContent === "");
    assert.equal(await checked(session, "launchAtLoginToggle"), false);
    session.commands.set_launch_at_login = true;
    await session.page.click("#launchAtLoginToggle");
    await session.waitFor(() => session.callsOf("set_launch_at_login").length === 3);
    await session.answered();
    assert.equal(await checked(session, "launchAtLoginToggle"), true);

    await session.page.click("#usageTrackingToggle");
    await session.page.waitForFunction(() => document.getElementById("usageTrackingError").textContent !== "");
    assert.equal(await textOf(session, "#usageTrackingError"), "Driver not initialized");
    assert.equal(await checked(session, "usageTrackingToggle"), true);
    assert.deepEqual(session.callsOf("set_usage_tracking").map((c) => c.args), [{ enabled: false }]);

    await session.page.click('label[for="idle-600"]');
    await session.page.waitForFunction(() => document.getElementById("idleThresholdError").textContent !== "");
    assert.equal(await textOf(session, "#idleThresholdError"), "Invalid idle threshold: idle_threshold_secs must be between 60 and 600");
    assert.equal(await session.page.evaluate(() => document.querySelector('input[name="idle"]:checked').value), "180");
    assert.deepEqual(session.callsOf("set_idle_threshold_secs").map((c) => c.args), [{ seconds: 600 }]);

    // Working commands: counting off reloads, disables the idle choices and clears the error.
    session.commands.set_usage_tracking = null;
    config = { ...CONFIG, usage_tracking_enabled: false };
    await session.page.click("#usageTrackingToggle");
    await session.page.waitForFunction(() => document.getElementById("usageTrackingError").textContent === "");
    await session.page.waitForFunction(() => document.querySelector('input[name="idle"]').disabled);
    assert.equal(await checked(session, "usageTrackingToggle"), false);
    config = CONFIG;
    await session.page.click("#usageTrackingToggle");
    await session.page.waitForFunction(() => !document.querySelector('input[name="idle"]').disabled);
    session.commands.set_idle_threshold_secs = null;
    config = { ...CONFIG, idle_threshold_secs: 300 };
    await session.page.click('label[for="idle-300"]');
    await session.page.waitForFunction(() => document.querySelector('input[name="idle"]:checked').value === "300" && document.getElementById("idleThresholdError").textContent === "");
    assert.deepEqual(session.callsOf("set_idle_threshold_secs").at(-1).args, { seconds: 300 });
  } finally {
    await session.close();
  }
});

test("general: the note disclosure keeps its state across visits", async () => {
  const session = await openPane("general");
  try {
    const note = () => session.page.evaluate(() => [document.getElementById("usageTrackingNote").textContent, document.getElementById("usageTrackingDisclosure").getAttribute("aria-expanded")]);
    assert.deepEqual(await note(), ['Powers "This week" on the main page.', "false"]);
    await session.page.click("#usageTrackingDisclosure");
    assert.deepEqual(await note(), ['Counts how long each app is in use, per hour, for the "This week" summary.', "true"]);

    await session.page.click("#settingsBackBtn");
    await session.page.click("#settingsBtn");
    await session.page.click('.settings-nav-item[data-pane="general"]');
    await session.page.locator("#usageTrackingNote").waitFor();
    assert.deepEqual(await note(), ['Counts how long each app is in use, per hour, for the "This week" summary.', "true"], "the note stays expanded");
  } finally {
    await session.close();
  }
});

test("general and notifications: the launch note and the test's note name the places of the page's platform", async () => {
  const LINUX = ["tray", "in your desktop's notification settings."];
  const cases = [
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15", ...LINUX],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36", ...LINUX],
    ["Mozilla/5.0 (X11; Linux x86_64) windows-like AppleWebKit/537.36", ...LINUX],
    ["Mozilla/5.0 AppleWebKit/605.1.15 (KHTML, like Gecko)", ...LINUX],
    [WINDOWS_UA, "system tray", "under Settings → System → Notifications."],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)", "menu bar", "under System Settings → Notifications."],
  ];
  for (const [userAgent, tray, settings] of cases) {
    const session = await openPane("general", { userAgent });
    try {
      assert.equal(
        await textOf(session, 'label[for="launchAtLoginToggle"] + .settings-row-sub'),
        `Starts Duskwatch in the ${tray} when you log in.`,
        userAgent,
      );
      await session.page.click('.settings-nav-item[data-pane="notifications"]');
      await session.page.locator("#testNotificationBtn").waitFor();
      await session.answered();
      await session.page.click("#testNotificationBtn");
      await session.page.waitForFunction(() => document.getElementById("notificationTestMessage").textContent !== "");
      assert.equal(await textOf(session, "#notificationTestMessage"), `Test sent. If no banner appeared, allow Duskwatch ${settings}`, userAgent);
      if (userAgent === cases[0][0]) await session.screenshot("settings-test-note-linux");
    } finally {
      await session.close();
    }
  }
});

test("notifications: the switches, the count, the mute, and the record sent with its two carried keys", async () => {
  const session = await openPane("notifications", { userAgent: WINDOWS_UA });
  try {
    const shown = () =>
      session.page.evaluate(() => ({
        switches: ["quietToggle", "cutoffToggle", "nabbedToggle", "milestonesToggle", "accountToggle"].map((id) => document.getElementById(id).checked),
        disabled: ["cutoffToggle", "nabbedToggle", "milestonesToggle", "accountToggle"].map((id) => document.getElementById(id).disabled),
        muted: document.getElementById("notificationTogglesGroup").classList.contains("is-muted"),
        count: document.getElementById("notifOnCount").textContent,
      }));
    assert.deepEqual(await shown(), { switches: [false, true, true, true, false], disabled: [false, false, false, false], muted: false, count: "· 3 of 4 on" });
    assert.deepEqual(
      await session.page.$$eval("#notificationTogglesGroup .settings-row", (rows) => rows.map((r) => r.querySelector(".settings-row-label").textContent + " / " + r.querySelector(".settings-row-sub").textContent)),
      [
        "Cutoff approaching / 15 and 1 minute before your curfew.",
        "Nabbed / When a fall is recorded.",
        "Streak milestones / 7, 30 and 100 nights.",
        "Account / If this computer is unlinked.",
      ],
    );

    await session.page.click("#milestonesToggle");
    await session.waitFor(() => session.callsOf("set_notification_prefs").length === 1);
    assert.deepEqual(session.callsOf("set_notification_prefs")[0].args, {
      prefs: { quiet: false, cutoff: true, nabbed: true, milestones: false, account: false, permission_prompted: true, last_milestone_notified: 7 },
    });
    await session.page.waitForFunction(() => document.getElementById("notifOnCount").textContent === "· 2 of 4 on");

    await session.page.click("#quietToggle");
    assert.deepEqual(await shown(), { switches: [true, true, true, false, false], disabled: [true, true, true, true], muted: true, count: "· 2 of 4 on" });
    await session.waitFor(() => session.callsOf("set_notification_prefs").length === 2);
    assert.deepEqual(session.callsOf("set_notification_prefs")[1].args.prefs, {
      quiet: true, cutoff: true, nabbed: true, milestones: false, account: false, permission_prompted: true, last_milestone_notified: 7,
    });
    await session.answered();
    const group = await session.page.evaluate(() => getComputedStyle(document.querySelector("#notificationTogglesGroup .settings-row-label")).opacity);
    assert.equal(group, "0.5");

    // A failed save keeps the switches as the user set them and the stored count.
    session.commands.set_notification_prefs = reject("Failed to save settings: No space left on device (os error 28)");
    await session.page.click("#quietToggle");
    await session.page.waitForFunction(() => document.getElementById("notificationError").textContent !== "");
    assert.equal(await textOf(session, "#notificationError"), "Failed to save settings: No space left on device (os error 28)");
    assert.deepEqual(await shown(), { switches: [false, true, true, false, false], disabled: [false, false, false, false], muted: false, count: "· 2 of 4 on" });

    // The record sent next still carries the two keys as stored.
    session.commands.set_notification_prefs = (args) => args.prefs;
    await session.page.click("#accountToggle");
    await session.waitFor(() => session.callsOf("set_notification_prefs").length === 4);
    assert.deepEqual(session.callsOf("set_notification_prefs")[3].args.prefs, {
      quiet: false, cutoff: true, nabbed: true, milestones: false, account: true, permission_prompted: true, last_milestone_notified: 7,
    });
    await session.page.waitForFunction(() => document.getElementById("notificationError").textContent === "");

    await session.page.click("#testNotificationBtn");
    await session.page.waitForFunction(() => document.getElementById("notificationTestMessage").textContent !== "");
    assert.equal(await textOf(session, "#notificationTestMessage"), "Test sent. If no banner appeared, allow Duskwatch under Settings → System → Notifications.");
    session.commands.send_test_notification = reject("Failed to get app data dir: no home");
    await session.page.click("#testNotificationBtn");
    await session.page.waitForFunction(() => document.getElementById("notificationError").textContent !== "");
    assert.equal(await textOf(session, "#notificationError"), "Failed to get app data dir: no home");
    assert.equal(await textOf(session, "#notificationTestMessage"), "");
  } finally {
    await session.close();
  }
});

test("notifications: without stored preferences the defaults are shown and sent", async () => {
  const session = await openPane("notifications", { commands: { get_notification_prefs: reject("Failed to get app data dir: no home") } });
  try {
    await consoleLine(session, "Failed to load notification prefs: Failed to get app data dir: no home");
    assert.equal(await textOf(session, "#notifOnCount"), "· 4 of 4 on");
    await session.page.click("#nabbedToggle");
    await session.waitFor(() => session.callsOf("set_notification_prefs").length === 1);
    assert.deepEqual(session.callsOf("set_notification_prefs")[0].args.prefs, {
      quiet: false, cutoff: true, nabbed: false, milestones: true, account: true, permission_prompted: false, last_milestone_notified: 0,
    });
    await session.page.click("#testNotificationBtn");
    await session.page.waitForFunction(() => document.getElementById("notificationTestMessage").textContent !== "");
    assert.equal(await textOf(session, "#notificationTestMessage"), "Test sent. If no banner appeared, allow Duskwatch in your desktop's notification settings.");
  } finally {
    await session.close();
  }
});

test("account: who is signed in, with and without a handle", async () => {
  const cases = [
    [{ ...WALL, handle: "ana" }, { sub: "Signed in as @ana.", avatar: "A", label: "@ana", streak: "12-night streak" }],
    [{ ...WALL, handle: "émile_🦉" }, { sub: "Signed in as @émile_🦉.", avatar: "É", label: "@émile_🦉", streak: "12-night streak" }],
    [{ ...WALL, handle: null }, { sub: "Signed in.", avatar: "?", label: "Your account", streak: "12-night streak" }],
  ];
  for (const [wall, want] of cases) {
    const session = await openPane("account", { commands: { get_wall_settings: wall } });
    try {
      const shown = await session.page.evaluate(() => ({
        sub: document.querySelector(".settings-pane-sub").textContent,
        avatar: document.querySelector(".account-avatar").textContent,
        label: document.querySelector(".account-avatar + .settings-row-text .settings-row-label").textContent,
        streak: document.querySelector(".account-avatar + .settings-row-text .settings-row-sub").textContent,
      }));
      assert.deepEqual(shown, want);
      assert.equal(await textOf(session, ".chip.chip-clean"), "Connected");
      assert.match(await textOf(session, "#settingsPane .settings-group:nth-of-type(2) .settings-row-label"), /^Connected to duskwatch\.example$/);
    } finally {
      await session.close();
    }
  }
});

// The hold button's label and sweep width.
function hold(session) {
  return session.page.evaluate(() => [document.getElementById("disconnectLabel").textContent, document.getElementById("disconnectSweep").style.width]);
}

async function pointerOnHoldButton(session) {
  const b = await session.page.locator("#disconnectHoldBtn").boundingBox();
  await session.page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
}

test("hold to disconnect: released at 1100 ms it resets, at 1200 ms it fires once", async () => {
  const signOut = [];
  const session = await openPane("account", {
    clock: { time: "2025-03-03T12:00:00Z" },
    commands: { sign_out: () => new Promise((resolve) => signOut.push(resolve)) },
  });
  try {
    await session.clock.pauseAt(new Date("2025-03-03T12:05:00Z"));
    await pointerOnHoldButton(session);
    await session.page.mouse.down();
    await session.clock.runFor(1104);
    const [label, width] = await hold(session);
    assert.equal(label, "Hold to disconnect");
    assert.ok(parseFloat(width) > 85 && parseFloat(width) < 95, width);
    await session.page.mouse.up();
    assert.deepEqual(await hold(session), ["Hold to disconnect", "0%"]);
    await session.clock.runFor(2000);
    await session.settled();
    assert.deepEqual(session.callsOf("sign_out"), []);

    await session.page.mouse.down();
    await session.clock.runFor(1216);
    assert.deepEqual(await hold(session), ["Disconnecting…", "100%"]);
    await session.waitFor(() => session.callsOf("sign_out").length === 1);
    await session.page.mouse.up();
    await session.page.evaluate(() => window.dispatchEvent(new Event("blur")));
    assert.deepEqual(await hold(session), ["Disconnecting…", "100%"], "a fired hold is not undone");
    await session.clock.runFor(2000);
    await session.settled();
    assert.equal(session.callsOf("sign_out").length, 1);
  } finally {
    await session.close();
  }
});

test("hold to disconnect from the keyboard: auto-repeat starts nothing new, pointer and key make one hold, blur cancels", async () => {
  const session = await openPane("account", {
    clock: { time: "2025-03-03T12:00:00Z" },
    commands: { sign_out: () => new Promise(() => {}) },
  });
  try {
    await session.clock.pauseAt(new Date("2025-03-03T12:05:00Z"));
    await session.page.focus("#disconnectHoldBtn");
    await session.page.keyboard.down("Enter");
    await session.clock.runFor(600);
    await session.page.keyboard.down("Enter"); // auto-repeat
    await session.clock.runFor(400);
    const [, width] = await hold(session);
    assert.ok(parseFloat(width) > 80, `the hold was not restarted: ${width}`);
    await session.page.keyboard.up("Enter");
    assert.deepEqual(await hold(session), ["Hold to disconnect", "0%"]);

    // The window losing focus cancels a hold.
    await session.page.keyboard.down(" ");
    await session.clock.runFor(800);
    await session.page.evaluate(() => window.dispatchEvent(new Event("blur")));
    assert.deepEqual(await hold(session), ["Hold to disconnect", "0%"]);
    await session.clock.runFor(1000);
    assert.deepEqual(await hold(session), ["Hold to disconnect", "0%"]);
    await session.page.keyboard.up(" ");

    // Pointer and Space together: one hold, one disconnect.
    await pointerOnHoldButton(session);
    await session.page.mouse.down();
    await session.clock.runFor(300);
    await session.page.focus("#disconnectHoldBtn");
    await session.page.keyboard.down(" ");
    await session.clock.runFor(920);
    assert.equal((await hold(session))[0], "Disconnecting…", "the hold kept its start");
    await session.waitFor(() => session.callsOf("sign_out").length === 1);
    await session.page.keyboard.up(" ");
    await session.page.mouse.up();
    await session.clock.runFor(2000);
    await session.settled();
    assert.equal(session.callsOf("sign_out").length, 1);
  } finally {
    await session.close();
  }
});

test("hold to disconnect under reduced motion counts seconds instead of sweeping", async () => {
  const session = await openPane("account", {
    reducedMotion: "reduce",
    clock: { time: "2025-03-03T12:00:00Z" },
    commands: { sign_out: () => new Promise(() => {}) },
  });
  try {
    await session.clock.pauseAt(new Date("2025-03-03T12:05:00Z"));
    await pointerOnHoldButton(session);
    await session.page.mouse.down();
    await session.clock.runFor(16);
    assert.deepEqual(await hold(session), ["Keep holding… 2s", ""]);
    await session.clock.runFor(224);
    assert.deepEqual(await hold(session), ["Keep holding… 1s", ""]);
    await session.clock.runFor(1000);
    assert.deepEqual(await hold(session), ["Disconnecting…", ""]);
    await session.waitFor(() => session.callsOf("sign_out").length === 1);
  } finally {
    await session.close();
  }
});

test("a disconnect that works shows the sign-in view; one that fails shows its message on a fresh button", async () => {
  let wall = WALL;
  const session = await openPane("account", {
    commands: {
      get_wall_settings: () => wall,
      sign_out: reject("Failed to sign out: Permission denied (os error 13)"),
    },
  });
  try {
    const holdFor = async () => {
      await pointerOnHoldButton(session);
      await session.page.mouse.down();
    };
    await holdFor();
    await session.page.locator("#settingsPane .pairing-error").waitFor();
    await session.page.mouse.up();
    assert.equal(await textOf(session, "#settingsPane .pairing-error"), "Sign out failed: Failed to sign out: Permission denied (os error 13)");
    assert.equal(await shownView(session), "settings");
    assert.deepEqual(await hold(session), ["Hold to disconnect", ""]);
    await consoleLine(session, "Failed to sign out: Failed to sign out: Permission denied (os error 13)");

    session.commands.sign_out = () => {
      wall = NO_SESSION;
      return null;
    };
    await holdFor();
    await session.page.locator(".sign-in-box").waitFor();
    await session.page.mouse.up();
    assert.equal(await shownView(session), "sign-in");
    await session.emit("status-changed", { state: "monitoring", streak: 12 });
    assert.equal(await shownView(session), "sign-in", "the popover is back on the main view");
  } finally {
    await session.close();
  }
});

test("about: the version and the links in order, each opening its page", async () => {
  const session = await openPane("about", { commands: { open_wall_url: reject("Failed to open URL: no browser") } });
  try {
    const shown = await session.page.evaluate(() => ({
      name: document.querySelector(".about-name").textContent,
      version: document.querySelector(".about-version").textContent,
      links: document.querySelector(".about-links").textContent,
    }));
    assert.deepEqual(shown, { name: "Duskwatch", version: "Version 0.1.7", links: "© 2025 Duskwatch·Website·View the Wall·Privacy·Terms" });
    const expected = [
      ["websiteLink", "https://duskwatch.example/", "Failed to open website: Failed to open URL: no browser"],
      ["aboutWallLink", "https://duskwatch.example/wall?utm_source=desktop_app&utm_medium=app&utm_campaign=app_to_web", "Failed to open wall: Failed to open URL: no browser"],
      ["privacyLink", "https://duskwatch.example/privacy-policy", "Failed to open privacy policy: Failed to open URL: no browser"],
      ["termsLink", "https://duskwatch.example/terms", "Failed to open terms: Failed to open URL: no browser"],
    ];
    for (const [id, url, line] of expected) {
      await session.page.click(`#${id}`);
      await consoleLine(session, line);
      assert.deepEqual(session.callsOf("open_wall_url").at(-1).args, { url }, id);
    }
  } finally {
    await session.close();
  }
});

test("screenshots: the general, notifications, account and about panes, light and dark", async () => {
  for (const colorScheme of ["light", "dark"]) {
    const session = await openPane("general", {
      colorScheme,
      commands: { get_launch_at_login: true, set_usage_tracking: reject("Driver not initialized") },
    });
    try {
      await session.page.click("#usageTrackingToggle");
      await session.page.waitForFunction(() => document.getElementById("usageTrackingError").textContent !== "");
      await session.page.focus("#launchAtLoginToggle");
      await session.page.keyboard.press("Shift+Tab");
      await session.page.keyboard.press("Tab");
      await settle(session);
      await session.screenshot(`settings-general-${colorScheme}`);
      for (const pane of ["notifications", "account", "about"]) {
        await session.page.click(`.settings-nav-item[data-pane="${pane}"]`);
        await session.page.locator("#settingsPane > *").first().waitFor();
        await session.answered();
        await settle(session);
        await session.screenshot(`settings-${pane}-${colorScheme}`);
      }
    } finally {
      await session.close();
    }
  }
});
