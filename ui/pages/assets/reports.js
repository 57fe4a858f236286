// Page script of the reports window (window "reports"): the report model, derived in the
// page from one get_reports_data reply and the latest status, and the seven tabs.
import {
  CATEGORIES,
  addDays,
  appBars,
  appDisplayName,
  areaLineChart,
  categoryKeyOf,
  formatClockTime,
  formatDateShort,
  formatSeconds,
  formatWeekdayDate,
  getCurrentWindow,
  getReportsData,
  getStatus,
  nightCalendar,
  nightLog,
  onStatusChanged,
  pastCutoffChart,
  progressRing,
  stackedBarChart,
  util,
} from "./base.js";

// ---------------------------------------------------------------------------------------
// Report model

// The hour of a "%H:%M" text; a text without a number gives 0.
function hourOf(text) {
  const hour = parseInt(String(text ?? "").split(":")[0], 10);
  return Number.isNaN(hour) ? 0 : hour;
}

// Its minute, 0 without one: only the timeline shows it, the figures count whole hours.
function minuteOf(text) {
  const minute = parseInt(String(text ?? "").split(":")[1], 10);
  return Number.isNaN(minute) ? 0 : minute;
}

const secondsOf = (v) => (Number.isFinite(Number(v)) ? Number(v) : 0);
const present = (v) => v !== undefined && v !== null;

// The countdown's seconds as the status gives them, undefined where it gives none.
function graceSecondsOf(live) {
  return {
    graceTotalSeconds: present(live?.grace_total_seconds) ? live.grace_total_seconds : undefined,
    graceRemainingSeconds: present(live?.grace_remaining_seconds) ? live.grace_remaining_seconds : undefined,
  };
}
const listOf = (v) => (Array.isArray(v) ? v : []);

function initialOf(name) {
  const trimmed = String(name ?? "").trim();
  return trimmed === "" ? "?" : [...trimmed][0].toUpperCase();
}

function lastOf(list, n) {
  return n > 0 ? list.slice(Math.max(0, list.length - n)) : [];
}

// The usage rows by date, with the seconds of each of the date's hours: one pass over the
// rows, once per reply. A model is made for every tab drawn and every status the Tonight
// tab follows, and the reply of a heavy year holds over a hundred thousand rows.
const dayIndexes = new WeakMap();
function daysOf(reply) {
  const kept = typeof reply === "object" && reply !== null;
  let days = kept ? dayIndexes.get(reply) : undefined;
  if (days) return days;
  days = new Map();
  for (const row of listOf(reply.usage_hours)) {
    let day = days.get(row.local_date);
    if (!day) {
      day = { rows: [], hours: [] };
      days.set(row.local_date, day);
    }
    day.rows.push(row);
    day.hours[row.local_hour] = (day.hours[row.local_hour] ?? 0) + secondsOf(row.active_seconds);
  }
  if (kept) dayIndexes.set(reply, days);
  return days;
}

export function buildReportModel(data, live) {
  const reply = data ?? {};
  const today = reply.today;
  const startHour = hourOf(reply.downtime_start);
  const endHour = hourOf(reply.downtime_end);
  const windowMinutes = (endHour * 60 - startHour * 60 + 1440) % 1440 || 1440;
  const inWindow = (h) => {
    if (startHour === endHour) return true;
    if (startHour < endHour) return h >= startHour && h < endHour;
    return h >= startHour || h < endHour;
  };

  const days = daysOf(reply);
  const rowsOf = (date) => days.get(date)?.rows ?? [];
  const hourSeconds = (date, hour) => days.get(date)?.hours[hour] ?? 0;
  const nights = listOf(reply.nights);
  const nightByDate = new Map(nights.map((night) => [night.date, night]));

  const names = new Map();
  const nameOf = (appId) => {
    if (!names.has(appId)) names.set(appId, appDisplayName(appId, reply.app_names));
    return names.get(appId);
  };

  const dayRange = (n) => {
    const count = Math.max(1, n);
    return Array.from({ length: count }, (_, i) => addDays(today, i - (count - 1)));
  };
  const dayLabels = (date) => ({ date, label: formatDateShort(date), weekdayLabel: formatWeekdayDate(date) });

  const nightRecord = (night) => ({
    ...dayLabels(night.date),
    status: night.status,
    pastCutoffSeconds: night.past_cutoff_seconds,
    closedWithinGrace: night.closed_within_grace,
    lateAppName:
      typeof night.late_app_name === "string" && night.late_app_name !== ""
        ? night.late_app_name
        : typeof night.late_app === "string" && night.late_app !== ""
          ? nameOf(night.late_app)
          : undefined,
  });

  const week = (end) => {
    let total = 0;
    let lateNight = 0;
    let activeDays = 0;
    for (let i = 6; i >= 0; i--) {
      let day = 0;
      for (const row of rowsOf(addDays(end, -i))) {
        const seconds = secondsOf(row.active_seconds);
        day += seconds;
        if (inWindow(row.local_hour)) lateNight += seconds;
      }
      total += day;
      if (day > 0) activeDays += 1;
    }
    return { total, lateNight, activeDays };
  };

  return {
    user: { streak: reply.streak_current_days, bestStreak: reply.streak_longest_days },
    categories: CATEGORIES,
    util,

    dailyTotalsByCategory(n = 30) {
      return dayRange(n).map((date) => {
        const totals = { ...dayLabels(date) };
        for (const c of CATEGORIES) totals[c.key] = 0;
        for (const row of rowsOf(date)) totals[categoryKeyOf(row.category)] += secondsOf(row.active_seconds);
        return totals;
      });
    },

    appTotals(n = 30) {
      const dates = dayRange(n);
      const apps = new Map();
      dates.forEach((date, index) => {
        for (const row of rowsOf(date)) {
          let app = apps.get(row.app_id);
          if (!app) {
            app = { id: row.app_id, category: categoryKeyOf(row.category), seconds: 0, sparkline: new Array(dates.length).fill(0) };
            apps.set(row.app_id, app);
          }
          const seconds = secondsOf(row.active_seconds);
          app.seconds += seconds;
          app.sparkline[index] += seconds / 60;
        }
      });
      const sum = [...apps.values()].reduce((total, app) => total + app.seconds, 0) || 1;
      // The sort is stable: equal totals keep the order their apps were first met in.
      return [...apps.values()]
        .map(({ id, category, seconds, sparkline }) => {
          const name = nameOf(id);
          return { name, category, initial: initialOf(name), seconds, share: seconds / sum, sparkline };
        })
        .sort((a, b) => b.seconds - a.seconds);
    },

    lateNightMinutesSeries(n = 30) {
      return dayRange(n).map((date) => {
        const seconds = rowsOf(date).reduce(
          (total, row) => total + (inWindow(row.local_hour) ? secondsOf(row.active_seconds) : 0),
          0,
        );
        return { date, label: formatDateShort(date), minutes: seconds / 60 };
      });
    },

    // Over the nights of the history in the range: a date without a row (tonight, or
    // before the first recorded night) is no night, neither kept nor lost.
    restRatio(n = 30) {
      const nightSeconds = windowMinutes * 60;
      let totalSeconds = 0;
      let past = 0;
      for (const date of dayRange(n)) {
        const night = nightByDate.get(date);
        if (!night) continue;
        totalSeconds += nightSeconds;
        past += Math.min(secondsOf(night.past_cutoff_seconds), nightSeconds);
      }
      const keptSeconds = Math.max(0, totalSeconds - past);
      return { ratio: totalSeconds === 0 ? 1 : keptSeconds / totalSeconds, keptSeconds, totalSeconds };
    },

    nightsList(n = 30) {
      return lastOf(nights, n).map(nightRecord);
    },

    streakHistory() {
      return lastOf(nights, 120).map((night) => ({
        date: night.date,
        label: formatDateShort(night.date),
        streak: night.streak_at_night,
      }));
    },

    weekCompare() {
      return { thisWeek: week(today), lastWeek: week(addDays(today, -7)) };
    },

    // The night that begins on `date`: its evening from 18:00 and the next morning to noon.
    nightWindow(date) {
      const night = nightByDate.get(date);
      const fields = night
        ? nightRecord(night)
        : { ...dayLabels(date), status: "unverified", pastCutoffSeconds: 0, closedWithinGrace: false, lateAppName: undefined };
      const next = addDays(date, 1);
      const hours = [];
      for (let hour = 18; hour < 24; hour++) hours.push({ hour, seconds: hourSeconds(date, hour) });
      for (let hour = 0; hour < 12; hour++) hours.push({ hour, seconds: hourSeconds(next, hour) });
      return { ...fields, hours };
    },

    tonight() {
      const liveState = live?.state;
      const state =
        liveState === "grace" || liveState === "violation"
          ? liveState
          : liveState === "monitoring" || liveState === "overridden"
            ? "monitoring"
            : "upcoming";
      const appId = live?.watched_app_in_grace;
      const currentApp = typeof appId === "string" && appId !== "" ? nameOf(appId) : undefined;
      const timeline = [{ time: formatClockTime(startHour, minuteOf(reply.downtime_start)), label: "Curfew starts" }];
      const now = formatClockTime(reply.now_local_hour, reply.now_local_minute);
      if (state === "grace" && currentApp) timeline.push({ time: now, label: "Grace started" });
      if (state === "violation") timeline.push({ time: now, label: "Fall recorded" });
      return {
        state,
        downtimeStart: reply.downtime_start,
        downtimeEnd: reply.downtime_end,
        ...graceSecondsOf(live),
        currentApp,
        timeline,
      };
    },

    today() {
      const hourly = Array.from({ length: 24 }, (_, hour) => hourSeconds(today, hour));
      const active = hourly.flatMap((seconds, hour) => (seconds > 0 ? [hour] : []));
      return {
        totalActiveSeconds: hourly.reduce((total, seconds) => total + seconds, 0),
        hourly,
        firstActiveLabel: active.length ? formatClockTime(active[0], 0) : undefined,
        lastActiveLabel: active.length ? formatClockTime(active[active.length - 1], 0) : undefined,
        downtimeStartHour: startHour,
      };
    },
  };
}

// ---------------------------------------------------------------------------------------
// The page: a tab bar over a scrolling body that shows one tab at a time

export const TABS = Object.freeze(
  [
    { key: "overview", label: "Overview", heading: "Overview" },
    { key: "tonight", label: "Tonight", heading: "Tonight" },
    { key: "week", label: "Week", heading: "This week" },
    { key: "apps", label: "Apps", heading: "Apps" },
    { key: "nights", label: "Nights", heading: "Nights" },
    { key: "streak", label: "Streak", heading: "Streak" },
    { key: "rest", label: "Rest", heading: "Rest ratio" },
  ].map(Object.freeze),
);

const RANGE = 30;

// An element with classes and children; strings become text nodes, never markup.
function h(tag, props, ...children) {
  const el = document.createElement(tag);
  for (const [name, value] of Object.entries(props ?? {})) {
    if (name === "class") el.className = value;
    else el.setAttribute(name, value);
  }
  for (const child of children.flat()) {
    if (child === undefined || child === null || child === false) continue;
    el.append(typeof child === "string" ? document.createTextNode(child) : child);
  }
  return el;
}

const caption = (text) => h("p", { class: "micro ink-3" }, text);
const slot = (id) => h("div", { class: "chart-slot", id });
const tile = (label, value, sub) =>
  h("div", { class: "stat-tile" }, h("span", { class: "stat-label" }, label), h("span", { class: "stat-value" }, value), sub);
const subText = (text) => h("span", { class: "stat-sub" }, text);
const plural = (n, word) => `${n} ${word}${n === 1 ? "" : "s"}`;
const countStatus = (nights, status) => nights.filter((night) => night.status === status).length;
const byMinutes = (suffix) => (v) => `${Math.round(v)}${suffix}`;
// Whole percent, never rounded up to 100 while some of the curfew was lost.
const keptPercent = (ratio) => `${ratio >= 1 ? 100 : Math.floor(ratio * 100)}%`;

// Each view appends its elements to `root` (already in the page, so the charts can
// measure their slots) and then draws the charts.
const VIEWS = {
  overview(root, model) {
    const today = model.today();
    const recent = model.nightsList(9);
    const nights = model.nightsList(RANGE);
    const late = model.lateNightMinutesSeries(RANGE);
    const lateAvg = Math.round(late.reduce((sum, p) => sum + p.minutes, 0) / late.length);
    const falls = countStatus(recent, "fall");
    root.append(
      h(
        "div",
        { class: "card" },
        h(
          "div",
          { class: "hero-today-grid" },
          h(
            "div",
            { class: "hero-today-left" },
            caption("Today"),
            h("div", { class: "hero-num" }, formatSeconds(today.totalActiveSeconds)),
            h(
              "div",
              { class: "hero-today-rows" },
              [
                ["First active", today.firstActiveLabel],
                ["Last active", today.lastActiveLabel],
              ].map(([key, value]) =>
                h("div", { class: "hero-today-row" }, h("span", { class: "k" }, key), h("span", { class: "v" }, value ?? "—")),
              ),
            ),
          ),
          h("div", { class: "hero-today-right" }, slot("ov-today")),
        ),
      ),
      h(
        "div",
        { class: "grid grid-4" },
        tile("Current streak", `${model.user.streak} nights`, subText(`best ${model.user.bestStreak}`)),
        tile("Clean nights", `${countStatus(nights, "clean")} / ${nights.length}`, subText(`last ${RANGE} days`)),
        tile("Late-night avg", `${lateAvg}m`, subText("per night")),
        tile("Rest ratio", keptPercent(model.restRatio(RANGE).ratio), subText("of curfew kept")),
      ),
      h(
        "div",
        { class: "card" },
        h(
          "div",
          { class: "row between" },
          caption("Recent nights"),
          caption(falls === 0 ? "All clean." : `${plural(falls, "fall")}.`),
        ),
        slot("ov-ribbon"),
      ),
      h("div", { class: "card" }, caption(`Top apps · ${RANGE}d`), slot("ov-apps")),
    );
    areaLineChart(
      root.querySelector("#ov-today"),
      today.hourly.map((seconds, hour) => ({ x: hour, y: seconds / 60, label: formatClockTime(hour, 0) })),
      {
        color: "--c-editor",
        height: 160,
        curve: "smooth",
        maxY: 60,
        formatY: byMinutes("m"),
        shadeFromIndex: today.downtimeStartHour,
        shadeLabel: "curfew",
      },
    );
    nightLog(root.querySelector("#ov-ribbon"), recent, { rowHeight: 28, getWindow: model.nightWindow, legend: false });
    appBars(root.querySelector("#ov-apps"), model.appTotals(RANGE).slice(0, 4), {
      formatValue: formatSeconds,
      categories: model.categories,
    });
  },

  tonight(root, model) {
    const tonight = model.tonight();
    const chip = {
      upcoming: ["chip-unverified", "Curfew starts tonight"],
      monitoring: ["chip-clean", "Monitoring — clean so far"],
      grace: ["chip-grace", "Grace running"],
      violation: ["chip-fall", "Fall recorded"],
    }[tonight.state];
    const grace = tonight.state === "grace";
    root.append(
      h(
        "div",
        { class: "card text-center" },
        h("div", { class: "hero-num" }, String(model.user.streak)),
        caption("nights on the line tonight"),
        h("span", { class: `chip ${chip[0]}` }, chip[1]),
        tonight.currentApp !== undefined && h("p", { class: "body" }, tonight.currentApp),
        grace && slot("tn-ring"),
        caption(`Curfew ${tonight.downtimeStart} → ${tonight.downtimeEnd}`),
      ),
      h(
        "div",
        { class: "card" },
        caption("Curfew timeline tonight"),
        h(
          "ul",
          { class: "timeline-list", id: "tn-timeline" },
          tonight.timeline.map((entry) =>
            h(
              "li",
              { class: "timeline-item" },
              h("span", { class: "mono timeline-time" }, entry.time),
              h("span", { class: "timeline-label" }, entry.label),
            ),
          ),
        ),
      ),
    );
    if (grace) drawTonightRing(root.querySelector("#tn-ring"), tonight, false);
  },

  week(root, model) {
    const { thisWeek, lastWeek } = model.weekCompare();
    const d = thisWeek.lateNight - lastWeek.lateNight;
    root.append(
      h(
        "div",
        { class: "grid grid-3" },
        tile("Active time", formatSeconds(thisWeek.total), subText("this week")),
        tile(
          "Late-night",
          formatSeconds(thisWeek.lateNight),
          h(
            "span",
            { class: `stat-delta ${d <= 0 ? "up" : "down"}` },
            `${d <= 0 ? "↓" : "↑"} ${formatSeconds(Math.abs(d))} vs last week`,
          ),
        ),
        tile("Active days", `${thisWeek.activeDays} / 7`, subText("this week")),
      ),
      h("div", { class: "card" }, caption("By category, last 7 nights"), slot("wk-stacked")),
    );
    const bars = model.dailyTotalsByCategory(7).map((day) => ({
      x: day.date,
      label: day.weekdayLabel || day.label,
      segments: model.categories
        .filter((c) => day[c.key] > 0)
        .map((c) => ({ key: c.key, value: day[c.key], color: c.varName, label: c.label })),
    }));
    stackedBarChart(root.querySelector("#wk-stacked"), bars, { height: 200 });
  },

  apps(root, model) {
    const apps = model.appTotals(RANGE).filter((app) => app.seconds > 0);
    root.append(
      h(
        "div",
        { class: "card" },
        h("div", { class: "hero-num" }, formatSeconds(apps.reduce((sum, app) => sum + app.seconds, 0))),
        caption(`across ${apps.length} apps · last ${RANGE} days`),
      ),
      h("div", { class: "card" }, slot("ap-list")),
    );
    appBars(root.querySelector("#ap-list"), apps, { formatValue: formatSeconds, categories: model.categories });
  },

  nights(root, model) {
    const season = model.nightsList(90);
    const month = model.nightsList(RANGE);
    const falls = countStatus(month, "fall");
    root.append(
      h(
        "div",
        { class: "card" },
        h(
          "div",
          { class: "hero-num" },
          String(countStatus(season, "clean")),
          h("span", { class: "body ink-3" }, ` / ${season.length}`),
        ),
        caption("clean nights, last 90"),
      ),
      h(
        "div",
        { class: "card" },
        caption("Night log"),
        h("p", { class: "body ink-2" }, "Curfew only, 8PM to 6AM — nothing during the day counts."),
        slot("nt-ribbon"),
      ),
      h(
        "div",
        { class: "card" },
        caption("Minutes past cutoff"),
        h(
          "p",
          { class: "body ink-2" },
          `${plural(falls, "fall")} out of ${month.length} nights, last ${month.length} days.`,
        ),
        slot("nt-trend"),
      ),
      h("div", { class: "card" }, caption("Last 90 nights"), slot("nt-cal")),
    );
    nightLog(root.querySelector("#nt-ribbon"), model.nightsList(10), { rowHeight: 30, getWindow: model.nightWindow });
    pastCutoffChart(root.querySelector("#nt-trend"), month, { height: 190 });
    nightCalendar(root.querySelector("#nt-cal"), season, { cellSize: 18 });
  },

  streak(root, model) {
    const { streak, bestStreak } = model.user;
    root.append(
      h(
        "div",
        { class: "row gap-24" },
        h(
          "div",
          null,
          h("div", { class: "hero-num" }, String(streak)),
          h("p", { class: "body ink-2" }, `nights kept · best ${bestStreak}`),
        ),
        slot("sk-ring"),
      ),
      h("div", { class: "card" }, caption("Streak history, last 120 nights"), slot("sk-area")),
    );
    progressRing(root.querySelector("#sk-ring"), streak / Math.max(1, bestStreak), {
      color: "--lamp",
      centerText: String(streak),
      label: "of best",
    });
    areaLineChart(
      root.querySelector("#sk-area"),
      model.streakHistory().map((p) => ({ x: p.date, y: p.streak, label: p.label })),
      { color: "--lamp", height: 200, curve: "smooth", formatY: byMinutes("d") },
    );
  },

  rest(root, model) {
    const month = model.nightsList(RANGE);
    const graced = month.filter((night) => night.closedWithinGrace === true).length;
    root.append(
      h(
        "div",
        { class: "row gap-24" },
        slot("rs-ring"),
        h("p", { class: "body ink-2" }, `of your curfew window stayed kept, last ${RANGE} days.`),
      ),
      h(
        "div",
        { class: "card" },
        caption("Minutes past cutoff, per night"),
        h("p", { class: "body ink-2" }, `${graced} closed in grace, ${plural(countStatus(month, "fall"), "fall")}.`),
        slot("rs-trend"),
      ),
    );
    const ratio = model.restRatio(RANGE).ratio;
    progressRing(root.querySelector("#rs-ring"), ratio, { color: "--clean", label: "rest ratio", centerText: keptPercent(ratio) });
    pastCutoffChart(root.querySelector("#rs-trend"), month, { height: 190 });
  },
};

// The Tonight tab's grace ring, when the countdown has both figures. A draw sweeps it from
// empty; a tick of the countdown (`step`) moves it at once.
function drawTonightRing(slot, { graceRemainingSeconds: remaining, graceTotalSeconds: total }, step) {
  if (!present(remaining) || !present(total) || total === 0) return false;
  progressRing(slot, remaining / total, {
    step,
    color: "--grace",
    centerText: `${Math.ceil(remaining / 60)}m`,
    label: "grace left",
  });
  return true;
}

const page = {
  tab: "overview",
  data: null,
  loadError: null,
  live: null,
  lastTonight: "null",
  buttons: null,
  body: null,
};

function render() {
  const app = document.getElementById("app");
  if (!app) return;
  if (!page.buttons) {
    page.buttons = new Map();
    const tabs = h("div", { class: "segmented", role: "tablist" });
    for (const tab of TABS) {
      const button = h("button", { type: "button", class: "segmented-item", role: "tab" }, tab.label);
      button.addEventListener("click", () => {
        if (tab.key === page.tab) return;
        page.tab = tab.key;
        render();
      });
      page.buttons.set(tab.key, button);
      tabs.append(button);
    }
    page.body = h("div", { class: "reports-body" });
    app.replaceChildren(h("div", { class: "reports-header" }, tabs), page.body);
  }
  for (const [key, button] of page.buttons) {
    button.classList.toggle("is-active", key === page.tab);
    button.setAttribute("aria-selected", key === page.tab ? "true" : "false");
  }
  page.body.replaceChildren();
  if (page.loadError !== null) {
    page.body.append(h("p", { class: "reports-loading" }, "Couldn’t load local usage data."));
    return;
  }
  if (!page.data) {
    page.body.append(h("p", { class: "reports-loading" }, "Loading…"));
    return;
  }
  // What the Tonight tab is drawn for, so that an unchanged status does not draw it again.
  if (page.tab === "tonight") page.lastTonight = JSON.stringify(page.live ?? null);
  const model = buildReportModel(page.data, page.live);
  const tab = TABS.find((t) => t.key === page.tab);
  const root = h(
    "div",
    { class: `view-${tab.key}` },
    h("div", { class: "row between" }, h("p", { class: "eyebrow" }, tab.heading)),
  );
  const block = h("div", null, root);
  page.body.append(block);
  VIEWS[tab.key](root, model);
}

// A status with its seconds left out: all the Tonight tab shows besides its ring.
const withoutSeconds = (json) => {
  const status = JSON.parse(json);
  return JSON.stringify(status && typeof status === "object" ? { ...status, grace_remaining_seconds: null } : status);
};

// Only the seconds moved and the tab holds a ring: the ring steps to them and the tab
// stays. Rebuilt every second, the ring would sweep from empty every second.
function stepTonightRing(shown) {
  const slot = page.body?.querySelector("#tn-ring");
  if (!slot?.firstChild || withoutSeconds(shown) !== withoutSeconds(page.lastTonight)) return false;
  return drawTonightRing(slot, graceSecondsOf(page.live), true);
}

// Counts the statuses "status-changed" brought: a reply to a read asked before one of them
// may hold an older status, and any later change comes as an event of its own.
let statusesPublished = 0;

function followStatus(status) {
  statusesPublished += 1;
  page.live = status;
  if (page.tab !== "tonight") return;
  const shown = JSON.stringify(status ?? null);
  if (shown === page.lastTonight) return;
  if (stepTonightRing(shown)) page.lastTonight = shown;
  else render();
}

function onKey(event) {
  if (!(event.ctrlKey || event.metaKey) || event.key !== "w") return;
  event.preventDefault();
  getCurrentWindow()
    .close()
    .catch((e) => console.error("Reports: failed to close window", e));
}

const settle = (promise) =>
  promise.then(
    (value) => ({ value }),
    (error) => ({ error }),
  );

async function start() {
  render();
  // The window closes by its shortcut while it loads too.
  window.addEventListener("keydown", onKey);
  // The data is the long wait and no event changes it: asked at once.
  const data = settle(getReportsData(120));
  // The page listens before it reads the status: a change published between the read and
  // the subscription would be lost, and nothing tells it again while the status stays.
  try {
    await onStatusChanged(followStatus);
  } catch (e) {
    console.warn("Reports: status-changed listener unavailable", e);
  }
  const published = statusesPublished;
  const live = await settle(getStatus());
  if ("error" in live) console.error("Reports: failed to load status", live.error);
  else if (published === statusesPublished) page.live = live.value;
  const loaded = await data;
  if ("error" in loaded) {
    console.error("Reports: failed to load reports data", loaded.error);
    page.data = null;
    page.loadError = String(loaded.error);
  } else {
    page.data = loaded.value;
    page.loadError = null;
  }
  render();
  page.lastTonight = JSON.stringify(page.live ?? null);
}

function showStartupError(error) {
  const app = document.getElementById("app");
  if (!app) return;
  const box = h("div", null, h("b", null, "Startup error"), h("br"), String(error?.message ?? error));
  box.style.cssText = "padding:24px;font:13px/1.5 system-ui,sans-serif;color:#b00";
  app.replaceChildren(box);
}

if (typeof document !== "undefined") {
  start().catch((e) => {
    console.error("Reports init failed:", e);
    showStartupError(e);
  });
}
