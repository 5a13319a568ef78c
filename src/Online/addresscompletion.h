#pragma once
// Turns what a person types into the address line (or the add-site dialog)
// into an address the browser can load.
#include <QString>

namespace addresscompletion {

// The loadable address for the typed text, or an empty text when there is
// none: fewer than 3 characters, a search phrase (blanks inside), another
// scheme than http or https, or no host. Blanks around the text are ignored;
// the text keeps the case it was typed in.
//   "www.site.com"          -> "http://www.site.com"
//   "//www.site.com"        -> "http://www.site.com"
//   ".site.com"             -> "http://www.site.com"
//   "site.com/http-guide"   -> "http://site.com/http-guide"
//   "HTTPS://site.com"      -> "HTTPS://site.com"
QString complete(const QString& typed);

// True for an absolute http or https address with a host: the only pages
// handed to the download page.
bool isWebAddress(const QString& address);

}  // namespace addresscompletion
