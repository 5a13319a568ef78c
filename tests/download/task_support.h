/*
 * Lets tests of the download page run without dialogs or a real plug-in. AnsweringPrompter stores
 * what it is asked and mostly replies from fields the test sets beforehand. makeInfo builds a
 * result on the C heap and FakePlugin::table() hands out the function that releases it, so a test
 * can compare the release count with what it made.
 */
#pragma once
// Helpers of the download page tests: a prompter that records and answers,
// hand-made analysis results with a plug-in table that counts releases.
#include <QDir>
#include <QFile>
#include <QStringList>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Download/downloading/downloadtask.h"
#include "common/prompter.h"
#include "transfer_support.h"

namespace tasktest {

class AnsweringPrompter : public Prompter {
 public:
  void showMessage(const QString& text) override { messages << text; }
  void showTitledMessage(const QString& title, const QString& text) override {
    messages << text;
    titles << title;
  }
  bool askRetry(const QString& text) override {
    questions << text;
    return false;
  }
  bool confirmDelete(int kind) override {
    deleteKinds.push_back(kind);
    return deleteAnswer;
  }
  int chooseResource(const QString& pageUrl, QList<ResourcedItem*>* items, QString* folder) override {
    choices << pageUrl;
    for (ResourcedItem* item : *items) offered << item->name + "|" + item->type;
    // With chooseFolder empty, the caller's folder keeps the value it came with.
    if (!chooseFolder.isEmpty()) *folder = chooseFolder;
    return chooseIndex;
  }
  bool askLogin(QString* name, QString* password) override {
    ++logins;
    *name = loginName;
    *password = loginPassword;
    return loginAnswer;
  }
  QStringList messages, titles, questions, choices, offered;
  std::vector<int> deleteKinds;
  bool deleteAnswer = false;
  int chooseIndex = 0;
  QString chooseFolder;
  int logins = 0;
  bool loginAnswer = true;
  QString loginName, loginPassword;
};

inline char* dup(const char* text) { return text ? strdup(text) : nullptr; }

// A plug-in table whose FreeVideoInfo frees what makeInfo made and counts.
struct FakePlugin {
  // The count is shared by the whole process and starts at 0 only once, so compare it before and
  // after a step.
  static int& frees() {
    static int n = 0;
    return n;
  }
  // Takes only what makeInfo built, since each block goes to free(). The caller's pointer is
  // nulled, so a second call through it frees and counts nothing.
  static void freeInfo(tagVideoInfo** info) {
    if (!info || !*info) return;
    ++frees();
    tagVideoInfo* v = *info;
    free(v->url);
    free(v->playPath);
    free(v->title);
    free(v->format);
    for (tagSiteInfo* node = v->playList; node;) {
      // Read before the node is freed, because its memory is gone afterwards.
      tagSiteInfo* next = node->next;
      free(node->name);
      free(node->value);
      free(node);
      node = next;
    }
    free(v);
    *info = nullptr;
  }
  static IOstrelle* table() {
    // Only the release entry is filled; the other three are null and must not be called.
    static IOstrelle t{nullptr, nullptr, nullptr, &FakePlugin::freeInfo};
    return &t;
  }
};

inline tagVideoInfo* makeInfo(int kind, qint64 length, const char* url, const char* title,
                              const char* format, const std::vector<const char*>& playList = {},
                              const char* playPath = nullptr) {
  // Zeroed memory leaves playList and each node's next null, which is what ends the walk in
  // freeInfo.
  auto* info = static_cast<tagVideoInfo*>(calloc(1, sizeof(tagVideoInfo)));
  info->kind = kind;
  info->length = length;
  info->url = dup(url);
  info->title = dup(title);
  info->format = dup(format);
  info->playPath = dup(playPath);
  // tail is the link to fill next, first playList and then the newest node's next, so values keep
  // their order and the first needs no special case. Two values get the names "0" and "1".
  tagSiteInfo** tail = &info->playList;
  int n = 0;
  for (const char* value : playList) {
    auto* node = static_cast<tagSiteInfo*>(calloc(1, sizeof(tagSiteInfo)));
    node->name = strdup(std::to_string(n++).c_str());
    node->value = dup(value);
    *tail = node;
    tail = &node->next;
  }
  return info;
}

inline void writeFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(data);
}

inline QByteArray readFile(const QString& path) {
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  return file.readAll();
}

}  // namespace tasktest
