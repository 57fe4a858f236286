// The popover's core in the browser: which view the state calls for, fitting the window
// to what was drawn, the program's events, the shortcuts and a start-up that fails.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { reject, startHarness } from "../harness/harness.js";
import {
  CONFIG,
  consoleLine,
  fitted,
  frames,
  GRACE,
  held,
  linkedCommands,
  NO_SESSION,
  shownView,
  startedUp,
  STATUS,
  textOf,
  unlinkedCommands,
  WALL,
  withMain,
} from "./fixtures.js";

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness?.close());

const sizes = (session) => session.shellCalls.filter((c) => c.operation === "window.set_size").map((c) => c.args.size);

// status, wall settings → the view drawn
const DISPATCH = [
  ["idle", STATUS, WALL, "home"],
  ["monitoring", { ...STATUS, state: "monitoring", current_window: { start: "21:00", end: "06:00" } }, WALL, "home"],
  ["overridden", { ...STATUS, state: "overridden", override_remaining_seconds: 900, overridden_app: "Code" }, WALL, "home"],
  ["resolved", { ...STATUS, state: "resolved" }, WALL, "home"],
  ["a running grace", GRACE, WALL, "grace"],
  ["a grace without grace_paused", { ...GRACE, grace_paused: undefined }, WALL, "grace"],
  ["a paused grace", { ...GRACE, grace_paused: true, grace_remaining_seconds: null }, WALL, "home"],
  ["violation", { ...STATUS, state: "violation", streak: 0 }, WALL, "nabbed"],
  ["a running grace without a session", GRACE, NO_SESSION, "sign-in"],
  ["violation without a session", { ...STATUS, state: "violation" }, NO_SESSION, "sign-in"],
  ["a running grace when the wall settings never loaded", GRACE, reject("Driver not initialized"), "sign-in"],
  ["no status at all", null, WALL, "nothing"],
];

test("the state decides the view: status × session", async () => {
  for (const [name, status, wall, view] of DISPATCH) {
    const session = await harness.openPage({ commands: linkedCommands({ get_status: status, get_wall_settings: wall }) });
    try {
      await startedUp(session);
      assert.equal(await shownView(session), view, name);
      if (view === "nothing") assert.equal(await session.page.evaluate(() => document.getElementById("app").innerHTML), "");
      assert.deepEqual(session.errors, [], name);
    } finally {
      await session.close();
    }
  }
});

test("status-changed redraws only when its content changed; a paused grace reads as monitoring", async () => {
  const session = await harness.openPage({ commands: linkedCommands() });
  try {
    await startedUp(session);
    const mark = () => session.page.evaluate(() => (document.querySelector(".popover").dataset.mark = "kept"));
    const kept = () => session.page.evaluate(() => document.querySelector(".popover").dataset.mark === "kept");
    await mark();
    await session.emit("status-changed", { ...STATUS });
    assert.equal(await kept(), true, "the same status draws nothing");
    await session.emit("status-changed", { ...STATUS, streak: 13 });
    assert.equal(await kept(), false, "one field changed draws");
    await session.emit("status-changed", GRACE);
    assert.equal(await shownView(session), "grace");
    const paused = { ...GRACE, grace_paused: true, grace_remaining_seconds: null };
    await session.emit("status-changed", paused);
    assert.equal(await shownView(session), "home");
    assert.equal(await textOf(session, ".pv-card .small"), "Curfew · watching you (3 min grace)");
    await session.emit("status-changed", { ...paused, current_window: null });
    assert.equal(await textOf(session, ".pv-card .small"), "Resting · curfew at 9:00 PM");
    await session.emit("status-changed", { ...STATUS, state: "overridden", override_remaining_seconds: 61, overridden_app: null });
    assert.equal(await textOf(session, ".pv-card .small"), "Override active · clear for 2 more min");
  } finally {
    await session.close();
  }
});

test("a first start without a driver draws the sign-in view, then loads again once the driver reports", async () => {
  let driverRuns = false;
  const session = await harness.openPage({
    commands: unlinkedCommands({
      get_config: () => (driverRuns ? CONFIG : reject("Driver not initialized")),
      get_wall_settings: () => (driverRuns ? WALL : NO_SESSION),
    }),
  });
  try {
    await startedUp(session);
    assert.equal(await shownView(session), "sign-in");
    await session.waitFor(() => sizes(session).length === 1);
    const height = await session.page.evaluate(() => Math.ceil(document.querySelector(".popover").getBoundingClientRect().height));
    assert.deepEqual(sizes(session), [{ width: 320, height }]);
    assert.ok(session.console.some((m) => m.text === "Failed to load status: Driver not initialized"));

    // The driver starts: the first status brings the configuration and the session along.
    driverRuns = true;
    const before = session.callsOf("get_config").length;
    await session.emit("status-changed", STATUS);
    await session.emit("status-changed", { ...STATUS, streak: 13 });
    await session.page.waitForFunction(() => document.querySelector(".pv-subtitle")?.textContent === "@nightowl");
    assert.equal(session.callsOf("get_config").length, before + 1, "one reload while the first runs");
    assert.equal(await textOf(session, ".pv-card .small"), "Resting · curfew at 9:00 PM");
  } finally {
    await session.close();
  }
});

test("a status that comes while the reload it started is out, which then fails, reloads once more", async () => {
  let driverRuns = false;
  let configCalls = 0;
  const reload = held();
  const session = await harness.openPage({
    commands: unlinkedCommands({
      // The first load fails; the reload that the first status starts waits for the test.
      get_config: (args) => (++configCalls === 2 ? reload(args) : driverRuns ? CONFIG : reject("Driver not initialized")),
      get_wall_settings: () => (driverRuns ? WALL : NO_SESSION),
    }),
  });
  try {
    await startedUp(session);
    // The driver's first status may come before the program holds its handle: that reload fails.
    await session.emit("status-changed", STATUS);
    await session.waitFor(() => reload.pending.length === 1);
    driverRuns = true;
    await session.emit("status-changed", { ...STATUS, streak: 13 });
    reload.release(reject("Driver not initialized"));
    await session.page.waitForFunction(() => document.querySelector(".pv-subtitle")?.textContent === "@nightowl");
    await session.answered();
    assert.equal(session.callsOf("get_config").length, 3, "one reload after the one that was out");
    assert.equal(await textOf(session, ".pv-card .small"), "Resting · curfew at 9:00 PM");
  } finally {
    await session.close();
  }
});

test("a status published while the first read is out is the one shown: the page listens before it reads", async () => {
  const open = { ...STATUS, state: "monitoring", current_window: { start: "21:00", end: "06:00" } };
  const cases = [
    // The window opens just after the read: the reply holds the status from before it.
    ["a linked computer", linkedCommands, STATUS, open, "Curfew · watching you (3 min grace)"],
    // The driver starts just after the read, which it answers too late to: its first
    // status brings the configuration and the session along.
    ["a driver that starts meanwhile", unlinkedCommands, reject("Driver not initialized"), STATUS, "Resting · curfew at 9:00 PM"],
  ];
  for (const [name, commands, reply, published, line] of cases) {
    const read = held();
    let driverRuns = commands === linkedCommands;
    const session = await harness.openPage({
      commands: commands({
        get_config: () => (driverRuns ? CONFIG : reject("Driver not initialized")),
        get_wall_settings: () => (driverRuns ? WALL : NO_SESSION),
        get_status: read,
      }),
    });
    try {
      await session.waitFor(() => read.pending.length === 1);
      driverRuns = true;
      session.commands.get_status = published;
      await session.emit("status-changed", published);
      read.release(reply);
      await startedUp(session);
      await session.page.waitForFunction(() => document.querySelector(".pv-subtitle")?.textContent === "@nightowl");
      assert.equal(await textOf(session, ".pv-card .small"), line, name);
      assert.equal(session.callsOf("get_status").length, 1, name);
    } finally {
      await session.close();
    }
  }
});

test("fitting: the content's height within 200 to 800, the settings panel 680 x 520, each new size once and then placed", async () => {
  const session = await harness.openPage({ commands: linkedCommands() });
  try {
    await startedUp(session);
    // The start-up draws twice (the week summary arrives after the first draw).
    await fitted(session);
    await session.waitFor(() => session.callsOf("reposition_popover").length === sizes(session).length);
    const startUpFits = sizes(session).length;
    const fit = async (html) => {
      const count = sizes(session).length;
      await withMain(session, (markup) => {
        document.getElementById("app").innerHTML = markup;
        window.main.fitWindowToContent();
        window.main.fitWindowToContent(); // the same frame: measured alike, asked once
      }, html);
      await frames(session);
      await session.settled();
      return sizes(session).slice(count);
    };
    const cases = [
      ['<div class="popover" style="height: 950px"></div>', [{ width: 320, height: 800 }]],
      ['<div class="popover" style="height: 150px"></div>', [{ width: 320, height: 200 }]],
      ['<div class="popover" style="height: 432.3px"></div>', [{ width: 320, height: 433 }]],
      ['<div class="popover" style="height: 432.3px"></div>', []],
      ['<p>nothing to fit</p>', []],
      ['<div class="settings-panel"></div><div class="popover" style="height: 300px"></div>', [{ width: 680, height: 520 }]],
      ['<div class="popover" style="height: 300px"></div>', [{ width: 320, height: 300 }]],
    ];
    for (const [html, want] of cases) assert.deepEqual(await fit(html), want, html);
    await session.waitFor(() => session.callsOf("reposition_popover").length === sizes(session).length);
    assert.equal(session.callsOf("reposition_popover").length, startUpFits + 5, "the start-up fits and five new sizes");

    // Drawing the same view twice resizes once.
    const count = sizes(session).length;
    await session.emit("status-changed", { ...STATUS, streak: 14 });
    await session.emit("status-changed", { ...STATUS, streak: 15 });
    await frames(session);
    await session.settled();
    assert.equal(sizes(session).length, count + 1);
  } finally {
    await session.close();
  }
});

test("a resize that fails is logged, not placed and not tried again for the same size", async () => {
  const session = await harness.openPage({
    commands: linkedCommands(),
    shell: { "window.set_size": reject("the window is gone") },
  });
  try {
    await startedUp(session);
    await fitted(session);
    await consoleLine(session, "Failed to resize window: the window is gone");
    const tried = sizes(session).map((size) => JSON.stringify(size));
    assert.equal(new Set(tried).size, tried.length, "each size is asked for once");
    await session.emit("status-changed", { ...STATUS, streak: 13 });
    await frames(session);
    await session.settled();
    assert.deepEqual(sizes(session).map((size) => JSON.stringify(size)), tried, "the same size is not tried again");
    assert.deepEqual(session.callsOf("reposition_popover"), []);
  } finally {
    await session.close();
  }
});

test("the settings panel is left alone by status changes; Back draws the current view", async () => {
  let current = STATUS;
  const session = await harness.openPage({ commands: linkedCommands({ get_status: () => current }) });
  try {
    await startedUp(session);
    await session.page.click("#settingsBtn");
    await session.page.locator(".settings-panel").waitFor();
    current = GRACE;
    await session.emit("status-changed", GRACE);
    assert.equal(await shownView(session), "settings");
    await session.page.click("#settingsBackBtn");
    await session.page.waitForFunction(() => !document.querySelector(".settings-panel"));
    assert.equal(await shownView(session), "grace");
    assert.equal(session.callsOf("get_status").length, 2, "Back loads the status");
  } finally {
    await session.close();
  }
});

test("Settings without a session draws the sign-in view; unlinked and session-connected leave the panel", async () => {
  let wall = WALL;
  const session = await harness.openPage({ commands: linkedCommands({ get_wall_settings: () => wall }) });
  try {
    await startedUp(session);
    await session.page.click("#settingsBtn");
    await session.page.locator(".settings-panel").waitFor();
    wall = NO_SESSION;
    await session.emit("unlinked");
    await session.page.locator(".sign-in-box").waitFor();
    assert.equal(await shownView(session), "sign-in");

    // The footer of an old view is gone; a session that comes back opens home again.
    wall = WALL;
    await session.emit("session-connected");
    await session.page.waitForFunction(() => document.querySelector(".pv-subtitle")?.textContent === "@nightowl");
    await session.page.click("#settingsBtn");
    await session.page.locator(".settings-panel").waitFor();
    await session.emit("session-connected");
    await session.page.waitForFunction(() => !document.querySelector(".settings-panel"));
    assert.equal(await shownView(session), "home");

    // The session went away without an event: Settings shows sign-in and stays on "main".
    wall = NO_SESSION;
    await withMain(session, () => window.main.loadWallSettings());
    await session.page.click("#settingsBtn");
    assert.equal(await shownView(session), "sign-in");
    await session.emit("status-changed", { ...STATUS, streak: 40 });
    assert.equal(await shownView(session), "sign-in");
  } finally {
    await session.close();
  }
});

test("the control that has the keyboard focus keeps it across redraws while it is drawn", async () => {
  const check = held();
  const session = await harness.openPage({ commands: linkedCommands(), shell: { "updater.check": check } });
  // The focused control's id, and whether it shows as keyboard focus.
  const focused = () =>
    session.page.evaluate(() => {
      const el = document.activeElement;
      return el === document.body ? "body" : `${el.id || el.dataset.pane}${el.matches(":focus-visible") ? "" : " (no ring)"}`;
    });
  const tabTo = async (selector) => {
    await session.page.evaluate(() => document.activeElement?.blur());
    for (let i = 0; i < 30 && !(await session.page.evaluate((s) => document.activeElement?.matches(s), selector)); i++) {
      await session.page.keyboard.press("Tab");
    }
  };
  try {
    await session.waitFor(() => check.pending.length === 1);
    check.release(null);
    await startedUp(session);
    let streak = STATUS.streak;
    const newStreak = () => session.emit("status-changed", { ...STATUS, streak: ++streak });

    // redraws in the home view: the focus stays on the control, drawn anew
    for (const selector of ["#pauseBtn", "#viewWallBtn", "#settingsBtn"]) {
      await tabTo(selector);
      const before = await focused();
      await newStreak();
      assert.equal(await focused(), before, selector);
      assert.notEqual(before, "body");
    }
    // the pause panel, opened from the keyboard
    await tabTo("#pauseBtn");
    await session.page.keyboard.press("Enter");
    await session.page.locator("#pauseConfirmPanel").waitFor();
    await tabTo("#cancelPauseBtn");
    await newStreak();
    assert.equal(await focused(), "cancelPauseBtn");
    await session.page.keyboard.press("Enter");
    await session.page.waitForFunction(() => !document.getElementById("pauseConfirmPanel"));
    // the footer is drawn in the grace view too; a control that is no longer drawn lets go
    await tabTo("#quitBtn");
    await session.emit("status-changed", GRACE);
    assert.equal(await focused(), "quitBtn");
    await session.emit("status-changed", STATUS);
    await tabTo("#pauseBtn");
    await session.emit("status-changed", GRACE);
    assert.equal(await focused(), "body");
    await session.emit("status-changed", STATUS);

    // the settings: a check disables its button while it runs, which has the focus back after
    await session.page.click("#settingsBtn");
    await session.page.click('.settings-nav-item[data-pane="about"]');
    await tabTo("#checkUpdatesBtn");
    await session.page.keyboard.press("Enter");
    await session.waitFor(() => check.pending.length === 1);
    check.release(null);
    await session.page.waitForFunction(() => document.querySelector("#checkUpdatesStack")?.dataset.state === "success");
    assert.equal(await focused(), "checkUpdatesBtn");
    assert.deepEqual(session.errors, []);
  } finally {
    await session.close();
  }
});

test("Ctrl or Cmd with q quits and with r opens the reports, in every view; Shift+Q and plain keys do nothing", async () => {
  const session = await harness.openPage({ commands: linkedCommands() });
  try {
    await startedUp(session);
    await session.page.evaluate(() => {
      window.keys = [];
      window.addEventListener("keydown", (e) => window.keys.push(e.defaultPrevented));
    });
    const presses = [
      ["Control+q", "quit_app"],
      ["Meta+q", "quit_app"],
      ["Control+r", "open_reports"],
      ["Meta+r", "open_reports"],
      ["Control+Shift+Q", null],
      ["q", null],
      ["Alt+r", null],
    ];
    for (const where of ["home", "settings"]) {
      if (where === "settings") {
        await session.page.click("#settingsBtn");
        await session.page.locator(".settings-panel").waitFor();
      }
      for (const [keys, command] of presses) {
        session.calls.length = 0;
        await session.page.keyboard.press(keys);
        await session.settled();
        const called = session.calls.map((c) => c.command).filter((c) => c === "quit_app" || c === "open_reports");
        assert.deepEqual(called, command ? [command] : [], `${where} ${keys}`);
        assert.equal(await session.page.evaluate(() => window.keys.at(-1)), command !== null, `${where} ${keys} default prevented`);
      }
    }
  } finally {
    await session.close();
  }
});

test("footer buttons: Reports, Settings and Quit; failures are only logged", async () => {
  const session = await harness.openPage({
    commands: linkedCommands({ open_reports: reject("Failed to open reports window: no display"), quit_app: reject("busy") }),
  });
  try {
    await startedUp(session);
    assert.equal(await session.page.getAttribute("#footerReportsBtn", "title"), "Open Reports · Ctrl R", "the Linux key");
    assert.deepEqual(
      await session.page.$$eval(".pv-footer button", (buttons) => buttons.map((b) => [b.id, b.type, b.textContent])),
      [
        ["footerReportsBtn", "button", "Reports"],
        ["settingsBtn", "button", "Settings"],
        ["quitBtn", "button", "Quit"],
      ],
    );
    await session.page.click("#footerReportsBtn");
    await consoleLine(session, "Failed to open reports window: no display");
    await session.page.click("#quitBtn");
    await consoleLine(session, "Failed to quit: busy");
    assert.equal(await shownView(session), "home");
    await session.page.click("#settingsBtn");
    await session.page.locator(".settings-panel").waitFor();
  } finally {
    await session.close();
  }
});

test("a Windows page is opaque and loads the version; elsewhere the panel is blurred; the shortcuts name the platform's key", async () => {
  const cases = [
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/120.0 Safari/537.36 Edg/120.0", true, "Ctrl"],
    ["Mozilla/5.0 (X11; Linux x86_64) windows-like AppleWebKit/537.36", false, "Ctrl"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15", false, "Ctrl"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)", false, "⌘"],
  ];
  for (const [userAgent, windows, modifier] of cases) {
    const session = await harness.openPage({ userAgent, commands: linkedCommands() });
    try {
      await startedUp(session);
      const look = await session.page.evaluate(() => {
        const cs = getComputedStyle(document.querySelector(".popover"));
        return {
          root: document.documentElement.classList.contains("os-windows"),
          background: cs.backgroundColor,
          filter: cs.backdropFilter,
          title: document.getElementById("footerReportsBtn").title,
        };
      });
      assert.equal(look.root, windows, userAgent);
      const key = (k) => (modifier === "⌘" ? `⌘${k}` : `Ctrl ${k}`);
      assert.equal(look.title, `Open Reports · ${key("R")}`, userAgent);
      // The sign-in view's quit row names it too.
      session.commands.get_wall_settings = NO_SESSION;
      await session.emit("unlinked");
      await session.page.locator(".sign-in-box").waitFor();
      assert.equal(await textOf(session, ".menu-shortcut"), key("Q"), userAgent);
      assert.equal(look.filter, windows ? "none" : "blur(24px) saturate(1.7)");
      assert.equal(look.background, windows ? "rgb(255, 255, 255)" : "color(srgb 1 1 1 / 0.92)");
    } finally {
      await session.close();
    }
  }
});

test("a window the shell marks opaque draws its panels without the backdrop blur", async () => {
  const session = await harness.openPage({ commands: linkedCommands() });
  try {
    await startedUp(session);
    const look = () =>
      session.page.evaluate(() => {
        const cs = getComputedStyle(document.querySelector(".popover, .settings-panel"));
        return [cs.backdropFilter, cs.backgroundColor];
      });
    assert.deepEqual(await look(), ["blur(24px) saturate(1.7)", "color(srgb 1 1 1 / 0.92)"]);
    await session.page.evaluate(() => document.documentElement.classList.add("opaque-window"));
    assert.deepEqual(await look(), ["none", "rgb(255, 255, 255)"]);
    await session.page.click("#settingsBtn");
    await session.page.locator(".settings-panel").waitFor();
    assert.deepEqual(await look(), ["none", "rgb(255, 255, 255)"]);
  } finally {
    await session.close();
  }
});

test("start-up: the live region, the version, the background catalog and the update check", async () => {
  const session = await harness.openPage({ commands: linkedCommands() });
  try {
    await startedUp(session);
    await session.waitFor(() => session.callsOf("get_catalog").length === 1);
    const region = await session.page.evaluate(() => {
      const el = document.querySelector("body > .sr-only");
      return { live: el.getAttribute("aria-live"), role: el.getAttribute("role"), count: document.querySelectorAll(".sr-only[role=status]").length };
    });
    assert.deepEqual(region, { live: "polite", role: "status", count: 1 });
    assert.deepEqual(
      session.calls.slice(0, 3).map((c) => c.command),
      ["get_config", "get_wall_settings", "get_status"],
    );
    assert.equal(await withMain(session, () => window.main.state.appVersion), "0.1.7");
    assert.deepEqual(
      await withMain(session, () => window.main.state.currentCatalog.map((a) => a.name)),
      ["Cursor", "Visual Studio Code", "Windows Terminal"],
    );
  } finally {
    await session.close();
  }
});

test("a start-up that fails before drawing shows the error box; after drawing it only logs", async () => {
  const cases = [
    {
      name: "before the first draw",
      initScript: `Document.prototype.createElement = function () { throw new Error("no elements today"); };`,
      box: true,
    },
    {
      name: "after the first draw",
      initScript: `{
        const add = Document.prototype.addEventListener;
        Document.prototype.addEventListener = function (type, ...rest) {
          if (type === "keydown") throw new Error("no keys today");
          return add.call(this, type, ...rest);
        };
      }`,
      box: false,
    },
  ];
  for (const c of cases) {
    const session = await harness.openPage({ commands: linkedCommands(), initScript: c.initScript });
    try {
      await session.page.waitForFunction(() => document.getElementById("app").children.length > 0);
      const shown = await session.page.evaluate(() => document.getElementById("app").innerText);
      if (c.box) {
        assert.equal(shown, "Startup error\nError: no elements today", c.name);
        const box = await session.page.evaluate(() => {
          const cs = getComputedStyle(document.querySelector("#app > div"));
          return [cs.padding, cs.fontSize, cs.color];
        });
        assert.deepEqual(box, ["16px", "13px", "rgb(187, 0, 0)"]);
      } else {
        await session.page.waitForFunction(() => document.querySelector(".popover"));
        assert.equal(await shownView(session), "home", c.name);
      }
      await consoleLine(session, c.box ? "init failed: Error: no elements today" : "init failed: Error: no keys today");
    } finally {
      await session.close();
    }
  }
});
