#pragma once
// The app's context: identity, package information, configuration, page API
// scripts, built-in content, icon and access tables, all fixed at build time.

#include <expected>
#include <string>

#include "build_config.hpp"
#include "shell/context.hpp"

namespace taverix::app {

inline constexpr std::string_view product_name = "Taverix";
// The project's version (CMakeLists.txt), which the package carries too.
inline constexpr std::string_view version_text = build::project_version;
inline constexpr std::string_view identifier = "com.taverix.desktop";

// Builds the context. Fails only when a constant of the build is malformed
// (a version text or an access pattern that does not parse).
std::expected<shell::Context, std::string> make_context();

}  // namespace taverix::app
