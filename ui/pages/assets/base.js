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

// An update the shell's updater found: the release's version and notes, kept by the
// shell under the handle's number until the page installs it or the shell drops it.
export class Update extends Resource {
  constructor(found) {
    super(found.rid);
    this.currentVersion = found.currentVersion;
    this.version = found.version;
    this.notes = found.notes;
    this.pubDate = found.pubDate;
  }

  // Downloads and verifies the package; completes with the downloaded package's handle.
  // `onEvent` hears {event: "Started" | "Progress" | "Finished", data}.
  async download(onEvent) {
    const packageRid = await invoke("updater.download", { rid: this.rid, onEvent: new Channel(onEvent) });
    return new Resource(packageRid);
  }

  install(downloaded) {
    return invoke("updater.install", { rid: this.rid, packageRid: downloaded.rid });
  }

  downloadAndInstall(onEvent) {
    return invoke("updater.download_and_install", { rid: this.rid, onEvent: new Channel(onEvent) });
  }
}

// Asks the shell's updater for a newer release: null when there is none.
export async function checkUpdate(options = {}) {
  const found = await invoke("updater.check", options);
  return found ? new Update(found) : null;
}

// Starts the program again; the page ends with it.
export const relaunch = () => invoke("process.restart");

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
export const onDriverStartFailed = (handler) => listen("driver-start-failed", (e) => handler(e.payload));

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

// ---------------------------------------------------------------------------------------
// Charts: small SVG drawings built in the page. Every chart routine takes a container, its
// data and options, empties the container, draws, and keeps a redraw function that runs
// again when the theme changes or the container crosses the compact width. Colours are
// names of palette properties, read from the root element at each draw. Texts from
// outside (app names, categories, labels) are always set as text.

const SVG_NS = "http://www.w3.org/2000/svg";
const SVG_STYLE = "width:100%;height:auto;display:block";
const CHART_EASE = "cubic-bezier(.22,1,.36,1)";
const CHART_MS = 250;
const THEME_EVENT = "dw:themechange";
const COMPACT_WIDTH = 420;

export function svgEl(tag, attributes = {}) {
  const el = document.createElementNS(SVG_NS, tag);
  for (const [name, value] of Object.entries(attributes)) el.setAttribute(name, String(value));
  return el;
}

function htmlEl(tag, style, text) {
  const el = document.createElement(tag);
  if (style) el.style.cssText = style;
  if (text !== undefined) el.textContent = text;
  return el;
}

export function cssVar(name, fallback) {
  let value = "";
  try {
    value = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  } catch {
    value = "";
  }
  return value || fallback || "#888888";
}

export function categoryVar(key, list) {
  const entry = Array.isArray(list) ? list.find((c) => c.key === key) : undefined;
  return entry ? entry.varName : "--c-other";
}

export function categoryLabel(key, list) {
  const entry = Array.isArray(list) ? list.find((c) => c.key === key) : undefined;
  if (entry) return entry.label;
  return key === undefined || key === null ? "" : String(key);
}

export function resetChartContainer(container) {
  container.replaceChildren();
  if (getComputedStyle(container).position === "static") container.style.position = "relative";
}

export function drawNoData(container, width, height) {
  const svg = svgEl("svg", { viewBox: `0 0 ${width} ${height}`, style: SVG_STYLE });
  const text = svgEl("text", {
    x: width / 2,
    y: height / 2,
    "text-anchor": "middle",
    "dominant-baseline": "middle",
    "font-size": 13,
    fill: cssVar("--ink-3"),
  });
  text.textContent = "No data";
  svg.append(text);
  container.append(svg);
}

export function axisText(svg, x, y, text, anchor = "start", size = 9) {
  const el = svgEl("text", { x, y, "text-anchor": anchor, fill: cssVar("--ink-3"), "font-size": num(size) });
  el.textContent = text === undefined || text === null ? "" : String(text);
  svg.append(el);
  return el;
}

// The width of an element's content box in px; a plain record's `clientWidth` (tests).
function contentWidth(el) {
  if (!el) return 0;
  if (typeof el.getBoundingClientRect !== "function") return Number(el.clientWidth) || 0;
  const cs = getComputedStyle(el);
  const edges = ["padding-left", "padding-right", "border-left-width", "border-right-width"];
  return el.getBoundingClientRect().width - edges.reduce((sum, p) => sum + (parseFloat(cs.getPropertyValue(p)) || 0), 0);
}

// Axis texts are 9 units high in the 600-unit frame, and taller where the frame is drawn
// narrower than 600 px, so that none reads smaller than 9 px. The room under the plot and
// the texts' baseline there grow with them.
const AXIS_TEXT_MIN_PX = 9;
export function axisLayout(container, height) {
  const width = contentWidth(container);
  const size = width > 0 ? Math.max(9, (AXIS_TEXT_MIN_PX * 600) / width) : 9;
  return { size, bottom: 13 + size, baseline: height - (6 * size) / 9 };
}

let measureContext;
function textWidth(container, text, size) {
  if (measureContext === undefined) measureContext = document.createElement("canvas").getContext("2d");
  if (!measureContext) return String(text).length * size * 0.7;
  measureContext.font = `${size}px ${getComputedStyle(container).fontFamily}`;
  return measureContext.measureText(String(text)).width;
}

// The left margin that holds the widest value label (its end stands 6 units left of the
// plot), never less than the chart's own.
export function valueMargin(container, base, labels, size) {
  const widest = Math.max(0, ...labels.filter((t) => t !== undefined).map((t) => textWidth(container, t, size)));
  return Math.max(base, Math.ceil(widest + 9));
}

export function isCompactWidth(container) {
  const width = contentWidth(container);
  return width > 0 && width < COMPACT_WIDTH;
}

// Axis from 0 to a round top over about `steps` steps.
export function niceScale(max, steps = 4) {
  if (!(max > 0)) return { top: steps, step: 1, count: steps };
  const raw = max / steps;
  const magnitude = 10 ** Math.floor(Math.log10(raw));
  const n = raw / magnitude;
  const step = magnitude * (n <= 1 ? 1 : n <= 2 ? 2 : n <= 5 ? 5 : 10);
  const top = Math.ceil(max / step) * step;
  return { top, step, count: Math.round(top / step) };
}

// As niceScale, for values told in whole units (nights, minutes): the step is at least 1,
// so that whole tick texts never repeat ("0d 1d 1d" for a best streak of 1).
export function wholeScale(max, steps = 4) {
  const scale = niceScale(max, steps);
  if (scale.step >= 1) return scale;
  const top = Math.ceil(max);
  return { top, step: 1, count: top };
}

export function labelStride(n, container, spacing) {
  const width = contentWidth(container) || 600;
  const slots = Math.max(1, Math.floor(width / spacing));
  return Math.max(1, Math.ceil(n / slots));
}

// The last item is always labelled; a label that would crowd it is dropped.
export function showTickLabel(i, n, stride) {
  return i === n - 1 || (i % stride === 0 && n - 1 - i >= stride);
}

const num = (v) => String(Math.round(v * 100) / 100);
const pt = (x, y) => `${num(x)},${num(y)}`;

export function roundedTopBarPath(x, y, w, h, r) {
  if (!(h > 0) || !(w > 0)) return "";
  const radius = Math.max(0, Math.min(r, w / 2, h));
  if (radius <= 0.01) return `M${pt(x, y + h)} L${pt(x, y)} L${pt(x + w, y)} L${pt(x + w, y + h)} Z`;
  return (
    `M${pt(x, y + h)} L${pt(x, y + radius)} Q${pt(x, y)} ${pt(x + radius, y)} ` +
    `L${pt(x + w - radius, y)} Q${pt(x + w, y)} ${pt(x + w, y + radius)} L${pt(x + w, y + h)} Z`
  );
}

// Monotone cubic curve through screen points (Fritsch-Carlson): never overshoots.
export function monotonePath(points) {
  const n = points.length;
  if (n === 0) return "";
  if (n === 1) return `M${pt(points[0].x, points[0].y)}`;
  if (n === 2) return `M${pt(points[0].x, points[0].y)} L${pt(points[1].x, points[1].y)}`;
  const d = [];
  for (let k = 0; k < n - 1; k++) {
    const dx = points[k + 1].x - points[k].x;
    d.push(dx === 0 ? 0 : (points[k + 1].y - points[k].y) / dx);
  }
  const t = new Array(n);
  t[0] = d[0];
  t[n - 1] = d[n - 2];
  for (let k = 1; k < n - 1; k++) t[k] = d[k - 1] === 0 || d[k] === 0 || d[k - 1] * d[k] < 0 ? 0 : (d[k - 1] + d[k]) / 2;
  for (let k = 0; k < n - 1; k++) {
    if (d[k] === 0) {
      t[k] = 0;
      t[k + 1] = 0;
      continue;
    }
    const a = t[k] / d[k];
    const b = t[k + 1] / d[k];
    const s = a * a + b * b;
    if (s > 9) {
      const tau = 3 / Math.sqrt(s);
      t[k] = tau * a * d[k];
      t[k + 1] = tau * b * d[k];
    }
  }
  let path = `M${pt(points[0].x, points[0].y)}`;
  for (let k = 0; k < n - 1; k++) {
    const p = points[k];
    const q = points[k + 1];
    const h = (q.x - p.x) / 3;
    path += ` C${pt(p.x + h, p.y + t[k] * h)} ${pt(q.x - h, q.y - t[k + 1] * h)} ${pt(q.x, q.y)}`;
  }
  return path;
}

// Tooltips: one element per draw inside the container, shown above the pointer.
export function createTooltip(container) {
  const tip = htmlEl("div");
  tip.className = "dw-tooltip";
  container.append(tip);
  return tip;
}

function placeTooltip(tip, container, clientX, clientY) {
  const box = container.getBoundingClientRect();
  tip.style.left = `${clientX - box.left}px`;
  tip.style.top = `${clientY - box.top - 10}px`;
  tip.classList.add("is-visible");
}

const asText = (v) => (v === undefined || v === null ? "" : String(v));

export function showTooltip(tip, container, clientX, clientY, value, label) {
  tip.replaceChildren();
  const valueEl = htmlEl("span", "", asText(value));
  valueEl.className = "tt-value";
  tip.append(valueEl);
  if (asText(label) !== "") {
    const labelEl = htmlEl("span", "", asText(label));
    labelEl.className = "tt-label";
    tip.append(document.createElement("br"), labelEl);
  }
  placeTooltip(tip, container, clientX, clientY);
}

export function showTooltipRows(tip, container, clientX, clientY, heading, rows) {
  tip.replaceChildren();
  if (asText(heading) !== "") {
    const head = htmlEl("div", "", asText(heading));
    head.className = "tt-value";
    tip.append(head);
  }
  for (const row of rows) {
    const line = htmlEl("div", "display:flex;align-items:center;gap:6px;margin-top:3px");
    const dot = htmlEl("span", `width:7px;height:7px;border-radius:50%;flex:none;background:${row.color}`);
    const text = htmlEl("span", "", `${asText(row.label)}: ${asText(row.value)}`);
    text.className = "tt-label";
    line.append(dot, text);
    tip.append(line);
  }
  placeTooltip(tip, container, clientX, clientY);
}

export function hideTooltip(tip) {
  tip.classList.remove("is-visible");
}

function bindTooltip(target, show, tip) {
  target.addEventListener("pointermove", show);
  target.addEventListener("pointerleave", () => hideTooltip(tip));
}

// items: {color (a colour value), label}
export function seriesLegend(items) {
  const row = htmlEl(
    "div",
    "display:flex;flex-wrap:wrap;justify-content:center;gap:8px 14px;margin-top:10px;font-size:12px",
  );
  for (const item of items) {
    const entry = htmlEl("span", "display:inline-flex;align-items:center;gap:6px");
    entry.append(
      htmlEl("span", `width:8px;height:8px;border-radius:50%;flex:none;background:${item.color}`),
      htmlEl("span", `color:${cssVar("--ink-2")}`, asText(item.label)),
    );
    row.append(entry);
  }
  return row;
}

let uidCounter = 0;
export function chartUid(prefix) {
  uidCounter += 1;
  return `${prefix}-${uidCounter}`;
}

export function afterTwoFrames(fn) {
  requestAnimationFrame(() => requestAnimationFrame(fn));
}

// Entrances are style transitions, so the reduced-motion rule of the sheet cuts them short.
export function animateStrokeIn(path) {
  let length = 0;
  try {
    length = path.getTotalLength();
  } catch {
    length = 0;
  }
  if (!(length > 0)) return;
  path.style.strokeDasharray = `${length}`;
  path.style.strokeDashoffset = `${length}`;
  afterTwoFrames(() => {
    path.style.transition = `stroke-dashoffset ${CHART_MS}ms ${CHART_EASE}`;
    path.style.strokeDashoffset = "0";
  });
}

export function animateFadeIn(element) {
  element.style.opacity = "0";
  afterTwoFrames(() => {
    element.style.transition = `opacity ${CHART_MS}ms ${CHART_EASE}`;
    element.style.opacity = "1";
  });
}

export function animateBarGrow(group) {
  group.style.transformBox = "fill-box";
  group.style.transformOrigin = "50% 100%";
  group.style.transform = "scaleY(0.001)";
  afterTwoFrames(() => {
    group.style.transition = `transform ${CHART_MS}ms ${CHART_EASE}`;
    group.style.transform = "scaleY(1)";
  });
}

// Per container: its theme handler, its resize observer and whether a theme change came
// while it had no width. A container that has left the page lets go of both at its
// observer's next report, at the next theme change, or when any chart is drawn next, so
// a view that builds its slots again every second leaves no handler behind. A container
// out of the page or without width is never drawn again by them.
const chartWatches = new Map();
let schemeWatched = false;

function releaseWatches(container) {
  const entry = chartWatches.get(container);
  if (!entry) return;
  if (entry.theme) globalThis.removeEventListener(THEME_EVENT, entry.theme);
  entry.observer?.disconnect();
  chartWatches.delete(container);
}

function releaseDetached() {
  for (const container of chartWatches.keys()) if (!container.isConnected) releaseWatches(container);
}

function watchesOf(container) {
  releaseDetached();
  let entry = chartWatches.get(container);
  if (!entry) {
    entry = { theme: null, observer: null, redraw: null, missedTheme: false };
    chartWatches.set(container, entry);
  }
  return entry;
}

// A change of the system's colour scheme restyles the sheets at once; the charts hold
// colours they read when drawn, so they are told to draw again.
function watchColorScheme() {
  if (schemeWatched || typeof globalThis.matchMedia !== "function") return;
  schemeWatched = true;
  globalThis
    .matchMedia("(prefers-color-scheme: dark)")
    .addEventListener("change", () => globalThis.dispatchEvent(new Event(THEME_EVENT)));
}

// Reports each width above 0 of the container to `onWidth`, after drawing it again first
// if a theme change came while it had none.
function observeResize(container, onWidth) {
  const entry = watchesOf(container);
  entry.observer?.disconnect();
  entry.observer = null;
  if (typeof ResizeObserver !== "function") return;
  entry.observer = new ResizeObserver((records) => {
    if (!container.isConnected) {
      releaseWatches(container);
      return;
    }
    const record = records[records.length - 1];
    const width = record.contentBoxSize?.[0]?.inlineSize ?? record.contentRect.width;
    if (!(width > 0)) return;
    if (entry.missedTheme && entry.redraw) {
      entry.missedTheme = false;
      entry.redraw();
      return;
    }
    onWidth(width);
  });
  entry.observer.observe(container);
}

export function watchThemeRedraw(container, redraw) {
  const entry = watchesOf(container);
  if (entry.theme) globalThis.removeEventListener(THEME_EVENT, entry.theme);
  entry.missedTheme = false;
  entry.redraw = redraw;
  entry.theme = () => {
    if (!container.isConnected) {
      releaseWatches(container);
    } else if (contentWidth(container) > 0) {
      redraw();
    } else {
      entry.missedTheme = true;
      if (!entry.observer) observeResize(container, () => {});
    }
  };
  globalThis.addEventListener(THEME_EVENT, entry.theme);
  watchColorScheme();
  return entry;
}

// The size class the chart was drawn for is remembered: a container drawn without width
// was drawn wide, and redraws once it is shown compact.
export function watchRedraw(container, redraw) {
  watchThemeRedraw(container, redraw);
  let sizeClass = isCompactWidth(container) ? "sm" : "lg";
  observeResize(container, (width) => {
    const next = width < COMPACT_WIDTH ? "sm" : "lg";
    if (next === sizeClass) return;
    sizeClass = next;
    redraw();
  });
}

// Draws into the container now and again when the theme changes and, with `resize`, when
// the container crosses the compact width. The container first gives up the handler and
// observer of the chart it held; one outside the page keeps none.
function keepDrawn(container, draw, resize = true) {
  const run = () => {
    releaseWatches(container);
    resetChartContainer(container);
    draw();
    if (!container.isConnected) {
      releaseDetached();
      return;
    }
    if (resize) watchRedraw(container, run);
    else watchThemeRedraw(container, run);
  };
  run();
}

// Grid lines across the plot (from `left` to 588) at k / count of the axis top, for
// k = 0 … count; `label` gives the text at a line's left end, nothing for none.
function drawGrid(svg, left, count, top, yOf, label, size = 9) {
  const stroke = cssVar("--line");
  for (let k = 0; k <= count; k++) {
    const v = (k / count) * top;
    const y = yOf(v);
    svg.append(svgEl("line", { x1: left, x2: 588, y1: y, y2: y, stroke, "stroke-width": 1 }));
    const text = label?.(v, k);
    if (text !== undefined) axisText(svg, left - 6, y + size / 3, text, "end", size);
  }
}

// The value labels drawGrid would write.
function gridLabels(count, top, label) {
  return Array.from({ length: count + 1 }, (_, k) => label?.((k / count) * top, k));
}

function pointText(p) {
  if (p?.label !== undefined && p.label !== null && p.label !== "") return String(p.label);
  return p?.x ? String(p.x) : "";
}

const valueOf = (v) => (Number.isFinite(Number(v)) ? Number(v) : 0);

function frame(width, height) {
  return svgEl("svg", { viewBox: `0 0 ${width} ${height}`, style: SVG_STYLE });
}

// Texts under bars, spaced so that the widest of them never runs into the next one.
function underBarTexts(svg, container, n, slotX, axis, textOf) {
  const scale = (contentWidth(container) || 600) / 600;
  const widest = Math.max(0, ...Array.from({ length: n }, (_, i) => textWidth(container, textOf(i), axis.size))) * scale;
  const stride = labelStride(n, container, Math.max(isCompactWidth(container) ? 30 : 42, Math.ceil(widest + 8)));
  for (let i = 0; i < n; i++) {
    if (showTickLabel(i, n, stride)) axisText(svg, slotX(i), axis.baseline, textOf(i), "middle", axis.size);
  }
}

// ---------------------------------------------------------------------------------------
// Axis charts and the ring

export function areaLineChart(container, points, options = {}) {
  keepDrawn(container, () => {
    const height = options.height ?? 160;
    if (!points || points.length === 0) {
      drawNoData(container, 600, height);
      return;
    }
    const formatY = options.formatY ?? ((v) => String(Math.round(v)));
    const n = points.length;
    const axis = axisLayout(container, height);
    const plotH = height - 16 - axis.bottom;
    const ys = points.map((p) => valueOf(p.y));
    const fixedTop = options.maxY !== undefined && options.maxY !== null;
    const scale = wholeScale(Math.max(0, ...ys), 4);
    const top = fixedTop ? options.maxY : scale.top;
    const ticks = fixedTop ? 3 : scale.count;
    const left = valueMargin(container, 40, gridLabels(ticks, top, formatY), axis.size);
    const plotW = 588 - left;
    const xOf = (i) => (n === 1 ? left + plotW / 2 : left + (i / (n - 1)) * plotW);
    const yOf = (v) => 16 + plotH - (v / top) * plotH;
    const color = cssVar(options.color);

    const svg = frame(600, height);
    const defs = svgEl("defs");
    const gradId = chartUid("al-grad");
    const grad = svgEl("linearGradient", { id: gradId, x1: 0, y1: 0, x2: 0, y2: 1 });
    grad.append(
      svgEl("stop", { offset: "0%", "stop-color": color, "stop-opacity": 0.28 }),
      svgEl("stop", { offset: "100%", "stop-color": color, "stop-opacity": 0 }),
    );
    defs.append(grad);
    svg.append(defs);

    const shadeFrom = options.shadeFromIndex;
    if (Number.isInteger(shadeFrom) && shadeFrom >= 0 && shadeFrom < n) {
      const night = cssVar("--night");
      const shadeId = chartUid("al-shade");
      const shade = svgEl("linearGradient", { id: shadeId, x1: 0, y1: 0, x2: 0, y2: 1 });
      shade.append(
        svgEl("stop", { offset: "0%", "stop-color": night, "stop-opacity": 0.9 }),
        svgEl("stop", { offset: "100%", "stop-color": night, "stop-opacity": 0.78 }),
      );
      defs.append(shade);
      const x = xOf(shadeFrom);
      svg.append(svgEl("rect", { x, y: 16, width: Math.max(0, 588 - x), height: plotH, fill: `url(#${shadeId})` }));
      const label = axisText(svg, x + 6, 19 + axis.size, options.shadeLabel ?? "curfew", "start", axis.size);
      label.setAttribute("font-weight", 600);
      label.setAttribute("fill", cssVar("--moon"));
    }

    drawGrid(svg, left, ticks, top, yOf, formatY, axis.size);

    const pos = ys.map((v, i) => ({ x: xOf(i), y: yOf(v) }));
    const curve = monotonePath(pos);
    const bottom = yOf(0);
    const area = svgEl("path", {
      d: `${curve} L${pt(pos[n - 1].x, bottom)} L${pt(pos[0].x, bottom)} Z`,
      fill: `url(#${gradId})`,
      stroke: "none",
    });
    const path = svgEl("path", {
      d: curve,
      fill: "none",
      stroke: color,
      "stroke-width": 1.75,
      "stroke-linecap": "round",
      "stroke-linejoin": "round",
    });
    const surface = cssVar("--surface");
    const end = svgEl("circle", { cx: pos[n - 1].x, cy: pos[n - 1].y, r: 4, fill: color, stroke: surface, "stroke-width": 2 });
    const guide = svgEl("line", { x1: 0, x2: 0, y1: 16, y2: 16 + plotH, stroke: cssVar("--ink-3"), "stroke-width": 1, opacity: 0 });
    const dot = svgEl("circle", { cx: 0, cy: 0, r: 4, fill: color, stroke: surface, "stroke-width": 2, opacity: 0 });
    const hit = svgEl("rect", { x: left, y: 0, width: plotW, height, fill: "transparent" });
    svg.append(area, path, end, guide, dot, hit);

    const tip = createTooltip(container);
    hit.addEventListener("pointermove", (e) => {
      const box = svg.getBoundingClientRect();
      const x = box.width > 0 ? ((e.clientX - box.left) * 600) / box.width : 0;
      const i = n === 1 ? 0 : Math.min(n - 1, Math.max(0, Math.round(((x - left) / plotW) * (n - 1))));
      for (const [name, value] of [["x1", pos[i].x], ["x2", pos[i].x]]) guide.setAttribute(name, value);
      dot.setAttribute("cx", pos[i].x);
      dot.setAttribute("cy", pos[i].y);
      guide.setAttribute("opacity", 1);
      dot.setAttribute("opacity", 1);
      showTooltip(tip, container, e.clientX, e.clientY, formatY(ys[i]), pointText(points[i]));
    });
    hit.addEventListener("pointerleave", () => {
      guide.setAttribute("opacity", 0);
      dot.setAttribute("opacity", 0);
      hideTooltip(tip);
    });

    container.insertBefore(svg, tip);
    animateStrokeIn(path);
    animateFadeIn(area);
  });
}

export function barChart(container, points, options = {}) {
  keepDrawn(container, () => {
    const height = options.height ?? 120;
    if (!points || points.length === 0) {
      drawNoData(container, 600, height);
      return;
    }
    const formatY = options.formatY ?? ((v) => String(v));
    const n = points.length;
    const axis = axisLayout(container, height);
    const plotH = height - 16 - axis.bottom;
    const ys = points.map((p) => valueOf(p.y));
    const { top, count } = niceScale(Math.max(0, ...ys), 4);
    const yOf = (v) => 16 + plotH - (v / top) * plotH;
    const svg = frame(600, height);
    drawGrid(svg, 24, count, top, yOf);
    const slot = 564 / n;
    const barW = Math.min(24, 0.6 * slot);
    const color = cssVar(options.color);
    const tip = createTooltip(container);
    ys.forEach((v, i) => {
      const group = svgEl("g");
      const barH = (v / top) * plotH;
      if (barH > 0.5) {
        const x = 24 + i * slot + (slot - barW) / 2;
        group.append(svgEl("path", { d: roundedTopBarPath(x, 16 + plotH - barH, barW, barH, 4), fill: color }));
      }
      const hit = svgEl("rect", { x: 24 + i * slot, y: 16, width: slot, height: plotH, fill: "transparent" });
      group.append(hit);
      bindTooltip(hit, (e) => showTooltip(tip, container, e.clientX, e.clientY, formatY(v), pointText(points[i])), tip);
      svg.append(group);
      animateBarGrow(group);
    });
    underBarTexts(svg, container, n, (i) => 24 + (i + 0.5) * slot, axis, (i) => pointText(points[i]));
    container.insertBefore(svg, tip);
  });
}

// A duration axis in whole hours, or in whole minutes (at least 4) where whole hours would
// repeat one label ("0h 0h 0h"); `label` writes a value of the axis.
export function durationAxis(maxSeconds) {
  const hours = niceScale(maxSeconds / 3600, 4);
  if (hours.step >= 1) return { top: hours.top * 3600, count: hours.count, label: (s) => `${Math.round(s / 3600)}h` };
  const minutes = niceScale(Math.max(4, maxSeconds / 60), 4);
  return { top: minutes.top * 60, count: minutes.count, label: (s) => `${Math.round(s / 60)}m` };
}

export function stackedBarChart(container, bars, options = {}) {
  keepDrawn(container, () => {
    const height = options.height ?? 200;
    if (!bars || bars.length === 0) {
      drawNoData(container, 600, height);
      return;
    }
    const n = bars.length;
    const axis = axisLayout(container, height);
    const plotH = height - 16 - axis.bottom;
    const drawn = bars.map((b) => (Array.isArray(b.segments) ? b.segments : []).filter((s) => valueOf(s.value) > 0));
    const keys = [];
    const legendItems = [];
    for (const segments of drawn) {
      for (const s of segments) {
        if (keys.includes(s.key)) continue;
        keys.push(s.key);
        legendItems.push({ color: cssVar(s.color), label: s.label });
      }
    }
    const totals = drawn.map((segments) => segments.reduce((sum, s) => sum + valueOf(s.value), 0));
    const { top, count, label: durationText } = durationAxis(Math.max(0, ...totals));
    const yOf = (v) => 16 + plotH - (v / top) * plotH;
    const bottom = 16 + plotH;
    const svg = frame(600, height);
    const valueLabel = (v, k) => (k > 0 ? durationText(v) : undefined);
    const left = valueMargin(container, 34, gridLabels(count, top, valueLabel), axis.size);
    drawGrid(svg, left, count, top, yOf, valueLabel, axis.size);
    const slot = (588 - left) / n;
    const barW = Math.min(24, 0.6 * slot);
    const surface = cssVar("--surface");
    const tip = createTooltip(container);
    const barText = (b) => (b.label !== undefined && b.label !== null && b.label !== "" ? String(b.label) : asText(b.x));
    bars.forEach((bar, i) => {
      const group = svgEl("g");
      const x = left + i * slot + (slot - barW) / 2;
      let y = bottom;
      const rows = [];
      drawn[i].forEach((s, j) => {
        const h = (valueOf(s.value) / top) * plotH;
        const fill = cssVar(s.color);
        y -= h;
        const last = j === drawn[i].length - 1;
        group.append(
          last
            ? svgEl("path", { d: roundedTopBarPath(x, y, barW, h, 4), fill })
            : svgEl("rect", { x, y, width: barW, height: h, fill }),
        );
        rows.push({ color: fill, label: s.label, value: formatSeconds(valueOf(s.value)) });
      });
      // Separators go over the segments, one on each boundary.
      let boundary = bottom;
      drawn[i].slice(0, -1).forEach((s) => {
        boundary -= (valueOf(s.value) / top) * plotH;
        group.append(svgEl("rect", { x, y: boundary - 0.5, width: barW, height: 1, fill: surface }));
      });
      const barH = Math.max(2, bottom - y);
      const hit = svgEl("rect", { x: x - 2, y: bottom - barH, width: barW + 4, height: barH + 2, fill: "transparent" });
      group.append(hit);
      bindTooltip(hit, (e) => showTooltipRows(tip, container, e.clientX, e.clientY, barText(bar), rows), tip);
      svg.append(group);
      animateBarGrow(group);
    });
    underBarTexts(svg, container, n, (i) => left + (i + 0.5) * slot, axis, (i) => barText(bars[i]));
    container.insertBefore(svg, tip);
    if (options.legend !== false && keys.length >= 2) container.insertBefore(seriesLegend(legendItems), tip);
  });
}

// The ring's elements for one size; `paintRing` gives them the value and the texts.
function ringParts(side, thickness, hasLabel) {
  const c = side / 2;
  const r = side / 2 - thickness / 2 - 2;
  const circumference = 2 * Math.PI * r;
  const svg = svgEl("svg", { viewBox: `0 0 ${side} ${side}`, style: SVG_STYLE });
  const track = svgEl("circle", { cx: c, cy: c, r, fill: "none", "stroke-width": thickness });
  const arc = svgEl("circle", {
    cx: c,
    cy: c,
    r,
    fill: "none",
    "stroke-width": thickness,
    "stroke-linecap": "round",
    transform: `rotate(-90 ${c} ${c})`,
    "stroke-dasharray": circumference,
    "stroke-dashoffset": circumference,
  });
  const center = svgEl("text", {
    x: c,
    y: hasLabel ? c - 2 : c + 6,
    "text-anchor": "middle",
    "font-size": 0.19 * side,
    "font-weight": 600,
  });
  svg.append(track, arc, center);
  let label = null;
  if (hasLabel) {
    label = svgEl("text", { x: c, y: c + 0.14 * side, "text-anchor": "middle", "font-size": 0.075 * side });
    svg.append(label);
  }
  return { side, thickness, hasLabel, circumference, svg, track, arc, center, label, sweep: null, target: "" };
}

function setText(el, text) {
  if (el.textContent !== text) el.textContent = text;
}

// An attribute set to the value it has still invalidates an SVG element's drawing.
export function setChanged(el, name, value) {
  if (el.getAttribute(name) !== value) el.setAttribute(name, value);
}

// Colours are read at each draw; the arc starts empty and sweeps to the value after two
// frames, only the latest draw's sweep running. A step (a countdown's tick) moves the arc
// at once: a sliver of the ring is not worth a quarter second of frames. During a sweep
// a step only retargets it.
function paintRing(parts, value, options, step) {
  setChanged(parts.track, "stroke", cssVar("--card-hi"));
  setChanged(parts.arc, "stroke", cssVar(options.color));
  setChanged(parts.center, "fill", cssVar("--ink"));
  const centerText = options.centerText;
  setText(parts.center, centerText !== undefined && centerText !== null ? String(centerText) : `${Math.round(value * 100)}%`);
  if (parts.label) {
    setChanged(parts.label, "fill", cssVar("--ink-3"));
    setText(parts.label, String(options.label));
  }
  const arc = parts.arc;
  parts.target = String(parts.circumference * (1 - value));
  if (step && parts.sweep) {
    if (parts.sweep.running) parts.sweep.retarget();
    return;
  }
  if (step) {
    if (arc.style.strokeDashoffset !== parts.target) arc.style.strokeDashoffset = parts.target;
    return;
  }
  parts.sweep?.end();
  // Ended by its transition, or by the clock where none runs (no change, a hidden page).
  let timer = null;
  const ended = (e) => {
    if (e.target === arc) sweep.end();
  };
  const sweep = {
    running: false,
    retarget() {
      clearTimeout(timer);
      arc.style.strokeDashoffset = parts.target;
      timer = setTimeout(() => sweep.end(), CHART_MS + 50);
    },
    end() {
      clearTimeout(timer);
      arc.removeEventListener("transitionend", ended);
      if (parts.sweep !== sweep) return;
      parts.sweep = null;
      if (!sweep.running) return;
      arc.style.transition = "none";
      arc.style.strokeDashoffset = parts.target;
    },
  };
  parts.sweep = sweep;
  arc.style.transition = "none";
  arc.style.strokeDashoffset = String(parts.circumference);
  afterTwoFrames(() => {
    if (parts.sweep !== sweep) return;
    sweep.running = true;
    arc.style.transition = `stroke-dashoffset ${CHART_MS}ms ${CHART_EASE}`;
    arc.addEventListener("transitionend", ended);
    sweep.retarget();
  });
}

// A ring drawn again into the container that holds one of the same size keeps its
// elements: a countdown redrawn every second then changes a few attributes, not the page.
// With `step`, such a redraw moves the arc in one step instead of sweeping it again.
const heldRings = new WeakMap();

export function progressRing(container, fraction, options = {}) {
  const value = typeof fraction === "number" && !Number.isNaN(fraction) ? Math.min(1, Math.max(0, fraction)) : 0;
  const side = options.height ?? 140;
  const thickness = options.thickness ?? 12;
  const hasLabel = options.label !== undefined && options.label !== null && options.label !== "";
  const held = heldRings.get(container);
  if (held && held.svg.parentNode === container && held.side === side && held.thickness === thickness && held.hasLabel === hasLabel) {
    paintRing(held, value, options, options.step === true);
    // A theme change draws it afresh, with this draw's data; a slot out of the page keeps
    // no handler.
    if (container.isConnected)
      watchThemeRedraw(container, () => {
        heldRings.delete(container);
        progressRing(container, fraction, options);
      });
    return;
  }
  keepDrawn(container, () => {
    const parts = ringParts(side, thickness, hasLabel);
    container.append(parts.svg);
    paintRing(parts, value, options, false);
    heldRings.set(container, parts);
  }, false);
}

// ---------------------------------------------------------------------------------------
// Night charts

// What the night texts and marks are made of.
export function nightFigures(night) {
  const seconds = valueOf(night?.pastCutoffSeconds);
  const graced = night?.closedWithinGrace;
  const appName = night?.lateAppName;
  return {
    seconds,
    minutes: Math.max(1, Math.round(seconds / 60)),
    closedInGrace: graced === undefined || graced === null ? night?.status === "clean" && seconds > 0 : Boolean(graced),
    appName: appName === undefined || appName === null || appName === "" ? undefined : String(appName),
  };
}

export function nightStatusText(night) {
  const f = nightFigures(night);
  const status = night?.status;
  if (status === "fall") return `Fall · ${f.minutes}m${f.appName ? ` in ${f.appName}` : ""}`;
  if (status === "paused") return "Paused";
  if (status === "unverified") return "Unverified";
  if (f.closedInGrace) return `Closed in ${f.minutes}m${f.appName ? ` · ${f.appName}` : ""}`;
  return "Clean";
}

const STATUS_MARKS = {
  clean: { glyph: "✓", color: "--clean", label: "Clean" },
  grace: { glyph: "△", color: "--grace", label: "Closed in grace" },
  fall: { glyph: "✕", color: "--fall", label: "Fall" },
  paused: { glyph: "‖", color: "--ink-3", label: "Paused", hatch: true },
  unverified: { glyph: "?", color: "--unverified", label: "Unverified" },
};

// items: {glyph, color (a palette property), label, count?, hatch?}
export function statusLegend(items) {
  const row = htmlEl(
    "div",
    `display:flex;flex-wrap:wrap;gap:8px 14px;margin-bottom:10px;font-size:11px;color:${cssVar("--ink-2")}`,
  );
  for (const item of items) {
    const entry = htmlEl("span", "display:inline-flex;align-items:center;gap:6px");
    const square = htmlEl(
      "span",
      "display:inline-flex;align-items:center;justify-content:center;flex:none;width:14px;height:14px;" +
        "border-radius:4px;font-size:9px;font-weight:700;line-height:1",
      item.glyph,
    );
    if (item.hatch) {
      square.style.background = `repeating-linear-gradient(45deg,${cssVar("--ink-3")} 0 1.5px,transparent 1.5px 3.5px)`;
      square.style.border = `1px solid ${cssVar("--line")}`;
      square.style.color = cssVar("--ink-2");
    } else {
      square.style.background = cssVar(item.color);
      square.style.color = "#fff";
    }
    const count = item.count === undefined || item.count === null ? "" : ` · ${item.count}`;
    entry.append(square, htmlEl("span", "", `${asText(item.label)}${count}`));
    row.append(entry);
  }
  return row;
}

const legendItems = (keys, counts) =>
  keys.map((key) => ({ ...STATUS_MARKS[key], ...(counts ? { count: counts[key] ?? 0 } : {}) }));

const nightName = (night) => asText(night.weekdayLabel || night.label || night.date);
const nightShortName = (night) => asText(night.label || night.weekdayLabel || night.date);
const NIGHT_FIELDS = ["label", "weekdayLabel", "status", "pastCutoffSeconds", "closedWithinGrace", "lateAppName"];

// The evening-to-morning scale of the night log: minutes after 8 PM, texts, and whether
// the compact layout keeps them.
const NIGHT_LOG_MARKS = [
  { minute: 0, text: "8p", compact: true },
  { minute: 60, text: "9:00 PM cutoff", compact: true, cutoff: true },
  { minute: 240, text: "12a" },
  { minute: 420, text: "3a" },
  { minute: 600, text: "6a", compact: true },
];

function nightLogHeader(columns, compact) {
  const header = htmlEl(
    "div",
    `display:flex;align-items:flex-end;gap:${columns.gap}px;padding-bottom:5px;` +
      `border-bottom:1px solid ${cssVar("--line")};margin-bottom:3px`,
  );
  const strip = htmlEl("div", "position:relative;flex:1 1 auto;min-width:0;height:14px");
  for (const mark of NIGHT_LOG_MARKS) {
    if (compact && !mark.compact) continue;
    const at = mark.minute / 600;
    const shift = at < 0.06 ? "0" : at > 0.94 ? "-100%" : "-50%";
    const el = htmlEl(
      "span",
      `position:absolute;bottom:0;left:${at * 100}%;transform:translateX(${shift});white-space:nowrap;line-height:1.2`,
      mark.text,
    );
    if (mark.cutoff) {
      el.style.cssText +=
        `;font-size:9.5px;font-weight:700;color:${cssVar("--lamp-ink")};background:${cssVar("--lamp")};` +
        "padding:1px 4px;border-radius:4px";
    } else {
      el.style.cssText += `;font-size:9px;font-weight:500;color:${cssVar("--ink-3")}`;
    }
    strip.append(el);
  }
  header.append(
    htmlEl("div", `flex:none;width:${columns.label}px`),
    strip,
    htmlEl("div", `flex:none;width:${columns.status}px`),
  );
  return header;
}

function nightLane(row, h) {
  const f = nightFigures(row);
  const svg = svgEl("svg", {
    viewBox: `0 0 400 ${h}`,
    preserveAspectRatio: "none",
    style: "width:100%;height:100%;display:block;overflow:visible",
  });
  svg.append(
    svgEl("rect", { x: 0, y: 0, width: 400, height: h, rx: 4, fill: cssVar("--card") }),
    svgEl("rect", { x: 40, y: 0, width: 360, height: h, rx: 4, fill: cssVar("--night"), "fill-opacity": 0.11 }),
  );
  const eight = Array.isArray(row.hours) ? row.hours.find((cell) => cell.hour === 20) : undefined;
  const eightSeconds = valueOf(eight?.seconds);
  if (eightSeconds > 0) {
    const barH = Math.max(2, Math.min(0.6 * h, (eightSeconds / 3600) * h));
    svg.append(
      svgEl("rect", { x: 2, y: h - 2 - barH, width: 35, height: barH, rx: 2, fill: cssVar("--ink-3"), "fill-opacity": 0.4 }),
    );
  }
  const hatchId = chartUid("nl-hatch");
  const pattern = svgEl("pattern", {
    id: hatchId,
    width: 3,
    height: 3,
    patternUnits: "userSpaceOnUse",
    patternTransform: "rotate(45)",
  });
  pattern.append(
    svgEl("rect", { width: 3, height: 3, fill: "transparent" }),
    svgEl("line", { x1: 0, y1: 0, x2: 0, y2: 3, stroke: cssVar("--grace"), "stroke-width": 1.3, "stroke-opacity": 0.65 }),
  );
  const defs = svgEl("defs");
  defs.append(pattern);
  svg.append(defs, svgEl("rect", { x: 40, y: 0, width: 10 / 3, height: h, fill: `url(#${hatchId})` }));
  if (row.status === "paused") {
    svg.append(
      svgEl("rect", {
        x: 40,
        y: 0.3 * h,
        width: 360,
        height: 0.4 * h,
        rx: 0.2 * h,
        fill: cssVar("--ink-3"),
        "fill-opacity": 0.3,
      }),
    );
  } else if (row.status === "fall" || f.closedInGrace) {
    const minutes = Math.max(1, f.seconds / 60);
    svg.append(
      svgEl("rect", {
        x: 40,
        y: (h - 0.62 * h) / 2,
        width: Math.max(4, (minutes * 400) / 600),
        height: 0.62 * h,
        rx: Math.min(3, 0.31 * h),
        fill: cssVar(row.status === "fall" ? "--fall" : "--grace"),
      }),
    );
  }
  svg.append(
    svgEl("line", { x1: 40, x2: 40, y1: 0, y2: h, stroke: cssVar("--ink-3"), "stroke-width": 1, "stroke-opacity": 0.4 }),
  );
  return svg;
}

function statusColor(night) {
  if (night.status === "fall") return "--fall";
  if (nightFigures(night).closedInGrace) return "--grace";
  return night.status === "clean" ? "--clean" : "--ink-3";
}

export function nightLog(container, nights, options = {}) {
  keepDrawn(container, () => {
    if (!nights || nights.length === 0) {
      drawNoData(container, 600, 160);
      return;
    }
    const rows = nights.map((night) => {
      const found = typeof options.getWindow === "function" ? options.getWindow(night.date) : undefined;
      const row = found ? { ...found } : { ...night, hours: [] };
      for (const key of NIGHT_FIELDS) if (night[key] !== undefined) row[key] = night[key];
      return row;
    });
    const compact = isCompactWidth(container);
    const columns = compact ? { label: 40, status: 104, gap: 6 } : { label: 54, status: 172, gap: 10 };
    const h = Math.max(14, (options.rowHeight ?? 28) - 10);
    if (options.legend !== false) container.append(statusLegend(legendItems(["clean", "grace", "fall", "paused"])));
    container.append(nightLogHeader(columns, compact));
    const block = htmlEl("div");
    const tip = createTooltip(container);
    for (const row of rows) {
      const line = htmlEl("div", `display:flex;align-items:center;gap:${columns.gap}px;padding:4px 0`);
      const label = htmlEl(
        "div",
        `flex:none;width:${columns.label}px;font-size:11px;font-weight:500;color:${cssVar("--ink-2")};` +
          "white-space:nowrap;overflow:hidden",
        nightName(row),
      );
      const lane = htmlEl("div", `position:relative;flex:1 1 auto;min-width:0;height:${h}px`);
      lane.append(nightLane(row, h));
      if (row.status === "clean") {
        lane.append(
          htmlEl(
            "span",
            "position:absolute;right:2px;top:50%;transform:translateY(-50%);font-weight:700;line-height:1;" +
              `font-size:${Math.min(13, Math.round(0.55 * h))}px;color:${cssVar("--clean")}`,
            "✓",
          ),
        );
      }
      const text = nightStatusText(row);
      const status = htmlEl(
        "div",
        `flex:none;width:${columns.status}px;text-align:right;font-size:11px;font-weight:500;white-space:nowrap;` +
          `overflow:hidden;text-overflow:ellipsis;color:${cssVar(statusColor(row))}`,
        text,
      );
      line.append(label, lane, status);
      bindTooltip(line, (e) => showTooltip(tip, container, e.clientX, e.clientY, nightName(row), text), tip);
      block.append(line);
    }
    container.insertBefore(block, tip);
    animateFadeIn(block);
  });
}

export function pastCutoffChart(container, nights, options = {}) {
  keepDrawn(container, () => {
    const height = options.height ?? 190;
    if (!nights || nights.length === 0) {
      drawNoData(container, 600, height);
      return;
    }
    const n = nights.length;
    const axis = axisLayout(container, height);
    const plotH = height - 16 - axis.bottom;
    const minutes = nights.map((night) => Math.round(valueOf(night.pastCutoffSeconds) / 60));
    const { top, count } = niceScale(Math.max(10, ...minutes), 4);
    const yOf = (v) => 16 + plotH - (v / top) * plotH;
    const bottom = 16 + plotH;
    const svg = frame(600, height);
    const minutesText = (v) => `${Math.round(v)}m`;
    const left = valueMargin(container, 30, gridLabels(count, top, minutesText), axis.size);
    drawGrid(svg, left, count, top, yOf, minutesText, axis.size);
    const slot = (588 - left) / n;
    const barW = Math.min(16, 0.55 * slot);
    const tip = createTooltip(container);
    nights.forEach((night, i) => {
      const group = svgEl("g");
      const cx = left + (i + 0.5) * slot;
      const m = minutes[i];
      if (m > 0) {
        const barH = Math.max(2, (m / top) * plotH);
        const fill = night.status === "fall" ? "--fall" : nightFigures(night).closedInGrace ? "--grace" : "--ink-3";
        group.append(svgEl("path", { d: roundedTopBarPath(cx - barW / 2, bottom - barH, barW, barH, 3), fill: cssVar(fill) }));
      } else {
        const quiet = night.status === "paused" || night.status === "unverified";
        group.append(svgEl("circle", { cx, cy: bottom - 3, r: 2.5, fill: cssVar(quiet ? "--ink-3" : "--clean") }));
      }
      const hit = svgEl("rect", { x: left + i * slot, y: 16, width: slot, height: plotH, fill: "transparent" });
      group.append(hit);
      const text = nightStatusText(night);
      bindTooltip(hit, (e) => showTooltip(tip, container, e.clientX, e.clientY, text, nightName(night)), tip);
      svg.append(group);
      animateBarGrow(group);
    });
    underBarTexts(svg, container, n, (i) => left + (i + 0.5) * slot, axis, (i) => nightShortName(nights[i]));
    // The grace line stands at 5 minutes whatever grace the user chose. It is drawn over
    // the bars' hit areas, and leaves the pointer to them.
    const graceY = yOf(5);
    const grace = cssVar("--grace");
    const graceMark = svgEl("g", { "pointer-events": "none" });
    graceMark.append(
      svgEl("line", {
        x1: left,
        x2: 588,
        y1: graceY,
        y2: graceY,
        stroke: grace,
        "stroke-width": 1,
        "stroke-dasharray": "3,3",
        opacity: 0.9,
      }),
      svgEl("rect", { x: 588 - (46 * axis.size) / 9, y: graceY - 2 - (12 * axis.size) / 9, width: (46 * axis.size) / 9, height: (12 * axis.size) / 9, fill: cssVar("--surface") }),
    );
    svg.append(graceMark);
    const label = axisText(graceMark, 588, graceY - 4, "5m grace", "end", axis.size);
    label.setAttribute("fill", grace);
    container.insertBefore(svg, tip);
  });
}

const MONTH_INITIALS = ["S", "M", "T", "W", "T", "F", "S"];

function daysInMonth(year, month) {
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}

export function nightCalendar(container, nights, options = {}) {
  keepDrawn(container, () => {
    if (!nights || nights.length === 0) {
      drawNoData(container, 300, 140);
      return;
    }
    const s = options.cellSize ?? 18;
    const step = s + 3;
    const months = new Map();
    const counts = { clean: 0, fall: 0, paused: 0, unverified: 0 };
    for (const night of nights) {
      const key = String(night.date).slice(0, 7);
      if (!months.has(key)) months.set(key, new Map());
      months.get(key).set(Number(String(night.date).slice(8, 10)), night);
      if (Object.hasOwn(counts, night.status)) counts[night.status] += 1;
    }
    container.append(statusLegend(legendItems(["clean", "fall", "paused", "unverified"], counts)));
    const row = htmlEl("div", "display:flex;flex-wrap:wrap;gap:16px");
    const tip = createTooltip(container);
    const ink3 = cssVar("--ink-3");
    const card = cssVar("--card");
    for (const [key, byDay] of months) {
      const [year, month] = key.split("-").map(Number);
      const first = weekdayOf(`${key}-01`);
      const days = daysInMonth(year, month);
      const weeks = Math.ceil((first + days) / 7);
      const width = 7 * step - 3;
      const height = (weeks + 1) * step - 3;
      const box = htmlEl("div");
      box.append(
        htmlEl(
          "div",
          `font-size:10px;font-weight:600;color:${cssVar("--ink-2")};margin-bottom:4px`,
          `${MONTH_LABELS[month - 1] ?? ""} ${year}`,
        ),
      );
      const svg = svgEl("svg", { width, height, viewBox: `0 0 ${width} ${height}`, style: "display:block" });
      const hatchId = chartUid("nc-hatch");
      const pattern = svgEl("pattern", {
        id: hatchId,
        width: 4,
        height: 4,
        patternUnits: "userSpaceOnUse",
        patternTransform: "rotate(45)",
      });
      pattern.append(
        svgEl("rect", { width: 4, height: 4, fill: card }),
        svgEl("line", { x1: 0, y1: 0, x2: 0, y2: 4, stroke: ink3, "stroke-width": 1.4, "stroke-opacity": 0.45 }),
      );
      const defs = svgEl("defs");
      defs.append(pattern);
      svg.append(defs);
      MONTH_INITIALS.forEach((initial, column) => {
        const t = svgEl("text", {
          x: column * step + s / 2,
          y: 0.7 * s,
          "text-anchor": "middle",
          "font-size": Math.max(7, 0.4 * s),
          fill: ink3,
        });
        t.textContent = initial;
        svg.append(t);
      });
      for (let d = 1; d <= days; d++) {
        const p = first + d - 1;
        const x = (p % 7) * step;
        const y = (Math.floor(p / 7) + 1) * step;
        const night = byDay.get(d);
        if (!night) {
          svg.append(svgEl("rect", { x, y, width: s, height: s, rx: 3, fill: card, "fill-opacity": 0.5 }));
          continue;
        }
        const status = Object.hasOwn(counts, night.status) ? night.status : "unverified";
        if (status === "paused") {
          svg.append(
            svgEl("rect", { x, y, width: s, height: s, rx: 3, fill: card }),
            svgEl("rect", { x, y, width: s, height: s, rx: 3, fill: `url(#${hatchId})` }),
          );
        } else {
          svg.append(svgEl("rect", { x, y, width: s, height: s, rx: 3, fill: cssVar(STATUS_MARKS[status].color) }));
        }
        const ink = status === "clean" || status === "fall" ? "#fff" : cssVar("--ink");
        const number = svgEl("text", { x: x + 3, y: y + s - 3, "font-size": Math.max(6, 0.32 * s), opacity: 0.9, fill: ink });
        number.textContent = String(d);
        const glyph = svgEl("text", {
          x: x + s - 2,
          y: y + 0.52 * s + 2,
          "text-anchor": "end",
          "font-size": Math.max(7, 0.42 * s),
          "font-weight": 700,
          fill: status === "paused" ? cssVar("--ink-2") : ink,
          opacity: status === "paused" ? 1 : 0.85,
        });
        glyph.textContent = STATUS_MARKS[status].glyph;
        const hit = svgEl("rect", { x, y, width: s, height: s, fill: "transparent" });
        const text = nightStatusText(night);
        const value = asText(night.label || night.date);
        bindTooltip(hit, (e) => showTooltip(tip, container, e.clientX, e.clientY, value, text), tip);
        svg.append(number, glyph, hit);
      }
      box.append(svg);
      row.append(box);
    }
    container.insertBefore(row, tip);
    animateFadeIn(row);
  });
}

// ---------------------------------------------------------------------------------------
// App bars and sparklines

const seriesValue = (v) => (typeof v === "number" ? (Number.isFinite(v) ? v : 0) : v && typeof v === "object" ? valueOf(v.y) : 0);

export function trendDirection(values) {
  const series = Array.isArray(values) ? values.map(seriesValue) : [];
  const n = series.length;
  if (n < 4) return "flat";
  const half = Math.floor(n / 2);
  const mean = (list) => list.reduce((sum, v) => sum + v, 0) / list.length;
  const a = mean(series.slice(0, half));
  const b = mean(series.slice(half));
  if (b > 1.15 * a && b - a > 1) return "up";
  if (b < 0.85 * a && a - b > 1) return "down";
  return "flat";
}

// Markup made of constants only.
export function trendGlyph(direction) {
  const triangle = (d, ink) =>
    `<svg width="9" height="9" viewBox="0 0 10 10" style="display:block"><path d="${d}" style="fill:var(${ink})"/></svg>`;
  if (direction === "up") return triangle("M5 1.5 L8.5 7.5 L1.5 7.5 Z", "--ink-2");
  if (direction === "down") return triangle("M5 8.5 L1.5 2.5 L8.5 2.5 Z", "--ink-3");
  return '<span style="display:block;width:7px;height:2px;border-radius:2px;background:var(--ink-3)"></span>';
}

export function sparklineChart(container, values, options = {}) {
  keepDrawn(container, () => {
    const series = Array.isArray(values) ? values.map(seriesValue) : [];
    const n = series.length;
    if (n > 0) {
      const width = options.width ?? 56;
      const height = options.height ?? 24;
      const top = Math.max(0, ...series);
      const low = Math.min(0, ...series);
      const span = top - low === 0 ? 1 : top - low;
      const pos = series.map((v, i) => ({
        x: n === 1 ? width / 2 : 2 + (i / (n - 1)) * (width - 4),
        y: 2 + (1 - (v - low) / span) * (height - 4),
      }));
      const color = cssVar(options.color);
      const line = pos.map((p, i) => `${i === 0 ? "M" : "L"}${pt(p.x, p.y)}`).join(" ");
      const svg = frame(width, height);
      if (n >= 2) {
        svg.append(
          svgEl("path", {
            d: `${line} L${pt(pos[n - 1].x, height - 2)} L${pt(pos[0].x, height - 2)} Z`,
            fill: color,
            "fill-opacity": 0.1,
            stroke: "none",
          }),
        );
      }
      svg.append(
        svgEl("path", {
          d: line,
          fill: "none",
          stroke: color,
          "stroke-width": 1.5,
          "stroke-linecap": "round",
          "stroke-linejoin": "round",
        }),
      );
      container.append(svg);
    }
  }, false);
}

export function appBars(container, apps, options = {}) {
  keepDrawn(container, () => {
    if (!apps || apps.length === 0) {
      const note = htmlEl("div", "", "No data");
      note.className = "skeleton-note";
      container.append(note);
      return;
    }
    const categories = options.categories;
    const formatValue = options.formatValue ?? ((seconds) => String(seconds));
    const largest = Math.max(0.0001, ...apps.map((app) => valueOf(app.share)));
    const column = htmlEl("div", "display:flex;flex-direction:column;gap:12px");
    container.append(column);
    const fills = [];
    const cells = [];
    for (const app of apps) {
      const varName = categoryVar(app.category, categories);
      const color = cssVar(varName);
      const row = htmlEl("div", "display:flex;align-items:center;gap:10px");
      const chip = htmlEl("div", `background:${color}`, asText(app.initial));
      chip.className = "app-chip";
      const names = htmlEl("div", "flex:none;width:126px;min-width:0;overflow:hidden");
      names.append(
        htmlEl(
          "div",
          `font-size:13px;font-weight:500;color:${cssVar("--ink")};white-space:nowrap;overflow:hidden;text-overflow:ellipsis`,
          asText(app.name),
        ),
        htmlEl(
          "div",
          `margin-top:1px;font-size:10.5px;color:${cssVar("--ink-3")};white-space:nowrap;overflow:hidden;text-overflow:ellipsis`,
          categoryLabel(app.category, categories),
        ),
      );
      const track = htmlEl(
        "div",
        `flex:1 1 auto;min-width:24px;height:6px;border-radius:999px;background:${cssVar("--card-hi")};overflow:hidden`,
      );
      const fill = htmlEl("div", `height:100%;width:0%;border-radius:999px;background:${color}`);
      track.append(fill);
      fills.push([fill, Math.max(2, (valueOf(app.share) / largest) * 100)]);
      const value = htmlEl(
        "div",
        `flex:none;width:64px;text-align:right;font-size:12px;color:${cssVar("--ink-2")}`,
        asText(formatValue(app.seconds)),
      );
      value.className = "mono";
      const trend = htmlEl("div", "flex:none;width:12px;height:12px;display:flex;align-items:center;justify-content:center");
      trend.title = "Trend over the last 14 nights";
      trend.innerHTML = trendGlyph(trendDirection(app.sparkline));
      const spark = htmlEl("div", "flex:none;width:56px;height:24px");
      spark.className = "dw-appbars-spark";
      cells.push(spark);
      row.append(chip, names, track, value, trend, spark);
      column.append(row);
      sparklineChart(spark, Array.isArray(app.sparkline) ? app.sparkline : [], { color: varName, width: 56, height: 24 });
    }
    afterTwoFrames(() => {
      for (const [fill, percent] of fills) {
        fill.style.transition = `width ${CHART_MS}ms ${CHART_EASE}`;
        fill.style.width = `${percent}%`;
      }
    });
    // Narrow containers hide the sparklines; this never redraws.
    observeResize(container, (width) => {
      for (const cell of cells) cell.style.display = width < COMPACT_WIDTH ? "none" : "block";
    });
  }, false);
}
