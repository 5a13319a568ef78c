#pragma once
// The usual-sites file "usualurl.xml": twelve cells, each an element named
// after its cell with the attributes "url" and "title", and the pictures of
// the sites under image/urlicon/. The file and the pictures the program
// writes live in the per-user data folder, seeded from the shipped copies;
// the element "HomePage" holds the video site's home page address.
#include <QString>
#include <QVector>

class Prompter;

namespace usualsites {

constexpr int kCellCount = 12;
constexpr const char* kFileName = "usualurl.xml";
constexpr const char* kHomeElement = "HomePage";
constexpr const char* kThumbnailFolder = "/image/urlicon/";

struct Site {
  QString url;
  QString title;
};

// The element (and accessible) name of cell `index`: "Url_one" .. "Url_twelve";
// empty outside 0..11.
QString tipName(int index);
// The cell of an element name (exact case), or -1.
int cellIndex(const QString& name);

// The user's file (seeded from the shipped one when missing).
QString filePath();

// The sites of the twelve cells. Unknown elements are skipped; of two
// elements for one cell the later wins unless its address is empty. A file
// that is missing gives twelve empty sites; one that cannot be read, does
// not parse or holds no cell element is set aside as damaged and the
// shipped copy of the same name takes its place. One that can be neither
// read nor moved aside is told through the prompter (when given), and the
// shipped sites are shown.
QVector<Site> load(const QString& path, Prompter* prompter = nullptr);

// Sets "url" and "title" on every element of the cell (appending one when
// the file has none) and replaces the file in one step, keeping everything
// else in it. A file without any cell is treated as in load(). False
// (nothing written) when no usable file can be read or it cannot be written.
bool record(const QString& path, int cell, const Site& site);

// The video site's home page address from the user's file, else from the
// shipped one; empty when neither names it.
QString homePage();
QString homePage(const QString& path);

// The picture's file name for a title: "web_icon_" + the title + ".png",
// with the title cleaned so the name stays a plain name in the picture
// folder (and a short digest of the title added when cleaning changed it, so
// two titles never share a picture). The same title gives the same name.
QString thumbnailName(const QString& title);
// Where the program keeps and looks up the picture of a title (user folder).
QString thumbnailPath(const QString& title);
// The picture shipped with the program for a title.
QString shippedThumbnailPath(const QString& title);
// Copies the shipped pictures of the sites over to the user folder where
// the user has none yet.
void seedThumbnails(const QVector<Site>& sites);

}  // namespace usualsites
