/*
 * Sets flags on QtWebKit's global settings object, whose attributes apply to each page that does
 * not override them in its own settings.
 */
#include "websettings.h"

#include <QWebSettings>

namespace websettings {

void applyStartupSettings() {
  QWebSettings* settings = QWebSettings::globalSettings();
  settings->setAttribute(QWebSettings::PluginsEnabled, false);
  settings->setAttribute(QWebSettings::JavascriptEnabled, true);
  settings->setAttribute(QWebSettings::AutoLoadImages, true);
  settings->setAttribute(QWebSettings::ZoomTextOnly, true);
}

void turnPluginsOff() { QWebSettings::globalSettings()->setAttribute(QWebSettings::PluginsEnabled, false); }

}  // namespace websettings
