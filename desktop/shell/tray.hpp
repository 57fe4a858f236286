// The notification-area icon and its menu.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/expected.hpp"
#include "desktop/shell/geometry.hpp"

namespace dw {

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };

struct TrayIconEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave };
    Kind kind = Kind::Click;
    MouseButton button = MouseButton::Left;
    ButtonState state = ButtonState::Up;
    TrayRect rect;  // the icon's rectangle when the event happened
};

// One entry of a menu: an item with its id and label, or a separator.
struct MenuEntry {
    std::string id;
    std::string label;
    bool separator = false;
    bool enabled = true;
    bool operator==(const MenuEntry&) const = default;
};

// A decoded image or a built menu, in the shell's own form.
class TrayImage {
public:
    virtual ~TrayImage() = default;
};
class TrayMenu {
public:
    virtual ~TrayMenu() = default;
};

struct TrayOptions {
    std::string id;
    std::string tooltip;
    std::string title;
    std::shared_ptr<const TrayImage> image;  // null: no image
    bool icon_as_template = false;
    std::shared_ptr<const TrayMenu> menu;
    bool menu_on_left_click = false;
    // Both run on the main thread.
    std::function<void(const std::string& item_id)> on_menu_event;
    std::function<void(const TrayIconEvent&)> on_icon_event;
};

// Builds trays; the icons it made are found again through AppHandle::tray_by_id.
class TrayHost {
public:
    virtual ~TrayHost() = default;
    virtual Expected<std::shared_ptr<const TrayImage>, std::string> decode_png(std::span<const std::uint8_t> png) = 0;
    // Fails with the shell's text when an entry cannot be made.
    virtual Expected<std::shared_ptr<const TrayMenu>, std::string> create_menu(const std::vector<MenuEntry>& entries) = 0;
    virtual Expected<void, std::string> create_tray(TrayOptions options) = 0;
};

}  // namespace dw
