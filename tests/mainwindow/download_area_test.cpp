// Which page of the download area shows for the selected tab and its rows.
#include <gtest/gtest.h>

#include "mainwindow/downloadareapages.h"

using downloadarea::Page;

TEST(DownloadAreaPages, TheSelectedListOrTheEmptyPicture) {
  struct Case {
    const char* tab;
    int count;
    Page page;
  } cases[] = {
      {"", 0, Page::Empty},
      {"", 3, Page::Empty},  // no tab selected
      {"Downloading", 0, Page::Empty},
      {"Downloading", 1, Page::Downloading},
      {"Downloaded", 0, Page::Empty},
      {"Downloaded", 7, Page::Downloaded},
      {"Converted", 0, Page::Empty},
      {"Converted", 2, Page::Converted},
      {"Converted", -1, Page::Converted},  // the header's "no such tab" count is not zero
      {"downloaded", 4, Page::Empty},      // names compare exactly
      {"Other", 4, Page::Empty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tab) + " " + std::to_string(c.count));
    EXPECT_EQ(downloadarea::pageFor(c.tab, c.count), c.page);
  }
}
