// The reports page's model on small fixtures, without a browser.
import assert from "node:assert/strict";
import { test } from "node:test";

import { buildReportModel } from "../pages/assets/reports.js";
import { night, usage } from "./reports-fixtures.js";

const TODAY = "2025-03-10";

function reply(overrides = {}) {
  return {
    tz: "Europe/Berlin",
    today: TODAY,
    now_local_hour: 23,
    now_local_minute: 7,
    downtime_start: "21:00",
    downtime_end: "06:00",
    strict_mode: false,
    streak_current_days: 4,
    streak_longest_days: 9,
    usage_hours: [],
    nights: [],
    app_names: {},
    ...overrides,
  };
}

test("window length and its hours: wrapped, half-hour start, equal ends, no number", () => {
  // One minute of use in every hour of today, so today's late-night minutes count the
  // hours inside the window.
  const everyHour = Array.from({ length: 24 }, (_, h) => usage(TODAY, h, "code.exe", 60));
  const cases = [
    ["21:00", "06:00", 540, 9],
    ["20:00", "06:00", 600, 10],
    ["21:30", "06:00", 540, 9],
    ["22:00", "22:00", 1440, 24],
    ["01:00", "07:00", 360, 6],
    ["late", "06:45", 360, 6],
  ];
  for (const [start, end, minutes, hours] of cases) {
    const model = buildReportModel(
      reply({ downtime_start: start, downtime_end: end, usage_hours: everyHour, nights: [night(TODAY, "clean")] }),
    );
    assert.equal(model.restRatio(1).totalSeconds, minutes * 60, `${start}-${end}`);
    assert.equal(model.lateNightMinutesSeries(1)[0].minutes, hours, `${start}-${end}`);
  }
  // The start's hour counts whole, whatever its minutes.
  const half = buildReportModel(
    reply({ downtime_start: "21:30", usage_hours: [usage(TODAY, 21, "code.exe", 90), usage(TODAY, 20, "code.exe", 600)] }),
  );
  assert.equal(half.lateNightMinutesSeries(1)[0].minutes, 1.5);
  assert.equal(half.today().downtimeStartHour, 21);
  // The timeline shows the start as the user set it.
  assert.equal(half.tonight().timeline[0].time, "9:30 PM");
});

test("daily totals by category over the range, rows outside it ignored", () => {
  const model = buildReportModel(
    reply({
      usage_hours: [
        usage("2025-03-07", 10, "code.exe", 999),
        usage("2025-03-08", 10, "code.exe", 600),
        usage("2025-03-08", 11, "claude.exe", 300, "AI Coding"),
        usage("2025-03-08", 12, "postman.exe", 120, "API Clients"),
        usage("2025-03-08", 13, "misc.exe", 60, "editors & ides"),
        usage("2025-03-10", 9, "code.exe", 30),
        usage("2025-03-11", 9, "code.exe", 777),
      ],
    }),
  );
  const days = model.dailyTotalsByCategory(3);
  assert.deepEqual(
    days.map((d) => [d.date, d.label, d.weekdayLabel, d.editor, d.ai, d.other, d.term]),
    [
      ["2025-03-08", "Mar 8", "Sat 8", 600, 300, 180, 0],
      ["2025-03-09", "Mar 9", "Sun 9", 0, 0, 0, 0],
      ["2025-03-10", "Mar 10", "Mon 10", 30, 0, 0, 0],
    ],
  );
  assert.deepEqual(Object.keys(days[0]).slice(3), ["editor", "ai", "term", "git", "db", "container", "design", "other"]);
  assert.equal(model.dailyTotalsByCategory().length, 30);
  assert.equal(model.dailyTotalsByCategory(0).length, 1);
});

test("app totals: largest first, ties in the order first met, shares, daily sparklines", () => {
  const model = buildReportModel(
    reply({
      app_names: { "code.exe": "Visual Studio Code", "blank.exe": " " },
      usage_hours: [
        usage("2025-03-05", 10, "old.exe", 9999),
        usage("2025-03-08", 22, "warp.exe", 600, "Terminals"),
        usage("2025-03-08", 23, "code.exe", 600),
        usage("2025-03-09", 1, "code.exe", 120),
        usage("2025-03-09", 2, "idea64.exe", 720),
        usage("2025-03-10", 9, "warp.exe", 120, "Git Clients"),
        usage("2025-03-10", 9, "blank.exe", 0),
      ],
    }),
  );
  const apps = model.appTotals(3);
  assert.deepEqual(
    apps.map((a) => [a.name, a.category, a.initial, a.seconds, a.sparkline]),
    [
      ["Warp", "term", "W", 720, [10, 0, 2]],
      ["Visual Studio Code", "editor", "V", 720, [10, 2, 0]],
      ["Idea64", "editor", "I", 720, [0, 12, 0]],
      [" ", "editor", "?", 0, [0, 0, 0]],
    ],
  );
  assert.deepEqual(
    apps.map((a) => a.share),
    [1 / 3, 1 / 3, 1 / 3, 0],
  );

  const idle = buildReportModel(reply({ usage_hours: [usage(TODAY, 1, "a.exe", 0), usage(TODAY, 2, "b.exe", 0)] }));
  assert.deepEqual(
    idle.appTotals().map((a) => [a.name, a.share]),
    [
      ["A", 0],
      ["B", 0],
    ],
  );
  assert.deepEqual(buildReportModel(reply()).appTotals(), []);
});

test("rest ratio: over the nights of the history, each taking at most the window", () => {
  const nights = [
    night("2025-03-01", "fall", 0, { past_cutoff_seconds: 500 }),
    night("2025-03-08", "fall", 0, { past_cutoff_seconds: 600 }),
    night("2025-03-09", "fall", 0, { past_cutoff_seconds: 99999 }),
  ];
  const model = buildReportModel(reply({ nights }));
  const w = 540 * 60;
  // The 8th and the 9th; tonight has no row yet and counts for nothing.
  assert.deepEqual(model.restRatio(3), { ratio: (w - 600) / (2 * w), keptSeconds: w - 600, totalSeconds: 2 * w });
  assert.deepEqual(model.restRatio(1), { ratio: 1, keptSeconds: 0, totalSeconds: 0 });
  // Nights before the first one recorded are none: the 1st's fall weighs against 30
  // days' rows alone, not against nights never watched.
  assert.deepEqual(model.restRatio(30), { ratio: (3 * w - 500 - 600 - w) / (3 * w), keptSeconds: 3 * w - 1100 - w, totalSeconds: 3 * w });
  const none = buildReportModel(reply());
  assert.deepEqual(none.restRatio(), { ratio: 1, keptSeconds: 0, totalSeconds: 0 });
  assert.deepEqual(none.nightsList(), []);
  assert.deepEqual(none.streakHistory(), []);
});

test("nights: the last n in reply order, with the late app's name from the reply or the id", () => {
  const nights = [
    night("2025-03-06", "clean"),
    night("2025-03-07", "fall", 0, { late_app: "code.exe", late_app_name: "", past_cutoff_seconds: 200 }),
    night("2025-03-08", "clean", 1, { late_app: "warp.exe", late_app_name: "Warp Terminal", closed_within_grace: true }),
    night("2025-03-09", "paused", 1),
  ];
  const model = buildReportModel(reply({ nights, app_names: { "code.exe": "Code" } }));
  assert.deepEqual(model.nightsList(3), [
    {
      date: "2025-03-07",
      label: "Mar 7",
      weekdayLabel: "Fri 7",
      status: "fall",
      pastCutoffSeconds: 200,
      closedWithinGrace: false,
      lateAppName: "Code",
    },
    {
      date: "2025-03-08",
      label: "Mar 8",
      weekdayLabel: "Sat 8",
      status: "clean",
      pastCutoffSeconds: 0,
      closedWithinGrace: true,
      lateAppName: "Warp Terminal",
    },
    {
      date: "2025-03-09",
      label: "Mar 9",
      weekdayLabel: "Sun 9",
      status: "paused",
      pastCutoffSeconds: 0,
      closedWithinGrace: false,
      lateAppName: undefined,
    },
  ]);
  assert.equal(model.nightsList(30).length, 4);
  assert.deepEqual(model.nightsList(0), []);
  assert.deepEqual(model.streakHistory().slice(-2), [
    { date: "2025-03-08", label: "Mar 8", streak: 1 },
    { date: "2025-03-09", label: "Mar 9", streak: 1 },
  ]);
  const many = Array.from({ length: 130 }, (_, i) => night(`2025-0${1 + Math.floor(i / 28)}-${String((i % 28) + 1).padStart(2, "0")}`, "clean"));
  const history = buildReportModel(reply({ nights: many })).streakHistory();
  assert.equal(history.length, 120);
  assert.equal(history[0].date, many[10].date);
});

test("week comparison: totals, late-night seconds and active days of two weeks", () => {
  const model = buildReportModel(
    reply({
      usage_hours: [
        usage("2025-03-02", 22, "code.exe", 100),
        usage("2025-03-03", 22, "code.exe", 300),
        usage("2025-03-03", 12, "code.exe", 200),
        usage("2025-03-04", 12, "code.exe", 0),
        usage("2025-03-09", 5, "code.exe", 60),
        usage("2025-03-10", 6, "code.exe", 40),
      ],
    }),
  );
  assert.deepEqual(model.weekCompare(), {
    thisWeek: { total: 100, lateNight: 60, activeDays: 2 },
    lastWeek: { total: 600, lateNight: 400, activeDays: 2 },
  });
  assert.deepEqual(buildReportModel(reply()).weekCompare().thisWeek, { total: 0, lateNight: 0, activeDays: 0 });
});

test("a night's window: 18:00 to midnight of its date, then the next morning to noon", () => {
  const model = buildReportModel(
    reply({
      today: "2025-03-02",
      usage_hours: [
        usage("2025-02-28", 17, "code.exe", 999),
        usage("2025-02-28", 18, "code.exe", 60),
        usage("2025-02-28", 20, "code.exe", 100),
        usage("2025-02-28", 20, "warp.exe", 50),
        usage("2025-02-28", 23, "code.exe", 30),
        usage("2025-03-01", 0, "code.exe", 40),
        usage("2025-03-01", 11, "code.exe", 20),
        usage("2025-03-01", 12, "code.exe", 999),
        usage("2025-03-01", 20, "code.exe", 999),
      ],
      nights: [night("2025-02-28", "fall", 0, { past_cutoff_seconds: 75, late_app: "code.exe" })],
    }),
  );
  const win = model.nightWindow("2025-02-28");
  assert.deepEqual(
    win.hours.map((c) => c.hour),
    [18, 19, 20, 21, 22, 23, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11],
  );
  assert.deepEqual(
    win.hours.map((c) => c.seconds),
    [60, 0, 150, 0, 0, 30, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20],
  );
  assert.deepEqual([win.label, win.weekdayLabel, win.status, win.pastCutoffSeconds, win.lateAppName], ["Feb 28", "Fri 28", "fall", 75, "Code"]);
  const empty = model.nightWindow("2025-03-01");
  assert.deepEqual(
    [empty.status, empty.pastCutoffSeconds, empty.closedWithinGrace, empty.lateAppName, empty.hours[2].seconds],
    ["unverified", 0, false, undefined, 999],
  );
});

test("tonight: the live state mapped, the current app by name, and the timeline", () => {
  const data = reply({ app_names: { "cursor.exe": "Cursor" } });
  const cases = [
    [undefined, "upcoming", undefined, ["Curfew starts"]],
    [{ state: "idle" }, "upcoming", undefined, ["Curfew starts"]],
    [{ state: "resolved" }, "upcoming", undefined, ["Curfew starts"]],
    [{ state: "monitoring" }, "monitoring", undefined, ["Curfew starts"]],
    [{ state: "overridden", watched_app_in_grace: "cursor.exe" }, "monitoring", "Cursor", ["Curfew starts"]],
    [{ state: "grace", watched_app_in_grace: "cursor.exe" }, "grace", "Cursor", ["Curfew starts", "Grace started"]],
    [{ state: "grace", watched_app_in_grace: "" }, "grace", undefined, ["Curfew starts"]],
    [{ state: "violation", watched_app_in_grace: null }, "violation", undefined, ["Curfew starts", "Fall recorded"]],
  ];
  for (const [live, state, app, labels] of cases) {
    const tonight = buildReportModel(data, live).tonight();
    assert.equal(tonight.state, state, JSON.stringify(live));
    assert.equal(tonight.currentApp, app, JSON.stringify(live));
    assert.deepEqual(tonight.timeline.map((e) => e.label), labels, JSON.stringify(live));
    assert.deepEqual(tonight.timeline.map((e) => e.time), ["9:00 PM", "11:07 PM"].slice(0, labels.length));
  }
  const grace = buildReportModel(data, { state: "grace", grace_total_seconds: 180, grace_remaining_seconds: 0 }).tonight();
  assert.deepEqual(
    [grace.downtimeStart, grace.downtimeEnd, grace.graceTotalSeconds, grace.graceRemainingSeconds],
    ["21:00", "06:00", 180, 0],
  );
  const bare = buildReportModel(data, { state: "grace", grace_total_seconds: null }).tonight();
  assert.deepEqual([bare.graceTotalSeconds, bare.graceRemainingSeconds], [undefined, undefined]);
});

test("today: hourly seconds, first and last active hours, and a quiet day", () => {
  const model = buildReportModel(
    reply({
      usage_hours: [
        usage("2025-03-09", 8, "code.exe", 999),
        usage(TODAY, 9, "code.exe", 600),
        usage(TODAY, 9, "warp.exe", 60),
        usage(TODAY, 23, "code.exe", 15),
        usage(TODAY, 14, "code.exe", 0),
      ],
    }),
  );
  const today = model.today();
  assert.equal(today.hourly.length, 24);
  assert.deepEqual([today.hourly[9], today.hourly[23], today.hourly[14], today.hourly[8]], [660, 15, 0, 0]);
  assert.deepEqual(
    [today.totalActiveSeconds, today.firstActiveLabel, today.lastActiveLabel, today.downtimeStartHour],
    [675, "9:00 AM", "11:00 PM", 21],
  );
  const quiet = buildReportModel(reply()).today();
  assert.deepEqual([quiet.totalActiveSeconds, quiet.firstActiveLabel, quiet.lastActiveLabel], [0, undefined, undefined]);
  assert.deepEqual(buildReportModel(reply()).user, { streak: 4, bestStreak: 9 });
});

test("models of one reply share its rows, each with its own status; another reply has its own rows", () => {
  const first = reply({ usage_hours: [usage(TODAY, 22, "code.exe", 600)] });
  const grace = buildReportModel(first, { state: "grace", watched_app_in_grace: "code.exe" });
  const calm = buildReportModel(first, { state: "monitoring" });
  assert.deepEqual([grace.tonight().state, calm.tonight().state], ["grace", "monitoring"]);
  assert.deepEqual([grace.today().totalActiveSeconds, calm.today().totalActiveSeconds], [600, 600]);
  const second = buildReportModel(reply({ usage_hours: [usage(TODAY, 1, "code.exe", 60), usage(TODAY, 1, "b.exe", 30)] }));
  assert.equal(second.today().totalActiveSeconds, 90);
  assert.deepEqual(second.today().hourly.slice(0, 3), [0, 90, 0]);
  assert.equal(buildReportModel(first).today().hourly[22], 600);
});
