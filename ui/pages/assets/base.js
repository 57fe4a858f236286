// Shared page script of both pages: the bridge to the program (commands, events, the
// current window and the types the update code needs) and the date, duration, name and
// category helpers. Imports nothing; touches the page only when a function is called.

// ---------------------------------------------------------------------------------------
// Bridge

function pageBridge() {
  const bridge = globalThis.__duskwatch;
  if (!bridge) throw "The command bridge is not available";
  return bridge;
}

// The shell's generic call: a program command or a shell operation ("app.version").
// Resolves with the reply; rejects with the error text as the program or shell gave it.
export function invoke(cmd, args = {}) {
  let bridge;
  try {
    bridge = pageBridge();
  } catch (e) {
    return Promise.reject(e);
  }
  return bridge.invoke(cmd, args);
}

// A handle to something the shell keeps on its side (a found update, a download).
export class Resource {
  constructor(rid) {
    this.rid = rid;
  }

  close() {
    return invoke("resources.close", { rid: this.rid });
  }
}

// A callback the shell may call many times while an operation runs (download progress).
export class Channel {
  constructor(onmessage) {
    this.onmessage = onmessage || (() => {});
    this.id = pageBridge().registerCallback((message) => this.onmessage(message));
  }

  toJSON() {
    return { channel: this.id };
  }
}

// A size in logical pixels, as the window operations take it.
export class LogicalSize {
  constructor(width, height) {
    this.width = width;
    this.height = height;
  }
}

class PageWindow {
  constructor(label) {
    this.label = label;
  }

  setSize(size) {
    return invoke("window.set_size", { label: this.label, size: { width: size.width, height: size.height } });
  }

  hide() {
    return invoke("window.hide", { label: this.label });
  }

  close() {
    return invoke("window.close", { label: this.label });
  }
}

// The window this page runs in; its label is the one the shell gave the page.
export function getCurrentWindow() {
  return new PageWindow(pageBridge().label);
}

// Subscribes `handler` to an event sent to any window; completes with the unsubscribe
// operation. The handler gets the event record {event, id, payload}.
export async function listen(event, handler) {
  const bridge = pageBridge();
  const callback = bridge.registerCallback(handler);
  let id;
  try {
    id = await invoke("event.listen", { event, target: "any", handler: callback });
  } catch (e) {
    bridge.unregisterCallback(callback);
    throw e;
  }
  return () => {
    bridge.unregisterCallback(callback);
    return invoke("event.unlisten", { event, id });
  };
}

// Command wrappers: the exact argument keys each command takes, nothing added.
export const getStatus = () => invoke("get_status");
export const getConfig = () => invoke("get_config");
export const getWallSettings = () => invoke("get_wall_settings");
export const getSettingsSyncStatus = () => invoke("get_settings_sync_status");
export const getLocalUsageSummary = (days = 7) => invoke("get_local_usage_summary", { days });
export const getReportsData = (days = 120) => invoke("get_reports_data", { days });
export const getCatalog = () => invoke("get_catalog");
export const setConfig = ({ downtimeStart, downtimeEnd, graceSeconds, mode }) =>
  invoke("set_config", { downtimeStart, downtimeEnd, graceSeconds, mode });
export const syncCatalogNow = () => invoke("sync_catalog_now");
export const requestOverride = () => invoke("request_override");
export const requestPauseToday = () => invoke("request_pause_today");
export const quitApp = () => invoke("quit_app");
export const repositionPopover = () => invoke("reposition_popover");
export const openReports = () => invoke("open_reports");
export const openWallUrl = (url) => invoke("open_wall_url", { url });
export const startPairing = () => invoke("start_pairing");
export const openPairingUrlAgain = () => invoke("open_pairing_url_again");
export const cancelPairing = () => invoke("cancel_pairing");
export const signOut = () => invoke("sign_out");
export const getLaunchAtLogin = () => invoke("get_launch_at_login");
export const setLaunchAtLogin = (enabled) => invoke("set_launch_at_login", { enabled });
export const setUsageTracking = (enabled) => invoke("set_usage_tracking", { enabled });
export const setIdleThresholdSecs = (seconds) => invoke("set_idle_threshold_secs", { seconds });
export const getNotificationPrefs = () => invoke("get_notification_prefs");
export const setNotificationPrefs = (prefs) =>
  invoke("set_notification_prefs", {
    prefs: {
      quiet: prefs.quiet,
      cutoff: prefs.cutoff,
      nabbed: prefs.nabbed,
      milestones: prefs.milestones,
      account: prefs.account,
      permission_prompted: prefs.permission_prompted,
      last_milestone_notified: prefs.last_milestone_notified,
    },
  });
export const sendTestNotification = () => invoke("send_test_notification");

// Listener wrappers.
export const onStatusChanged = (handler) => listen("status-changed", (e) => handler(e.payload));
export const onSettingsSyncChanged = (handler) => listen("settings-sync-changed", (e) => handler(e.payload));
export const onSessionConnected = (handler) => listen("session-connected", () => handler());
export const onPairingExpired = (handler) => listen("pairing-expired", () => handler());
export const onUnlinked = (handler) => listen("unlinked", () => handler());

// ---------------------------------------------------------------------------------------
// Categories

export const CATEGORIES = Object.freeze([
  { key: "editor", label: "Editors & IDEs", varName: "--c-editor" },
  { key: "ai", label: "AI coding", varName: "--c-ai" },
  { key: "term", label: "Terminals", varName: "--c-term" },
  { key: "git", label: "Git clients", varName: "--c-git" },
  { key: "db", label: "Databases", varName: "--c-db" },
  { key: "container", label: "Containers", varName: "--c-container" },
  { key: "design", label: "Design", varName: "--c-design" },
  { key: "other", label: "Other", varName: "--c-other" },
].map(Object.freeze));

// Catalog and usage category names as the program sends them; any other is "other".
export const CATALOG_CATEGORY_KEYS = Object.freeze({
  "Editors & IDEs": "editor",
  "AI Coding": "ai",
  "Terminals": "term",
  "Git Clients": "git",
  "Database Clients": "db",
  "Containers & Deploy": "container",
  "Design": "design",
});

export function categoryKeyOf(name) {
  return typeof name === "string" && Object.hasOwn(CATALOG_CATEGORY_KEYS, name) ? CATALOG_CATEGORY_KEYS[name] : "other";
}

// ---------------------------------------------------------------------------------------
// Calendar dates ("2025-03-01") on a UTC calendar, clock times and durations

export const WEEKDAY_LABELS = Object.freeze(["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"]);
const MONTH_LABELS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

function utcDay(date) {
  const [year, month, day] = String(date).split("-").map(Number);
  return new Date(Date.UTC(year, month - 1, day));
}

const pad2 = (n) => String(n).padStart(2, "0");

export function addDays(date, days) {
  const d = utcDay(date);
  d.setUTCDate(d.getUTCDate() + days);
  return `${d.getUTCFullYear()}-${pad2(d.getUTCMonth() + 1)}-${pad2(d.getUTCDate())}`;
}

export function weekdayOf(date) {
  return utcDay(date).getUTCDay();
}

export function formatDateShort(date) {
  const d = utcDay(date);
  return `${MONTH_LABELS[d.getUTCMonth()]} ${d.getUTCDate()}`;
}

export function formatWeekdayDate(date) {
  const d = utcDay(date);
  return `${WEEKDAY_LABELS[d.getUTCDay()]} ${d.getUTCDate()}`;
}

// 12-hour text ("9:00 PM"); nothing at all without an hour.
export function formatClockTime(hour, minute) {
  if (hour === undefined || hour === null) return undefined;
  return `${hour % 12 === 0 ? 12 : hour % 12}:${pad2(minute ?? 0)} ${hour < 12 ? "AM" : "PM"}`;
}

// "45m", "2h 5m", "2h"; whole minutes, halves rounded up.
export function formatMinutes(minutes) {
  const total = Math.round(minutes);
  const h = Math.floor(total / 60);
  const r = total % 60;
  if (h === 0) return `${r}m`;
  return r === 0 ? `${h}h` : `${h}h ${r}m`;
}

export function formatSeconds(seconds) {
  return formatMinutes(seconds / 60);
}

// The date and format functions the reports model hands to its views.
export const util = Object.freeze({
  addDays,
  weekdayOf,
  formatDateShort,
  formatWeekdayDate,
  formatClockTime,
  formatMinutes,
  formatSeconds,
  WEEKDAY_LABELS,
});

// ---------------------------------------------------------------------------------------
// Application names

// The name the program recorded for the app, else one made from its id
// ("windows_terminal.exe" and "WindowsTerminal.exe" give "Windows Terminal").
export function appDisplayName(appId, names) {
  const known = names && Object.hasOwn(names, appId) ? names[appId] : undefined;
  if (typeof known === "string" && known !== "") return known;
  let s = String(appId).replace(/\.exe$/i, "");
  const dot = s.lastIndexOf(".");
  if (dot >= 0) s = s.slice(dot + 1);
  s = s.replace(/[_-]+/g, " ").replace(/([a-z])([A-Z])/g, "$1 $2").replace(/^ +| +$/g, "");
  if (s === "") return appId;
  return s
    .split(" ")
    .map((word) => word.charAt(0).toUpperCase() + word.slice(1))
    .join(" ");
}
