// Replies of a linked computer for the popover's browser tests, and helpers to read what
// the popover shows.
import { reject } from "../harness/harness.js";

export const CONFIG = Object.freeze({
  downtime_start: "21:00",
  downtime_end: "06:00",
  grace_seconds: 180,
  strict_mode: false,
  watched_apps: ["code.exe", "cursor.exe"],
  mode: "Public",
  server_url: "https://api.duskwatch.example",
  current_mode: "Public",
  monitoring_suspended: false,
  usage_tracking_enabled: true,
  idle_threshold_secs: 180,
});

export const STATUS = Object.freeze({
  state: "idle",
  streak: 12,
  grace_remaining_seconds: null,
  grace_total_seconds: null,
  watched_app_in_grace: null,
  grace_paused: false,
  override_remaining_seconds: null,
  overridden_app: null,
  overrides_remaining: 2,
  pauses_remaining: 4,
  current_window: null,
  paused_today: false,
});

export const GRACE = Object.freeze({
  ...STATUS,
  state: "grace",
  grace_remaining_seconds: 142,
  grace_total_seconds: 180,
  watched_app_in_grace: "Visual Studio Code",
  current_window: { start: "21:00", end: "06:00" },
});

export const WALL = Object.freeze({ has_session: true, handle: "nightowl", wall_rest_opt_in: false });
export const NO_SESSION = Object.freeze({ has_session: false, handle: null, wall_rest_opt_in: false });

export const SUMMARY = Object.freeze({
  days: [
    { local_date: "2025-03-03", active_seconds: 0, late_night_seconds: 0 },
  ],
  top_apps: [],
  total_active_seconds: 0,
});

export const CATALOG = Object.freeze({
  version: 2,
  apps: [
    { name: "Cursor", bundle_id: "cursor.exe", category: "AI Coding", exe_id: null },
    { name: "Visual Studio Code", bundle_id: "code.exe", category: "Editors & IDEs", exe_id: null },
    { name: "Windows Terminal", bundle_id: "windowsterminal.exe", category: "Terminals", exe_id: null },
  ],
});

// The commands of a linked computer with a running driver; `overrides` replaces some.
export function linkedCommands(overrides = {}) {
  return {
    get_config: CONFIG,
    get_wall_settings: WALL,
    get_status: STATUS,
    get_catalog: CATALOG,
    get_local_usage_summary: SUMMARY,
    get_settings_sync_status: { status: "idle", locked_until: null },
    reposition_popover: null,
    open_reports: null,
    quit_app: null,
    ...overrides,
  };
}

// The commands of a computer that was never linked: no driver runs.
export function unlinkedCommands(overrides = {}) {
  return {
    get_config: reject("Driver not initialized"),
    get_status: reject("Driver not initialized"),
    get_wall_settings: NO_SESSION,
    get_catalog: CATALOG,
    reposition_popover: null,
    quit_app: null,
    ...overrides,
  };
}

// Which view the popover shows: "sign-in", "home", "grace", "nabbed", "settings" or "nothing".
export function shownView(session) {
  return session.page.evaluate(() => {
    if (document.querySelector(".settings-panel")) return "settings";
    if (document.querySelector(".sign-in-box")) return "sign-in";
    const subtitle = document.querySelector(".popover .pv-subtitle")?.textContent;
    if (subtitle === "Curfew active · you are being watched") return "grace";
    if (subtitle === "Dusk watch · posted to the blotter") return "nabbed";
    if (document.querySelector(".popover")) return "home";
    return "nothing";
  });
}

// The text of the first element `selector` finds, or null.
export function textOf(session, selector) {
  return session.page.evaluate((s) => document.querySelector(s)?.textContent ?? null, selector);
}

// Resolves once the page has subscribed to all five events, has run its start-up to the
// end (the first update check is its last step) and has drawn what the replies of its
// start-up bring (the week summary, the catalog).
export async function startedUp(session) {
  for (const event of ["status-changed", "session-connected", "settings-sync-changed", "pairing-expired", "unlinked"]) {
    await session.waitForSubscription(event);
  }
  await session.waitFor(() => session.shellCalls.some((c) => c.operation === "updater.check"));
  await session.answered();
}

// Runs `fn(arg)` in the page with the popover's own module at `window.main`.
export async function withMain(session, fn, arg) {
  const url = await session.assetUrl("main.js");
  await session.page.evaluate(async (u) => {
    window.main ??= await import(u);
  }, url);
  return session.page.evaluate(fn, arg);
}

// Resolves once the page has written the line `text` to its console (an error value
// logged with it may add its stack on further lines).
export function consoleLine(session, text) {
  const matches = (line) => line === text || line.startsWith(`${text}\n`);
  if (session.console.some((m) => matches(m.text))) return Promise.resolve();
  return session.page.waitForEvent("console", { predicate: (m) => matches(m.text()) });
}

// Resolves after the page has painted two more frames.
export function frames(session, count = 2) {
  return session.page.evaluate(
    (n) =>
      new Promise((resolve) => {
        const step = (left) => (left === 0 ? resolve() : requestAnimationFrame(() => step(left - 1)));
        step(n);
      }),
    count,
  );
}

// Resolves once the page's entrance animations and transitions have ended (endless ones
// such as the shimmer aside): a few frames for them to start, then none running.
// Under a paused page clock give `paused` true (no frames are painted then: advance the
// clock past the frames that start the animations first).
export async function settle(session, { paused = false } = {}) {
  if (!paused) await frames(session, 3);
  await session.page.waitForFunction(() =>
    document.getAnimations().every((a) => a.playState !== "running" || a.effect?.getTiming().iterations === Infinity),
  );
}

// Resolves once the window has been sized to the popover as drawn now.
export async function fitted(session) {
  const want = await session.page.evaluate(() => {
    const panel = document.querySelector(".popover, .settings-panel");
    if (panel.classList.contains("settings-panel")) return { width: 680, height: 520 };
    return { width: 320, height: Math.min(800, Math.max(200, Math.ceil(panel.getBoundingClientRect().height))) };
  });
  await session.waitFor(() => {
    const last = session.shellCalls.filter((c) => c.operation === "window.set_size").at(-1);
    return last && last.args.size.width === want.width && last.args.size.height === want.height;
  }).catch((e) => {
    const asked = session.shellCalls.filter((c) => c.operation === "window.set_size").map((c) => c.args.size.height);
    throw new Error(`${e.message}\nwanted ${JSON.stringify(want)}, asked for heights ${asked}`);
  });
  await session.answered();
}

// A command fixture whose replies the test releases one by one.
export function held() {
  const pending = [];
  const fixture = (args) => new Promise((resolve) => pending.push({ args, resolve }));
  fixture.pending = pending;
  fixture.release = (value = null) => pending.shift().resolve(value);
  return fixture;
}
