// Reports data for the page tests: a small set whose figures are worked out by hand, and a
// lifelike one of 120 days for the screenshots.

export const usage = (local_date, local_hour, app_id, active_seconds, category = "Editors & IDEs") => ({
  local_date,
  local_hour,
  app_id,
  category,
  active_seconds,
});

export const night = (date, status, streak_at_night = 0, extra = {}) => ({
  date,
  status,
  fall_hour: null,
  fall_app: null,
  streak_at_night,
  late_app: null,
  late_app_name: null,
  past_cutoff_seconds: 0,
  closed_within_grace: false,
  ...extra,
});

// Today is Monday 2025-03-10, 22:05; the curfew runs 21:00 to 06:00.
//   today:      code 9h 1800 s + 10h 3600 s, warp 22h 600 s (late)
//   2025-03-09: code 23h 1200 s (late), claude 14h 2400 s
//   2025-03-02: code 22h 3000 s (late, last week)
//   nights 03-05..03-09: clean, fall (240 s, code), clean in grace (90 s, warp), paused, clean
export function handData() {
  return {
    tz: "Europe/Berlin",
    today: "2025-03-10",
    now_local_hour: 22,
    now_local_minute: 5,
    downtime_start: "21:00",
    downtime_end: "06:00",
    strict_mode: false,
    streak_current_days: 2,
    streak_longest_days: 5,
    usage_hours: [
      usage("2025-03-02", 22, "code.exe", 3000),
      usage("2025-03-09", 14, "claude.exe", 2400, "AI Coding"),
      usage("2025-03-09", 23, "code.exe", 1200),
      usage("2025-03-10", 9, "code.exe", 1800),
      usage("2025-03-10", 10, "code.exe", 3600),
      usage("2025-03-10", 22, "warp.exe", 600, "Terminals"),
    ],
    nights: [
      night("2025-03-05", "clean", 1),
      night("2025-03-06", "fall", 0, {
        fall_hour: 23,
        fall_app: "code.exe",
        late_app: "code.exe",
        late_app_name: "Visual Studio Code",
        past_cutoff_seconds: 240,
      }),
      night("2025-03-07", "clean", 1, { late_app: "warp.exe", past_cutoff_seconds: 90, closed_within_grace: true }),
      night("2025-03-08", "paused", 1),
      night("2025-03-09", "clean", 2),
    ],
    app_names: { "code.exe": "Visual Studio Code", "claude.exe": "Claude", "warp.exe": "Warp" },
  };
}

// A small deterministic generator, so the screenshots stay the same.
function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = Math.imul(s ^ (s >>> 15), 1 | s);
    t ^= t + Math.imul(t ^ (t >>> 7), 61 | t);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const APPS = [
  ["code.exe", "Editors & IDEs", 0.9],
  ["cursor.exe", "AI Coding", 0.5],
  ["windowsterminal.exe", "Terminals", 0.6],
  ["githubdesktop.exe", "Git Clients", 0.25],
  ["dbeaver.exe", "Database Clients", 0.2],
  ["docker desktop.exe", "Containers & Deploy", 0.15],
  ["figma.exe", "Design", 0.2],
  ["postman.exe", "API Clients", 0.15],
];

export function lifelikeData() {
  const next = random(7);
  const today = "2025-03-10";
  const dates = Array.from({ length: 120 }, (_, i) => {
    const d = new Date(Date.UTC(2025, 2, 10 - 119 + i));
    return d.toISOString().slice(0, 10);
  });
  const usage_hours = [];
  for (const date of dates) {
    for (let hour = 8; hour < 24; hour++) {
      if (date === today && hour > 22) break;
      for (const [app, category, weight] of APPS) {
        const late = hour >= 21 ? 0.25 : 1;
        if (next() < weight * late * 0.55) usage_hours.push(usage(date, hour, app, Math.round(300 + next() * 1500), category));
      }
    }
  }
  let streak = 0;
  let longest = 0;
  const nights = dates.slice(0, -1).map((date) => {
    const r = next();
    if (r < 0.1) {
      streak = 0;
      return night(date, "fall", 0, {
        fall_hour: 22,
        fall_app: "code.exe",
        late_app: "code.exe",
        late_app_name: "Visual Studio Code",
        past_cutoff_seconds: Math.round(60 + next() * 900),
      });
    }
    if (r < 0.15) return night(date, "paused", streak);
    streak += 1;
    longest = Math.max(longest, streak);
    if (r < 0.22) return night(date, "unverified", streak);
    if (r < 0.32) return night(date, "clean", streak, { late_app: "cursor.exe", past_cutoff_seconds: 120, closed_within_grace: true });
    return night(date, "clean", streak);
  });
  return {
    tz: "Europe/Berlin",
    today,
    now_local_hour: 22,
    now_local_minute: 40,
    downtime_start: "21:00",
    downtime_end: "06:00",
    strict_mode: false,
    streak_current_days: streak,
    streak_longest_days: longest,
    usage_hours,
    nights,
    app_names: {
      "code.exe": "Visual Studio Code",
      "cursor.exe": "Cursor",
      "windowsterminal.exe": "Windows Terminal",
      "githubdesktop.exe": "GitHub Desktop",
      "dbeaver.exe": "DBeaver",
      "docker desktop.exe": "Docker Desktop",
      "figma.exe": "Figma",
    },
  };
}
