// The page permissions: which shell operations each window may call, and which
// addresses the shell's URL opener may open.
//
// The store is data fixed at build time. An operation is named by its shell module and
// its command ("window.set_size"). The program's own commands are not in the store and
// need no grant. Operations the pages never call keep their grants, so the shell refuses
// exactly what the store does not grant.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace dw::ui {

// Where the calling page was loaded from. No grant applies to a page from elsewhere.
enum class PageOrigin { embedded_pages, other };

struct Grant {
    std::string_view window;                     // a window-label pattern (the labels hold no wildcard)
    std::span<const std::string_view> webviews;  // empty: grants go by window, never by web view
    PageOrigin origin = PageOrigin::embedded_pages;
};

struct OperationGrants {
    std::string_view operation;
    std::span<const Grant> grants;  // "main" first, then "reports"
};

struct UrlPattern {
    std::string_view url;  // glob: "*" matches any run of characters
};

struct Scope {
    std::span<const UrlPattern> allow;
    std::span<const UrlPattern> deny;
};

struct ModuleScope {
    std::string_view module;
    Scope scope;
};

class PermissionStore {
public:
    constexpr PermissionStore(std::span<const OperationGrants> allowed, std::span<const ModuleScope> global)
        : allowed_(allowed), global_(global) {}

    // True when the store grants `operation` to the window labelled `label`.
    bool allowed(std::string_view label, std::string_view operation,
                 PageOrigin origin = PageOrigin::embedded_pages) const;
    // The URL opener (open a URL, reveal an item) acts only on an address its scope allows.
    bool opener_allows(std::string_view url) const;

    // Sorted by operation key. The store denies nothing beyond what it does not grant, and
    // no operation has a scope of its own.
    std::span<const OperationGrants> allowed_operations() const { return allowed_; }
    std::span<const ModuleScope> global_scopes() const { return global_; }
    const Scope* global_scope(std::string_view module) const;

private:
    std::span<const OperationGrants> allowed_;
    std::span<const ModuleScope> global_;
};

const PermissionStore& page_permissions();

// The shell's answer to a call the store does not grant.
std::string refusal_text(std::string_view label, std::string_view operation);
std::string opener_refusal_text(std::string_view url);

bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace dw::ui
