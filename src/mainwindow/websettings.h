#pragma once
// The browser's process-wide settings.
namespace websettings {

// JavaScript, automatic image loading and text-only zoom on; web plug-ins
// stay off (there are none to trust on this platform).
void applyStartupSettings();

// Turns web plug-ins off for every page (the first step of the exit).
void turnPluginsOff();

}  // namespace websettings
