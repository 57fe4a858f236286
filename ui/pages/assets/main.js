// Page script of the popover (window "main").
import { openWallUrl } from "./base.js";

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
// Start-up (only in a page: the helpers above are also imported by tests without one)

if (typeof document !== "undefined") {
  document.getElementById("app").textContent = "Duskwatch";
}
