#pragma once
// A browser page asked for the video site's home page may find the site has
// sent it elsewhere; it goes back to the home page then, but only once for
// each time the home page was asked for, and never after the person has
// loaded another address meanwhile.
#include <QString>

class HomePageGuard {
 public:
  // A load of `address` starts; `forced` when it is the return itself.
  void loading(const QString& address, const QString& home, bool forced = false);
  // The title of the shown page changed while it shows `current`: true when
  // the page should load the home page again now.
  bool titleChanged(const QString& current, const QString& home);

  bool requested() const { return m_requested; }

 private:
  bool m_requested = false;  // a home page load waits for its first title
  bool m_returned = false;   // the one return of this request was made
};
