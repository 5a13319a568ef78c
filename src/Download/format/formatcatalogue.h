#pragma once
// The catalogue of output formats, "format.xml": five format categories and
// the favourites, each a flat run of entry elements taken by position. It is
// read once, kept as a document so that unknown elements and the declaration
// survive, and written back whole in one atomic step.
#include <QDomDocument>
#include <QList>
#include <QMetaType>
#include <QString>

#include <functional>

class Prompter;

// The chooser's tile pages, in their order.
enum ItemBtnTag {
  ItemVideo = 0,
  ItemAudio = 1,
  ItemHD = 2,
  ItemWeb = 3,
  ItemDevice = 4,
  ItemFavorite = 5,
  ItemSearch = 6,
};
Q_DECLARE_METATYPE(ItemBtnTag)

// A tile's look: normal, under the pointer, chosen.
enum QFormatItemState {
  FormatItemNormal = 0,
  FormatItemHovered = 1,
  FormatItemSelected = 2,
};
Q_DECLARE_METATYPE(QFormatItemState)

namespace formatname {
// The label shown on a tile: the name before its first "---", or the whole
// name when it has none.
QString label(const QString& itemName);
// The identifier handed to conversion: the name after its last "---", or the
// whole name when it has none.
QString identifier(const QString& itemName);
// Whether a tile of this name is found by the search text: the text, taken
// literally, blanks included, occurs in the label in any case. An empty text
// finds no tile.
bool matchesSearch(const QString& itemName, const QString& text);
}  // namespace formatname

// One entry of a category. The icon path is the entry's identity.
struct FormatEntry {
  QString iconPath;
  QString itemName;
  bool favorite = false;
};

class FormatCatalogue {
 public:
  // Tag names of the five format categories and of the favourites, by page.
  static QString categoryTag(int page);
  // File name of the catalogue, in the per-user data folder and beside the
  // executable.
  static const char* const kFileName;

  // Why the catalogue could not be used, for the message that says so.
  // ReadOnly: the user's copy can be neither read nor moved aside, or there
  // is none and none could be made, so the shipped one is shown and nothing
  // is saved from it.
  enum class Problem { None, Replaced, ReadOnly, Unusable };

  // The user's copy (seeded from the shipped one). A copy that cannot be
  // read or does not parse is set aside and the shipped one taken in its
  // place; the prompter says so, and says so too when the user's copy can
  // be neither read nor moved aside, when there is none and the shipped one
  // cannot be copied (it is then shown from where it ships), or when no
  // catalogue can be read at all.
  bool loadUserCopy(Prompter* prompter);
  // Reads one file; false when it is missing, unreadable, damaged (then set
  // aside) or has no category at all (neither a format category nor the
  // favourites).
  bool load(const QString& path, QString* movedTo = nullptr);
  Problem problem() const { return m_problem; }

  // Entries of a category page (0..4) or of the favourites (5), as read.
  const QList<FormatEntry>& entries(int page) const;

  // Writes the flags of the format categories (by position, as read) and the
  // favourites list into the document and the whole document to `path` at
  // once, keeping its declaration. Nothing is written when no catalogue was
  // read.
  bool save(const QString& path, const QList<QList<FormatEntry>>& categories,
            const QList<FormatEntry>& favorites);
  // The same save in its steps, each given the document as read: `category`
  // for the first element of each format category found (with its page),
  // then `favorites` once with the first "Favorite" element (null when there
  // is none); then the whole document is written at once.
  struct SaveSteps {
    std::function<void(QDomDocument&, QDomElement&, int page)> category;
    std::function<void(QDomDocument&, QDomElement&)> favorites;
  };
  bool save(const QString& path, const SaveSteps& steps);
  // A format category element takes the flags of its entries, by position.
  static void writeFlags(QDomDocument& document, QDomElement& category, const QList<FormatEntry>& entries);
  // `favorite` and every other "Favorite" element give way to one new one,
  // last in the document; `favorite` then names it.
  static void writeFavorites(QDomDocument& document, QDomElement& favorite, const QList<FormatEntry>& favorites);
  bool saveUserCopy(const QList<QList<FormatEntry>>& categories, const QList<FormatEntry>& favorites);

  static QString userPath();
  static QString shippedPath();

  // Message texts.
  static QString replacedMessage(const QString& movedTo);
  static QString unusableMessage();
  static QString notCopiedMessage(const QString& path, const QString& reason);

 private:
  QDomDocument m_document;
  QList<FormatEntry> m_pages[6];
  Problem m_problem = Problem::None;
};
