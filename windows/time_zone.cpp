// The system zone's IANA name comes from the Windows Runtime calendar (the stand-in's
// simulated zone elsewhere) and is looked up exactly in the time-zone database.
#include "windows/time_zone.hpp"

#include <optional>
#include <string>

#include "core/unicode.hpp"
#include "winapi/calendar.hpp"
#include "winapi/windows.hpp"

namespace dw {
namespace {

#ifdef _WIN32

// Releases an interface pointer once.
template <class Interface>
class ComRef {
public:
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() {
        if (p_) p_->Release();
    }
    Interface* get() const { return p_; }
    Interface** put() { return &p_; }
    void** put_void() { return reinterpret_cast<void**>(&p_); }

private:
    Interface* p_ = nullptr;
};

// The thread joins the multithreaded apartment for the call unless it is in one of its
// own already, so the calendar can be made on any thread.
class ApartmentForCall {
public:
    ApartmentForCall() : result_(RoInitialize(RO_INIT_MULTITHREADED)) {}
    ApartmentForCall(const ApartmentForCall&) = delete;
    ApartmentForCall& operator=(const ApartmentForCall&) = delete;
    ~ApartmentForCall() {
        if (SUCCEEDED(result_)) RoUninitialize();
    }
    bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

private:
    HRESULT result_;
};

std::optional<std::u16string> calendar_zone_id() {
    const ApartmentForCall apartment;
    if (!apartment.usable()) return std::nullopt;
    HSTRING_HEADER header{};
    HSTRING class_name = nullptr;
    if (FAILED(WindowsCreateStringReference(winrt::kCalendarClass, std::size(winrt::kCalendarClass) - 1, &header,
                                            &class_name))) {
        return std::nullopt;
    }
    ComRef<IInspectable> instance;
    if (FAILED(RoActivateInstance(class_name, instance.put()))) return std::nullopt;
    ComRef<IInspectable> calendar;
    if (FAILED(instance.get()->QueryInterface(winrt::kIidCalendar, calendar.put_void()))) return std::nullopt;
    ComRef<winrt::ITimeZoneOnCalendar> zone;
    if (FAILED(calendar.get()->QueryInterface(winrt::kIidTimeZoneOnCalendar, zone.put_void()))) return std::nullopt;
    HSTRING id = nullptr;
    if (FAILED(zone.get()->GetTimeZone(&id))) return std::nullopt;
    UINT32 length = 0;
    const wchar_t* units = WindowsGetStringRawBuffer(id, &length);
    std::u16string text(reinterpret_cast<const char16_t*>(units), length);
    WindowsDeleteString(id);
    return text;
}

#else

std::optional<std::u16string> calendar_zone_id() { return winrt::calendar_time_zone(); }

#endif  // _WIN32

}  // namespace

const date::time_zone* find_time_zone(std::string_view name) {
    if (name.empty()) return nullptr;
    try {
        const date::time_zone* zone = date::locate_zone(name);
        // The lookup must not forgive letter case.
        return zone && zone->name() == name ? zone : nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
}

const date::time_zone* utc_time_zone() {
    static const date::time_zone* const utc = [] {
        const date::time_zone* zone = find_time_zone("UTC");
        return zone ? zone : find_time_zone("Etc/UTC");
    }();
    return utc;
}

const date::time_zone* local_tz() {
    if (auto id = calendar_zone_id()) {
        if (const date::time_zone* zone = find_time_zone(utf16_to_utf8_lossy(*id))) return zone;
    }
    return utc_time_zone();
}

}  // namespace dw
