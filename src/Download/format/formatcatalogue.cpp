#include "formatcatalogue.h"

#include <QDebug>
#include <QFile>

#include "common/appdatafile.h"
#include "common/datafilenotice.h"
#include "common/prompter.h"
#include "common/xmlfile.h"

namespace formatname {

namespace {
const QString kSeparator = QStringLiteral("---");
}

QString label(const QString& itemName) {
  const int at = itemName.indexOf(kSeparator);
  return at < 0 ? itemName : itemName.left(at);
}

QString identifier(const QString& itemName) {
  const int at = itemName.lastIndexOf(kSeparator);
  return at < 0 ? itemName : itemName.mid(at + kSeparator.size());
}

bool matchesSearch(const QString& itemName, const QString& text) {
  // An empty field asks for nothing, so it finds nothing (QString::contains
  // would find an empty text in every label). Blanks are typed text like any
  // other: "hd " tells "HD TS" from "HDV".
  return !text.isEmpty() && label(itemName).contains(text, Qt::CaseInsensitive);
}

}  // namespace formatname

const char* const FormatCatalogue::kFileName = "format.xml";

QString FormatCatalogue::categoryTag(int page) {
  static const char* const kTags[] = {"Video", "Audio", "HD", "Web", "Device", "Favorite"};
  return page >= 0 && page < 6 ? QString::fromLatin1(kTags[page]) : QString();
}

QString FormatCatalogue::userPath() { return appdata::writablePath(kFileName); }
QString FormatCatalogue::shippedPath() { return appdata::shippedPath(kFileName); }

QString FormatCatalogue::replacedMessage(const QString& movedTo) {
  return QStringLiteral(
             "The list of output formats could not be read and was replaced by the one that came "
             "with the program. Your favourites were reset. The damaged list was kept as %1.")
      .arg(movedTo);
}

QString FormatCatalogue::unusableMessage() {
  return QStringLiteral(
      "The list of output formats could not be read, so no output format can be chosen. "
      "Reinstalling the program restores it.");
}

QString FormatCatalogue::notCopiedMessage(const QString& path, const QString& reason) {
  return QStringLiteral(
             "The list of output formats could not be copied to \"%1\": %2. The list that came with the "
             "program is shown, and stars you set are not kept until the copy can be made, so please %3.")
      .arg(path, reason, datafilenotice::whatToDo(reason));
}

const QList<FormatEntry>& FormatCatalogue::entries(int page) const {
  static const QList<FormatEntry> kNone;
  return page >= 0 && page < 6 ? m_pages[page] : kNone;
}

namespace {
bool holdsCategory(const QDomElement& root) {
  for (int page = 0; page <= ItemFavorite; ++page)
    if (!root.firstChildElement(FormatCatalogue::categoryTag(page)).isNull()) return true;
  return false;
}
}  // namespace

bool FormatCatalogue::load(const QString& path, QString* movedTo) {
  m_problem = Problem::None;
  m_document = QDomDocument();
  for (QList<FormatEntry>& page : m_pages) page.clear();

  QDomDocument document;
  if (xmlfile::load(path, &document, movedTo) != xmlfile::LoadResult::Loaded) return false;
  if (!xmlfile::hasChildElement(document)) return false;
  const QDomElement root = document.documentElement();
  if (!holdsCategory(root)) {
    // Another root (an HTML page saved over it, say): no format could ever
    // be chosen from it.
    qWarning().noquote() << "format catalogue" << path << "holds no category";
    return false;
  }

  for (int page = 0; page < 6; ++page) {
    // Only the first element of a tag is read (and later written).
    const QDomElement category = root.firstChildElement(categoryTag(page));
    const int step = page == ItemFavorite ? 2 : 3;
    QDomElement at = category.firstChildElement();
    while (!at.isNull()) {
      FormatEntry entry;
      entry.iconPath = at.text();
      at = at.nextSiblingElement();
      entry.itemName = at.text();  // an entry cut short keeps empty texts
      if (!at.isNull()) at = at.nextSiblingElement();
      if (step == 3) {
        entry.favorite = at.text() == QLatin1String("true");
        if (!at.isNull()) at = at.nextSiblingElement();
      } else {
        entry.favorite = true;
      }
      m_pages[page].append(entry);
    }
  }
  m_document = document;
  return true;
}

bool FormatCatalogue::loadUserCopy(Prompter* prompter) {
  m_problem = Problem::None;
  const QString user = userPath();
  QString movedTo;
  if (load(user, &movedTo)) return true;
  // No copy at all yet (not one set aside just now either).
  const bool none = movedTo.isEmpty() && !QFile::exists(user);

  // The user's copy is damaged, unreadable or holds no category: it goes
  // aside and the shipped copy takes its place. Without any copy at all there
  // is nothing to replace.
  if (movedTo.isEmpty() && QFile::exists(user)) {
    const QString aside = xmlfile::damagedPathFor(user);
    if (QFile::rename(user, aside)) movedTo = aside;
  }
  QString notCopied;
  appdata::seedFromShipped(kFileName, &notCopied);
  if (none && load(user)) return true;  // made just now after all
  if (none && !QFile::exists(user) && load(shippedPath())) {
    // Never copied, and the copy cannot be made now (a read-only or full
    // data folder): the shipped formats, read where they ship.
    m_problem = Problem::ReadOnly;
    if (prompter) prompter->showMessage(notCopiedMessage(user, notCopied));
    return true;
  }
  if (!movedTo.isEmpty() && load(user)) {
    m_problem = Problem::Replaced;
    if (prompter) prompter->showMessage(replacedMessage(movedTo));
    return true;
  }
  if (movedTo.isEmpty() && QFile::exists(user) && load(shippedPath())) {
    // Still there and no use: the shipped formats can be chosen from, but
    // the favourites cannot be kept.
    m_problem = Problem::ReadOnly;
    QString why = xmlfile::unreadableReason(user);
    if (why.isEmpty()) why = QStringLiteral("it holds no output format");
    if (prompter) prompter->showMessage(datafilenotice::cannotUse(user, why));
    return true;
  }
  m_problem = Problem::Unusable;
  if (prompter) prompter->showMessage(unusableMessage());
  return false;
}

namespace {
void setText(QDomDocument& document, QDomElement& element, const QString& text) {
  // Whatever the flag element held (nothing, a text, stray markup), it ends
  // up holding exactly the flag.
  while (element.hasChildNodes()) element.removeChild(element.firstChild());
  element.appendChild(document.createTextNode(text));
}
}  // namespace

void FormatCatalogue::writeFlags(QDomDocument& document, QDomElement& category, const QList<FormatEntry>& entries) {
  // The flag of entry i is the element 3i + 2; entries were read in order
  // and are never reordered, so position matches tile.
  QDomElement flag = category.firstChildElement().nextSiblingElement().nextSiblingElement();
  for (const FormatEntry& entry : entries) {
    if (flag.isNull()) break;
    setText(document, flag, entry.favorite ? QStringLiteral("true") : QStringLiteral("false"));
    flag = flag.nextSiblingElement().nextSiblingElement().nextSiblingElement();
  }
}

void FormatCatalogue::writeFavorites(QDomDocument& document, QDomElement& favorite,
                                     const QList<FormatEntry>& favorites) {
  // The favourites are rebuilt as the last child. Every "Favorite" element
  // goes, so no stale one is read first next time; a catalogue that had none
  // gains one, so the favourites survive the next start.
  QDomElement root = document.documentElement();
  if (!favorite.isNull()) root.removeChild(favorite);
  for (QDomElement old = root.firstChildElement(categoryTag(ItemFavorite)); !old.isNull();) {
    const QDomElement next = old.nextSiblingElement(categoryTag(ItemFavorite));
    root.removeChild(old);
    old = next;
  }
  favorite = document.createElement(categoryTag(ItemFavorite));
  for (const FormatEntry& entry : favorites) {
    QDomElement filepath = document.createElement(QStringLiteral("filepath"));
    setText(document, filepath, entry.iconPath);
    favorite.appendChild(filepath);
    QDomElement name = document.createElement(QStringLiteral("name"));
    setText(document, name, entry.itemName);
    favorite.appendChild(name);
  }
  root.appendChild(favorite);
}

bool FormatCatalogue::save(const QString& path, const SaveSteps& steps) {
  if (m_document.isNull() || m_problem == Problem::ReadOnly) return false;
  const QDomElement root = m_document.documentElement();
  for (int page = 0; page < ItemFavorite; ++page) {
    QDomElement category = root.firstChildElement(categoryTag(page));
    if (!category.isNull() && steps.category) steps.category(m_document, category, page);
  }
  QDomElement favorite = root.firstChildElement(categoryTag(ItemFavorite));
  if (steps.favorites) steps.favorites(m_document, favorite);
  return xmlfile::save(path, m_document, xmlfile::Declaration::AsRead);
}

bool FormatCatalogue::save(const QString& path, const QList<QList<FormatEntry>>& categories,
                           const QList<FormatEntry>& favorites) {
  SaveSteps steps;
  steps.category = [&categories](QDomDocument& document, QDomElement& category, int page) {
    if (page < categories.size()) writeFlags(document, category, categories[page]);
  };
  steps.favorites = [&favorites](QDomDocument& document, QDomElement& favorite) {
    writeFavorites(document, favorite, favorites);
  };
  return save(path, steps);
}

bool FormatCatalogue::saveUserCopy(const QList<QList<FormatEntry>>& categories,
                                   const QList<FormatEntry>& favorites) {
  return save(userPath(), categories, favorites);
}
