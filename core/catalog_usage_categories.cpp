// The embedded usage-category list (version 1).
#include "core/catalog.hpp"

namespace dw {

std::string_view embedded_usage_categories_json() {
    static constexpr std::string_view text = R"json({
  "version": 1,
  "_note": "Categories for apps the usage tracker sees but the watched-apps catalog does not list (browsers, chat, meetings, office). This file never affects which apps trigger downtime violations; that is watched-apps-catalog.json. `always_active` marks apps where no keyboard/mouse input is still activity (calls, video). Ids: macOS bundle id and/or lowercase Windows exe name.",
  "apps": [
    {"name": "Google Chrome", "ids": ["com.google.Chrome", "chrome.exe"], "category": "Browsers"},
    {"name": "Microsoft Edge", "ids": ["com.microsoft.edgemac", "msedge.exe"], "category": "Browsers"},
    {"name": "Firefox", "ids": ["org.mozilla.firefox", "firefox.exe"], "category": "Browsers"},
    {"name": "Safari", "ids": ["com.apple.Safari"], "category": "Browsers"},
    {"name": "Arc", "ids": ["company.thebrowser.Browser", "arc.exe"], "category": "Browsers"},
    {"name": "Brave", "ids": ["com.brave.Browser", "brave.exe"], "category": "Browsers"},
    {"name": "Slack", "ids": ["com.tinyspeck.slackmacgap", "slack.exe"], "category": "Communication"},
    {"name": "Discord", "ids": ["com.hnc.Discord", "discord.exe"], "category": "Communication"},
    {"name": "Telegram", "ids": ["ru.keepcoder.Telegram", "telegram.exe"], "category": "Communication"},
    {"name": "WhatsApp", "ids": ["net.whatsapp.WhatsApp", "whatsapp.exe"], "category": "Communication"},
    {"name": "Mail", "ids": ["com.apple.mail"], "category": "Communication"},
    {"name": "Outlook", "ids": ["com.microsoft.Outlook", "olk.exe", "outlook.exe"], "category": "Communication"},
    {"name": "Zoom", "ids": ["us.zoom.xos", "zoom.exe"], "category": "Meetings", "always_active": true},
    {"name": "Microsoft Teams", "ids": ["com.microsoft.teams2", "ms-teams.exe", "teams.exe"], "category": "Meetings", "always_active": true},
    {"name": "Google Meet (PWA)", "ids": ["com.google.Chrome.app.kjgfgldnnfoeklkmfkjfagphfepbbdan"], "category": "Meetings", "always_active": true},
    {"name": "FaceTime", "ids": ["com.apple.FaceTime"], "category": "Meetings", "always_active": true},
    {"name": "Webex", "ids": ["Cisco-Systems.Spark", "webex.exe", "ciscocollabhost.exe"], "category": "Meetings", "always_active": true},
    {"name": "Notion", "ids": ["notion.id", "notion.exe"], "category": "Writing & Notes"},
    {"name": "Obsidian", "ids": ["md.obsidian", "obsidian.exe"], "category": "Writing & Notes"},
    {"name": "Microsoft Word", "ids": ["com.microsoft.Word", "winword.exe"], "category": "Writing & Notes"},
    {"name": "Microsoft Excel", "ids": ["com.microsoft.Excel", "excel.exe"], "category": "Office"},
    {"name": "PowerPoint", "ids": ["com.microsoft.Powerpoint", "powerpnt.exe"], "category": "Office"},
    {"name": "Spotify", "ids": ["com.spotify.client", "spotify.exe"], "category": "Media"},
    {"name": "Finder", "ids": ["com.apple.finder"], "category": "System"},
    {"name": "File Explorer", "ids": ["explorer.exe"], "category": "System"},
    {"name": "Windows Terminal", "ids": ["windowsterminal.exe"], "category": "Terminals"}
  ]
}
)json";
    return text;
}

}  // namespace dw
