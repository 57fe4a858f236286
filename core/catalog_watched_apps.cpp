// The embedded watched-apps catalog (watched-apps-catalog.json, version 2).
#include "core/catalog.hpp"

namespace dw {

std::string_view embedded_catalog_json() {
    static constexpr std::string_view text = R"json({
  "version": 2,
  "_note": "Server-curated baseline of watched apps; the server serves this same document. Entries are sorted alphabetically by name. Windows builds are identified by exe_id, the lowercase process image file name. Mac-only apps have no exe_id; Windows-only apps have an empty bundle_id. for_platform reduces the list to one identifier per platform.",
  "apps": [
    {"name": "Alacritty", "bundle_id": "org.alacritty", "category": "Terminals", "exe_id": "alacritty.exe"},
    {"name": "Alfred", "bundle_id": "com.runningwithcrayons.Alfred", "category": "Productivity & Tools"},
    {"name": "Android Studio", "bundle_id": "com.google.android.studio", "category": "Editors & IDEs", "exe_id": "studio64.exe"},
    {"name": "BBEdit", "bundle_id": "com.barebones.bbedit", "category": "Editors & IDEs"},
    {"name": "Beekeeper Studio", "bundle_id": "io.beekeeperstudio.app", "category": "Database Clients", "exe_id": "beekeeper-studio.exe"},
    {"name": "Claude", "bundle_id": "com.anthropic.claudefordesktop", "category": "AI Coding", "exe_id": "claude.exe"},
    {"name": "CLion", "bundle_id": "com.jetbrains.CLion", "category": "Editors & IDEs", "exe_id": "clion64.exe"},
    {"name": "cmux", "bundle_id": "com.cmuxterm.app", "category": "AI Coding"},
    {"name": "Codex", "bundle_id": "com.openai.codex", "category": "AI Coding", "exe_id": "codex.exe"},
    {"name": "Cursor", "bundle_id": "com.todesktop.230313mzl4w4u92", "category": "Editors & IDEs", "exe_id": "cursor.exe"},
    {"name": "DataGrip", "bundle_id": "com.jetbrains.datagrip", "category": "Database Clients", "exe_id": "datagrip64.exe"},
    {"name": "DataSpell", "bundle_id": "com.jetbrains.dataspell", "category": "Editors & IDEs", "exe_id": "dataspell64.exe"},
    {"name": "DBeaver", "bundle_id": "org.jkiss.dbeaver.core.product", "category": "Database Clients", "exe_id": "dbeaver.exe"},
    {"name": "Docker Desktop", "bundle_id": "com.docker.docker", "category": "Containers & Deploy", "exe_id": "docker desktop.exe"},
    {"name": "Emacs", "bundle_id": "org.gnu.Emacs", "category": "Editors & IDEs", "exe_id": "emacs.exe"},
    {"name": "Figma", "bundle_id": "com.figma.Desktop", "category": "Design", "exe_id": "figma.exe"},
    {"name": "Fork", "bundle_id": "com.DanPristupov.Fork", "category": "Git Clients", "exe_id": "fork.exe"},
    {"name": "Ghostty", "bundle_id": "com.mitchellh.ghostty", "category": "Terminals"},
    {"name": "GitHub Desktop", "bundle_id": "com.github.GitHubClient", "category": "Git Clients", "exe_id": "githubdesktop.exe"},
    {"name": "GitKraken", "bundle_id": "com.axosoft.gitkraken", "category": "Git Clients", "exe_id": "gitkraken.exe"},
    {"name": "GitUp", "bundle_id": "com.gitup.GitUp", "category": "Git Clients"},
    {"name": "GoLand", "bundle_id": "com.jetbrains.goland", "category": "Editors & IDEs", "exe_id": "goland64.exe"},
    {"name": "Hyper", "bundle_id": "co.zeit.hyper", "category": "Terminals", "exe_id": "hyper.exe"},
    {"name": "Insomnia", "bundle_id": "com.insomnia.app", "category": "API Clients", "exe_id": "insomnia.exe"},
    {"name": "IntelliJ IDEA", "bundle_id": "com.jetbrains.intellij", "category": "Editors & IDEs", "exe_id": "idea64.exe"},
    {"name": "iTerm2", "bundle_id": "com.googlecode.iterm2", "category": "Terminals"},
    {"name": "kitty", "bundle_id": "net.kovidgoyal.kitty", "category": "Terminals"},
    {"name": "MacVim", "bundle_id": "org.vim.MacVim", "category": "Editors & IDEs"},
    {"name": "MongoDB Compass", "bundle_id": "com.mongodb.compass", "category": "Database Clients", "exe_id": "mongodbcompass.exe"},
    {"name": "Nova", "bundle_id": "com.panic.Nova", "category": "Editors & IDEs"},
    {"name": "OrbStack", "bundle_id": "dev.kdrag0n.MacVirt", "category": "Containers & Deploy"},
    {"name": "pgAdmin 4", "bundle_id": "org.pgadmin.pgadmin4", "category": "Database Clients", "exe_id": "pgadmin4.exe"},
    {"name": "PhpStorm", "bundle_id": "com.jetbrains.PhpStorm", "category": "Editors & IDEs", "exe_id": "phpstorm64.exe"},
    {"name": "Postico", "bundle_id": "eu.egger.Postico2", "category": "Database Clients"},
    {"name": "Postman", "bundle_id": "com.postmanlabs.mac", "category": "API Clients", "exe_id": "postman.exe"},
    {"name": "PyCharm", "bundle_id": "com.jetbrains.pycharm", "category": "Editors & IDEs", "exe_id": "pycharm64.exe"},
    {"name": "Raycast", "bundle_id": "com.raycast.macos", "category": "Productivity & Tools"},
    {"name": "RedisInsight", "bundle_id": "org.RedisLabs.RedisInsight-V2", "category": "Database Clients", "exe_id": "redisinsight.exe"},
    {"name": "Rider", "bundle_id": "com.jetbrains.rider", "category": "Editors & IDEs", "exe_id": "rider64.exe"},
    {"name": "RubyMine", "bundle_id": "com.jetbrains.rubymine", "category": "Editors & IDEs", "exe_id": "rubymine64.exe"},
    {"name": "RustRover", "bundle_id": "com.jetbrains.rustrover", "category": "Editors & IDEs", "exe_id": "rustrover64.exe"},
    {"name": "Sequel Ace", "bundle_id": "com.sequel-ace.sequel-ace", "category": "Database Clients"},
    {"name": "Sketch", "bundle_id": "com.bohemiancoding.sketch3", "category": "Design"},
    {"name": "Solo", "bundle_id": "com.soloterm.solo", "category": "AI Coding", "exe_id": "solo.exe"},
    {"name": "Sourcetree", "bundle_id": "com.torusknot.SourceTreeNotMAS", "category": "Git Clients", "exe_id": "sourcetree.exe"},
    {"name": "Sublime Merge", "bundle_id": "com.sublimemerge", "category": "Git Clients", "exe_id": "sublime_merge.exe"},
    {"name": "Sublime Text", "bundle_id": "com.sublimetext.4", "category": "Editors & IDEs", "exe_id": "sublime_text.exe"},
    {"name": "TablePlus", "bundle_id": "com.tinyapp.TablePlus", "category": "Database Clients", "exe_id": "tableplus.exe"},
    {"name": "Terminal", "bundle_id": "com.apple.Terminal", "category": "Terminals"},
    {"name": "Tower", "bundle_id": "com.fournova.Tower3", "category": "Git Clients"},
    {"name": "Visual Studio", "bundle_id": "", "category": "Editors & IDEs", "exe_id": "devenv.exe"},
    {"name": "Visual Studio Code", "bundle_id": "com.microsoft.VSCode", "category": "Editors & IDEs", "exe_id": "code.exe"},
    {"name": "Warp", "bundle_id": "dev.warp.Warp-Stable", "category": "Terminals", "exe_id": "warp.exe"},
    {"name": "WebStorm", "bundle_id": "com.jetbrains.WebStorm", "category": "Editors & IDEs", "exe_id": "webstorm64.exe"},
    {"name": "WezTerm", "bundle_id": "com.github.wez.wezterm", "category": "Terminals", "exe_id": "wezterm-gui.exe"},
    {"name": "Windows Terminal", "bundle_id": "", "category": "Terminals", "exe_id": "windowsterminal.exe"},
    {"name": "Windsurf", "bundle_id": "com.codeium.windsurf", "category": "AI Coding", "exe_id": "windsurf.exe"},
    {"name": "Xcode", "bundle_id": "com.apple.dt.Xcode", "category": "Editors & IDEs"},
    {"name": "Zed", "bundle_id": "dev.zed.Zed", "category": "Editors & IDEs", "exe_id": "zed.exe"}
  ]
}
)json";
    return text;
}

}  // namespace dw
