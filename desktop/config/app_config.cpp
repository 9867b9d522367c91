/*
 * Keeps the program's constant settings as code: one helper fills in the main window, another
 * joins it with the identity, bundle and updater values, and app_config() builds the whole once
 * and hands out that same object. The update endpoint and public key are macros, so a build that
 * defines them beforehand replaces the defaults given here.
 */
#include "desktop/config/app_config.h"

#ifndef WRENQUILL_UPDATE_ENDPOINT
#define WRENQUILL_UPDATE_ENDPOINT "https://wrenquill.app/releases/latest.json"
#endif
#ifndef WRENQUILL_UPDATE_PUBKEY
#define WRENQUILL_UPDATE_PUBKEY ""
#endif

namespace wq {
namespace {

WindowConfig main_window_config() {
  WindowConfig window;
  window.label = "main";
  window.url = "index.html";
  window.title = "Wrenquill";
  window.size = {1200, 800};
  window.min_size = {760, 480};
  // The program creates the window itself once the app server runs, and it
  // starts hidden: the page shows it when its theme is applied.
  window.create_at_start = false;
  window.visible = false;
  return window;
}

AppConfig make_app_config() {
  AppConfig config;
  config.product_name = "Wrenquill";
  config.identifier = "app.wrenquill";
  config.version = "0.7.3";
  config.package_name = "Wrenquill";
  config.short_name = "wrenquill";
  config.authors = "Morrowfane";
  config.description = "Searchable transcripts for Kick, Twitch, YouTube and other VODs";
  config.windows = {main_window_config()};
  config.frontend_dist = "../build";
  config.dev_url = "http://localhost:1420";
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};
  config.external_bins = {"binaries/wrenquill-worker", "binaries/wrenquill-worker-cuda"};
  config.updater.endpoints = {WRENQUILL_UPDATE_ENDPOINT};
  config.updater.pubkey = WRENQUILL_UPDATE_PUBKEY;
  config.updater.windows_install_mode = "passive";
  return config;
}

}  // namespace

const AppConfig& app_config() {
  // The first call builds the object; C++ makes other threads that arrive meanwhile wait until it
  // is finished. The reference stays valid until static objects are destroyed.
  static const AppConfig config = make_app_config();
  return config;
}

}  // namespace wq
