// The page bridge in a real page: command wrappers, rejections, events, window
// operations under the permission table, and the links to the product web site.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { reject, startHarness } from "../harness/harness.js";

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness?.close());

// The bridge alone: the pages' own scripts would call and subscribe on their own.
const QUIET = { withoutPageScript: true };

// Calls `name` of a page module ("base.js" or "main.js") with `args` inside the page;
// resolves with {value} or {error} as the page saw it.
async function callInPage(session, module, name, args = []) {
  const url = await session.assetUrl(module);
  return session.page.evaluate(
    async ([u, n, a]) => {
      const m = await import(u);
      try {
        return { value: await m[n](...a) };
      } catch (e) {
        return { error: e, type: typeof e };
      }
    },
    [url, name, args],
  );
}

const PREFS = {
  quiet: false,
  cutoff: true,
  nabbed: true,
  milestones: false,
  account: true,
  permission_prompted: true,
  last_milestone_notified: 7,
};

// wrapper, its arguments, the command and the exact arguments it must send.
const WRAPPERS = [
  ["getStatus", [], "get_status", {}],
  ["getConfig", [], "get_config", {}],
  ["getWallSettings", [], "get_wall_settings", {}],
  ["getSettingsSyncStatus", [], "get_settings_sync_status", {}],
  ["getLocalUsageSummary", [], "get_local_usage_summary", { days: 7 }],
  ["getReportsData", [], "get_reports_data", { days: 120 }],
  ["getCatalog", [], "get_catalog", {}],
  [
    "setConfig",
    [{ downtimeStart: "21:00", downtimeEnd: "06:00", graceSeconds: 180, mode: "Public", strict: true }],
    "set_config",
    { downtimeStart: "21:00", downtimeEnd: "06:00", graceSeconds: 180, mode: "Public" },
  ],
  ["syncCatalogNow", [], "sync_catalog_now", {}],
  ["requestOverride", [], "request_override", {}],
  ["requestPauseToday", [], "request_pause_today", {}],
  ["quitApp", [], "quit_app", {}],
  ["repositionPopover", [], "reposition_popover", {}],
  ["openReports", [], "open_reports", {}],
  ["openWallUrl", ["https://duskwatch.example/terms"], "open_wall_url", { url: "https://duskwatch.example/terms" }],
  ["startPairing", [], "start_pairing", {}],
  ["openPairingUrlAgain", [], "open_pairing_url_again", {}],
  ["cancelPairing", [], "cancel_pairing", {}],
  ["signOut", [], "sign_out", {}],
  ["getLaunchAtLogin", [], "get_launch_at_login", {}],
  ["setLaunchAtLogin", [true], "set_launch_at_login", { enabled: true }],
  ["setUsageTracking", [false], "set_usage_tracking", { enabled: false }],
  ["setIdleThresholdSecs", [300], "set_idle_threshold_secs", { seconds: 300 }],
  ["getNotificationPrefs", [], "get_notification_prefs", {}],
  ["setNotificationPrefs", [{ ...PREFS, stale: "x" }], "set_notification_prefs", { prefs: PREFS }],
  ["sendTestNotification", [], "send_test_notification", {}],
];

test("every command wrapper sends its command with exactly its argument keys and types", async () => {
  const commands = Object.fromEntries(WRAPPERS.map(([, , command]) => [command, (args) => ({ echo: command, args })]));
  const session = await harness.openPage({ ...QUIET, commands });
  try {
    for (const [wrapper, args, command, sent] of WRAPPERS) {
      session.calls.length = 0;
      const result = await callInPage(session, "base.js", wrapper, args);
      assert.deepEqual(result, { value: { echo: command, args: sent } }, wrapper);
      assert.deepEqual(session.calls, [{ command, args: sent }], wrapper);
    }
    assert.equal(new Set(WRAPPERS.map((w) => w[2])).size, 26);
    assert.deepEqual(session.shellCalls, []);
  } finally {
    await session.close();
  }
});

test("a rejected command's text reaches the caller unchanged", async () => {
  const texts = [
    "Settings can't be changed during downtime -- try again during the day",
    'Invalid mode: must be \'Hardcore\' or \'Public\', got \'<b onmouseover="x">\'',
    "Lock error: poisoned\nsecond line",
    "",
  ];
  const queue = [...texts];
  const session = await harness.openPage({ ...QUIET, commands: { set_config: () => reject(queue.shift()) } });
  try {
    for (const text of texts) {
      const result = await callInPage(session, "base.js", "setConfig", [
        { downtimeStart: "21:00", downtimeEnd: "06:00", graceSeconds: 60, mode: "Hardcore" },
      ]);
      assert.deepEqual(result, { error: text, type: "string" });
    }
  } finally {
    await session.close();
  }
});

test("a command without a fixture fails and is reported", async () => {
  const session = await harness.openPage(QUIET);
  try {
    const result = await callInPage(session, "base.js", "getStatus");
    assert.equal(result.error, "harness: no fixture for get_status");
    assert.deepEqual(session.unanswered, ["get_status"]);
  } finally {
    await session.close();
  }
});

test("event payloads reach their handlers; the three bare events call theirs with nothing", async () => {
  const session = await harness.openPage(QUIET);
  try {
    const base = await session.assetUrl("base.js");
    await session.page.evaluate(async (u) => {
      const m = await import(u);
      window.got = [];
      const record = (name) => (...args) => window.got.push([name, args]);
      window.unlisten = await m.onStatusChanged(record("status"));
      await m.onSettingsSyncChanged(record("sync"));
      await m.onSessionConnected(record("connected"));
      await m.onPairingExpired(record("expired"));
      await m.onUnlinked(record("unlinked"));
    }, base);
    const status = { state: "grace", streak: 3, grace_remaining_seconds: 42, current_window: { start: "21:00", end: "06:00" } };
    const sync = { status: "locked", locked_until: "06:00" };
    assert.equal(await session.emit("status-changed", status), 1);
    assert.equal(await session.emit("settings-sync-changed", sync), 1);
    assert.equal(await session.emit("session-connected"), 1);
    assert.equal(await session.emit("pairing-expired"), 1);
    assert.equal(await session.emit("unlinked"), 1);
    assert.equal(await session.emit("never-subscribed", {}), 0);
    assert.deepEqual(await session.page.evaluate(() => window.got), [
      ["status", [status]],
      ["sync", [sync]],
      ["connected", []],
      ["expired", []],
      ["unlinked", []],
    ]);

    const listens = session.shellCalls.filter((c) => c.operation === "event.listen");
    assert.deepEqual(
      listens.map((c) => [c.args.event, c.args.target, typeof c.args.handler, c.allowed]),
      ["status-changed", "settings-sync-changed", "session-connected", "pairing-expired", "unlinked"].map((e) => [
        e,
        "any",
        "number",
        true,
      ]),
    );

    await session.page.evaluate(() => window.unlisten());
    assert.equal(await session.emit("status-changed", status), 0);
    assert.deepEqual(session.shellCalls.at(-1), {
      operation: "event.unlisten",
      args: { event: "status-changed", id: 1 },
      allowed: true,
      error: null,
    });
  } finally {
    await session.close();
  }
});

// Runs a window operation of the current window in the page.
function windowOp(session, op) {
  return session.assetUrl("base.js").then((u) =>
    session.page.evaluate(
      async ([url, name]) => {
        const m = await import(url);
        const w = m.getCurrentWindow();
        try {
          const value = name === "setSize" ? await w.setSize(new m.LogicalSize(320, 212)) : await w[name]();
          return { value, label: w.label };
        } catch (e) {
          return { error: e, label: w.label };
        }
      },
      [u, op],
    ),
  );
}

test("window operations go through the real permission table and are recorded", async () => {
  const cases = {
    "index.html": [
      ["setSize", "window.set_size", true],
      ["hide", "window.hide", true],
      ["close", "window.close", false],
    ],
    "reports.html": [
      ["close", "window.close", true],
      ["hide", "window.hide", false],
      ["setSize", "window.set_size", false],
    ],
  };
  for (const [page, ops] of Object.entries(cases)) {
    const session = await harness.openPage({ ...QUIET, page });
    try {
      for (const [op, operation, allowed] of ops) {
        const result = await windowOp(session, op);
        const call = session.shellCalls.at(-1);
        assert.equal(call.operation, operation, `${page} ${op} recorded`);
        assert.equal(call.allowed, allowed, `${page} ${op}`);
        assert.equal(call.args.label, session.label);
        if (op === "setSize") assert.deepEqual(call.args.size, { width: 320, height: 212 });
        if (allowed) {
          assert.deepEqual(result, { value: null, label: session.label });
        } else {
          assert.equal(typeof result.error, "string");
          assert.equal(result.error, call.error);
          assert.match(result.error, new RegExp(`${operation.replace(".", "\\.")}.*${session.label}`));
        }
      }
    } finally {
      await session.close();
    }
  }
});

test("the caller's window decides, not what the page sends", async () => {
  const session = await harness.openPage({ ...QUIET, page: "reports.html", commands: { get_status: { state: "idle" } } });
  try {
    const result = await session.page.evaluate(() =>
      window.__duskwatch.invoke("window.hide", { label: "main" }).then(
        () => "hidden",
        (e) => e,
      ),
    );
    assert.match(result, /window\.hide.*reports/);
    // The program's own commands need no grant, from either window.
    assert.deepEqual(await callInPage(session, "base.js", "getStatus"), { value: { state: "idle" } });
  } finally {
    await session.close();
  }
});

test("the popover reads the application version from the context; update checks are its alone", async () => {
  for (const [page, checkAllowed] of [
    ["index.html", true],
    ["reports.html", false],
  ]) {
    const session = await harness.openPage({ page });
    try {
      const result = await session.page.evaluate(async () => {
        const inv = window.__duskwatch.invoke;
        const settle = (p) => p.then((value) => ({ value }), (error) => ({ error }));
        return { version: await settle(inv("app.version")), check: await settle(inv("updater.check", {})) };
      });
      assert.deepEqual(result.version, { value: "0.1.7" }, page);
      assert.equal("value" in result.check, checkAllowed, page);
    } finally {
      await session.close();
    }
  }
});

test("openWallPage picks the campaign source from the user agent", async () => {
  const cases = [
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36 Edg/120.0", "windows_app"],
    ["Mozilla/5.0 (X11; WINDOWSLIKE) Gecko", "windows_app"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_2) AppleWebKit/605.1.15 (KHTML, like Gecko)", "macos_app"],
    ["Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15", "macos_app"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)", "desktop_app"],
    ["Mozilla/5.0 (X11; Linux x86_64; macintosh-ish) Gecko", "desktop_app"],
  ];
  for (const [userAgent, source] of cases) {
    const session = await harness.openPage({ userAgent, commands: { open_wall_url: null } });
    try {
      assert.deepEqual(await callInPage(session, "main.js", "openWallPage"), { value: null });
      assert.deepEqual(session.callsOf("open_wall_url"), [
        {
          command: "open_wall_url",
          args: { url: `https://duskwatch.example/wall?utm_source=${source}&utm_medium=app&utm_campaign=app_to_web` },
        },
      ]);
    } finally {
      await session.close();
    }
  }
});

test("the updater's handles: check, download, install, download-and-install and restart send the shell's wire format", async () => {
  const found = { rid: 5, currentVersion: "0.1.7", version: "0.1.8", notes: null, pubDate: "2026-12-01T10:00:00Z" };
  let offer = null;
  const session = await harness.openPage({
    withoutPageScript: true,
    shell: { "updater.check": () => offer, "updater.download": 9, "updater.install": null, "updater.download_and_install": null, "process.restart": null },
  });
  try {
    const url = await session.assetUrl("base.js");
    const run = () =>
      session.page.evaluate(async (u) => {
        const base = await import(u);
        const update = await base.checkUpdate();
        if (!update) return null;
        window.heard = [];
        const downloaded = await update.download();
        await update.install(downloaded);
        await update.downloadAndInstall((message) => window.heard.push(message));
        await base.relaunch();
        return { update: { ...update }, downloaded: downloaded.rid };
      }, url);
    assert.equal(await run(), null);
    offer = found;
    const result = await run();
    assert.deepEqual(result.update, { rid: 5, currentVersion: "0.1.7", version: "0.1.8", notes: null, pubDate: "2026-12-01T10:00:00Z" });
    assert.equal(result.downloaded, 9);
    const sent = session.shellCalls.map((c) => [c.operation, c.args]);
    const channelOf = (op) => sent.find(([o]) => o === op)[1].onEvent.channel;
    assert.deepEqual(sent, [
      ["updater.check", {}],
      ["updater.check", {}],
      ["updater.download", { rid: 5, onEvent: { channel: channelOf("updater.download") } }],
      ["updater.install", { rid: 5, packageRid: 9 }],
      ["updater.download_and_install", { rid: 5, onEvent: { channel: channelOf("updater.download_and_install") } }],
      ["process.restart", {}],
    ]);
    // Progress reaches the handler given with the channel.
    const heard = await session.page.evaluate((id) => {
      window.__duskwatch.runCallback(id, { event: "Progress", data: { chunkLength: 512 } });
      return window.heard;
    }, channelOf("updater.download_and_install"));
    assert.deepEqual(heard, [{ event: "Progress", data: { chunkLength: 512 } }]);
  } finally {
    await session.close();
  }
});
