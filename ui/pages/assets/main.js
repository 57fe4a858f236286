// Page script of the popover (window "main"). One state record lives as long as the page;
// every change updates it and redraws the whole view from it into the element "app",
// binding the handlers anew. Views build markup strings, so every text from outside goes
// through escapeHtml.
import {
  getCatalog,
  getConfig,
  getCurrentWindow,
  getLocalUsageSummary,
  getSettingsSyncStatus,
  getStatus,
  getWallSettings,
  invoke,
  LogicalSize,
  onPairingExpired,
  onSessionConnected,
  onSettingsSyncChanged,
  onStatusChanged,
  onUnlinked,
  cancelPairing,
  openPairingUrlAgain,
  openReports,
  openWallUrl,
  quitApp,
  repositionPopover,
  startPairing,
} from "./base.js";

// ---------------------------------------------------------------------------------------
// Links to the product web site

export const SITE_BASE_URL = "https://duskwatch.example";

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
};

export const UPDATE_CHECK_PERIOD_MS = 21_600_000;
export const POPOVER_WIDTH = 320;
export const POPOVER_MIN_HEIGHT = 200;
export const POPOVER_MAX_HEIGHT = 800;
export const SETTINGS_PANEL_WIDTH = 680;
export const SETTINGS_PANEL_HEIGHT = 520;

// The exact letter case is the test: WebView2 on Windows says "Windows".
export const isWindowsPage = typeof navigator !== "undefined" && String(navigator.userAgent ?? "").includes("Windows");
const QUIT_SHORTCUT = isWindowsPage ? "Ctrl Q" : "⌘Q";
const REPORTS_SHORTCUT = isWindowsPage ? "Ctrl R" : "⌘R";

let lastRequestedSize = { width: 0, height: 0 };
let configReloadRunning = false;
let shortcutsInstalled = false;

// The text of a failure as a view shows it: the error itself when it is a text.
function errorText(error) {
  return typeof error === "string" ? error : String(error);
}

// ---------------------------------------------------------------------------------------
// Loaders: each waits for its command and never fails towards its caller

export async function loadStatus() {
  try {
    state.currentStatus = await getStatus();
  } catch (e) {
    console.error("Failed to load status:", e);
    if (state.currentStatus === null) state.currentStatus = defaultStatus;
  }
  renderMainWindow();
}

export async function loadConfig() {
  try {
    state.currentConfig = await getConfig();
  } catch (e) {
    console.error("Failed to load config:", e);
  }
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
  if (!hasSession()) view = signInView;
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
    const app = status?.overridden_app ? `${status.overridden_app} ` : "";
    const minutes = Math.ceil((Number(status?.override_remaining_seconds) || 0) / 60);
    return { dotClass: "dot-green", text: `Override active · ${app}clear for ${minutes} more min` };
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

export function popoverHeader(subtitle) {
  return (
    '<div class="pv-header">' +
    `<span class="pv-mark">${brandMark()}</span>` +
    `<div><div class="pv-title">Duskwatch</div><div class="pv-subtitle">${escapeHtml(subtitle)}</div></div>` +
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
        `<button type="button" class="pairing-link" id="pvPairLinkBtn">${escapeHtml(new URL(SITE_BASE_URL).host)}/pair${EXTERNAL_LINK_ICON}</button></p>`;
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
  let html = `<p class="sign-in-prompt">Sign in required</p>${SIGN_IN_BUTTON}`;
  if (state.pairingError) html += `<p class="pairing-error">Couldn't start sign-in: ${escapeHtml(state.pairingError)}</p>`;
  return html;
}

export function signInView(root) {
  root.innerHTML =
    '<div class="popover">' +
    popoverHeader("Not signed in") +
    `<div class="pv-body"><div class="sign-in-box">${signInBoxContent()}</div></div>` +
    '<div class="menu-list"><button type="button" class="menu-row" id="quitBtn">' +
    `<span class="menu-icon">${popoverIcons("quit")}</span><span class="menu-label">Quit</span>` +
    `<span class="menu-shortcut">${QUIT_SHORTCUT}</span></button></div>` +
    "</div>";
  on(root, "#signInBtn", "click", startSignIn);
  on(root, "#openAgainBtn", "click", reopenPairingPage);
  on(root, "#pvPairLinkBtn", "click", reopenPairingPage);
  on(root, "#cancelPairingBtn", "click", cancelSignIn);
  copyPairingLink(root.querySelector("#pvCopyCodeBtn"));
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
  const { dotClass, text } = statusLabel(stateText);
  return (
    '<div class="pv-card"><div class="pv-row" style="margin-bottom: 4px">' +
    `<span class="pv-dot ${dotClass}"></span><span class="small" style="font-weight: 600">${escapeHtml(text)}</span>` +
    "</div></div>"
  );
}

function homeStateText(status) {
  if (!status?.state) return "idle";
  return status.state === "grace" && status.grace_paused ? "monitoring" : status.state;
}

export function homeView(root) {
  const handle = state.currentWallSettings?.handle;
  root.innerHTML =
    '<div class="popover">' +
    popoverHeader(handle ? `@${handle}` : "") +
    `<div class="pv-body">${statusCard(homeStateText(state.currentStatus))}</div>` +
    popoverFooter() +
    "</div>";
  bindPopoverFooter(root);
  fitWindowToContent();
}

let graceTimer = null;

export function stopGraceTimer() {
  if (graceTimer !== null) {
    clearInterval(graceTimer);
    graceTimer = null;
  }
}

export function graceView(root) {
  root.innerHTML = '<div class="popover">' + popoverHeader(statusLabel("grace").text) + popoverFooter() + "</div>";
  bindPopoverFooter(root);
  fitWindowToContent();
}

export function nabbedView(root) {
  root.innerHTML = '<div class="popover">' + popoverHeader(statusLabel("violation").text) + popoverFooter() + "</div>";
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
  root.innerHTML =
    '<div class="settings-panel">' +
    '<nav class="settings-sidebar"><div class="settings-sidebar-head">' +
    '<button type="button" class="settings-back" id="settingsBackBtn">← Back</button></div>' +
    SETTINGS_PANES.map(settingsNavItem).join("") +
    "</nav>" +
    '<div class="settings-pane" id="settingsPane"></div>' +
    "</div>";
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

// Draws the pane named by currentSettingsPane into the pane area.
export async function renderSettingsPane() {
  const pane = document.getElementById("settingsPane");
  if (!pane) return;
  pane.replaceChildren();
  fitWindowToContent();
}

// ---------------------------------------------------------------------------------------
// Update flow. The home banner, the about pane and the start-up call these; the check,
// the download and the install are not built yet, so a check finds nothing.

export async function checkForUpdates() {}

export async function installPendingUpdate() {}
// ---------------------------------------------------------------------------------------
// Events from the program

function handleStatusChanged(status) {
  if (state.currentConfig === null && !configReloadRunning) {
    // The driver runs now: the first loads may have failed before it did.
    configReloadRunning = true;
    Promise.all([loadConfig(), loadWallSettings()])
      .then(() => renderMainWindow())
      .finally(() => {
        configReloadRunning = false;
      });
  }
  if (JSON.stringify(status) !== JSON.stringify(state.currentStatus)) {
    state.currentStatus = status;
    renderMainWindow();
  }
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
}

function handlePairingExpired() {
  state.pairingUiState = "expired";
  renderMainWindow();
}

async function handleUnlinked() {
  forgetSessionViewState();
  await loadWallSettings();
  await loadStatus();
  renderMainWindow();
}

function subscribeToEvents() {
  // Started without waiting: a subscription that fails goes unnoticed, and a change
  // announced before the subscriptions exist is covered by the first get_status.
  const ignore = () => {};
  try {
    onStatusChanged(handleStatusChanged).catch(ignore);
    onSessionConnected(handleSessionConnected).catch(ignore);
    onSettingsSyncChanged(handleSettingsSyncChanged).catch(ignore);
    onPairingExpired(handlePairingExpired).catch(ignore);
    onUnlinked(handleUnlinked).catch(ignore);
  } catch (e) {
    console.error("Failed to register event listeners:", e);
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
}

function handleWindowFocus() {
  state.weekSummaryFetchedAt = 0;
  loadWeekSummary();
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
    subscribeToEvents();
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
