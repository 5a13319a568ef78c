// Completing what is typed into the address line into a loadable address.
#include <gtest/gtest.h>

#include "Online/addresscompletion.h"

namespace {

// Both texts are UTF-8.
struct Case {
  const char* typed;
  const char* expected;  // "" : nothing is loaded
};

// Text under three characters loads nothing, so "ab" is refused and "abc" becomes an address. A
// scheme counts only at the start, whatever its case: "http" inside a path or query must not stop
// the prefix from being added. The name before a port must not be taken for a scheme either, as in
// localhost:8080. What was typed keeps its case.
const Case kCases[] = {
    {"", ""},
    {"ab", ""},
    {"abc", "http://abc"},
    {"www.site.com", "http://www.site.com"},
    {"WWW.Site.COM", "http://WWW.Site.COM"},
    {"//www.site.com/a", "http://www.site.com/a"},
    {".site.com", "http://www.site.com"},
    {"site.com", "http://site.com"},
    {"site.com/http-guide", "http://site.com/http-guide"},
    {"site.com/?q=http", "http://site.com/?q=http"},
    {"http://site.com", "http://site.com"},
    {"HTTP://Site.com/X", "HTTP://Site.com/X"},
    {"https://site.com/v?x=1", "https://site.com/v?x=1"},
    {"HTTPS://SITE.COM", "HTTPS://SITE.COM"},
    {"  www.site.com  ", "http://www.site.com"},
    {"127.0.0.1:8080/page", "http://127.0.0.1:8080/page"},
    {"localhost:8080/page", "http://localhost:8080/page"},
    // Search phrases and other schemes are no address.
    {"cute cats", ""},
    {"how to http", ""},
    {"site.com/a b", ""},
    {"ftp://site.com/file", ""},
    {"file:///etc/passwd", ""},
    {"javascript:alert(1)", ""},
    {"mailto:me@site.com", ""},
    {"http://", ""},
    {"https:///path", ""},
};

TEST(AddressCompletion, TableOfTypedTexts) {
  for (const Case& c : kCases)
    EXPECT_EQ(addresscompletion::complete(QString::fromUtf8(c.typed)), QString::fromUtf8(c.expected))
        << "typed: '" << c.typed << "'";
}

// The letters come back as typed, with neither the host nor the path encoded.
TEST(AddressCompletion, NonAsciiHostsAndPathsAreAddresses) {
  EXPECT_EQ(addresscompletion::complete(QString::fromUtf8("bücher.de/straße")),
            QString::fromUtf8("http://bücher.de/straße"));
}

// Here nothing is completed: a path without scheme and host is refused, and so is a scheme with no
// host behind it.
TEST(AddressCompletion, OnlyHttpAndHttpsAreWebAddresses) {
  const struct {
    const char* address;
    bool web;
  } cases[] = {
      {"http://site.com/watch?v=1", true}, {"https://site.com", true}, {"HTTP://site.com", true},
      {"ftp://site.com", false},           {"file:///tmp/x", false},   {"javascript:alert(1)", false},
      {"/watch?v=1", false},               {"", false},                {"http://", false},
  };
  for (const auto& c : cases) EXPECT_EQ(addresscompletion::isWebAddress(c.address), c.web) << c.address;
}

}  // namespace
