/*
 * Groups the app's identity, package details, settings, page scripts, built-in content, icons and
 * access tables into plain structs, with Context as the root that holds them by value. The structs
 * have no methods and check nothing, so whoever fills a Context must leave its fields consistent.
 * An absent optional stays distinct from an empty string.
 */
#pragma once
// The application context: everything the app knows about itself, built once
// at start-up and read-only afterwards. Toolkit-free.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "access/grant.hpp"
#include "resources/builtin_content.hpp"
#include "shell/semver.hpp"

namespace taverix::shell {

// The downloads code hands product_name and identifier to its notifier. Its header only
// forward-declares this type, so the name, the namespace and the struct keyword must stay in step
// with it.
struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> main_binary_name;
};

struct PackageInfo {
  std::string name;
  Version version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// With no fields, an entry in AppConfig::windows carries nothing but its presence.
struct WindowConfig {};  // windows to create at start-up: the app lists none

struct AppConfig {
  std::vector<WindowConfig> windows;
  // Starts on, unlike private_platform_api, so a default AppConfig has the page API enabled.
  bool page_api = true;
  std::optional<std::string> tray_icon;
  bool private_platform_api = false;
  std::map<std::string, std::string> module_settings;
};

struct SecurityConfig {
  std::optional<std::string> content_security_policy;
  std::optional<std::string> dev_content_security_policy;
  bool freeze_prototype = false;
  // A default SecurityConfig is direct, with both policies absent.
  enum class Pattern { direct, isolated } pattern = Pattern::direct;
  bool own_file_protocol = false;
  std::vector<std::string> own_file_scope;
  std::map<std::string, std::string> extra_headers;
  std::vector<std::string> capabilities;
};

struct BuildConfig {
  std::string frontend_dist;
  std::optional<std::string> dev_url;
  std::optional<std::string> before_dev_command;
  std::optional<std::string> before_build_command;
  std::optional<std::string> before_bundle_command;
  std::vector<std::string> features;
  std::vector<std::string> additional_watch_folders;
};

struct BundleConfig {
  std::vector<std::string> icons;
  std::string minimum_macos_version;
  std::string minimum_ios_version;
  std::optional<std::string> copyright;
  std::optional<std::string> publisher;
  std::optional<std::string> category;
  std::optional<std::string> short_description;
  std::optional<std::string> long_description;
  std::optional<std::string> homepage;
  std::optional<std::string> license;
  std::vector<std::string> resources;
  std::vector<std::string> external_binaries;
  std::vector<std::string> file_associations;
};

struct Config {
  AppConfig app;
  SecurityConfig security;
  BuildConfig build;
  BundleConfig bundle;
};

struct Context {
  Identity identity;
  PackageInfo package;
  Config config;
  std::vector<std::string> page_api_scripts;  // core page library, notification library
  resources::BuiltinContent content;
  resources::Icon icon;
  resources::Icon icon_2x;  // the same at twice the size, for a display at scale 2
  access::AccessTables access;
};

}  // namespace taverix::shell
