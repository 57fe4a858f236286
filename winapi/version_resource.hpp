// The binary layout of a version resource (VS_VERSIONINFO): building one from a
// VersionInfo, and the lookup VerQueryValueW does in it.
#pragma once

#include <string_view>
#include <vector>

#include "winapi/simulator.hpp"
#include "winapi/types.hpp"

namespace dw::sim::detail {

std::vector<BYTE> build_version_resource(const VersionInfo& info);

// The value at `sub_block` ("\", "\VarFileInfo\Translation",
// "\StringFileInfo\040904b0\FileDescription"; keys without regard to letter case) and its
// length: bytes for binary values, UTF-16 units for text. The block must be well formed.
bool find_version_value(const BYTE* block, std::u16string_view sub_block, const void** value, UINT* length);

}  // namespace dw::sim::detail
