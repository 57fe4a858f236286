// Page script of the popover (window "main"). One state record lives as long as the page;
// every change updates it and redraws the whole view from it into the element "app",
// binding the handlers anew. Views build markup strings, so every text from outside goes
// through escapeHtml.
import {
  barChart,
  CATEGORIES,
  categoryKeyOf,
  checkUpdate,
  formatSeconds,
  getCatalog,
  getConfig,
  getCurrentWindow,
  getLaunchAtLogin,
  getLocalUsageSummary,
  getNotificationPrefs,
  getSettingsSyncStatus,
  getStatus,
  getWallSettings,
  invoke,
  LogicalSize,
  onDriverStartFailed,
  onPairingExpired,
  onSessionConnected,
  onSettingsSyncChanged,
  onStatusChanged,
  onUnlinked,
  cancelPairing,
  openPairingUrlAgain,
  openReports,
  openWallUrl,
  progressRing,
  quitApp,
  relaunch,
  repositionPopover,
  requestOverride,
  requestPauseToday,
  sendTestNotification,
  setChanged,
  setConfig,
  setIdleThresholdSecs,
  setLaunchAtLogin,
  setNotificationPrefs,
  setUsageTracking,
  signOut,
  startPairing,
  syncCatalogNow,
} from "./base.js";

// ---------------------------------------------------------------------------------------
// Links to the product web site

export const SITE_BASE_URL = "https://duskwatch.example";

// The site's host as the popover names it in texts ("duskwatch.example/pair").
export const SITE_HOST = new URL(SITE_BASE_URL).host;

export function siteUrl(path = "/") {
  return SITE_BASE_URL + path;
}

// "windows_app", "macos_app" or "desktop_app" by the browser's user-agent text.
export function wallUtmSource(userAgent) {
  const ua = String(userAgent ?? "");
  if (/windows/i.test(ua)) return "windows_app";
  if (ua.includes("Macintosh") || ua.includes("Mac OS X")) return "macos_app";
  return "desktop_app";
}

export function wallPageUrl(userAgent) {
  const query = new URLSearchParams({
    utm_source: wallUtmSource(userAgent),
    utm_medium: "app",
    utm_campaign: "app_to_web",
  });
  return `${siteUrl("/wall")}?${query}`;
}

export function openWallPage() {
  return openWallUrl(wallPageUrl(globalThis.navigator?.userAgent));
}

// ---------------------------------------------------------------------------------------
// Text helpers shared by the popover's views

const HTML_ESCAPES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

// Safe inside element content and inside quoted attribute values.
// A name from outside (an app, a handle, a version) as markup: escaped and isolated from
// the text around it, so that its own direction marks cannot turn that text around.
export function nameHtml(text) {
  return `<bdi class="name">${escapeHtml(text)}</bdi>`;
}

export function escapeHtml(text) {
  return String(text ?? "").replace(/[&<>"']/g, (c) => HTML_ESCAPES[c]);
}

// "21:00" -> "9:00 PM"; a text whose hour is no number comes back unchanged.
export function formatClockText(text) {
  if (!text) return "";
  const [hourPart, minutePart] = String(text).split(":");
  const hour = parseInt(hourPart, 10);
  if (Number.isNaN(hour)) return text;
  const suffix = hour >= 12 ? "PM" : "AM";
  const shown = hour % 12 === 0 ? 12 : hour % 12;
  return `${shown}:${(minutePart ?? "00").padStart(2, "0")} ${suffix}`;
}

// The entry nearest to `value`; on a tie the earlier one.
export function nearestOption(value, options) {
  let best = options[0];
  let bestDistance = Math.abs(value - best);
  for (const option of options) {
    const distance = Math.abs(value - option);
    if (distance < bestDistance) {
      best = option;
      bestDistance = distance;
    }
  }
  return best;
}

// The name of an app id in the watched-apps catalog, else one made from the id.
export function catalogAppName(appId, catalog = []) {
  const id = String(appId ?? "");
  const entry = catalog.find((app) => app.bundle_id === id || app.name === id);
  if (entry) return entry.name;
  if (/\.exe$/i.test(id)) {
    const stem = id.slice(0, -4);
    return stem.charAt(0).toUpperCase() + stem.slice(1);
  }
  if (id.includes(".") && !id.includes(" ")) {
    const last = id.slice(id.lastIndexOf(".") + 1);
    return last.charAt(0).toUpperCase() + last.slice(1).toLowerCase();
  }
  return id;
}

export function prefersReducedMotion() {
  try {
    return typeof globalThis.matchMedia === "function" && globalThis.matchMedia("(prefers-reduced-motion: reduce)").matches;
  } catch (e) {
    return false;
  }
}

// Radio inputs with their labels, styled as one segmented control.
export function segmentedRadios(group, options, selected, disabled) {
  return options
    .map((option) => {
      const value = escapeHtml(option.value);
      const id = `${escapeHtml(group)}-${value}`;
      const checked = String(option.value) === String(selected) ? " checked" : "";
      const off = disabled ? " disabled" : "";
      return (
        `<input type="radio" name="${escapeHtml(group)}" id="${id}" class="seg-radio" value="${value}"${checked}${off}>` +
        `<label for="${id}" class="segmented-item">${escapeHtml(option.label)}</label>`
      );
    })
    .join("");
}

export function nightsText(n) {
  return `${n} ${n === 1 ? "night" : "nights"}`;
}

// ---------------------------------------------------------------------------------------
// Page state

// The status the page runs on before it has one and get_status fails. One shared record:
// the home view tells "no real status yet" by identity, so it is never copied.
export const defaultStatus = Object.freeze({
  state: "idle",
  streak: 0,
  grace_remaining_seconds: null,
  grace_total_seconds: null,
  watched_app_in_grace: null,
  grace_paused: false,
  override_remaining_seconds: null,
  overridden_app: null,
  overrides_remaining: 0,
  pauses_remaining: 0,
  current_window: null,
  paused_today: false,
});

export const state = {
  currentStatus: null,
  currentConfig: null,
  currentWallSettings: null,
  currentView: "main",
  appVersion: "0.1.0",
  settingError: "",
  settingsSaveState: "idle",
  autoSaveQueued: false,
  currentSyncStatus: null,
  usageTrackingNoteExpanded: false,
  launchAtLoginEnabled: false,
  notificationPrefs: null,
  disconnectError: null,
  updateError: null,
  currentCatalog: [],
  lastCatalogFetchAt: 0,
  updateAvailable: null,
  pendingUpdate: null,
  updateInstallDue: false,
  upToDateMessage: null,
  checkingUpdates: false,
  checkUpdatesResultState: "idle",
  pauseConfirmOpen: false,
  pauseFeedback: null,
  syncNowLoading: false,
  syncNowFeedback: null,
  prevStreak: null,
  milestoneCaption: null,
  liveRegionEl: null,
  weekSummary: null,
  weekSummaryFetchedAt: 0,
  weekSummaryFetching: false,
  pairingUiState: "idle",
  pairingError: null,
  pairingUrl: null,
  currentSettingsPane: "curfew",
  updateBannerDismissed: null,
  // Why the driver could not start, while none runs: the text of its failure.
  driverFailure: null,
};

export const UPDATE_CHECK_PERIOD_MS = 21_600_000;
export const POPOVER_WIDTH = 320;
export const POPOVER_MIN_HEIGHT = 200;
export const POPOVER_MAX_HEIGHT = 800;
export const SETTINGS_PANEL_WIDTH = 680;
export const SETTINGS_PANEL_HEIGHT = 520;

// The platform the page runs on, told by the browser's user-agent text: "windows" when it
// says "Windows" (this exact letter case: WebView2 on Windows says so), "macos" when it
// says "Macintosh" or "Mac OS X", else "linux" (WebKitGTK names X11 or Linux).
export function pagePlatform(userAgent) {
  const ua = String(userAgent ?? "");
  if (ua.includes("Windows")) return "windows";
  if (ua.includes("Macintosh") || ua.includes("Mac OS X")) return "macos";
  return "linux";
}

const pageUserAgent = typeof navigator !== "undefined" ? navigator.userAgent : "";
export const isWindowsPage = pagePlatform(pageUserAgent) === "windows";

// A shortcut's label as the keyboard of the page's platform has it: Cmd on a Mac, Ctrl
// elsewhere (Windows, Linux). Both keys work everywhere; the label names the one the user has.
export function shortcutLabel(key, userAgent) {
  return pagePlatform(userAgent) === "macos" ? `⌘${key}` : `Ctrl ${key}`;
}

// Where each platform shows the program's icon, and where its user allows notifications.
export const DESKTOP_PLACES = Object.freeze({
  windows: Object.freeze({ tray: "system tray", notificationSettings: "under Settings → System → Notifications" }),
  macos: Object.freeze({ tray: "menu bar", notificationSettings: "under System Settings → Notifications" }),
  linux: Object.freeze({ tray: "tray", notificationSettings: "in your desktop's notification settings" }),
});
const desktopPlaces = DESKTOP_PLACES[pagePlatform(pageUserAgent)];

const QUIT_SHORTCUT = shortcutLabel("Q", pageUserAgent);
const REPORTS_SHORTCUT = shortcutLabel("R", pageUserAgent);

let lastRequestedSize = { width: 0, height: 0 };
let configReloadRunning = false;
let configReloadAfter = null; // the `then` of a reload asked for while one ran
let shortcutsInstalled = false;

// The text of a failure as a view shows it: the error itself when it is a text.
function errorText(error) {
  return typeof error === "string" ? error : String(error);
}

// ---------------------------------------------------------------------------------------
// Loaders: each waits for its command and never fails towards its caller

const DRIVER_FAILURE_PREFIX = "Failed to initialize driver: ";

// True for the text the program gives when the driver of a linked computer could not start.
export function isDriverFailure(error) {
  return typeof error === "string" && error.startsWith(DRIVER_FAILURE_PREFIX);
}

// Counts the start failures the program announced: a status asked before the newest one
// is older news and must not clear it.
let driverFailuresAnnounced = 0;
// Counts the statuses "status-changed" brought: a reply to a read asked before one of them
// may hold an older status, and any later change comes as an event of its own.
let statusesPublished = 0;

export async function loadStatus() {
  const announced = driverFailuresAnnounced;
  const published = statusesPublished;
  try {
    const status = await getStatus();
    if (published === statusesPublished) state.currentStatus = status;
    if (announced === driverFailuresAnnounced) state.driverFailure = null;
  } catch (e) {
    console.error("Failed to load status:", e);
    if (isDriverFailure(e)) state.driverFailure = e;
    else if (announced === driverFailuresAnnounced) state.driverFailure = null;
    if (state.currentStatus === null) state.currentStatus = defaultStatus;
  }
  renderMainWindow();
  runDueUpdateInstall();
}

export async function loadConfig() {
  try {
    state.currentConfig = await getConfig();
  } catch (e) {
    console.error("Failed to load config:", e);
  }
}

// While no configuration was read (no driver ran at the first loads): the configuration
// and the session once more, then `then`. One such reload runs at a time; one asked for
// while another runs follows it, since the running one may have asked before the program
// held the handle of the driver that sent the status.
function loadAgainWithoutConfig(then) {
  if (state.currentConfig !== null) return;
  if (configReloadRunning) {
    configReloadAfter = then;
    return;
  }
  configReloadRunning = true;
  Promise.all([loadConfig(), loadWallSettings()])
    .then(then)
    .finally(() => {
      configReloadRunning = false;
      const after = configReloadAfter;
      configReloadAfter = null;
      if (after) loadAgainWithoutConfig(after);
    });
}

export async function loadWallSettings() {
  try {
    state.currentWallSettings = await getWallSettings();
  } catch (e) {
    console.error("Failed to load wall settings:", e);
  }
}

export async function loadSettingsSyncStatus() {
  try {
    state.currentSyncStatus = await getSettingsSyncStatus();
  } catch (e) {
    console.error("Failed to load settings sync status:", e);
  }
}

// The catalog's apps, or an empty list when the command fails.
export async function loadCatalog() {
  try {
    const reply = await getCatalog();
    const apps = Array.isArray(reply?.apps) ? reply.apps : [];
    state.lastCatalogFetchAt = Date.now();
    return apps;
  } catch (e) {
    console.error("Failed to load watched-apps catalog:", e);
    return [];
  }
}

// ---------------------------------------------------------------------------------------
// Rendering

function hasSession() {
  return state.currentWallSettings?.has_session === true;
}

function isRunningGrace(status) {
  return status?.state === "grace" && !status.grace_paused;
}

// Draws the view the state calls for; nothing while the settings panel is open.
export function renderMainWindow() {
  const root = typeof document === "undefined" ? null : document.getElementById("app");
  const status = state.currentStatus;
  if (!root || !status || state.currentView === "settings") return;
  let view = homeView;
  // Never the sign-in of a computer that is linked but not watched.
  if (state.driverFailure) view = monitoringOffView;
  else if (!hasSession()) view = signInView;
  else if (isRunningGrace(status)) view = graceView;
  else if (status.state === "violation") view = nabbedView;
  if (view !== graceView) stopGraceTimer();
  view(root);
}

// Sizes the window to what was drawn, on the next frame (once the markup is laid out).
export function fitWindowToContent() {
  requestAnimationFrame(async () => {
    const panel = document.querySelector(".popover, .settings-panel");
    if (!panel) return;
    let width = SETTINGS_PANEL_WIDTH;
    let height = SETTINGS_PANEL_HEIGHT;
    if (!panel.classList.contains("settings-panel")) {
      width = POPOVER_WIDTH;
      height = Math.ceil(panel.getBoundingClientRect().height);
      height = Math.min(POPOVER_MAX_HEIGHT, Math.max(POPOVER_MIN_HEIGHT, height));
    }
    if (width === lastRequestedSize.width && height === lastRequestedSize.height) return;
    // Recorded before the resize: a size that fails is not tried again.
    lastRequestedSize = { width, height };
    try {
      await getCurrentWindow().setSize(new LogicalSize(width, height));
      await repositionPopover();
    } catch (e) {
      console.error("Failed to resize window:", e);
    }
  });
}

// ---------------------------------------------------------------------------------------
// Status line

// The grace period as the status line shows it: "45s", "2 min", "—".
export function graceText(seconds) {
  if (typeof seconds !== "number" || Number.isNaN(seconds)) return "—";
  if (seconds < 60) return `${seconds}s`;
  return `${Math.round(seconds / 60)} min`;
}

// The status dot's class and the status text for a state.
export function statusLabel(stateText, status = state.currentStatus, config = state.currentConfig) {
  if (stateText === "grace") return { dotClass: "dot-amber", text: "Curfew active · you are being watched" };
  if (stateText === "violation") return { dotClass: "dot-red", text: "Dusk watch · posted to the blotter" };
  if (stateText === "overridden") {
    const app = status?.overridden_app ? String(status.overridden_app) : "";
    const minutes = Math.ceil((Number(status?.override_remaining_seconds) || 0) / 60);
    const rest = `clear for ${minutes} more min`;
    return {
      dotClass: "dot-green",
      text: `Override active · ${app ? `${app} ` : ""}${rest}`,
      html: `Override active · ${app ? `${nameHtml(app)} ` : ""}${rest}`,
    };
  }
  if (status?.current_window != null) {
    return { dotClass: "dot-green", text: `Curfew · watching you (${graceText(config?.grace_seconds)} grace)` };
  }
  return { dotClass: "dot-green", text: `Resting · curfew at ${formatClockText(config?.downtime_start) || "—"}` };
}

// Has screen readers read `text`, also when it equals the previous announcement.
export function announce(text) {
  const region = state.liveRegionEl;
  if (!region) return;
  region.textContent = "";
  requestAnimationFrame(() => {
    region.textContent = text;
  });
}

// ---------------------------------------------------------------------------------------
// Shared view pieces

export function brandMark() {
  return (
    '<svg viewBox="0 0 32 32" aria-hidden="true" focusable="false">' +
    '<rect x="1" y="1" width="30" height="30" rx="9" style="fill: var(--night)"/>' +
    '<path style="fill: var(--lamp)" fill-rule="evenodd" d="M17 8.6A7.5 7.5 0 1 0 17 23.6 A7.5 7.5 0 1 0 17 8.6 Z M20.3 7.4A5.6 5.6 0 1 0 20.3 18.6 A5.6 5.6 0 1 0 20.3 7.4 Z"/>' +
    "</svg>"
  );
}

const ICONS = {
  pause:
    '<svg width="14" height="14" viewBox="0 0 16 16" fill="currentColor" aria-hidden="true" focusable="false">' +
    '<rect x="4" y="3" width="2.6" height="10" rx="0.8"/><rect x="9.4" y="3" width="2.6" height="10" rx="0.8"/></svg>',
  wall:
    '<svg width="14" height="14" viewBox="0 0 16 16" fill="none" stroke="currentColor" stroke-width="1.3" aria-hidden="true" focusable="false">' +
    '<circle cx="8" cy="8" r="6.2"/><path d="M2 8h12M8 1.8c2 2 2 10.4 0 12.4M8 1.8c-2 2-2 10.4 0 12.4"/></svg>',
  gear:
    '<svg width="16" height="16" viewBox="0 0 16 16" fill="none" stroke="currentColor" stroke-width="1.3" aria-hidden="true" focusable="false">' +
    '<circle cx="8" cy="8" r="2.3"/><path d="M8 1.6v1.6M8 12.8v1.6M14.4 8h-1.6M3.2 8H1.6M12.4 3.6l-1.15 1.15M4.75 11.15L3.6 12.3M12.4 12.3l-1.15-1.15M4.75 4.75L3.6 3.6"/></svg>',
  reports:
    '<svg width="16" height="16" viewBox="0 0 16 16" fill="none" stroke="currentColor" stroke-width="1.3" stroke-linecap="round" aria-hidden="true" focusable="false">' +
    '<path d="M3 13V7M8 13V3M13 13v-4"/></svg>',
  quit:
    '<svg width="16" height="16" viewBox="0 0 16 16" fill="none" stroke="currentColor" stroke-width="1.3" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" focusable="false">' +
    '<path d="M13 2H3a1 1 0 0 0-1 1v10a1 1 0 0 0 1 1h10a1 1 0 0 0 1-1V3a1 1 0 0 0-1-1M6 6v4M10 6v4"/></svg>',
};

export function popoverIcons(name) {
  return Object.hasOwn(ICONS, name) ? ICONS[name] : "";
}

// `subtitleHtml` is markup: callers escape what they put in it.
export function popoverHeader(subtitleHtml) {
  return (
    '<div class="pv-header">' +
    `<span class="pv-mark">${brandMark()}</span>` +
    `<div class="pv-heading"><div class="pv-title">Duskwatch</div><div class="pv-subtitle">${subtitleHtml}</div></div>` +
    '<span class="spacer"></span>' +
    "</div>"
  );
}

export function popoverFooter() {
  return (
    '<div class="pv-footer">' +
    `<button type="button" id="footerReportsBtn" title="Open Reports · ${REPORTS_SHORTCUT}">${popoverIcons("reports")}<span>Reports</span></button>` +
    `<button type="button" id="settingsBtn">${popoverIcons("gear")}<span>Settings</span></button>` +
    `<button type="button" id="quitBtn">${popoverIcons("quit")}<span>Quit</span></button>` +
    "</div>"
  );
}

function bindPopoverFooter(root) {
  on(root, "#footerReportsBtn", "click", () => openReports().catch((e) => console.error(e)));
  on(root, "#settingsBtn", "click", () => settingsPanel());
  on(root, "#quitBtn", "click", requestQuit);
}

// --- Keyboard focus across redraws

// The control that had the focus when a redraw found it disabled (a button while its work
// runs): it takes the focus back at a later redraw that draws it enabled, unless the user
// has put the focus elsewhere meanwhile.
let focusKeyWaiting = null;

// A selector that finds `element` again in markup drawn anew: its id, else the attribute
// that tells a control of a list from its siblings.
export function focusKey(element) {
  if (!element || typeof element.matches !== "function") return null;
  if (element.id) return `#${CSS.escape(element.id)}`;
  if (element.dataset?.pane) return `[data-pane="${CSS.escape(element.dataset.pane)}"]`;
  const group = element.matches("summary") ? element.closest("details[data-category]") : null;
  if (group) return `details[data-category="${CSS.escape(group.dataset.category)}"] > summary`;
  return null;
}

// Replaces the content of `container` with `html`. Replacing drops the keyboard focus to
// the page body: the control that had it gets it back when it is drawn again.
export function replaceMarkup(container, html) {
  const active = document.activeElement;
  let key = null;
  if (active && active !== document.body && container.contains(active)) key = focusKey(active);
  else if (!active || active === document.body) key = focusKeyWaiting;
  focusKeyWaiting = null;
  container.innerHTML = html;
  if (!key) return;
  const target = container.querySelector(key);
  if (!target) return;
  if (target.disabled) {
    focusKeyWaiting = key;
    return;
  }
  target.focus({ preventScroll: true });
}

// Binds `handler` to the element `selector` finds under `root`, when there is one.
function on(root, selector, type, handler) {
  const el = root.querySelector(selector);
  if (el) el.addEventListener(type, handler);
  return el;
}

export function requestQuit() {
  quitApp().catch((e) => console.error("Failed to quit:", e));
}

// ---------------------------------------------------------------------------------------
// Sign-in and pairing

const EXTERNAL_LINK_ICON =
  '<svg class="ext-icon" width="10" height="10" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2.6" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" focusable="false">' +
  '<path d="M7 17 17 7M8 7h9v9"/></svg>';

const SIGN_IN_BUTTON =
  '<button type="button" class="btn btn-primary btn-sm btn-block" id="signInBtn">Sign in or create account</button>';

function signInBoxContent() {
  if (state.pairingUiState === "waiting") {
    let html = "";
    if (state.pairingUrl) {
      html +=
        '<p class="sign-in-prompt" style="margin-bottom: 4px">Approve at ' +
        `<button type="button" class="pairing-link" id="pvPairLinkBtn">${escapeHtml(SITE_HOST)}/pair${EXTERNAL_LINK_ICON}</button></p>`;
    }
    html +=
      '<p class="sign-in-prompt shimmer-text">Waiting for you to approve in the browser…</p>' +
      '<button type="button" class="btn btn-secondary btn-sm btn-block" id="pvCopyCodeBtn" style="margin-bottom: 8px">Copy code</button>' +
      '<div class="pv-btnrow">' +
      '<button type="button" class="btn btn-secondary btn-sm" id="openAgainBtn">Open the page again</button>' +
      '<button type="button" class="btn btn-secondary btn-sm" id="cancelPairingBtn">Cancel</button>' +
      "</div>";
    if (state.pairingError) {
      html += `<p class="pairing-error">Couldn't reopen sign-in page: ${escapeHtml(state.pairingError)}</p>`;
    }
    return html;
  }
  if (state.pairingUiState === "expired") {
    return `<p class="sign-in-prompt" style="color: var(--fall-ink)">Link expired — try again</p>${SIGN_IN_BUTTON}`;
  }
  const linkError = unreadableLink();
  let html = linkError
    ? '<div class="link-unreadable-box" role="alert">' +
      "<p class=\"sign-in-prompt\">This computer's link to your account couldn't be read.</p>" +
      `<p class="pairing-error" id="linkError">${escapeHtml(linkError)}</p>` +
      '<p class="link-unreadable-text">The file is kept as it is. Fix it and restart Duskwatch, or sign in again: ' +
      "the unreadable file is then set aside, never overwritten.</p></div>" +
      SIGN_IN_AGAIN_BUTTON
    : `<p class="sign-in-prompt">Sign in required</p>${SIGN_IN_BUTTON}`;
  if (state.pairingError) html += `<p class="pairing-error">Couldn't start sign-in: ${escapeHtml(state.pairingError)}</p>`;
  return html;
}

const SIGN_IN_AGAIN_BUTTON =
  '<button type="button" class="btn btn-primary btn-sm btn-block" id="signInBtn">Sign in again</button>';

// Why credentials.json could not be read, when it exists but cannot be: the computer may
// be linked, so the page never offers a pairing as if there were no link.
function unreadableLink() {
  const text = state.currentWallSettings?.link_error;
  return typeof text === "string" && text !== "" ? text : null;
}

export function signInView(root) {
  replaceMarkup(
    root,
    '<div class="popover">' +
    popoverHeader(unreadableLink() ? "Link unreadable" : "Not signed in") +
    `<div class="pv-body"><div class="sign-in-box">${signInBoxContent()}</div></div>` +
    '<div class="menu-list"><button type="button" class="menu-row" id="quitBtn">' +
    `<span class="menu-icon">${popoverIcons("quit")}</span><span class="menu-label">Quit</span>` +
    `<span class="menu-shortcut">${QUIT_SHORTCUT}</span></button></div>` +
    "</div>",
  );
  on(root, "#signInBtn", "click", startSignIn);
  on(root, "#openAgainBtn", "click", reopenPairingPage);
  on(root, "#pvPairLinkBtn", "click", reopenPairingPage);
  on(root, "#cancelPairingBtn", "click", cancelSignIn);
  copyPairingLink(root.querySelector("#pvCopyCodeBtn"));
  on(root, "#quitBtn", "click", requestQuit);
  fitWindowToContent();
}

// The driver could not start: monitoring is off, and the failure says why.
export function monitoringOffView(root) {
  replaceMarkup(
    root,
    '<div class="popover">' +
    popoverHeader("Monitoring is off") +
    '<div class="pv-body"><div class="monitoring-off-box" role="alert">' +
    '<p class="monitoring-off-text">Duskwatch couldn\'t start, so it isn\'t watching your curfew.</p>' +
    `<p class="pairing-error" id="driverFailure">${escapeHtml(state.driverFailure)}</p>` +
    "</div></div>" +
    '<div class="menu-list"><button type="button" class="menu-row" id="quitBtn">' +
    `<span class="menu-icon">${popoverIcons("quit")}</span><span class="menu-label">Quit</span>` +
    `<span class="menu-shortcut">${QUIT_SHORTCUT}</span></button></div>` +
    "</div>",
  );
  on(root, "#quitBtn", "click", requestQuit);
  fitWindowToContent();
}

const SIGN_IN_PREFIX = "Couldn't start sign-in: ";

export async function startSignIn() {
  // The view is not redrawn yet: an old error stays on screen while the call runs.
  state.pairingError = null;
  try {
    const reply = await startPairing();
    state.pairingUrl = reply?.pair_url ?? null;
    state.pairingUiState = "waiting";
    state.pairingError = null;
  } catch (e) {
    console.error("Failed to start pairing:", e);
    const text = errorText(e);
    state.pairingError = text.startsWith(SIGN_IN_PREFIX) ? text.slice(SIGN_IN_PREFIX.length) : text;
    state.pairingUiState = "idle";
  }
  renderMainWindow();
}

export async function reopenPairingPage() {
  try {
    await openPairingUrlAgain();
    state.pairingError = null;
  } catch (e) {
    console.error("Failed to reopen pairing URL:", e);
    state.pairingError = errorText(e);
  }
  renderMainWindow();
}

export async function cancelSignIn() {
  try {
    await cancelPairing();
  } catch (e) {
    console.error("Failed to cancel pairing:", e);
  }
  state.pairingUiState = "idle";
  state.pairingError = null;
  state.pairingUrl = null;
  renderMainWindow();
}

const COPY_FEEDBACK_MS = 1400;

// Copies the whole pairing address; the button says how it went for a moment.
export function copyPairingLink(button) {
  if (!button || state.pairingUrl === null) return;
  const original = button.textContent;
  button.addEventListener("click", async () => {
    const url = state.pairingUrl;
    const clipboard = navigator.clipboard;
    if (!url || typeof clipboard?.writeText !== "function") return;
    let shown = "Copied";
    try {
      await clipboard.writeText(url);
    } catch (e) {
      shown = "Copy failed";
    }
    button.textContent = shown;
    setTimeout(() => {
      button.textContent = original;
    }, COPY_FEEDBACK_MS);
  });
}
// ---------------------------------------------------------------------------------------
// Home, grace and nabbed views

export const WEEK_SUMMARY_FRESH_MS = 60_000;

// Requests the week summary unless a fresh one is held or a request runs.
export async function loadWeekSummary() {
  if (state.weekSummaryFetching) return;
  if (state.weekSummary && Date.now() - state.weekSummaryFetchedAt < WEEK_SUMMARY_FRESH_MS) return;
  state.weekSummaryFetching = true;
  try {
    const summary = await getLocalUsageSummary(7);
    state.weekSummary = summary;
    state.weekSummaryFetchedAt = Date.now();
    getWallSettings().then(
      (wallSettings) => {
        state.currentWallSettings = wallSettings;
      },
      () => {},
    );
    renderMainWindow();
  } catch (e) {
    console.error("Failed to load usage summary:", e);
    state.weekSummaryFetchedAt = Date.now();
  } finally {
    state.weekSummaryFetching = false;
  }
}

function statusCard(stateText) {
  const { dotClass, text, html } = statusLabel(stateText);
  return (
    '<div class="pv-card"><div class="pv-row" style="margin-bottom: 4px">' +
    `<span class="pv-dot ${dotClass}"></span><span class="small" style="font-weight: 600">${html ?? escapeHtml(text)}</span>` +
    "</div></div>"
  );
}

// The state the home view's status line tells: a paused countdown reads as monitoring.
function homeStateText(status) {
  if (!status?.state) return "idle";
  return status.state === "grace" && status.grace_paused ? "monitoring" : status.state;
}

const clockOrDash = (text) => formatClockText(text) || "—";

// --- The streak counter

export const MILESTONES = Object.freeze([100, 30, 7]);
export const MILESTONE_CAPTION_MS = 10_000;
const FLASH_MS = 900;
const ROLL_CELL_PX = 40;

const MILESTONE_TEXTS = Object.freeze({
  7: "7 nights. A week of receipts.",
  30: "30 nights. Most people quit by night nine.",
  100: "100 nights. Frame it.",
});

// The old and new texts of the counter, padded to one length, and which positions roll.
export function rollPlan(previous, next) {
  const nextText = String(next);
  if (previous === null || previous === undefined || previous === next) {
    return { oldText: nextText, newText: nextText, rolls: [...nextText].map(() => false) };
  }
  const width = Math.max(String(previous).length, nextText.length);
  const oldText = String(previous).padStart(width, " ");
  const newText = nextText.padStart(width, " ");
  return { oldText, newText, rolls: [...newText].map((c, i) => c !== oldText[i]) };
}

// The highest milestone passed on the way up from `previous` to `next`, or null.
export function crossedMilestone(previous, next) {
  if (previous === null || previous === undefined || !(next > previous)) return null;
  return MILESTONES.find((m) => previous < m && m <= next) ?? null;
}

export function milestoneText(milestone) {
  return Object.hasOwn(MILESTONE_TEXTS, milestone) ? MILESTONE_TEXTS[milestone] : "";
}

// How the counter changes since the last home draw; takes the new number as the last shown.
export function streakPlan(n) {
  if (state.currentStatus === defaultStatus) return { roll: rollPlan(null, n), flash: null, milestone: null };
  const previous = state.prevStreak;
  const plan = {
    roll: rollPlan(previous, n),
    flash: previous !== null && n > previous ? "up" : null,
    milestone: crossedMilestone(previous, n),
  };
  if (plan.milestone !== null) {
    state.milestoneCaption = { text: milestoneText(plan.milestone), until: Date.now() + MILESTONE_CAPTION_MS };
    setTimeout(() => {
      // A newer caption with a later end is left to its own timer.
      const caption = state.milestoneCaption;
      if (caption && caption.until <= Date.now()) {
        state.milestoneCaption = null;
        renderMainWindow();
      }
    }, MILESTONE_CAPTION_MS);
  }
  state.prevStreak = n;
  return plan;
}

// The cell of a strip that shows `ch`: 0 for a blank, d + 1 for the digit d.
function rollCell(ch) {
  return /^[0-9]$/.test(ch) ? Number(ch) + 1 : 0;
}

const ROLL_CELLS = ["&nbsp;", ..."0123456789"].map((c) => `<span class="roll-d">${c}</span>`).join("");

export function streakCounter(n, plan) {
  const reduced = prefersReducedMotion();
  let halo = "";
  if (plan.milestone !== null) halo = reduced ? " milestone-static" : " milestone-glow";
  const { oldText, newText, rolls } = plan.roll;
  const columns = [...newText]
    .map((ch, i) => {
      const shown = reduced ? ch : oldText[i];
      return (
        `<span class="roll-col" data-roll="${rolls[i] && !reduced}" data-target="${ch}">` +
        `<span class="roll-strip" style="transform: translateY(-${ROLL_CELL_PX * rollCell(shown)}px)">${ROLL_CELLS}</span></span>`
      );
    })
    .join("");
  const caption = state.milestoneCaption;
  return (
    `<div class="bigstat${halo}">` +
    `<div id="streakNum" class="num gold roll-num${plan.flash === "up" ? " flash-up" : ""}" aria-hidden="true">${columns}</div>` +
    `<span class="sr-only">${n} night streak</span>` +
    '<div class="lbl">night streak</div>' +
    (caption && caption.until > Date.now() ? `<div class="milestone-caption">${escapeHtml(caption.text)}</div>` : "") +
    "</div>"
  );
}

// Moves the rolling strips to their new digits once the old ones have been painted.
export function startStreakRoll(element) {
  const columns = element ? [...element.querySelectorAll('.roll-col[data-roll="true"]')] : [];
  if (columns.length === 0) return;
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      for (const column of columns) {
        const strip = column.querySelector(".roll-strip");
        if (strip) strip.style.transform = `translateY(-${ROLL_CELL_PX * rollCell(column.dataset.target)}px)`;
      }
    }),
  );
}

// --- The week card

const TOP_APPS_SHOWN = 3;
const NARROWEST_APP_BAR = 4;
const WEEK_FOOT = '<div class="week-foot"><div>Synced to your account as hourly totals.</div></div>';

// The bar widths of the shown apps, in percent of the most active one.
export function appBarWidths(seconds) {
  const most = Math.max(0, ...seconds);
  return seconds.map((s) => (most > 0 ? Math.max(NARROWEST_APP_BAR, Math.round((100 * s) / most)) : 0));
}

export function weekCard(config = state.currentConfig, summary = state.weekSummary, catalog = state.currentCatalog) {
  const eyebrow = '<div class="week-eyebrow">This week</div>';
  if (config && config.usage_tracking_enabled === false) {
    return `<div class="pv-card week">${eyebrow}<div class="week-empty">Counting is off. Turn it on in Settings.</div></div>`;
  }
  if (!summary) return "";
  const total = Number(summary.total_active_seconds) || 0;
  if (total === 0) {
    return `<div class="pv-card week">${eyebrow}<div class="week-empty">Tracking starts now. Come back tomorrow.</div>${WEEK_FOOT}</div>`;
  }
  const days = Array.isArray(summary.days) ? summary.days : [];
  const late = days.reduce((sum, day) => sum + (Number(day?.late_night_seconds) || 0), 0);
  const apps = (Array.isArray(summary.top_apps) ? summary.top_apps : []).slice(0, TOP_APPS_SHOWN);
  const widths = appBarWidths(apps.map((app) => Number(app?.active_seconds) || 0));
  const rows = apps
    .map((app, i) => {
      const name = app?.display_name ? app.display_name : catalogAppName(app?.app_id, catalog);
      return (
        '<div class="week-app-row"><div class="week-app-top">' +
        `<bdi class="week-app-name">${escapeHtml(name)}</bdi>` +
        `<span class="week-app-min">${formatSeconds(Number(app?.active_seconds) || 0)}</span></div>` +
        `<div class="week-app-bar-track"><div class="week-app-bar-fill" style="width: ${widths[i]}%"></div></div></div>`
      );
    })
    .join("");
  return (
    `<div class="pv-card week">${eyebrow}` +
    '<div class="week-head">' +
    `<div class="week-stat"><div class="week-stat-num">${formatSeconds(total)}</div><div class="week-stat-lbl">active this week</div></div>` +
    `<div class="week-stat week-stat-secondary${late > 0 ? " week-late-due" : ""}">` +
    `<div class="week-stat-num">${formatSeconds(late)}</div><div class="week-stat-lbl">after 9 PM</div></div>` +
    "</div>" +
    (days.length > 1 ? '<div class="week-chart-slot" id="weekChart"></div>' : "") +
    (rows ? `<div class="week-apps">${rows}</div>` : "") +
    WEEK_FOOT +
    "</div>"
  );
}

export function drawWeekChart(root) {
  const slot = root.querySelector("#weekChart");
  const days = state.weekSummary?.days;
  if (!slot || !Array.isArray(days)) return;
  const points = days.map((day, i) => ({ x: i, y: Math.round((Number(day?.active_seconds) || 0) / 60) }));
  // The frame is 600 units wide: as many units high as fill the slot at its width, so that
  // the chart keeps room for its day texts.
  const height = slot.clientWidth > 0 ? Math.max(56, Math.round((slot.clientHeight * 600) / slot.clientWidth)) : 56;
  barChart(slot, points, { color: "--lamp", height, formatY: (v) => `${v}m` });
}

// --- Pause for tonight

const PAUSE_FEEDBACK_MS = 4000;

function pauseConfirmPanel() {
  const config = state.currentConfig;
  const left = Number(state.currentStatus?.pauses_remaining) || 0;
  return (
    '<div class="warnbar" id="pauseConfirmPanel"><div class="wt">Pause detection for tonight?</div>' +
    "<div class=\"wd\">Detection won't run during tonight's curfew (" +
    `${escapeHtml(formatClockText(config?.downtime_start))} – ${escapeHtml(formatClockText(config?.downtime_end))}). ` +
    (left > 0 ? `You have ${left} of 4 pauses left this month.` : "No pauses left this month.") +
    "</div>" +
    '<div class="pv-btnrow" style="margin-top: 9px">' +
    '<button type="button" class="btn btn-secondary btn-sm" id="cancelPauseBtn">Cancel</button>' +
    `<button type="button" class="btn btn-primary btn-sm" id="confirmPauseBtn"${left === 0 ? " disabled" : ""}>Pause tonight</button>` +
    "</div></div>"
  );
}

function pauseFeedbackLine() {
  const { applied, message } = state.pauseFeedback;
  return (
    `<div class="pv-row" style="color: ${applied ? "var(--clean)" : "var(--grace-ink)"}; font-weight: 500; font-size: 12px">` +
    `${applied ? "✓" : "⚠"} ${escapeHtml(message)}</div>`
  );
}

export async function requestPauseTonight() {
  state.pauseConfirmOpen = false;
  renderMainWindow();
  try {
    const reply = await requestPauseToday();
    await loadStatus();
    if (reply?.applied === true) {
      state.pauseFeedback = { applied: true, message: `Paused — detection is off for tonight · ${reply.pauses_remaining} of 4 left` };
    } else {
      // The native side also refuses while a countdown or an override runs, with pauses left.
      let message = "Couldn't pause right now";
      if (state.currentStatus?.paused_today === true) message = "Already paused for tonight";
      else if (!(Number(reply?.pauses_remaining) > 0)) message = "No pauses left this month";
      state.pauseFeedback = { applied: false, message };
    }
  } catch (e) {
    console.error("Failed to pause:", e);
    state.pauseFeedback = { applied: false, message: "Pause failed — please try again" };
  }
  renderMainWindow();
  setTimeout(() => {
    state.pauseFeedback = null;
    renderMainWindow();
  }, PAUSE_FEEDBACK_MS);
}

// "2 overrides left this month · 1 pause left this month"
export function countsLine(overrides, pauses) {
  return (
    `${overrides} ${overrides === 1 ? "override" : "overrides"} left this month · ` +
    `${pauses} ${pauses === 1 ? "pause" : "pauses"} left this month`
  );
}

// --- The update banner

// What will install the ready update: the page itself once no countdown runs (a found one
// of the automatic check), else the user's button or the next automatic check.
function updateBannerNote() {
  return state.updateInstallDue
    ? "Installs automatically when no countdown is running, or right now."
    : "Installs when you choose Update &amp; relaunch, or with the next automatic check.";
}

function updateBanner() {
  const update = state.updateAvailable;
  if (!update || state.updateBannerDismissed === update.version) return "";
  return (
    '<div class="pv-card" id="updateBanner">' +
    `<div class="pv-row between" style="margin-bottom: 4px"><span class="small" style="font-weight: 600">v${nameHtml(update.version)} is ready</span></div>` +
    `<div class="micro" style="color: var(--ink-3); margin-bottom: 10px">${updateBannerNote()}</div>` +
    '<div class="pv-btnrow">' +
    '<button type="button" class="btn btn-primary btn-sm" id="updateNowBtn">Update &amp; relaunch</button>' +
    '<button type="button" class="btn btn-secondary btn-sm" id="updateLaterBtn">Later</button>' +
    "</div></div>"
  );
}

// --- The home view

// The event log the program found damaged at its start and kept aside under that name: the
// earlier nights are missing from the streak and the reports, while tonight is recorded.
export function historySetAsideNotice(status) {
  const kept = status?.history_set_aside;
  if (typeof kept !== "string" || kept === "") return "";
  return (
    '<div class="pv-card history-set-aside" role="status" style="color: var(--grace-ink); font-size: 12px; border-left: 3px solid var(--grace-ink)">' +
    `Your earlier history couldn't be read, so Duskwatch set it aside as <span class="history-file">${escapeHtml(kept)}</span> ` +
    "and started a new one. Tonight is still being watched.</div>"
  );
}

export function homeView(root) {
  const status = state.currentStatus;
  const config = state.currentConfig;
  const handle = state.currentWallSettings?.handle;
  const streak = Number(status?.streak) || 0;
  const previous = state.prevStreak;
  const plan = streakPlan(streak);
  loadWeekSummary();
  const panelOpen = state.pauseConfirmOpen;

  let body = updateBanner() + historySetAsideNotice(status);
  if (panelOpen) body += pauseConfirmPanel();
  if (state.pauseFeedback) body += pauseFeedbackLine();
  if (status?.paused_today === true) {
    body += '<div class="pv-row" style="color: var(--grace-ink); font-weight: 500; font-size: 12px">✓ Paused today</div>';
  }
  if (config?.monitoring_suspended === true) {
    body +=
      '<div class="pv-card" style="color: var(--grace-ink); font-size: 12px; border-left: 3px solid var(--grace-ink)">' +
      "Monitoring paused — this device's watched-apps list is out of date, so tonight won't count. " +
      "Open Settings → Watched apps and hit Sync Now.</div>";
  }
  if (!panelOpen) {
    body +=
      statusCard(homeStateText(status)) +
      streakCounter(streak, plan) +
      `<div class="row"><span class="k">Tonight's cutoff</span><span class="v">${escapeHtml(clockOrDash(config?.downtime_start))} → ${escapeHtml(clockOrDash(config?.downtime_end))}</span></div>` +
      weekCard() +
      '<div class="menu-list">' +
      `<button type="button" class="menu-row" id="pauseBtn"><span class="menu-icon">${popoverIcons("pause")}</span><span class="menu-label">Pause today</span></button>` +
      `<button type="button" class="menu-row" id="viewWallBtn"><span class="menu-icon">${popoverIcons("wall")}</span><span class="menu-label">View the Wall</span><span class="menu-chevron">›</span></button>` +
      "</div>";
  }
  const counts = countsLine(Number(status?.overrides_remaining) || 0, Number(status?.pauses_remaining) || 0);
  replaceMarkup(
    root,
    '<div class="popover">' +
    popoverHeader(handle ? `@${nameHtml(handle)}` : "") +
    `<div class="pv-body">${body}</div>` +
    `<div class="foot-note">${escapeHtml(counts)}</div>` +
    popoverFooter() +
    "</div>",
  );

  on(root, "#pauseBtn", "click", () => {
    state.pauseConfirmOpen = true;
    renderMainWindow();
  });
  on(root, "#cancelPauseBtn", "click", () => {
    state.pauseConfirmOpen = false;
    renderMainWindow();
  });
  on(root, "#confirmPauseBtn", "click", requestPauseTonight);
  on(root, "#viewWallBtn", "click", () => openWallPage().catch((e) => console.error("Failed to open wall:", e)));
  on(root, "#updateNowBtn", "click", () => installPendingUpdate().catch((e) => console.error(e)));
  on(root, "#updateLaterBtn", "click", () => {
    state.updateBannerDismissed = state.updateAvailable?.version ?? null;
    renderMainWindow();
  });
  bindPopoverFooter(root);

  if (!panelOpen) {
    drawWeekChart(root);
    startStreakRoll(root.querySelector("#streakNum"));
    if (plan.flash === "up") {
      announce(`${streak} night streak`);
      setTimeout(() => document.getElementById("streakNum")?.classList.remove("flash-up"), FLASH_MS);
    } else if (previous > 0 && streak < previous) {
      announce(`Streak reset. ${nightsText(streak)}.`);
    }
  }
  fitWindowToContent();
}

// --- The grace countdown

const RING_SIDE = 108;
const RING_THICKNESS = 9;
const RING_FALL_AT_SECONDS = 30;
const RING_TIMER_MS = 1000;
const GRACE_TOTAL_FALLBACK = 300;

let graceTimer = null;
// The total the shown grace view fixed when it was drawn.
let graceViewTotal = GRACE_TOTAL_FALLBACK;

// A hidden popover draws nothing that its next showing would draw again.
function pageHidden() {
  return typeof document !== "undefined" && document.visibilityState === "hidden";
}

export function stopGraceTimer() {
  if (graceTimer !== null) {
    clearInterval(graceTimer);
    graceTimer = null;
  }
}

// The time left as screen readers say it: "2 minutes 5 seconds left", "0 seconds left".
export function graceRemainingText(seconds) {
  const s = Math.max(0, Math.floor(Number(seconds) || 0));
  const m = Math.floor(s / 60);
  const c = s % 60;
  const minutes = m > 0 ? `${m} ${m === 1 ? "minute" : "minutes"}` : "";
  const rest = c > 0 ? `${c} ${c === 1 ? "second" : "seconds"}` : "";
  if (minutes && rest) return `${minutes} ${rest} left`;
  if (minutes) return `${minutes} left`;
  return `${rest || "0 seconds"} left`;
}

// The countdown's total: the status's, else the configuration's, else 300 seconds.
export function graceTotal(status, config) {
  const fromStatus = status?.grace_total_seconds;
  if (typeof fromStatus === "number" && fromStatus !== 0) return fromStatus;
  const fromConfig = config?.grace_seconds;
  if (typeof fromConfig === "number" && fromConfig !== 0) return fromConfig;
  return GRACE_TOTAL_FALLBACK;
}

const remainingOf = (status) => Number(status?.grace_remaining_seconds) || 0;

// A draw of the view sweeps the ring from empty; a tick of the countdown (`step`) moves it.
export function drawGraceRing(slot, remaining, total, step = false) {
  progressRing(slot, total > 0 ? remaining / total : 0, {
    step,
    color: remaining <= RING_FALL_AT_SECONDS ? "--fall" : "--grace",
    centerText: `${Math.floor(remaining / 60)}:${String(remaining % 60).padStart(2, "0")}`,
    label: "left",
    height: RING_SIDE,
    thickness: RING_THICKNESS,
  });
  setChanged(slot, "role", "progressbar");
  setChanged(slot, "aria-valuemin", "0");
  setChanged(slot, "aria-valuemax", String(total));
  setChanged(slot, "aria-valuenow", String(remaining));
  setChanged(slot, "aria-valuetext", graceRemainingText(remaining));
}

// Redraws the ring every second from the latest status (the program's countdown).
export function startGraceTimer(root, total) {
  stopGraceTimer();
  const slot = root.querySelector("#graceRing");
  if (!slot || pageHidden()) return;
  graceTimer = setInterval(() => drawGraceRing(slot, remainingOf(state.currentStatus), total, true), RING_TIMER_MS);
}

function hideOwnWindow() {
  getCurrentWindow()
    .hide()
    .catch((e) => console.error("Failed to hide window:", e));
}

export function graceView(root) {
  const status = state.currentStatus;
  const remaining = remainingOf(status);
  const total = graceTotal(status, state.currentConfig);
  const watched = status?.watched_app_in_grace;
  const app = nameHtml(typeof watched === "string" && watched !== "" ? catalogAppName(watched, state.currentCatalog) : "That app");
  const streak = Number(status?.streak) || 0;
  const overrides = status?.overrides_remaining;
  replaceMarkup(
    root,
    '<div class="popover">' +
    popoverHeader(escapeHtml(statusLabel("grace").text)) +
    '<div class="pv-body">' +
    `<div class="warnbar"><div class="wt">${app} is open — past your curfew.</div>` +
    `<div class="wd">Close it or this goes on the blotter and your <b>${streak}-night streak</b> dies.</div></div>` +
    '<div class="pv-timer"><div class="ring-slot" id="graceRing"></div></div>' +
    '<div class="roast">"Just checking one thing," is it? We\'ve heard that one before.</div>' +
    `<div class="row"><span class="k">At risk</span><span class="v" style="color: var(--fall-ink)">${streak}-night streak</span></div>` +
    `<div class="row"><span class="k">Detected</span><span class="v mono detected">${app}<span class="after"> · foreground</span></span></div>` +
    '<div class="pv-btnrow">' +
    '<button type="button" class="btn btn-primary btn-sm" id="dismissBtn">I\'m closing it, I swear</button>' +
    `<button type="button" class="btn btn-secondary btn-sm" id="overrideBtn"${overrides === 0 ? " disabled" : ""}>Override (${escapeHtml(overrides ?? 0)})</button>` +
    "</div></div>" +
    '<div class="foot-note">Overrides skip the blotter and the roast. Lying about prod fires is between you and your conscience.</div>' +
    popoverFooter() +
    "</div>",
  );
  on(root, "#dismissBtn", "click", hideOwnWindow);
  on(root, "#overrideBtn", "click", () => requestOverride().catch((e) => console.error("Failed to request override:", e)));
  bindPopoverFooter(root);
  graceViewTotal = total;
  drawGraceRing(root.querySelector("#graceRing"), remaining, total);
  startGraceTimer(root, total);
  fitWindowToContent();
}

// The shown grace view's ring slot, when the grace view is what the popover shows.
function shownGraceRing() {
  if (typeof document === "undefined" || state.currentView === "settings") return null;
  const slot = document.getElementById("graceRing");
  return slot?.isConnected ? slot : null;
}

// Statuses that differ in the remaining seconds alone.
function onlyRemainingChanged(before, after) {
  if (!before || !after) return false;
  return (
    JSON.stringify({ ...before, grace_remaining_seconds: null }) === JSON.stringify({ ...after, grace_remaining_seconds: null })
  );
}

// The ring drawn again from the latest status with the view's total, swept at a showing
// and moved in one step at a tick; its timer counts the next second from now, as a new
// view's would.
function redrawShownGraceRing(slot, step) {
  drawGraceRing(slot, remainingOf(state.currentStatus), graceViewTotal, step);
  startGraceTimer(document.getElementById("app"), graceViewTotal);
}

// --- The nabbed view

// The social network's web share page; the shared link points at the product web site.
export const SHARE_BASE_URL = "https://x.com";
export const SHARE_TEXT = "I got dusk watch past my curfew. Night 0 again. The wall never forgets. 🌙";

export function seeYouText(end) {
  return typeof end === "string" && end !== "" ? `See you at ${formatClockText(end)}.` : "See you in the morning.";
}

export function shareIntentUrl(handle = state.currentWallSettings?.handle) {
  const link = typeof handle === "string" && handle !== "" ? siteUrl(`/u/${encodeURIComponent(handle)}`) : siteUrl("/");
  // An HTML form query: spaces as "+", every byte but letters, digits and *-._ escaped.
  const query = new URLSearchParams([
    ["text", SHARE_TEXT],
    ["url", link],
  ]);
  return `${SHARE_BASE_URL}/intent/tweet?${query}`;
}

export function nabbedView(root) {
  replaceMarkup(
    root,
    '<div class="popover">' +
    popoverHeader(escapeHtml(statusLabel("violation").text)) +
    '<div class="pv-body">' +
    '<div class="bustbar"><div class="wt">Streak lost.</div><div class="wd">You are now #1 on a different wall.</div></div>' +
    '<div class="bigstat"><div class="num red">0</div><div class="lbl">nights since last incident</div></div>' +
    '<div class="sharecard-mini"><div class="dw">DUSK WATCH</div><div class="q">The wall never forgets. It just waits for night 7.</div></div>' +
    '<div class="row"><span class="k">Redemption</span><span class="v">back on the Wall at night 7</span></div>' +
    '<div class="pv-btnrow">' +
    '<button type="button" class="btn btn-secondary btn-sm" id="shareBtn">Own it — share the card</button>' +
    '<button type="button" class="btn btn-primary btn-sm" id="startDayBtn">Start night 1 · lights out</button>' +
    "</div></div>" +
    `<div class="foot-note">The wall forgives. It does not forget. ${escapeHtml(seeYouText(state.currentConfig?.downtime_end))}</div>` +
    popoverFooter() +
    "</div>",
  );
  on(root, "#shareBtn", "click", () => openWallUrl(shareIntentUrl()).catch((e) => console.error("Failed to open share intent:", e)));
  on(root, "#startDayBtn", "click", hideOwnWindow);
  bindPopoverFooter(root);
  fitWindowToContent();
}

// ---------------------------------------------------------------------------------------
// Settings panel

const PANE_ICON_ATTRS =
  'viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.9" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" focusable="false"';

export const SETTINGS_PANES = Object.freeze(
  [
    {
      key: "curfew",
      label: "Curfew",
      tile: "var(--night-2)",
      icon: '<path d="M20.4 14.7A8.6 8.6 0 1 1 9.3 3.6a7 7 0 0 0 11.1 11.1Z" fill="currentColor" stroke="none"/>',
    },
    {
      key: "apps",
      label: "Watched apps",
      tile: "#2A78D6",
      icon:
        '<rect x="4" y="4" width="7" height="7" rx="1.5"/><rect x="13" y="4" width="7" height="7" rx="1.5"/>' +
        '<rect x="4" y="13" width="7" height="7" rx="1.5"/><rect x="13" y="13" width="7" height="7" rx="1.5"/>',
    },
    {
      key: "general",
      label: "General",
      tile: "#8a8f9c",
      icon:
        '<circle cx="12" cy="12" r="3"/><path d="M19.4 13a7.6 7.6 0 0 0 0-2l2-1.6-2-3.5-2.4 1a7.6 7.6 0 0 0-1.7-1L14.9 3h-4l-.4 2.4a7.6 7.6 0 0 0-1.8 1l-2.4-1-2 3.5L6.3 11a7.6 7.6 0 0 0 0 2l-2 1.6 2 3.5 2.4-1a7.6 7.6 0 0 0 1.8 1l.4 2.4h4l.4-2.4a7.6 7.6 0 0 0 1.7-1l2.4 1 2-3.5Z"/>',
    },
    {
      key: "notifications",
      label: "Notifications",
      tile: "#E0352B",
      icon: '<path d="M18 8a6 6 0 0 0-12 0c0 5-2 6-2 6h16s-2-1-2-6"/><path d="M10 19a2 2 0 0 0 4 0"/>',
    },
    {
      key: "account",
      label: "Account & sync",
      tile: "#7A5AF8",
      icon: '<circle cx="12" cy="8.5" r="3.4"/><path d="M5 20a7 7 0 0 1 14 0"/>',
    },
    {
      key: "about",
      label: "About",
      tile: "#EDA100",
      icon: '<circle cx="12" cy="12" r="8.5"/><path d="M12 11v5.5M12 7.7v.1"/>',
    },
  ].map(Object.freeze),
);

function settingsNavItem(pane) {
  const active = pane.key === state.currentSettingsPane ? " is-active" : "";
  return (
    `<button type="button" class="settings-nav-item${active}" data-pane="${pane.key}">` +
    `<span class="settings-nav-icon" style="background: ${pane.tile}"><svg ${PANE_ICON_ATTRS}>${pane.icon}</svg></span>` +
    `<span class="settings-nav-label">${escapeHtml(pane.label)}</span></button>`
  );
}

// Opens the settings panel; without a session the sign-in view instead.
export async function settingsPanel() {
  const root = document.getElementById("app");
  if (!root) return;
  if (!hasSession()) {
    signInView(root);
    return;
  }
  stopGraceTimer();
  state.currentView = "settings";
  replaceMarkup(
    root,
    '<div class="settings-panel">' +
    '<nav class="settings-sidebar"><div class="settings-sidebar-head">' +
    '<button type="button" class="settings-back" id="settingsBackBtn">← Back</button></div>' +
    SETTINGS_PANES.map(settingsNavItem).join("") +
    "</nav>" +
    '<div class="settings-pane" id="settingsPane"></div>' +
    "</div>",
  );
  on(root, "#settingsBackBtn", "click", async () => {
    state.settingError = "";
    state.currentView = "main";
    await loadStatus();
    renderMainWindow();
  });
  for (const item of root.querySelectorAll(".settings-nav-item")) {
    item.addEventListener("click", () => {
      const key = item.dataset.pane;
      if (key === state.currentSettingsPane) return;
      state.currentSettingsPane = key;
      for (const other of root.querySelectorAll(".settings-nav-item")) other.classList.toggle("is-active", other === item);
      renderSettingsPane();
    });
  }
  await renderSettingsPane();
}

// Draws the pane named by currentSettingsPane into the pane area and binds it.
export async function renderSettingsPane() {
  const pane = document.getElementById("settingsPane");
  if (!pane) return;
  switch (state.currentSettingsPane) {
    case "curfew":
      replaceMarkup(pane, curfewPane());
      bindCurfewPane(pane);
      break;
    case "apps": {
      const fetchAgain = state.currentCatalog.length === 0 || Date.now() - state.lastCatalogFetchAt > CATALOG_MAX_AGE_MS;
      replaceMarkup(pane, watchedAppsPane());
      bindWatchedAppsPane(pane);
      if (fetchAgain) {
        const apps = await loadCatalog();
        if (apps.length > 0) {
          state.currentCatalog = apps;
          redrawWatchedAppsPane();
        }
      }
      break;
    }
    case "general":
      replaceMarkup(pane, generalPane());
      await bindGeneralPane(pane);
      break;
    case "notifications":
      replaceMarkup(pane, notificationsPane());
      await bindNotificationsPane(pane);
      break;
    case "account":
      replaceMarkup(pane, accountPane());
      bindAccountPane(pane);
      break;
    case "about":
      replaceMarkup(pane, aboutPane());
      bindAboutPane(pane);
      break;
    default:
      pane.replaceChildren();
  }
  fitWindowToContent();
}

// Sets the text of the element with `id`, when it is on screen.
function setText(id, text) {
  const el = document.getElementById(id);
  if (el) el.textContent = text;
}

// A failure as a pane shows it: the error's text, or `fallback` when that is empty.
function failureText(error, fallback) {
  return errorText(error) || fallback;
}

// A failure whose text only a command gives: a fault of the page shows `fallback`.
function commandFailureText(error, fallback) {
  return typeof error === "string" && error !== "" ? error : fallback;
}

function progressStack(stackState, labels, id = "") {
  return (
    `<span class="progress-stack"${id ? ` id="${id}"` : ""} data-state="${stackState}">` +
    ["idle", "pending", "success", "error"].map((key) => `<span class="progress-label ${key}">${labels[key]}</span>`).join("") +
    "</span>"
  );
}

function settingsRowText(label, sub, labelFor = "") {
  const labelHtml = labelFor
    ? `<label class="settings-row-label" for="${labelFor}">${label}</label>`
    : `<div class="settings-row-label">${label}</div>`;
  return `<div class="settings-row-text">${labelHtml}<div class="settings-row-sub">${sub}</div></div>`;
}

function switchInput(id) {
  return `<input type="checkbox" role="switch" class="toggle-checkbox" id="${id}">`;
}

// ---------------------------------------------------------------------------------------
// Curfew pane

export const GRACE_OPTIONS = Object.freeze(
  [
    { value: "none", label: "None" },
    { value: "60", label: "1 min" },
    { value: "120", label: "2 min" },
    { value: "180", label: "3 min" },
    { value: "300", label: "5 min" },
  ].map(Object.freeze),
);

export const CURFEW_START_EARLIEST = 1200;
export const CURFEW_START_LATEST = 1320;
export const CURFEW_END_LATEST = 360;
export const CURFEW_MIN_LENGTH = 420;
const CURFEW_SAVE_DELAY_MS = 600;
const SAVED_SHOWN_MS = 1500;
const CATALOG_MAX_AGE_MS = 60_000;
const SYNC_FEEDBACK_MS = 4000;

const LOCK_ICON =
  '<svg width="15" height="15" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" focusable="false">' +
  '<rect x="4" y="10" width="16" height="10" rx="2.5"/><path d="M8 10V7a4 4 0 0 1 8 0v3"/></svg>';
const WARNING_ICON =
  '<svg width="13" height="13" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" focusable="false">' +
  '<path d="M12 9v4M12 17h.01"/><path d="M10.3 3.9 1.8 18a2 2 0 0 0 1.7 3h17a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0Z"/></svg>';

let curfewTimer = null;

// The grace option shown checked: "none" for the strict mode, else the nearest minutes.
export function graceChoice(mode, seconds) {
  if (mode === "Hardcore") return "none";
  return String(nearestOption(Number(seconds), [60, 120, 180, 300]));
}

// Minutes after midnight of "HH:MM"; NaN when either part is no number.
function minutesOf(text) {
  const [hours, minutes] = String(text ?? "").split(":");
  return parseInt(hours, 10) * 60 + parseInt(minutes, 10);
}

// The first rule the window breaks, or "". Unreadable times break none (the save refuses
// an empty field itself).
export function validateCurfewWindow(start, end) {
  const s = minutesOf(start);
  const e = minutesOf(end);
  if (s < CURFEW_START_EARLIEST || s > CURFEW_START_LATEST) return "Curfew must start between 8:00 PM and 10:00 PM";
  if (e > CURFEW_END_LATEST) return "Curfew must end by 6:00 AM";
  const length = e >= s ? e - s : 1440 - s + e;
  if (length < CURFEW_MIN_LENGTH) return "Curfew window must be at least 7 hours";
  return "";
}

// Where a time stands on a track from noon to the next noon, 0 to 1.
function dayFraction(text) {
  return ((((minutesOf(text) - 720) % 1440) + 1440) % 1440) / 1440;
}

// The inline style of the curfew band on the day track.
export function curfewBandStyle(start, end) {
  if (Number.isNaN(minutesOf(start)) || Number.isNaN(minutesOf(end))) return "display: none;";
  const from = dayFraction(start);
  let to = dayFraction(end);
  if (to <= from) to = 1;
  return `left: ${(from * 100).toFixed(2)}%; width: ${((to - from) * 100).toFixed(2)}%;`;
}

// The save and sync line of the curfew pane.
export function settingsSyncText(saveState, syncStatus) {
  if (saveState === "saving") return "Saving…";
  if (saveState === "saved") return "Saved";
  if (saveState === "error" || !syncStatus) return "";
  switch (syncStatus.status) {
    case "offline":
      return "Offline — will sync";
    case "updated_elsewhere":
      return "Updated from another device";
    case "pending_after_curfew":
      return "Will sync after tonight's curfew";
    case "locked":
      return syncStatus.locked_until
        ? `Locked until ${syncStatus.locked_until} — curfew is running on another device`
        : "Locked — curfew is running on another device";
    default:
      return "";
  }
}

// A change from elsewhere that a save of this page then overruled is no longer news: the
// line stops naming it until the program tells something new.
let elsewhereOverruled = false;
// A refresh from elsewhere that came while a save was out: it waits for the save's answer.
let elsewhereRefreshWaiting = false;

export function showSettingsSyncLine() {
  const sync = state.currentSyncStatus;
  const shown = elsewhereOverruled && sync?.status === "updated_elsewhere" ? null : sync;
  setText("settingsSyncStatus", settingsSyncText(state.settingsSaveState, shown));
}

function curfewWindowLocked() {
  return state.currentStatus?.current_window != null;
}

function shownGraceChoice(config) {
  return graceChoice(config?.current_mode ?? "Public", config?.grace_seconds ?? 300);
}

export function curfewPane() {
  const config = state.currentConfig;
  const locked = curfewWindowLocked();
  const grace = shownGraceChoice(config);
  const start = config?.downtime_start ?? "21:00";
  const end = config?.downtime_end ?? "06:00";
  const lockedGroup = locked ? " settings-locked-group" : "";
  const disabled = locked ? " disabled" : "";
  const timeInput = (id, label, value) =>
    `<input type="time" class="input time-input" id="${id}" aria-label="${label}" value="${escapeHtml(value)}"${disabled}>`;
  return (
    '<p class="settings-pane-title">Curfew</p><p class="settings-pane-sub">When Duskwatch watches your work apps.</p>' +
    (locked
      ? `<div class="settings-lock-banner">${LOCK_ICON}<span>Curfew is active — settings are locked until the window ends, ` +
        "so you can't loosen your own tracking while it's running.</span></div>"
      : "") +
    '<div class="settings-savestatus" id="settingsSyncStatus" aria-live="polite"></div>' +
    `<div class="settings-group${lockedGroup}">` +
    '<div class="settings-row"><div class="settings-row-text"><div class="settings-row-label" id="windowLabel">Window</div>' +
    '<div class="settings-row-sub">Starts 8:00 PM to 10:00 PM.</div></div>' +
    '<div class="time-inputs" role="group" aria-labelledby="windowLabel">' +
    timeInput("startTime", "Curfew starts", start) +
    '<span aria-hidden="true">to</span>' +
    timeInput("endTime", "Curfew ends", end) +
    "</div></div>" +
    '<div class="settings-row column">' +
    `<div class="day-track" aria-hidden="true"><span class="band" id="curfewBand" style="${curfewBandStyle(start, end)}"></span></div>` +
    '<div class="day-track-labels" aria-hidden="true"><span>12 PM</span><span>6 PM</span><span>12 AM</span><span>6 AM</span><span>12 PM</span></div>' +
    "</div>" +
    `<p class="settings-row-error" id="downtimeError">${escapeHtml(state.settingError)}</p>` +
    "</div>" +
    `<div class="settings-group${lockedGroup}">` +
    '<div class="settings-row"><div class="settings-row-label" id="graceLabel" style="flex: 1">Grace period</div>' +
    `<div class="segmented seg" role="radiogroup" aria-labelledby="graceLabel">${segmentedRadios("grace", GRACE_OPTIONS, grace, locked)}</div></div>` +
    `<div class="strict-note" id="strictNote" style="display: ${grace === "none" ? "flex" : "none"}">${WARNING_ICON}` +
    "<span>Strict mode — the first watched app after cutoff is a fall. No grace countdown.</span></div>" +
    "</div>" +
    '<div class="settings-group"><div class="settings-row"><div class="settings-row-sub" style="margin-top: 0">' +
    "Travel-aware: once tonight's window opens, its end time is fixed — changing time zones mid-window (a flight, DST) " +
    "won't cut your curfew short or stretch it out.</div></div></div>"
  );
}

function setSettingError(text) {
  state.settingError = text;
  setText("downtimeError", text);
}

function cancelCurfewTimer() {
  if (curfewTimer !== null) {
    clearTimeout(curfewTimer);
    curfewTimer = null;
  }
}

function restyleBand() {
  const band = document.getElementById("curfewBand");
  const start = document.getElementById("startTime");
  const end = document.getElementById("endTime");
  if (band && start && end) band.setAttribute("style", curfewBandStyle(start.value, end.value));
}

// A time field's edits wait for a commit: Chromium reports a change as each part of the
// time is typed, so a half-typed value is never sent. Enter, leaving the field or 600 ms
// without a keystroke send what the fields show, when it is valid.
function bindCurfewPane(pane) {
  showSettingsSyncLine();
  loadSettingsSyncStatus().then(showSettingsSyncLine);
  for (const field of pane.querySelectorAll("#startTime, #endTime")) {
    const edited = () => {
      const start = document.getElementById("startTime");
      const end = document.getElementById("endTime");
      if (start && end) setSettingError(validateCurfewWindow(start.value, end.value));
      // "Saved" no longer describes what the fields show.
      if (state.settingsSaveState === "saved") {
        state.settingsSaveState = "idle";
        showSettingsSyncLine();
      }
      cancelCurfewTimer();
      curfewTimer = setTimeout(() => {
        curfewTimer = null;
        validateAndSave();
      }, CURFEW_SAVE_DELAY_MS);
      restyleBand();
    };
    field.addEventListener("input", edited);
    field.addEventListener("change", edited);
    field.addEventListener("keydown", (event) => {
      if (event.key === "Enter") flushCurfewTimer();
    });
    field.addEventListener("blur", flushCurfewTimer);
  }
  for (const radio of pane.querySelectorAll('input[name="grace"]')) {
    radio.addEventListener("change", () => {
      if (!radio.checked) return;
      const note = document.getElementById("strictNote");
      if (note) note.style.display = radio.value === "none" ? "flex" : "none";
      autoSaveCurfew();
    });
  }
}

// Sends a typed time now instead of after the quiet time.
function flushCurfewTimer() {
  if (curfewTimer === null) return;
  cancelCurfewTimer();
  validateAndSave();
}

export function validateAndSave() {
  const start = document.getElementById("startTime");
  const end = document.getElementById("endTime");
  if (!start || !end) return;
  const error = validateCurfewWindow(start.value, end.value);
  setSettingError(error);
  if (error === "") autoSaveCurfew();
}

// Sends the curfew form with set_config; one save runs at a time and any number of asks
// meanwhile make one more save, which reads the form as it is then.
export async function autoSaveCurfew() {
  if (state.settingsSaveState === "saving") {
    state.autoSaveQueued = true;
    return;
  }
  if (state.currentView !== "settings") return;
  if (curfewWindowLocked()) {
    setSettingError("Curfew is active -- settings are locked until the window ends.");
    showStoredGraceChoice();
    return;
  }
  const sent = shownCurfewForm();
  const { start, end, choice } = sent ?? {};
  if (!start || !end) return;
  const strict = choice === "none";
  const mode = strict ? "Hardcore" : "Public";
  const graceSeconds = strict ? (state.currentConfig?.grace_seconds ?? 300) : parseInt(choice, 10);
  const error = validateCurfewWindow(start, end);
  if (error) {
    setSettingError(error);
    return;
  }
  setSettingError("");
  state.settingsSaveState = "saving";
  showSettingsSyncLine();
  let stood = null; // whether the store holds this save's values, once read after its answer
  try {
    const before = state.currentConfig;
    await setConfig({ downtimeStart: start, downtimeEnd: end, graceSeconds, mode });
    if (!describeNewerEdit(sent)) {
      setSettingError("");
      state.settingsSaveState = "saved";
    }
    showSettingsSyncLine();
    const saved = { downtime_start: start, downtime_end: end, grace_seconds: graceSeconds, current_mode: mode };
    state.currentConfig = { ...state.currentConfig, ...saved };
    renderMainWindow(); // "← Back" may have drawn the home view from the copy before the save
    await loadConfig();
    keepSavedOverEarlierReading(before, saved);
    stood = storedIs(saved);
    if (stood) elsewhereOverruled = true;
    await loadStatus();
    await loadWallSettings();
    await loadSettingsSyncStatus();
    setTimeout(() => {
      if (state.currentView === "settings" && state.settingsSaveState === "saved") {
        state.settingsSaveState = "idle";
        showSettingsSyncLine();
      }
    }, SAVED_SHOWN_MS);
  } catch (e) {
    console.error("Failed to save config:", e);
    if (!describeNewerEdit(sent)) {
      state.settingsSaveState = "error";
      setSettingError(failureText(e, "Failed to save settings"));
    }
    // Refused for the curfew, the choice is not stored and must not leave with the next save.
    if (e === DOWNTIME_REFUSAL) showStoredGraceChoice();
    showSettingsSyncLine();
  }
  if (state.autoSaveQueued) {
    state.autoSaveQueued = false;
    autoSaveCurfew();
  }
  if (elsewhereRefreshWaiting && state.settingsSaveState !== "saving") await showStoredAfterSave(stood);
}

// The native side's refusal of a settings change while a curfew runs.
const DOWNTIME_REFUSAL = "Settings can't be changed during downtime -- try again during the day";

// True when the configuration read last holds these saved values.
function storedIs(saved) {
  return SAVED_FIELDS.every((key) => state.currentConfig?.[key] === saved[key]);
}

// After the saves that a change from elsewhere waited for: the form shows what is stored,
// and the line whose change stands, the page's ("Saved") or the other device's.
async function showStoredAfterSave(stood) {
  elsewhereRefreshWaiting = false;
  if (stood === null) await loadConfig();
  if (state.settingsSaveState === "saving") {
    elsewhereRefreshWaiting = true;
    return;
  }
  refreshCurfewForm();
  if (stood === true) showSettingsSyncLine();
  else showElsewhereStands();
}

// A change from elsewhere is what is stored now: a "Saved" or an error of an earlier save
// no longer describes the form.
function showElsewhereStands() {
  elsewhereOverruled = false;
  if (state.settingsSaveState === "saved" || state.settingsSaveState === "error") state.settingsSaveState = "idle";
  showSettingsSyncLine();
}

// The settings from elsewhere ("updated_elsewhere", "locked") into the curfew form; while
// a save of this page is out they wait for its answer, which decides what is stored.
function refreshFromElsewhere() {
  if (state.settingsSaveState === "saving") {
    elsewhereRefreshWaiting = true;
    return;
  }
  loadConfig().then(() => {
    if (state.settingsSaveState === "saving") {
      elsewhereRefreshWaiting = true;
      return;
    }
    refreshCurfewForm();
    showElsewhereStands();
  });
}

// Puts the grace choice back to the stored one (with its strict note).
function showStoredGraceChoice() {
  const choice = shownGraceChoice(state.currentConfig);
  const radios = document.querySelectorAll('input[name="grace"]');
  if (radios.length === 0) return;
  for (const radio of radios) radio.checked = radio.value === choice;
  const note = document.getElementById("strictNote");
  if (note) note.style.display = choice === "none" ? "flex" : "none";
}

// What the curfew form shows: the two times and the grace choice; null off screen.
function shownCurfewForm() {
  const start = document.getElementById("startTime");
  const end = document.getElementById("endTime");
  if (!start || !end) return null;
  const choice = document.querySelector('input[name="grace"]:checked')?.value ?? "none";
  return { start: start.value, end: end.value, choice };
}

// When the form was edited while a save ran, the line and the error are the newer edit's:
// its own error, or nothing until its save has answered. True when that was so.
function describeNewerEdit(sent) {
  const shown = shownCurfewForm();
  if (!shown || (shown.start === sent.start && shown.end === sent.end && shown.choice === sent.choice)) return false;
  state.settingsSaveState = "idle";
  setSettingError(validateCurfewWindow(shown.start, shown.end));
  return true;
}

const SAVED_FIELDS = ["downtime_start", "downtime_end", "grace_seconds", "current_mode"];

// The native side may answer get_config from its settings as they were before a save it
// has just accepted; a reading that still shows exactly those keeps the saved values.
function keepSavedOverEarlierReading(before, saved) {
  const reading = state.currentConfig;
  const shows = (values) => SAVED_FIELDS.every((key) => reading?.[key] === values?.[key]);
  if (before && !shows(saved) && shows(before)) state.currentConfig = { ...reading, ...saved };
}

// Puts the configuration back into the curfew form. A time field the user is in is left
// alone until it loses the focus; then a pending typed save goes first, and the field
// takes the configuration only when the user left it unchanged.
export function refreshCurfewForm() {
  if (state.currentView !== "settings" || !state.currentConfig) return;
  refreshTimeField("startTime", state.currentConfig.downtime_start);
  refreshTimeField("endTime", state.currentConfig.downtime_end);
  const choice = shownGraceChoice(state.currentConfig);
  for (const radio of document.querySelectorAll('input[name="grace"]')) radio.checked = radio.value === choice;
}

function refreshTimeField(id, value) {
  const field = document.getElementById(id);
  if (!field) return;
  if (document.activeElement === field) {
    const remembered = field.value;
    field.addEventListener(
      "blur",
      () => {
        flushCurfewTimer();
        if (field.value === remembered) refreshCurfewForm();
      },
      { once: true },
    );
    return;
  }
  if (typeof value === "string") field.value = value;
  restyleBand();
}

// ---------------------------------------------------------------------------------------
// Watched-apps pane

// Category names whose group the user opened; they stay open across redraws.
const openCategories = new Set();

function categoryGroups(apps) {
  const groups = new Map();
  for (const app of apps) {
    const category = String(app?.category ?? "");
    if (!groups.has(category)) groups.set(category, []);
    groups.get(category).push(app);
  }
  return [...groups]
    .map(([category, entries]) => {
      const key = categoryKeyOf(category);
      const varName = CATEGORIES.find((c) => c.key === key)?.varName ?? "--c-other";
      return (
        `<details class="app-category" data-category="${escapeHtml(category)}"${openCategories.has(category) ? " open" : ""}>` +
        '<summary class="app-category-label">' +
        `<span><span class="app-category-dot" style="--dot: var(${varName})"></span>${nameHtml(category)}</span>` +
        `<span class="app-category-count">${entries.length}</span></summary>` +
        entries.map((app) => `<div class="app-row">${nameHtml(app?.name)}</div>`).join("") +
        "</details>"
      );
    })
    .join("");
}

function syncNowState() {
  if (state.syncNowLoading) return "pending";
  if (state.syncNowFeedback) return state.syncNowFeedback.ok ? "success" : "error";
  return "idle";
}

export function watchedAppsPane() {
  const apps = state.currentCatalog;
  const feedback = state.syncNowFeedback;
  return (
    '<p class="settings-pane-title">Watched apps</p>' +
    '<p class="settings-pane-sub">This is the full list Duskwatch watches. Open any of them after curfew and the countdown starts. ' +
    `Missing one? Suggest it on <button type="button" class="link-btn" id="suggestAppLink">${escapeHtml(SITE_HOST)}/watched-apps</button>.</p>` +
    '<div class="catalog-head"><label>Catalog' +
    (apps.length > 0 ? ` <span class="setting-count">${apps.length}</span>` : "") +
    "</label>" +
    `<button type="button" id="syncNowBtn" class="sync-now-link"${state.syncNowLoading ? " disabled" : ""}>` +
    progressStack(syncNowState(), { idle: "Sync Now", pending: "Syncing…", success: "Synced", error: "Couldn't sync" }) +
    "</button></div>" +
    '<div class="settings-group"><div class="watched-apps-scroll" id="watchedAppsList">' +
    (apps.length > 0 ? categoryGroups(apps) : '<p class="setting-note" style="padding: 10px 12px">Couldn\'t load the app catalog.</p>') +
    "</div></div>" +
    (feedback
      ? `<p class="setting-note" style="color: ${feedback.ok ? "var(--clean)" : "var(--fall-ink)"}">${escapeHtml(feedback.message)}</p>`
      : "")
  );
}

function bindWatchedAppsPane(pane) {
  for (const group of pane.querySelectorAll("details.app-category")) {
    group.addEventListener("toggle", () => {
      const category = group.dataset.category;
      if (group.open) openCategories.add(category);
      else openCategories.delete(category);
      fitWindowToContent();
    });
  }
  on(pane, "#syncNowBtn", "click", runCatalogSync);
  on(pane, "#suggestAppLink", "click", () =>
    openWallUrl(siteUrl("/watched-apps")).catch((e) => console.error("Failed to open watched apps page:", e)),
  );
}

function redrawWatchedAppsPane() {
  const pane = document.getElementById("settingsPane");
  if (state.currentSettingsPane !== "apps" || !pane) return;
  replaceMarkup(pane, watchedAppsPane());
  bindWatchedAppsPane(pane);
  fitWindowToContent();
}

// One feedback line at a time: a newer sync's line keeps its full time on screen.
let syncFeedbackTimer = null;

export async function runCatalogSync() {
  clearTimeout(syncFeedbackTimer);
  state.syncNowLoading = true;
  state.syncNowFeedback = null;
  redrawWatchedAppsPane();
  try {
    const reply = await syncCatalogNow();
    await loadConfig();
    state.currentCatalog = await loadCatalog();
    state.syncNowFeedback = { ok: true, message: `Synced ✓ · ${reply?.total_apps ?? 0} apps up to date` };
  } catch (e) {
    console.error("Failed to sync catalog:", e);
    const text = typeof e === "string" ? e.trim() : "";
    state.syncNowFeedback = { ok: false, message: text ? `Sync failed — ${text}` : "Sync failed — check your connection" };
  }
  state.syncNowLoading = false;
  redrawWatchedAppsPane();
  clearTimeout(syncFeedbackTimer);
  syncFeedbackTimer = setTimeout(() => {
    syncFeedbackTimer = null;
    state.syncNowFeedback = null;
    redrawWatchedAppsPane();
  }, SYNC_FEEDBACK_MS);
}

// ---------------------------------------------------------------------------------------
// General pane

export const IDLE_OPTIONS = Object.freeze(
  [
    { value: "60", label: "1 min" },
    { value: "180", label: "3 min" },
    { value: "300", label: "5 min" },
    { value: "600", label: "10 min" },
  ].map(Object.freeze),
);
const IDLE_DEFAULT_SECONDS = 180;

const USAGE_NOTE_SHORT = 'Powers "This week" on the main page.';
const USAGE_NOTE_LONG = 'Counts how long each app is in use, per hour, for the "This week" summary.';

function idleChoice() {
  return String(nearestOption(Number(state.currentConfig?.idle_threshold_secs ?? IDLE_DEFAULT_SECONDS), [60, 180, 300, 600]));
}

function usageTrackingOn() {
  return state.currentConfig?.usage_tracking_enabled ?? true;
}

export function generalPane() {
  const expanded = state.usageTrackingNoteExpanded;
  return (
    '<p class="settings-pane-title">General</p><p class="settings-pane-sub">How Duskwatch runs on this computer.</p>' +
    '<div class="settings-group"><div class="settings-row">' +
    settingsRowText("Launch at login", `Starts Duskwatch in the ${desktopPlaces.tray} when you log in.`, "launchAtLoginToggle") +
    switchInput("launchAtLoginToggle") +
    '</div><p class="settings-row-error" id="launchAtLoginError"></p></div>' +
    '<div class="settings-group"><div class="settings-row"><div class="settings-row-text">' +
    '<label class="settings-row-label" for="usageTrackingToggle">Count active time</label>' +
    `<div class="note-row settings-row-sub"><span id="usageTrackingNote">${expanded ? USAGE_NOTE_LONG : USAGE_NOTE_SHORT}</span>` +
    `<button type="button" class="disclosure" id="usageTrackingDisclosure" aria-expanded="${expanded}" aria-label="More about Count active time">?</button>` +
    "</div></div>" +
    switchInput("usageTrackingToggle") +
    '</div><p class="settings-row-error" id="usageTrackingError"></p>' +
    '<div class="settings-row"><div class="settings-row-text"><div class="settings-row-label" id="idleLabel">Idle after</div>' +
    '<div class="settings-row-sub">Stops counting once you step away.</div></div>' +
    `<div class="segmented seg" role="radiogroup" aria-labelledby="idleLabel">${segmentedRadios("idle", IDLE_OPTIONS, idleChoice(), usageTrackingOn() === false)}</div>` +
    '</div><p class="settings-row-error" id="idleThresholdError"></p></div>'
  );
}

function refreshIdleRadios() {
  const choice = idleChoice();
  const off = usageTrackingOn() === false;
  for (const radio of document.querySelectorAll('input[name="idle"]')) {
    radio.disabled = off;
    radio.checked = radio.value === choice;
  }
}

async function bindGeneralPane(pane) {
  on(pane, "#usageTrackingDisclosure", "click", (event) => {
    state.usageTrackingNoteExpanded = !state.usageTrackingNoteExpanded;
    setText("usageTrackingNote", state.usageTrackingNoteExpanded ? USAGE_NOTE_LONG : USAGE_NOTE_SHORT);
    event.currentTarget.setAttribute("aria-expanded", String(state.usageTrackingNoteExpanded));
  });

  const launch = pane.querySelector("#launchAtLoginToggle");
  try {
    state.launchAtLoginEnabled = (await getLaunchAtLogin()) === true;
  } catch (e) {
    console.error("Failed to load launch at login setting:", e);
    state.launchAtLoginEnabled = false;
  }
  launch.checked = state.launchAtLoginEnabled;
  launch.addEventListener("change", async () => {
    try {
      // The answer is the state now in force, which may differ from the one asked for.
      state.launchAtLoginEnabled = (await setLaunchAtLogin(launch.checked)) === true;
      launch.checked = state.launchAtLoginEnabled;
      setText("launchAtLoginError", "");
    } catch (e) {
      console.error("Failed to set launch at login:", e);
      setText("launchAtLoginError", failureText(e, "Failed to update setting"));
      launch.checked = state.launchAtLoginEnabled;
    }
  });

  refreshIdleRadios();
  const usage = pane.querySelector("#usageTrackingToggle");
  usage.checked = usageTrackingOn() !== false;
  usage.addEventListener("change", async () => {
    const wanted = usage.checked;
    try {
      await setUsageTracking(wanted);
      await loadConfig();
      state.weekSummaryFetchedAt = 0;
      setText("usageTrackingError", "");
      refreshIdleRadios();
    } catch (e) {
      console.error("Failed to set usage tracking:", e);
      setText("usageTrackingError", commandFailureText(e, "Failed to update setting"));
      usage.checked = !wanted;
    }
  });

  for (const radio of pane.querySelectorAll('input[name="idle"]')) {
    radio.addEventListener("change", async () => {
      if (!radio.checked) return;
      try {
        await setIdleThresholdSecs(parseInt(radio.value, 10));
        await loadConfig();
        refreshIdleRadios();
        setText("idleThresholdError", "");
      } catch (e) {
        console.error("Failed to set idle threshold:", e);
        setText("idleThresholdError", commandFailureText(e, "Failed to update setting"));
        refreshIdleRadios();
      }
    });
  }
}

// ---------------------------------------------------------------------------------------
// Notifications pane

export const osNotificationSettingsPath = desktopPlaces.notificationSettings;

export const DEFAULT_NOTIFICATION_PREFS = Object.freeze({
  quiet: false,
  cutoff: true,
  nabbed: true,
  milestones: true,
  account: true,
  permission_prompted: false,
  last_milestone_notified: 0,
});

const NOTIFICATION_KINDS = Object.freeze([
  { id: "cutoffToggle", label: "Cutoff approaching", sub: "15 and 1 minute before your curfew.", key: "cutoff" },
  { id: "nabbedToggle", label: "Nabbed", sub: "When a fall is recorded.", key: "nabbed" },
  { id: "milestonesToggle", label: "Streak milestones", sub: "7, 30 and 100 nights.", key: "milestones" },
  { id: "accountToggle", label: "Account", sub: "If this computer is unlinked.", key: "account" },
]);

export function notificationsPane() {
  return (
    '<p class="settings-pane-title">Notifications</p>' +
    '<p class="settings-pane-sub">What Duskwatch is allowed to tell you. <span id="notifOnCount" style="color: var(--ink-3)"></span></p>' +
    '<div class="settings-group"><div class="settings-row">' +
    settingsRowText("Quiet notifications", "Mutes everything below.", "quietToggle") +
    switchInput("quietToggle") +
    "</div></div>" +
    '<div class="settings-group" id="notificationTogglesGroup">' +
    NOTIFICATION_KINDS.map((kind) => `<div class="settings-row">${settingsRowText(kind.label, kind.sub, kind.id)}${switchInput(kind.id)}</div>`).join("") +
    "</div>" +
    '<button type="button" class="btn btn-secondary btn-sm" id="testNotificationBtn">Send a test notification</button>' +
    '<p class="setting-note" id="notificationTestMessage"></p>' +
    '<p class="setting-note" id="notificationError" style="color: var(--fall-ink)"></p>'
  );
}

function applyNotificationMute() {
  const quiet = document.getElementById("quietToggle")?.checked === true;
  document.getElementById("notificationTogglesGroup")?.classList.toggle("is-muted", quiet);
  for (const kind of NOTIFICATION_KINDS) {
    const toggle = document.getElementById(kind.id);
    if (toggle) toggle.disabled = quiet;
  }
}

// How many of the four kinds the stored preferences allow; the mute is not counted.
function showNotificationCount() {
  const prefs = state.notificationPrefs ?? {};
  const on = NOTIFICATION_KINDS.filter((kind) => prefs[kind.key] === true).length;
  setText("notifOnCount", `· ${on} of 4 on`);
}

async function bindNotificationsPane(pane) {
  try {
    state.notificationPrefs = await getNotificationPrefs();
  } catch (e) {
    console.error("Failed to load notification prefs:", e);
    state.notificationPrefs = { ...DEFAULT_NOTIFICATION_PREFS };
  }
  const prefs = state.notificationPrefs ?? {};
  const quiet = pane.querySelector("#quietToggle");
  quiet.checked = prefs.quiet === true;
  for (const kind of NOTIFICATION_KINDS) pane.querySelector(`#${kind.id}`).checked = prefs[kind.key] === true;
  applyNotificationMute();
  showNotificationCount();
  quiet.addEventListener("change", () => {
    applyNotificationMute();
    saveNotificationPrefs();
  });
  for (const kind of NOTIFICATION_KINDS) pane.querySelector(`#${kind.id}`).addEventListener("change", saveNotificationPrefs);
  on(pane, "#testNotificationBtn", "click", async () => {
    setText("notificationTestMessage", "");
    setText("notificationError", "");
    try {
      if ((await sendTestNotification()) === true) {
        setText("notificationTestMessage", `Test sent. If no banner appeared, allow Duskwatch ${osNotificationSettingsPath}.`);
      }
    } catch (e) {
      console.error("Failed to send test notification:", e);
      setText("notificationError", failureText(e, "Failed to send test notification"));
    }
  });
}

// Sends the five switches as they are and the two keys the program keeps, as loaded.
export async function saveNotificationPrefs() {
  const loaded = state.notificationPrefs;
  if (!loaded) return;
  const switchOn = (id) => document.getElementById(id)?.checked === true;
  try {
    state.notificationPrefs = await setNotificationPrefs({
      quiet: switchOn("quietToggle"),
      cutoff: switchOn("cutoffToggle"),
      nabbed: switchOn("nabbedToggle"),
      milestones: switchOn("milestonesToggle"),
      account: switchOn("accountToggle"),
      permission_prompted: loaded.permission_prompted,
      last_milestone_notified: loaded.last_milestone_notified,
    });
    showNotificationCount();
    setText("notificationError", "");
  } catch (e) {
    console.error("Failed to save notification prefs:", e);
    setText("notificationError", failureText(e, "Failed to update setting"));
  }
}

// ---------------------------------------------------------------------------------------
// Account pane

export const HOLD_TO_DISCONNECT_MS = 1200;

let holdFrame = null;
let holdStartedAt = 0;
let holdFired = false;
let holdShownSeconds = -1;
let holdReducedMotion = false;

export function accountPane() {
  const handle = String(state.currentWallSettings?.handle ?? "");
  const streak = state.currentStatus?.streak ?? 0;
  const initial = handle ? [...handle][0].toUpperCase() : "?";
  return (
    '<p class="settings-pane-title">Account &amp; sync</p>' +
    `<p class="settings-pane-sub">${handle ? `Signed in as @${nameHtml(handle)}.` : "Signed in."}</p>` +
    '<div class="settings-group"><div class="settings-row">' +
    `<span class="account-avatar" aria-hidden="true">${escapeHtml(initial)}</span>` +
    settingsRowText(handle ? `@${nameHtml(handle)}` : "Your account", `${escapeHtml(streak)}-night streak`) +
    "</div></div>" +
    '<div class="settings-group"><div class="settings-row">' +
    settingsRowText(`Connected to ${escapeHtml(SITE_HOST)}`, "Settings and streak sync across every device you're signed in on.") +
    '<span class="chip chip-clean">Connected</span></div></div>' +
    '<button type="button" class="btn btn-secondary btn-sm hold-btn btn-danger-text" id="disconnectHoldBtn" ' +
    'aria-label="Hold to disconnect this computer. It stops reporting to the Wall and is removed from your linked devices. You can pair it again any time.">' +
    '<span class="hold-sweep" id="disconnectSweep"></span><span class="hold-label" id="disconnectLabel">Hold to disconnect</span></button>' +
    '<p class="setting-note">Disconnecting stops sync on this computer and removes it from your linked devices. ' +
    "Your streak and history stay on your account, and you can pair it again any time.</p>" +
    (state.disconnectError ? `<p class="pairing-error">${escapeHtml(state.disconnectError)}</p>` : "")
  );
}

function bindAccountPane(pane) {
  const button = pane.querySelector("#disconnectHoldBtn");
  if (!button) return;
  const isHoldKey = (event) => event.key === " " || event.key === "Enter";
  button.addEventListener("pointerdown", (event) => {
    event.preventDefault();
    startDisconnectHold(button);
  });
  for (const type of ["pointerup", "pointerleave", "pointercancel", "blur"]) button.addEventListener(type, cancelDisconnectHold);
  button.addEventListener("keydown", (event) => {
    if (!isHoldKey(event) || event.repeat) return;
    event.preventDefault();
    startDisconnectHold(button);
  });
  button.addEventListener("keyup", (event) => {
    if (isHoldKey(event)) cancelDisconnectHold();
  });
}

// Starts a hold unless one runs; the disconnect fires once the button was held 1200 ms.
export function startDisconnectHold(button) {
  if (holdFrame !== null) return;
  holdFired = false;
  holdStartedAt = performance.now();
  holdShownSeconds = -1;
  holdReducedMotion = prefersReducedMotion();
  const step = () => {
    if (!button.isConnected) {
      holdFrame = null;
      return;
    }
    const elapsed = performance.now() - holdStartedAt;
    const progress = Math.min(1, Math.max(0, elapsed / HOLD_TO_DISCONNECT_MS));
    const done = elapsed >= HOLD_TO_DISCONNECT_MS;
    const label = button.querySelector(".hold-label");
    if (holdReducedMotion) {
      const secondsLeft = Math.max(0, Math.ceil((HOLD_TO_DISCONNECT_MS - elapsed) / 1000));
      if (secondsLeft !== holdShownSeconds) {
        holdShownSeconds = secondsLeft;
        label.textContent = done ? "Disconnecting…" : `Keep holding… ${secondsLeft}s`;
      }
    } else {
      button.querySelector(".hold-sweep").style.width = `${(progress * 100).toFixed(1)}%`;
    }
    if (done) {
      holdFrame = null;
      if (!holdFired) {
        holdFired = true;
        label.textContent = "Disconnecting…";
        disconnectComputer();
      }
      return;
    }
    holdFrame = requestAnimationFrame(step);
  };
  holdFrame = requestAnimationFrame(step);
}

// Ends a hold that has not fired; a disconnect under way is not undone.
export function cancelDisconnectHold() {
  if (holdFrame !== null) {
    cancelAnimationFrame(holdFrame);
    holdFrame = null;
  }
  if (holdFired) return;
  const sweep = document.getElementById("disconnectSweep");
  if (sweep) sweep.style.width = "0%";
  setText("disconnectLabel", "Hold to disconnect");
  holdShownSeconds = -1;
}

export async function disconnectComputer() {
  state.disconnectError = null;
  try {
    await signOut();
  } catch (e) {
    console.error("Failed to sign out:", e);
    state.disconnectError = `Sign out failed: ${errorText(e)}`;
    await settingsPanel();
    return;
  }
  await loadWallSettings();
  state.currentView = "main";
  await settingsPanel();
}

// ---------------------------------------------------------------------------------------
// About pane

const ABOUT_LINKS = Object.freeze([
  { id: "websiteLink", text: "Website", open: () => openWallUrl(siteUrl("/")), failure: "Failed to open website:" },
  { id: "aboutWallLink", text: "View the Wall", open: () => openWallPage(), failure: "Failed to open wall:" },
  { id: "privacyLink", text: "Privacy", open: () => openWallUrl(siteUrl("/privacy-policy")), failure: "Failed to open privacy policy:" },
  { id: "termsLink", text: "Terms", open: () => openWallUrl(siteUrl("/terms")), failure: "Failed to open terms:" },
]);

export function aboutPane() {
  return (
    '<div class="about-hero">' +
    `<span class="brand-mark" aria-hidden="true">${brandMark()}</span>` +
    '<p class="about-name">Duskwatch</p>' +
    `<div id="aboutUpdateSection">${updateSection()}</div>` +
    `<p class="about-links"><span>&copy; ${new Date().getFullYear()} Duskwatch</span>` +
    ABOUT_LINKS.map((link) => `<span aria-hidden="true">&middot;</span><button type="button" class="link-btn" id="${link.id}">${link.text}</button>`).join("") +
    "</p></div>"
  );
}

function bindAboutPane(pane) {
  bindUpdateSection(pane);
  for (const link of ABOUT_LINKS) {
    on(pane, `#${link.id}`, "click", (event) => {
      event.preventDefault();
      link.open().catch((e) => console.error(link.failure, e));
    });
  }
}

// ---------------------------------------------------------------------------------------
// Update flow: a found release is downloaded at once. One the automatic check found is
// installed and the program restarted as soon as no grace countdown runs (a restart would
// wipe it): at once, or when the status says the countdown is over. One a manual check
// found waits for the user. The home banner and the about pane install either on request.

export const UP_TO_DATE_SHOWN_MS = 1500;
export const CHECK_FAILED_SHOWN_MS = 2500;
export const GRACE_INSTALL_REFUSAL =
  "Update installs once the current grace period ends -- restarting now would wipe the countdown.";

// A countdown, running or paused.
export function isInGrace() {
  return state.currentStatus?.state === "grace";
}

// Puts the check button's outcome label back to idle after `ms`, unless a newer outcome
// took its place.
function resetCheckLabelLater(outcome, ms) {
  setTimeout(() => {
    if (state.checkUpdatesResultState !== outcome) return;
    state.checkUpdatesResultState = "idle";
    redrawUpdateSection();
  }, ms);
}

export async function checkForUpdates(manual = false) {
  state.updateError = null;
  state.checkingUpdates = true;
  redrawUpdateSection();
  let update;
  try {
    update = await checkUpdate({});
    // No one listens to the progress: the about pane shows "Checking…" meanwhile.
    if (update) update.downloaded = await update.download();
  } catch (e) {
    console.error("Failed to check updates:", e);
    state.checkingUpdates = false;
    if (manual) {
      state.updateError = `Update check failed: ${errorText(e)}`;
      state.checkUpdatesResultState = "error";
      renderMainWindow();
      resetCheckLabelLater("error", CHECK_FAILED_SHOWN_MS);
    }
    redrawUpdateSection();
    return;
  }
  if (!update) {
    state.pendingUpdate = null;
    state.updateAvailable = null;
    state.updateInstallDue = false;
    state.checkingUpdates = false;
    if (manual) {
      state.upToDateMessage = state.appVersion;
      state.checkUpdatesResultState = "success";
      renderMainWindow();
      resetCheckLabelLater("success", UP_TO_DATE_SHOWN_MS);
    }
    redrawUpdateSection();
    return;
  }
  state.pendingUpdate = update;
  state.updateAvailable = { version: update.version, notes: update.notes ?? "" };
  state.upToDateMessage = null;
  state.checkingUpdates = false;
  state.checkUpdatesResultState = "idle";
  // A manual check leaves the install to the user (or to the next automatic check).
  state.updateInstallDue = !manual;
  renderMainWindow();
  redrawUpdateSection();
  await installWhenNoCountdown();
}

// Installs an update the automatic check downloaded by itself, once per download, as soon
// as no countdown runs; after a failed try it waits for the user's button or the next check.
export async function installWhenNoCountdown() {
  if (!state.updateInstallDue || !state.pendingUpdate || isInGrace()) return;
  await installPendingUpdate();
}

// Installs the downloaded update and restarts; a failure leaves it pending for another try.
export async function installPendingUpdate() {
  const update = state.pendingUpdate;
  if (!update) return;
  if (isInGrace()) {
    state.updateError = GRACE_INSTALL_REFUSAL;
    renderMainWindow();
    redrawUpdateSection();
    return;
  }
  state.updateInstallDue = false;
  try {
    await update.install(update.downloaded);
    await relaunch();
  } catch (e) {
    console.error("Failed to install update:", e);
    state.updateError = `Update install failed: ${errorText(e)}`;
    renderMainWindow();
    redrawUpdateSection();
  }
}

function updateStatusLine() {
  if (state.updateError) {
    return `<p class="about-status"><span class="pairing-error">${escapeHtml(state.updateError)}</span></p>`;
  }
  if (state.updateAvailable) {
    const when = state.updateInstallDue ? "installs automatically" : "restart to install";
    return `<p class="about-status is-update">v${nameHtml(state.updateAvailable.version)} ready — ${when}</p>`;
  }
  if (state.upToDateMessage) return '<p class="about-status">You\'re up to date.</p>';
  return '<p class="about-status"></p>';
}

// The about pane's update controls.
export function updateSection() {
  const checking = state.checkingUpdates;
  return (
    `<p class="about-version">Version ${escapeHtml(state.appVersion)}</p>` +
    '<div class="about-actions">' +
    (state.updateAvailable
      ? '<button type="button" class="btn btn-primary btn-sm" id="restartUpdateBtn">Restart &amp; update</button>'
      : "") +
    `<button type="button" class="btn btn-secondary btn-sm" id="checkUpdatesBtn"${checking ? " disabled" : ""}>` +
    progressStack(
      checking ? "pending" : state.checkUpdatesResultState,
      { idle: "Check for updates", pending: "Checking…", success: "Up to date", error: "Couldn't check" },
      "checkUpdatesStack",
    ) +
    "</button></div>" +
    updateStatusLine()
  );
}

function bindUpdateSection(root) {
  on(root, "#checkUpdatesBtn", "click", () => checkForUpdates(true).catch((e) => console.error(e)));
  on(root, "#restartUpdateBtn", "click", () => installPendingUpdate().catch((e) => console.error(e)));
}

// Refills the update section when the about pane is on screen.
export function redrawUpdateSection() {
  const section = typeof document === "undefined" ? null : document.getElementById("aboutUpdateSection");
  if (!section) return;
  replaceMarkup(section, updateSection());
  bindUpdateSection(section);
  fitWindowToContent();
}

// ---------------------------------------------------------------------------------------
// Events from the program

function handleStatusChanged(status) {
  statusesPublished += 1;
  // The driver runs now: the first loads may have failed before it did.
  state.driverFailure = null;
  loadAgainWithoutConfig(() => renderMainWindow());
  if (JSON.stringify(status) !== JSON.stringify(state.currentStatus)) {
    const before = state.currentStatus;
    state.currentStatus = status;
    const slot = isRunningGrace(status) && hasSession() ? shownGraceRing() : null;
    // Only the seconds moved: the ring alone shows it; hidden, it waits for the showing.
    if (slot && onlyRemainingChanged(before, status)) {
      if (!pageHidden()) redrawShownGraceRing(slot, true);
      return;
    }
    renderMainWindow();
    runDueUpdateInstall();
  }
}

// Hidden, the popover runs no ring timer; shown again, its ring sweeps to the latest status.
function handleVisibilityChange() {
  if (pageHidden()) {
    stopGraceTimer();
    return;
  }
  const slot = isRunningGrace(state.currentStatus) ? shownGraceRing() : null;
  if (slot) redrawShownGraceRing(slot, false);
}

function forgetSessionViewState() {
  state.pairingUiState = "idle";
  state.currentView = "main";
  state.prevStreak = null;
  state.milestoneCaption = null;
}

async function handleSessionConnected() {
  forgetSessionViewState();
  try {
    await loadWallSettings();
    await loadStatus();
    renderMainWindow();
  } catch (e) {
    console.error("Failed to refresh UI after session connected:", e);
    renderMainWindow();
  }
}

function handleSettingsSyncChanged(syncStatus) {
  state.currentSyncStatus = syncStatus;
  elsewhereOverruled = false;
  if (state.currentView === "settings") showSettingsSyncLine();
  if (syncStatus?.status === "updated_elsewhere" || syncStatus?.status === "locked") refreshFromElsewhere();
}

function handlePairingExpired() {
  state.pairingUiState = "expired";
  renderMainWindow();
}

function handleDriverStartFailed(text) {
  if (!isDriverFailure(text)) return;
  driverFailuresAnnounced += 1;
  state.driverFailure = text;
  renderMainWindow();
}

async function handleUnlinked() {
  forgetSessionViewState();
  await loadWallSettings();
  await loadStatus();
  renderMainWindow();
}

// Completes once every subscription has answered (a failed one goes unnoticed). The page
// reads its first status and settings only then: a change published between a read and
// its subscription would be lost, and nothing tells it again while nothing changes.
function subscribeToEvents() {
  try {
    return Promise.allSettled([
      onStatusChanged(handleStatusChanged),
      onSessionConnected(handleSessionConnected),
      onSettingsSyncChanged(handleSettingsSyncChanged),
      onPairingExpired(handlePairingExpired),
      onUnlinked(handleUnlinked),
      onDriverStartFailed(handleDriverStartFailed),
    ]);
  } catch (e) {
    console.error("Failed to register event listeners:", e);
    return Promise.resolve();
  }
}

// ---------------------------------------------------------------------------------------
// Start-up

function handleShortcut(event) {
  if (!event.ctrlKey && !event.metaKey) return;
  if (event.key === "q") {
    event.preventDefault();
    requestQuit();
  } else if (event.key === "r") {
    event.preventDefault();
    openReports().catch((e) => console.error(e));
  }
}

function handleWindowBlur() {
  if (state.milestoneCaption) {
    state.milestoneCaption = null;
    renderMainWindow();
  }
  cancelDisconnectHold();
}

function handleWindowFocus() {
  state.weekSummaryFetchedAt = 0;
  loadWeekSummary();
}

// A status that ends a countdown lets a waiting update install.
function runDueUpdateInstall() {
  installWhenNoCountdown().catch((e) => console.error(e));
}

function runUpdateCheck() {
  checkForUpdates(false).catch((e) => console.error(e));
}

function showStartupError(root, error) {
  root.innerHTML =
    '<div style="padding: 16px; font-size: 13px; line-height: 1.5; font-family: -apple-system,sans-serif; color: #b00">' +
    `<b>Startup error</b><br>${escapeHtml(errorText(error))}</div>`;
}

export async function startPopoverPage() {
  try {
    if (!state.liveRegionEl) {
      const region = document.createElement("div");
      region.className = "sr-only";
      region.setAttribute("aria-live", "polite");
      region.setAttribute("role", "status");
      document.body.append(region);
      state.liveRegionEl = region;
    }
    window.addEventListener("blur", handleWindowBlur);
    window.addEventListener("focus", handleWindowFocus);
    document.addEventListener("visibilitychange", handleVisibilityChange);
    await subscribeToEvents();
    try {
      state.appVersion = await invoke("app.version");
    } catch (e) {
      console.error("Failed to get app version:", e);
    }
    await loadConfig();
    await loadWallSettings();
    await loadStatus();
    renderMainWindow();
    getCatalog().then(
      (reply) => {
        if (!Array.isArray(reply?.apps) || reply.apps.length === 0) return;
        state.currentCatalog = reply.apps;
        // The grace view and the week card name apps through the catalog.
        if (!document.querySelector(".settings-panel")) renderMainWindow();
      },
      () => {},
    );
    if (!shortcutsInstalled) {
      shortcutsInstalled = true;
      document.addEventListener("keydown", handleShortcut);
    }
    runUpdateCheck();
    setInterval(runUpdateCheck, UPDATE_CHECK_PERIOD_MS);
  } catch (e) {
    console.error("init failed:", e);
    const root = document.getElementById("app");
    if (root && root.innerHTML.trim() === "") showStartupError(root, e);
  }
}

// Only in a page: tests import the helpers above without one.
if (typeof document !== "undefined") {
  if (isWindowsPage) document.documentElement.classList.add("os-windows");
  startPopoverPage();
}
